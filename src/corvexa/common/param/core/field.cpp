// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/core/field.h"

#include "corvexa/common/error.h"

#include <QStringList>

namespace corvexa::param {

namespace {

QString identity(const void *p)
{
    return QStringLiteral("0x%1").arg(quintptr(p), 0, 16);
}

QString optionalText(const std::optional<QString> &text)
{
    return text ? quoted(*text) : QStringLiteral("None");
}

} // namespace

Field::Field(const QString &key, FieldSettings settings)
{
    checkKey(key);
    _key = key;
    _label = std::move(settings.label);
    if (settings.type)
        setType(settings.type);
    _list = std::move(settings.list);
    setRange(settings.range);
    if (settings.defaultValue.isValid()) {
        _default = normalized(settings.defaultValue);
        setValue(_default);
    }
    if (settings.value.isValid())
        setValue(settings.value);
    _doc = std::move(settings.doc);
    _properties = std::move(settings.properties);
}

void Field::setType(std::optional<Type> type)
{
    if (type && (int(*type) < int(Type::Bool) || int(*type) > int(Type::Str)))
        throw typeError(QStringLiteral("new type %1 is not a type").arg(int(*type)));
    _type = type;
}

void Field::setTypeName(const QString &name)
{
    const auto type = typeFromName(name);
    if (!type)
        throw typeError(QStringLiteral("new type %1 is not a type").arg(name));
    _type = type;
}

void Field::setRange(const Range &range)
{
    _range = {normalized(range.low), normalized(range.high)};
}

void Field::setValue(const QVariant &newValue)
{
    const QVariant value = normalized(newValue);
    const auto kind = kindOf(value);
    if (_type && kind != _type) {
        throw typeError(QStringLiteral("new value %1 for field %2 not of type %3")
                            .arg(quoted(value), quoted(_key), typeName(*_type)));
    }
    // Untyped Fields take any of the four kinds, but nothing that is none of them.
    if (!isValue(value)) {
        throw typeError(
            QStringLiteral("new value %1 for field %2 not of type bool, int, float or str")
                .arg(quoted(value), quoted(_key)));
    }
    if (!_list.isEmpty() && !_list.contains(value))
        throw valueError(QStringLiteral("new value %1 for field %2 not in list")
                             .arg(quoted(value), quoted(_key)));
    if (_range.low.isValid() && compareValues(value, _range.low, "<") < 0) {
        throw valueError(QStringLiteral("new value %1 for field %2 is less than %3")
                             .arg(quoted(value), quoted(_key), plain(_range.low)));
    }
    if (_range.high.isValid() && compareValues(value, _range.high, ">") > 0) {
        throw valueError(QStringLiteral("new value %1 for field %2 is more than %3")
                             .arg(quoted(value), quoted(_key), plain(_range.high)));
    }
    _value = value;
}

std::unique_ptr<Field> Field::copy() const
{
    return std::unique_ptr<Field>(new Field(*this));
}

QString Field::toString() const
{
    return QStringLiteral("Field('%1': %2)").arg(label(), plain(_value));
}

QString Field::toDetailedString() const
{
    const QString parent =
        _parent ? QStringLiteral("<Group %1 at %2>").arg(quoted(_parentKey), identity(_parent))
                : QStringLiteral("None");
    QStringList members{
        QStringLiteral("key=") + quoted(_key),
        QStringLiteral("value=") + quoted(_value),
        QStringLiteral("type=") + (_type ? typeName(*_type) : QStringLiteral("None")),
        QStringLiteral("label=") + optionalText(_label),
        QStringLiteral("doc=") + optionalText(_doc),
        QStringLiteral("default=") + quoted(_default),
        QStringLiteral("list=") + _list.toString(),
        QStringLiteral("range=") + _range.toString(),
        QStringLiteral("parent=") + parent,
    };
    return QStringLiteral("<Field(%1) at %2>")
        .arg(members.join(QStringLiteral(", ")), identity(this));
}

bool operator==(const Field &a, const QVariant &b)
{
    return valuesEqual(a.value(), b);
}
bool operator==(const Field &a, const Field &b)
{
    return valuesEqual(a.value(), b.value());
}
bool operator<(const Field &a, const QVariant &b)
{
    return compareValues(a.value(), b, "<") < 0;
}
bool operator>(const Field &a, const QVariant &b)
{
    return compareValues(a.value(), b, ">") > 0;
}
bool operator<=(const Field &a, const QVariant &b)
{
    return compareValues(a.value(), b, "<=") <= 0;
}
bool operator>=(const Field &a, const QVariant &b)
{
    return compareValues(a.value(), b, ">=") >= 0;
}
bool operator<(const QVariant &a, const Field &b)
{
    return compareValues(a, b.value(), "<") < 0;
}
bool operator>(const QVariant &a, const Field &b)
{
    return compareValues(a, b.value(), ">") > 0;
}
bool operator<=(const QVariant &a, const Field &b)
{
    return compareValues(a, b.value(), "<=") <= 0;
}
bool operator>=(const QVariant &a, const Field &b)
{
    return compareValues(a, b.value(), ">=") >= 0;
}
bool operator<(const Field &a, const Field &b)
{
    return a < b.value();
}
bool operator>(const Field &a, const Field &b)
{
    return a > b.value();
}
bool operator<=(const Field &a, const Field &b)
{
    return a <= b.value();
}
bool operator>=(const Field &a, const Field &b)
{
    return a >= b.value();
}

} // namespace corvexa::param
