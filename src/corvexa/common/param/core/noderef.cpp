// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/core/noderef.h"

#include "corvexa/common/param/core/field.h"
#include "corvexa/common/param/core/group.h"

namespace corvexa::param {

// Reads key, label, help text and parent from whichever node the reference holds, Field or Group.
// The constructors set at most one pointer, and a null reference yields an empty result instead of
// a crash, but the node itself must still exist.
QString NodeRef::key() const
{
    return _field ? _field->key() : _group ? _group->key() : QString();
}

QString NodeRef::label() const
{
    return _field ? _field->label() : _group ? _group->label() : QString();
}

std::optional<QString> NodeRef::doc() const
{
    return _field ? _field->doc() : _group ? _group->doc() : std::nullopt;
}

Group *NodeRef::parent() const
{
    return _field ? _field->parent() : _group ? _group->parent() : nullptr;
}

} // namespace corvexa::param
