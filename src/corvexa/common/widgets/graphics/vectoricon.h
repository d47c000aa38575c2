// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/widgets/graphics/colormap.h"

#include <QIcon>
#include <QString>

namespace corvexa::widgets {

// An icon with one recoloured rendering of an SVG file per mode, so that a
// disabled action draws in its own colours instead of Qt's greyed form.
class VectorIcon : public QIcon
{
public:
    // Fails like VectorPixmap when the file cannot be read.
    VectorIcon(const QString &fileName, const ModeColorMap &colormapModes);
};

} // namespace corvexa::widgets
