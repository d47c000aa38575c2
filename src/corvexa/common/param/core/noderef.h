// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace corvexa::param {

class Field;
class Group;

// A non-owning reference to one node of a parameter tree, a Field or a Group.
// Two references are equal when they name the very same node (identity, never
// the nodes' values). NodeRef and Group know each other by necessity: a Group
// hands out its children, of either kind, as NodeRefs, and with no base class
// shared by the two kinds this is where key, label, help and parent link are
// read from either.
class NodeRef
{
public:
    NodeRef() = default;
    NodeRef(Field *field) : _field(field) {}
    NodeRef(Group *group) : _group(group) {}

    Field *field() const { return _field; }
    Group *group() const { return _group; }
    bool isField() const { return _field != nullptr; }
    bool isGroup() const { return _group != nullptr; }
    bool isNull() const { return !_field && !_group; }
    explicit operator bool() const { return !isNull(); }

    // The node's key, label, help text and parent; empty for a null reference.
    QString key() const;
    QString label() const;
    std::optional<QString> doc() const;
    Group *parent() const;

    friend bool operator==(const NodeRef &, const NodeRef &) = default;

private:
    Field *_field = nullptr;
    Group *_group = nullptr;
};

} // namespace corvexa::param

Q_DECLARE_METATYPE(corvexa::param::NodeRef)
