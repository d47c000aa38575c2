// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/view/nowheelcombobox.h"

#include <QWheelEvent>

namespace corvexa::param {

NoWheelComboBox::NoWheelComboBox(QWidget *parent) : QComboBox(parent)
{
    // QComboBox takes the focus on a wheel turn; a form being scrolled past
    // should not steal the focus from the editor the user is in.
    setFocusPolicy(Qt::StrongFocus);
}

void NoWheelComboBox::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

} // namespace corvexa::param
