// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/core/valuelist.h"

#include <QStringList>

namespace corvexa::param {

// Builds lists of labelled values either from bare values, whose plain text becomes the label, or
// from value and label pairs. Values are normalized on the way in, and lookup goes through
// valuesEqual(), so numbers match across kinds. sequence() keeps duplicates, while mapping()
// merges them.
ValueList ValueList::sequence(const QVariantList &values)
{
    ValueList list;
    list._mapping = false;
    for (const QVariant &v : values) {
        const QVariant value = normalized(v);
        list._entries.append({value, plain(value)});
    }
    return list;
}

ValueList ValueList::mapping(const QList<Entry> &entries)
{
    ValueList list;
    for (const Entry &e : entries) {
        const QVariant value = normalized(e.value);
        const qsizetype at = list.indexOf(value);
        // Works like a Python dict: the first value keeps its place and form, and the last label
        // wins. The entries 1: "one" and True: "yes" end as the single entry 1: "yes".
        if (at >= 0)
            list._entries[at].label = e.label;
        else
            list._entries.append({value, e.label});
    }
    return list;
}

QVariantList ValueList::values() const
{
    QVariantList values;
    values.reserve(_entries.size());
    for (const Entry &e : _entries)
        values.append(e.value);
    return values;
}

// Gives the first match, so looking up True finds an entry 1; NaN is never found.
qsizetype ValueList::indexOf(const QVariant &value) const
{
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (valuesEqual(_entries.at(i).value, value))
            return i;
    }
    return -1;
}

QString ValueList::toString() const
{
    QStringList parts;
    for (const Entry &e : _entries) {
        // Quoting keeps the number 1 and the text '1' apart in the output.
        parts.append(_mapping ? quoted(e.value) + QStringLiteral(": ") + quoted(e.label)
                              : quoted(e.value));
    }
    const QString body = parts.join(QStringLiteral(", "));
    return _mapping ? QLatin1Char('{') + body + QLatin1Char('}')
                    : QLatin1Char('[') + body + QLatin1Char(']');
}

} // namespace corvexa::param
