// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/core/group.h"

#include "corvexa/common/error.h"

#include <QStringList>

#include <type_traits>

namespace corvexa::param {

namespace {

// The Group's own member names; a child under one of them could never be
// reached by member-style lookup, so add() refuses it.
const QStringList &memberNames()
{
    // Built once, on the first call. setAttr() and isReservedName() both test against this list,
    // so a new public member of Group has to be added here to be protected from both sides.
    static const QStringList names{
        QStringLiteral("key"),    QStringLiteral("doc"),       QStringLiteral("label"),
        QStringLiteral("add"),    QStringLiteral("dumps"),     QStringLiteral("loads"),
        QStringLiteral("_label"), QStringLiteral("_children"), QStringLiteral("_parent"),
    };
    return names;
}

// The reference returned does not own the node; it stays valid only while the unique_ptr inside
// the variant keeps it.
NodeRef refOf(const OwnedNode &node)
{
    if (const auto *f = std::get_if<std::unique_ptr<Field>>(&node))
        return NodeRef(f->get());
    return NodeRef(std::get<std::unique_ptr<Group>>(node).get());
}

QString identity(const void *p)
{
    return QStringLiteral("0x%1").arg(quintptr(p), 0, 16);
}

// A help text or label given by member-style assignment: a text or absent.
std::optional<QString> optionalTextOf(const QString &name, const QVariant &value)
{
    // An invalid QVariant is the absent value, so assigning it clears the text.
    if (!value.isValid())
        return std::nullopt;
    // The type is tested rather than converted, because QVariant would turn a number such as 5
    // into the text "5".
    if (value.typeId() != QMetaType::QString)
        throw typeError(
            QStringLiteral("%1 must be a str or None, not %2").arg(name, quoted(value)));
    return value.toString();
}

} // namespace

Group::Group(const QString &key, GroupSettings settings)
{
    // _key has to be in place before the first add(), since adopt() copies it into each Field
    // child as its parent key.
    checkKey(key);
    _key = key;
    _label = std::move(settings.label);
    // Children with the same key do not pile up: the later one takes over the place of the earlier
    // one.
    for (OwnedNode &child : settings.children)
        add(std::move(child));
    if (settings.doc)
        _doc = std::move(settings.doc);
    // Runs last so that the children already exist: a property named like a Field child sets that
    // Field instead of becoming a property, and one named "doc" overrides the doc stored above.
    for (auto it = settings.properties.cbegin(); it != settings.properties.cend(); ++it)
        setAttr(it.key(), it.value());
}

Group::~Group() = default;

// Any row out of range gives a null reference. That includes the -1 of indexOf(), so set() and
// loads() can chain the two calls and test the result once.
NodeRef Group::childAt(qsizetype row) const
{
    if (row < 0 || row >= childCount())
        return NodeRef();
    return refOf(_children[size_t(row)]);
}

// The list is a snapshot: later additions and removals do not show in it, and its references do
// not keep the nodes alive.
QList<NodeRef> Group::children() const
{
    QList<NodeRef> list;
    list.reserve(childCount());
    for (const OwnedNode &child : _children)
        list.append(refOf(child));
    return list;
}

// A linear scan that stops at the first match, which is enough because adopt() replaces a child of
// the same key rather than adding a second.
qsizetype Group::indexOf(const QString &key) const
{
    for (size_t i = 0; i < _children.size(); ++i) {
        if (refOf(_children[i]).key() == key)
            return qsizetype(i);
    }
    return -1;
}

// Compares addresses, not keys, so a detached node is not mistaken for the child that took its
// key. A null reference gives -1, as adopt() lets no null child in.
qsizetype Group::indexOf(NodeRef node) const
{
    for (size_t i = 0; i < _children.size(); ++i) {
        if (refOf(_children[i]) == node)
            return qsizetype(i);
    }
    return -1;
}

NodeRef Group::child(const QString &key) const
{
    const qsizetype at = indexOf(key);
    if (at < 0)
        throw keyError(quoted(key));
    return childAt(at);
}

// Searches the children alone; a free-form property is read with property() instead.
NodeRef Group::attr(const QString &key) const
{
    const qsizetype at = indexOf(key);
    if (at < 0)
        throw attributeError(QStringLiteral("Group has no attribute or child %1").arg(key));
    return childAt(at);
}

// A const Group still hands out a mutable Field, because constness stops at the owning pointer.
Field &Group::field(const QString &key) const
{
    const NodeRef node = child(key);
    if (!node.isField())
        throw typeError(QStringLiteral("Group %1 has no Field '%2'").arg(quoted(_key), key));
    return *node.field();
}

Group &Group::group(const QString &key) const
{
    const NodeRef node = child(key);
    if (!node.isGroup())
        throw typeError(QStringLiteral("Group %1 has no Group '%2'").arg(quoted(_key), key));
    return *node.group();
}

void Group::set(const QString &key, const QVariant &value)
{
    // A missing key becomes a null reference, which is not a Field either, so one test covers both
    // a missing child and a Group child.
    const NodeRef node = childAt(indexOf(key));
    if (!node.isField())
        throw typeError(QStringLiteral("Group %1 has no Field '%2'").arg(quoted(_key), key));
    node.field()->setValue(value);
}

void Group::setAttr(const QString &name, const QVariant &value)
{
    // Children take precedence. For a Group child, set() fails with its type error, so a whole
    // subtree cannot be overwritten by assignment.
    if (contains(name)) {
        set(name, value);
        return;
    }
    if (name == QLatin1String("doc")) {
        _doc = optionalTextOf(name, value);
    } else if (name == QLatin1String("_label")) {
        // The two assignable members are handled before the test below, which would refuse them
        // too, as both stand in memberNames().
        _label = optionalTextOf(name, value);
    } else if (memberNames().contains(name)) {
        throw attributeError(QStringLiteral("Group attribute %1 cannot be set").arg(quoted(name)));
    } else {
        // Replaces an earlier value of that name. From here on isReservedName() refuses a new
        // child with this key until removeAttr() drops the property.
        _properties.insert(name, value);
    }
}

OwnedNode Group::remove(const QString &key)
{
    const qsizetype at = indexOf(key);
    if (at < 0)
        throw keyError(quoted(key));
    // Moving out leaves a null pointer in the slot, so the slot must be erased at once; refOf()
    // would otherwise hand out a null reference. The children after it move up one row.
    OwnedNode node = std::move(_children[size_t(at)]);
    _children.erase(_children.begin() + at);
    std::visit([](auto &p) { p->_parent = nullptr; }, node);
    return node;
}

void Group::removeAttr(const QString &name)
{
    if (contains(name)) {
        // The node handed back is dropped here, which destroys the child and, for a Group, its
        // whole subtree.
        remove(name);
        return;
    }
    // The count removed is zero when no such property exists. Member names such as "doc" end here
    // as well, since setAttr() never stores them as properties.
    if (_properties.remove(name) == 0)
        throw attributeError(QStringLiteral("Group has no attribute or child %1").arg(name));
}

// Existing child keys are not tested, because adding under one of them is a replacement and not a
// conflict.
bool Group::isReservedName(const QString &name) const
{
    return memberNames().contains(name) || _properties.contains(name);
}

template <typename Node> NodeRef Group::adopt(std::unique_ptr<Node> &x)
{
    if (!x)
        throw typeError(QStringLiteral("new child None is not a Field or Group"));
    const QString key = x->key();
    if (isReservedName(key))
        throw valueError(
            QStringLiteral("new child key %1 conflicts with Group dir").arg(quoted(key)));
    // Taken before the move below, after which x is null.
    const NodeRef node(x.get());
    x->_parent = this;
    // Group has no _parentKey member, so this line must not even be compiled for a Group child.
    if constexpr (std::is_same_v<Node, Field>)
        x->_parentKey = _key;
    const qsizetype at = indexOf(key);
    // Assigning into the slot destroys the old child but keeps its row: with children a, b, c, a
    // new b stays at row 1. References to the old b dangle.
    if (at >= 0)
        _children[size_t(at)] = std::move(x);
    else
        _children.push_back(std::move(x));
    return node;
}

// The inline add() overloads in the header call adopt() from other source files, which do not see
// the template's body; without these instantiations they would not link.
template NodeRef Group::adopt(std::unique_ptr<Field> &x);
template NodeRef Group::adopt(std::unique_ptr<Group> &x);

NodeRef Group::add(OwnedNode &&x)
{
    // The visitor gets the unique_ptr inside x by reference, so when adopt() throws, x still owns
    // the node.
    return std::visit([this](auto &p) { return adopt(p); }, x);
}

// Recurses through the child Groups. Only values are written, not labels, help texts or free-form
// properties; an absent value becomes CBOR null, which loads() turns back into the absent value.
QCborMap Group::dumps() const
{
    QCborMap data;
    for (const OwnedNode &child : _children) {
        const NodeRef node = refOf(child);
        if (node.isField())
            data.insert(node.key(), toCbor(node.field()->value()));
        else
            data.insert(node.key(), node.group()->dumps());
    }
    return data;
}

void Group::loads(const QCborMap &data)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QCborValue key = it.key();
        // A key that is no text gives a null reference, so an integer key 3 fails in the same way
        // as an unknown name, with "no child for key 3".
        const NodeRef node = key.isString() ? childAt(indexOf(key.toString())) : NodeRef();
        if (node.isNull()) {
            throw keyError(
                QStringLiteral("no child for key %1")
                    .arg(quoted(key.isString() ? QVariant(key.toString()) : fromCbor(key))));
        }
        if (node.isField()) {
            set(node.key(), fromCbor(it.value()));
        } else if (it.value().isMap()) {
            // A failure deep inside a nested mapping passes up through every level, and values
            // already set in this or other Groups stay set.
            node.group()->loads(it.value().toMap());
        } else {
            // A Group holds no value of its own; only a nested mapping can say
            // what to load into it.
            throw typeError(
                QStringLiteral("data for Group %1 is not a mapping").arg(quoted(node.key())));
        }
    }
}

