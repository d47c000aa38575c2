// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QList>
#include <QPair>
#include <QString>

namespace corvexa::widgets {

// Key texts of a drawing (colour notations such as "#000") and their
// replacements, tried in this order at each position of the SVG text.
using ColorMap = QList<QPair<QString, QString>>;

// One colour map per icon mode, in the order the icon's pixmaps are added.
using ModeColorMap = QList<QPair<QIcon::Mode, ColorMap>>;

} // namespace corvexa::widgets
