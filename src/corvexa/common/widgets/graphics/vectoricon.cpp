// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/graphics/vectoricon.h"

#include "corvexa/common/widgets/graphics/vectorpixmap.h"

namespace corvexa::widgets {

VectorIcon::VectorIcon(const QString &fileName, const ModeColorMap &colormapModes)
{
    for (const auto &[mode, colormap] : colormapModes)
        addPixmap(VectorPixmap(fileName, QSize(), colormap), mode, QIcon::Off);
}

} // namespace corvexa::widgets
