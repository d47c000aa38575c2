// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/runsession.h"

#include "corvexa/common/io/lockedtemporarydir.h"
#include "corvexa/common/threading/process.h"
#include "corvexa/ramulo/core/phylogenyapproximation.h"
#include "corvexa/ramulo/gui/main/runlog.h"

#include <utility>

namespace corvexa::ramulo::gui {

RunSession::RunSession(quint64 serial, std::shared_ptr<io::LockedTemporaryDir> folder,
                       const QString &work, const QCborValue &record, widgets::TextEditLogger *view,
                       QObject *parent)
    : QObject(parent), _serial(serial), _folder(std::move(folder))
{
    _process = new threading::Process(work, record, this);
    _log = new RunLog(view, this);
    _process->setStreams(_log->out(), _log->err());

    // The runner emits on its own thread; this object lives on the window's,
    // so each outcome arrives queued, after all output was handed on.
    connect(_process, &threading::Process::done, this, [this](const QCborValue &result) {
        report({Outcome::Kind::Done, _serial, result, std::nullopt, 0});
    });
    connect(_process, &threading::Process::fail, this, [this](const Error &failure) {
        report({Outcome::Kind::Failed, _serial, {}, failure, 0});
        // A runner whose thread never started ends with this failure.
        if (_process->threadFailed())
            release();
    });
    connect(_process, &threading::Process::error, this, [this](int exitCode) {
        report({Outcome::Kind::Exited, _serial, {}, std::nullopt, exitCode});
    });
    connect(_process, &QThread::finished, this, &RunSession::release);
}

RunSession::~RunSession()
{
    end();
}

threading::Process *RunSession::process() const
{
    return _process;
}

void RunSession::start()
{
    _process->start();
}

void RunSession::stop()
{
    _stopped = true;
    _log->close();
    _process->quit();
}

void RunSession::closeLog()
{
    _log->close();
}

void RunSession::end()
{
    _process->quit();
    _process->wait();
}

void RunSession::report(Outcome outcome)
{
    _outcomeSeen = true;
    // The bytes of a character that the child left incomplete come before
    // whatever the window adds to the log about the outcome.
    if (outcome.kind != Outcome::Kind::Failed)
        _log->finish();
    emit ended(outcome);
}

void RunSession::release()
{
    _log->finish();
    deleteLater();
    // A child that ended with code 0 but sent neither result nor failure would
    // otherwise leave the window in "running" for good.
    if (!_outcomeSeen && !_stopped)
        report({Outcome::Kind::NoResult, _serial, {}, std::nullopt, 0});
}

QString RunSession::signalNote(int exitCode, const QString &alignment)
{
    return core::signalNote(exitCode, alignment);
}

} // namespace corvexa::ramulo::gui
