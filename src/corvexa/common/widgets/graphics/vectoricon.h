// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/widgets/graphics/colormap.h"

#include <QIcon>
#include <QString>

namespace corvexa::widgets {

// An icon with one recoloured rendering of an SVG file per mode, so that a
// disabled action draws in its own colours instead of Qt's greyed form; on a
// high-density screen each mode also has a rendering at the screen's ratio.
class VectorIcon : public QIcon
{
public:
    // Fails like VectorPixmap when the file cannot be read.
    VectorIcon(const QString &fileName, const ModeColorMap &colormapModes);
};

} // namespace corvexa::widgets
