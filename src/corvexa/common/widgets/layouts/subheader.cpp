// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/layouts/subheader.h"

#include <QLabel>
#include <QLineEdit>

namespace corvexa::widgets {

// Fixes the strip's look and sizing once, at construction: the Maximum vertical policy caps its
// height at the size hint, while its width can grow.
Subheader::Subheader(QWidget *parent, Qt::WindowFlags flags) : QFrame(parent, flags)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    setStyleSheet(QStringLiteral(
        "QFrame { background-color: palette(Midlight); border-style: solid; border-width: 1px 0px "
        "1px 0px; border-color: palette(Mid); }"));
}

} // namespace corvexa::widgets
