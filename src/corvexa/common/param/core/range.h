// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/core/value.h"

#include <QString>
#include <QVariant>

namespace corvexa::param {

// Inclusive bounds of a Field's value; an absent (invalid) bound restricts nothing.
struct Range
{
    QVariant low;
    QVariant high;

    bool isEmpty() const { return !low.isValid() && !high.isValid(); }
    // "(1, None)"
    QString toString() const { return QStringLiteral("(%1, %2)").arg(quoted(low), quoted(high)); }
};

} // namespace corvexa::param
