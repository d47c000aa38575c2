// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/io/textdecoder.h"
#include "corvexa/common/io/textstream.h"

#include <QObject>
#include <QPointer>

namespace corvexa::widgets {
class TextEditLogger;
}

namespace corvexa::ramulo::gui {

// What one run's child writes, on its way to the window's log view. Standard
// output and error each have a decoder of their own, so a character split
// across two writes of one stream shows as one character.
//
// The runner writes from its own thread; the text is shown on the view's
// thread, and only while the log is open. Once the user has stopped the run,
// output that was still on its way is dropped: nothing of a stopped run may
// appear after "> Interrupted by user", nor in the log of the next file.
class RunLog : public QObject
{
    Q_OBJECT

public:
    explicit RunLog(widgets::TextEditLogger *view, QObject *parent = nullptr);

    // The two streams to give the runner; written from its thread only.
    io::TextStream *out() { return &_out; }
    io::TextStream *err() { return &_err; }

    // View's thread: nothing more of this run is shown.
    void close();
    // View's thread, once the runner has handed on all output: shows the bytes
    // of a character that the child left incomplete.
    void finish();

private:
    class Channel : public io::TextStream
    {
    public:
        explicit Channel(RunLog *owner) : _owner(owner) {}
        void write(QByteArrayView bytes) override;
        QString finish() { return _decoder.finish(); }

    private:
        RunLog *const _owner;
        io::TextDecoder _decoder;
    };

    void show(const QString &text);

    QPointer<widgets::TextEditLogger> _view;
    Channel _out{this};
    Channel _err{this};
    bool _closed = false;
};

} // namespace corvexa::ramulo::gui
