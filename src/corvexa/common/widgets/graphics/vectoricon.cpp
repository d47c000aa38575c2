// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/graphics/vectoricon.h"

#include "corvexa/common/widgets/graphics/vectorpixmap.h"

namespace corvexa::widgets {

VectorIcon::VectorIcon(const QString &fileName, const ModeColorMap &colormapModes)
{
    // QIcon picks among its pixmaps by pixel size, so a high-density screen
    // gets its own rendering beside the one for ordinary screens.
    const qreal ratio = VectorPixmap::screenRatio();
    for (const auto &[mode, colormap] : colormapModes) {
        addPixmap(VectorPixmap(fileName, QSize(), colormap, 1.0), mode, QIcon::Off);
        if (ratio != 1.0)
            addPixmap(VectorPixmap(fileName, QSize(), colormap, ratio), mode, QIcon::Off);
    }
}

} // namespace corvexa::widgets
