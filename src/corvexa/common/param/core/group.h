// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/core/field.h"
#include "corvexa/common/param/core/noderef.h"

#include <QCborMap>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace corvexa::param {

class Group;

// An owned child of a Group: a Field or a Group, with no common base class.
using OwnedNode = std::variant<std::unique_ptr<Field>, std::unique_ptr<Group>>;

// Collects Fields and Groups into the children of GroupSettings in one expression:
// GroupSettings{.children = nodes(std::make_unique<Field>(...), ...)}
template <typename... Nodes> std::vector<OwnedNode> nodes(Nodes &&...n)
{
    std::vector<OwnedNode> list;
    list.reserve(sizeof...(n));
    (list.emplace_back(std::forward<Nodes>(n)), ...);
    return list;
}

// The named settings of a Group; any may be left out.
struct GroupSettings
{
    std::optional<QString> label{};
    std::vector<OwnedNode> children{};
    std::optional<QString> doc{};
    // Applied after doc as member-style assignments (setAttr): a Field child's key
    // sets that Field's value, any other name becomes a free-form property.
    QVariantMap properties{};
};

// A named node of the parameter tree: Fields and Groups in a fixed order,
// addressed by key. The Group owns its children.
class Group
{
public:
    // Fails with a type error when key is no identifier, or with add's errors.
    explicit Group(const QString &key, GroupSettings settings = {});
    ~Group();
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;

    const QString &key() const { return _key; }
    QString label() const { return _label.value_or(_key); }
    const std::optional<QString> &storedLabel() const { return _label; }
    void setLabel(const std::optional<QString> &label) { _label = label; }
    const std::optional<QString> &doc() const { return _doc; }
    void setDoc(const std::optional<QString> &doc) { _doc = doc; }
    Group *parent() const { return _parent; }

    // Children in their order of addition.
    qsizetype childCount() const { return qsizetype(_children.size()); }
    NodeRef childAt(qsizetype row) const;
    QList<NodeRef> children() const;
    // Position of the child with that key, or -1.
    qsizetype indexOf(const QString &key) const;
    // Position of that very node among the children, or -1.
    qsizetype indexOf(NodeRef node) const;
    bool contains(const QString &key) const { return indexOf(key) >= 0; }

    // Subscript lookup: fails with a key error whose message is the quoted key.
    NodeRef child(const QString &key) const;
    NodeRef operator[](const QString &key) const { return child(key); }
    // Member-style lookup: fails with an attribute error
    // "Group has no attribute or child {key}".
    NodeRef attr(const QString &key) const;
    // Typed lookups for key paths (root.group("sequence").field("ncodes")): a key
    // error for a missing key, a type error when the child is of the other kind.
    Field &field(const QString &key) const;
    Group &group(const QString &key) const;

    // Subscript assignment: sets the value of the Field child; fails with a type
    // error "Group {group} has no Field '{key}'" for a Group child or no child.
    void set(const QString &key, const QVariant &value);
    // Member-style assignment: as set() for a child, else sets a free-form property
    // (or the help text or stored label, for "doc" and "_label").
    void setAttr(const QString &name, const QVariant &value);

    // Removes the child and hands it back with its parent link cleared; a key error
    // when there is no such child.
    OwnedNode remove(const QString &key);
    // Member-style removal: a child, else a free-form property; an attribute error
    // when the name is neither.
    void removeAttr(const QString &name);

    // Adds x at the end, or in place of the child with the same key. Fails with a
    // type error for a null node and a value error for a key that conflicts with
    // the Group's own member names; a failed add leaves the Group unchanged and
    // the node with the caller.
    NodeRef add(OwnedNode &&x);
    NodeRef add(std::unique_ptr<Field> &&x) { return adopt(x); }
    NodeRef add(std::unique_ptr<Group> &&x) { return adopt(x); }

    // All values as a nested ordered mapping: a Field's key maps to its value, a
    // Group's key to its own dumps().
    QCborMap dumps() const;
    // Sets the values that data names, in data's order; stops at the first failure,
    // leaving the entries before it applied.
    void loads(const QCborMap &data);

    const QVariantMap &properties() const { return _properties; }
    QVariant property(const QString &name) const { return _properties.value(name); }

    // "Group('{label}': ['key', ...])"
    QString toString() const;
    // Members, children with their identities, parent and own identity, for diagnostics.
    QString toDetailedString() const;

private:
    bool isReservedName(const QString &name) const;
    // Takes x over only once every test has passed.
    template <typename Node> NodeRef adopt(std::unique_ptr<Node> &x);

    QString _key;
    std::optional<QString> _label;
    std::optional<QString> _doc;
    std::vector<OwnedNode> _children;
    Group *_parent = nullptr;
    QVariantMap _properties;
};

} // namespace corvexa::param

Q_DECLARE_METATYPE(corvexa::param::Group *)
