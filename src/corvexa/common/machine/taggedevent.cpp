// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/machine/taggedevent.h"

namespace corvexa::machine {

namespace {

const QStateMachine::SignalEvent *signalEvent(const QEvent *event)
{
    if (!event || event->type() != QEvent::StateMachineSignal)
        return nullptr;
    return static_cast<const QStateMachine::SignalEvent *>(event);
}

} // namespace

bool TaggedEvent::isValidCast(const QEvent *event)
{
    const auto *signal = signalEvent(event);
    if (!signal)
        return false;
    const QList<QVariant> arguments = signal->arguments();
    return arguments.size() == 3 &&
           arguments.at(1).metaType() == QMetaType::fromType<QVariantList>() &&
           arguments.at(2).metaType() == QMetaType::fromType<QVariantMap>();
}

TaggedEvent::TaggedEvent(const QEvent *event)
    : QStateMachine::SignalEvent(isValidCast(event) ? signalEvent(event)->sender() : nullptr,
                                 isValidCast(event) ? signalEvent(event)->signalIndex() : -1, {})
{
    if (!isValidCast(event))
        return;
    const QList<QVariant> arguments = signalEvent(event)->arguments();
    // A first argument of any other type is no action, so it carries no tag.
    if (arguments.at(0).metaType() == QMetaType::fromType<Action>())
        tag = arguments.at(0).value<Action>();
    args = arguments.at(1).toList();
    namedArgs = arguments.at(2).toMap();
}

} // namespace corvexa::machine
