// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/threading/terminationsignals.h"

#include <QObject>

class QSocketNotifier;

namespace corvexa::ramulo::gui {

// Turns SIGINT, SIGTERM and SIGHUP (the terminal that started the window
// closed) into a Qt signal on the thread that made the
// watcher. One watcher at a time; the previous handlers come back when it is
// destroyed.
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

    // Restarted calls: the window's own reads and writes go on undisturbed.
    threading::TerminationSignals _signals{{SIGINT, SIGTERM, SIGHUP}, true};
    QSocketNotifier *_notifier = nullptr;
};

} // namespace corvexa::ramulo::gui
