// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/terminationwatcher.h"

#include <QSocketNotifier>

namespace corvexa::ramulo::gui {

TerminationWatcher::TerminationWatcher(QObject *parent) : QObject(parent)
{
    if (_signals.fd() < 0)
        return;
    _notifier = new QSocketNotifier(_signals.fd(), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationWatcher::readSignal);
}

// The notifier goes before the pipe it watches.
TerminationWatcher::~TerminationWatcher()
{
    delete _notifier;
}

void TerminationWatcher::readSignal()
{
    while (const int signalNumber = _signals.take())
        emit terminationRequested(signalNumber);
}

} // namespace corvexa::ramulo::gui
