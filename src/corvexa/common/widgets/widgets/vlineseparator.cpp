// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/widgets/vlineseparator.h"

namespace corvexa::widgets {

VLineSeparator::VLineSeparator(int width)
{
    setFixedWidth(width);
    setFrameShape(QFrame::VLine);
    setFrameShadow(QFrame::Plain);
    setStyleSheet(QStringLiteral("background: palette(Mid); border: none; margin: 4px;"));
}

} // namespace corvexa::widgets
