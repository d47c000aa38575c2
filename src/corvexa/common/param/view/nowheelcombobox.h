// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

namespace corvexa::param {

// A combo box that leaves every mouse-wheel event to its parents, so turning
// the wheel over a form scrolls the form and never changes a chosen entry.
class NoWheelComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit NoWheelComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace corvexa::param
