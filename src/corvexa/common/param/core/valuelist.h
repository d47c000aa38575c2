// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/core/value.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace corvexa::param {

// The allowed values of a Field: empty (no restriction), an ordered sequence of
// values, or an ordered mapping from each allowed value to its display label.
class ValueList
{
public:
    struct Entry
    {
        QVariant value;
        QString label; // the mapping's label; the value's plain form in a sequence
    };

    // The empty mapping: no restriction.
    ValueList() = default;
    static ValueList sequence(const QVariantList &values);
    // A later entry with a value already present replaces that entry's label in
    // place, as a mapping keeps one entry per key.
    static ValueList mapping(const QList<Entry> &entries);

    bool isEmpty() const { return _entries.isEmpty(); }
    bool isMapping() const { return _mapping; }
    qsizetype size() const { return _entries.size(); }
    const QList<Entry> &entries() const { return _entries; }
    // The allowed values (for a mapping, its keys), in order.
    QVariantList values() const;
    // Position of value among the allowed values (Python equality), or -1.
    qsizetype indexOf(const QVariant &value) const;
    bool contains(const QVariant &value) const { return indexOf(value) >= 0; }

    // "[1, 2]" for a sequence, "{4: 'Nucleotide alignment'}" for a mapping.
    QString toString() const;

private:
    QList<Entry> _entries;
    bool _mapping = true;
};

} // namespace corvexa::param
