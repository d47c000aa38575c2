// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace corvexa::ramulo::gui {

// Turns SIGINT and SIGTERM into a Qt signal on the thread that made the
// watcher (self-pipe: the handler only writes one byte). One watcher at a
// time; the previous handlers come back when it is destroyed.
class TerminationWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *_notifier = nullptr;
    struct sigaction _oldInt = {};
    struct sigaction _oldTerm = {};
};

} // namespace corvexa::ramulo::gui
