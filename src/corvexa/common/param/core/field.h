// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/core/range.h"
#include "corvexa/common/param/core/value.h"
#include "corvexa/common/param/core/valuelist.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace corvexa::param {

class Group;

// The named settings of a Field; any may be left out. The constructor applies
// them in a fixed order whatever order they are written in, so the default and
// the value are always checked against the type, list and range.
struct FieldSettings
{
    std::optional<QString> label{};
    std::optional<Type> type{};
    ValueList list{};
    Range range{};
    QVariant defaultValue{}; // invalid: none given
    QVariant value{};        // invalid: none given
    std::optional<QString> doc{};
    QVariantMap properties{}; // free-form, stored as they are
};

// A leaf of the parameter tree: one value, validated whenever it is set, and
// what a form needs to show it.
class Field
{
public:
    // Fails with a type error when key is no identifier, or with the value
    // setter's error when the default or the value does not pass.
    explicit Field(const QString &key, FieldSettings settings = {});

    const QString &key() const { return _key; }

    // The stored label when there is one, else the key.
    QString label() const { return _label.value_or(_key); }
    const std::optional<QString> &storedLabel() const { return _label; }
    void setLabel(const std::optional<QString> &label) { _label = label; }

    const std::optional<QString> &doc() const { return _doc; }
    void setDoc(const std::optional<QString> &doc) { _doc = doc; }

    // nullopt: untyped, any kind of value passes.
    std::optional<Type> type() const { return _type; }
    // Fails with a type error "new type {x} is not a type" for a value outside the enum.
    void setType(std::optional<Type> type);
    // The same by name ("bool", "int", "float", "str"); any other name fails with
    // "new type {name} is not a type".
    void setTypeName(const QString &name);

    // Changing type, list or range does not re-validate the stored value.
    const ValueList &list() const { return _list; }
    void setList(const ValueList &list) { _list = list; }
    const Range &range() const { return _range; }
    void setRange(const Range &range);

    // The value a reset restores (not validated when set here; the constructor
    // validates it by setting it as the value).
    const QVariant &defaultValue() const { return _default; }
    void setDefaultValue(const QVariant &value) { _default = normalized(value); }

    const QVariant &value() const { return _value; }
    // Tests type, list, low bound and high bound in that order; the first failure
    // throws a type or value error and leaves the previous value in place.
    void setValue(const QVariant &value);

    // The Group that holds this Field, or none: the tree's parent link, through
    // which the item model and NodeRef walk upwards, and the one reason a
    // Field knows of Group. It only hands the pointer on, never calls into it.
    Group *parent() const { return _parent; }

    const QVariantMap &properties() const { return _properties; }
    QVariant property(const QString &name) const { return _properties.value(name); }
    void setProperty(const QString &name, const QVariant &value)
    {
        _properties.insert(name, value);
    }

    // A new Field with the same members, the parent link included, held by no Group.
    std::unique_ptr<Field> copy() const;

    // "Field('{label}': {value})"
    QString toString() const;
    // Every member and the identities of parent and Field, for diagnostics.
    QString toDetailedString() const;

private:
    friend class Group;
    Field(const Field &) = default;
    Field &operator=(const Field &) = delete;

    QString _key;
    std::optional<QString> _label;
    std::optional<QString> _doc;
    std::optional<Type> _type;
    ValueList _list;
    Range _range;
    QVariant _default;
    QVariant _value;
    Group *_parent = nullptr;
    // The key of _parent, given with the link by the Group (whose key never
    // changes), so that the detailed form can name the parent.
    QString _parentKey;
    QVariantMap _properties;
};

// A Field compares with a value, and with another Field, by its value (Python
// rules, see compareValues). Whether two Fields are the same node is a question
// of identity: compare their addresses.
bool operator==(const Field &a, const QVariant &b);
bool operator==(const Field &a, const Field &b);
bool operator<(const Field &a, const QVariant &b);
bool operator>(const Field &a, const QVariant &b);
bool operator<=(const Field &a, const QVariant &b);
bool operator>=(const Field &a, const QVariant &b);
bool operator<(const QVariant &a, const Field &b);
bool operator>(const QVariant &a, const Field &b);
bool operator<=(const QVariant &a, const Field &b);
bool operator>=(const QVariant &a, const Field &b);
bool operator<(const Field &a, const Field &b);
bool operator>(const Field &a, const Field &b);
bool operator<=(const Field &a, const Field &b);
bool operator>=(const Field &a, const Field &b);

} // namespace corvexa::param

Q_DECLARE_METATYPE(corvexa::param::Field *)
