// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/machine/taggedtransition.h"

namespace corvexa::machine {

bool TaggedTransition::eventTest(QEvent *event)
{
    const TaggedEvent unwrapped(event);
    if (unwrapped.tag != _tag)
        return false;
    return _filter ? _filter(event) : true;
}

void TaggedTransition::onTransition(QEvent *event)
{
    const TaggedEvent unwrapped(event);
    if (_effect)
        _effect(unwrapped);
    QSignalTransition::onTransition(event);
}

} // namespace corvexa::machine
