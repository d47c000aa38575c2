// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/view/fieldwidget.h"

class QLabel;
class QLineEdit;

namespace corvexa::param {

// A label and a line edit; commits the text on Enter or when the focus leaves
// after an edit. Number Fields refuse anything but a number as it is typed.
class EntryWidget : public FieldWidget
{
    Q_OBJECT

public:
    EntryWidget(const QModelIndex &index, Field *field, View *view, QWidget *parent = nullptr);

    void refreshData() override;
    void setFocus(Qt::FocusReason reason = Qt::OtherFocusReason) override;
    void commitPending() override;

    QLabel *label;
    QLineEdit *entry;

private:
    void commit();

    // Typed into since the value was last shown or committed.
    bool _edited = false;
};

} // namespace corvexa::param
