// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QObject>

namespace corvexa::machine {

Q_NAMESPACE

// The tags that one action signal carries to the state machine. Only compared
// for equality; the order is kept stable because values cross queued signals.
enum class Action {
    Update,
    Open,
    Done,
    Fail,
    Run,
    Cancel,
};
Q_ENUM_NS(Action)

} // namespace corvexa::machine