QString Group::toString() const
{
    QStringList keys;
    for (const OwnedNode &child : _children)
        keys.append(quoted(refOf(child).key()));
    // The multi-argument arg() replaces all markers in one pass, so a "%2" inside a label is not
    // taken for a marker.
    return QStringLiteral("Group('%1': [%2])").arg(label(), keys.join(QStringLiteral(", ")));
}

QString Group::toDetailedString() const
{
    QStringList children;
    for (const OwnedNode &child : _children) {
        const NodeRef node = refOf(child);
        // Field and Group share no base class, so both pointers become const void * to give the
        // conditional one type.
        const void *p = node.isField() ? static_cast<const void *>(node.field())
                                       : static_cast<const void *>(node.group());
        children.append(QStringLiteral("<%1 %2 at %3>")
                            .arg(node.isField() ? QStringLiteral("Field") : QStringLiteral("Group"),
                                 quoted(node.key()), identity(p)));
    }
    const QString parent =
        _parent ? QStringLiteral("<Group %1 at %2>").arg(quoted(_parent->key()), identity(_parent))
                : QStringLiteral("None");
    // Shows the stored label, so None tells that label() is falling back to the key.
    const auto text = [](const std::optional<QString> &t) {
        return t ? quoted(*t) : QStringLiteral("None");
    };
    return QStringLiteral("<Group(key=%1, label=%2, doc=%3, children=[%4], parent=%5) at %6>")
        .arg(quoted(_key), text(_label), text(_doc), children.join(QStringLiteral(", ")), parent,
             identity(this));
}

} // namespace corvexa::param
