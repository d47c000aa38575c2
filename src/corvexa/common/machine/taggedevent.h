// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/machine/action.h"

#include <QStateMachine>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace corvexa::machine {

// The unwrapped form of a signal event (action, positional values, named
// values) that a tagged transition looks at. Any other event unwraps to an
// event without a tag, which matches no tagged transition.
class TaggedEvent : public QStateMachine::SignalEvent
{
public:
    explicit TaggedEvent(const QEvent *event);

    // A state-machine signal event whose arguments are exactly (anything,
    // list, map). The first argument is not examined.
    static bool isValidCast(const QEvent *event);

    std::optional<Action> tag;
    QVariantList args;
    QVariantMap namedArgs;
};

} // namespace corvexa::machine
