// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/view/fieldwidget.h"

class QLabel;

namespace corvexa::param {

class NoWheelComboBox;

// A label and a combo box of a Field's allowed values; choosing an entry
// commits its value.
class ListWidget : public FieldWidget
{
    Q_OBJECT

public:
    ListWidget(const QModelIndex &index, Field *field, View *view, QWidget *parent = nullptr);

    // Fills the combo box and shows the value, committing nothing.
    virtual void populateCombo();
    void refreshData() override;
    void setFocus(Qt::FocusReason reason = Qt::OtherFocusReason) override;

    QLabel *label;
    NoWheelComboBox *combo;

protected:
    // For a subclass whose populateCombo needs members of its own: builds
    // everything but leaves the combo box empty; the subclass then fills it.
    struct Deferred
    {
    };
    ListWidget(const QModelIndex &index, Field *field, View *view, QWidget *parent, Deferred);

private:
    void build();
    void commit();
};

} // namespace corvexa::param
