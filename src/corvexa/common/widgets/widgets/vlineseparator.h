// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

namespace corvexa::widgets {

// A thin vertical line in the Mid colour, inset 4 pixels at its ends; a layout
// that takes it becomes its parent.
class VLineSeparator : public QFrame
{
    Q_OBJECT

public:
    explicit VLineSeparator(int width = 2);
};

} // namespace corvexa::widgets
