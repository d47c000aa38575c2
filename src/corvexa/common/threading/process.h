// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/error.h"
#include "corvexa/common/io/connection.h"
#include "corvexa/common/threading/child.h"
#include "corvexa/common/threading/worker.h"

#include <QByteArray>
#include <QCborValue>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <optional>

namespace corvexa::io {
class TextStream;
}

namespace corvexa::threading {

// Runs one registered work function in a fresh child process and watches it
// from its own thread. The child's standard output and error come back, one
// message per write, to handleOut/handleErr or to the stream given to
// setStream; when the child has ended, exactly one outcome is signalled, or
// none (see run()).
//
// The signals are emitted on the runner thread after every piece of output has
// been handed on; receivers in other threads get them queued. Their types are
// registered metatypes: the result as received, the error rebuilt from kind
// and message, the exit code (negative: the signal that ended the child).
//
// One Process serves one run. Destroying it stops a run still going.
class Process : public QThread
{
    Q_OBJECT

public:
    // `function` is the name of a registered WorkFunction.
    explicit Process(const QString &function, const QCborValue &arguments = {},
                     QObject *parent = nullptr);
    ~Process() override;

    // With a stream, both output hooks write each text to it, one write per
    // message; with nullptr they drop it. Either way this replaces any
    // override of the hooks. Call before start(); the stream is written from
    // the runner thread.
    void setStream(io::TextStream *stream);
    // The same with a stream of its own for each: standard output goes to
    // `out`, standard error to `err` (either may be nullptr to drop it).
    void setStreams(io::TextStream *out, io::TextStream *err);

    // QThread::start. When no thread can be made (the system is out of
    // threads or address space), the run ends at once: its channels are
    // closed and `fail` comes, queued like every outcome, with the reason;
    // no thread ever runs, so QThread::finished never comes (see
    // threadFailed).
    void start(Priority priority = InheritPriority);
    // The thread could not be made: start() reported `fail` and nothing runs.
    bool threadFailed() const { return _threadFailed; }

    // Stops the run: the child is killed at once and its exit code is not
    // reported; a result or failure that already arrived still is. Before the
    // child has started, no child is started at all. Hides QThread::quit: no
    // event loop runs on this thread.
    void quit();

signals:
    void done(const QCborValue &result);
    void fail(const corvexa::Error &exception);
    void error(int exitcode);

protected:
    // The watch: starts the child, serves its channels until only its exit is
    // left, then decides the outcome.
    void run() override;
    void handleControl(const QByteArray &word);
    virtual void handleOut(const QByteArray &text);
    virtual void handleErr(const QByteArray &text);

    // The parent's ends once the watch has begun.
    io::Connection pipeControl;
    io::Connection pipeData;
    io::Connection pipeOut;
    io::Connection pipeErr;
    io::Connection pipeIn;
    Worker worker;

private:
    void deliver(const QByteArray &text, bool isOut);
    void closeChannels();
    void emitOutcome(int exitCode);

    QString _function;
    QCborValue _arguments;
    // The child; shared with quit() on the caller's thread.
    std::optional<Child> process;
    QMutex _processLock;
    io::TextStream *stream = nullptr;
    io::TextStream *errStream = nullptr;
    bool _streamSet = false;
    std::atomic<bool> _quit{false};
    std::optional<QByteArray> _data;
    std::optional<QCborValue> _dataObj;
    bool _valueLost = false;
    bool _threadFailed = false;
};

} // namespace corvexa::threading

Q_DECLARE_METATYPE(corvexa::Error)
