// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/view/fieldwidget.h"

class QCheckBox;

namespace corvexa::param {

// A check box for a truth value; a click commits at once.
class BoolWidget : public FieldWidget
{
    Q_OBJECT

public:
    BoolWidget(const QModelIndex &index, Field *field, View *view, QWidget *parent = nullptr);

    void refreshData() override;
    void setFocus(Qt::FocusReason reason = Qt::OtherFocusReason) override;
    QSize sizeHint() const override;

    QCheckBox *checkbox;

private:
    void commit();
};

} // namespace corvexa::param
