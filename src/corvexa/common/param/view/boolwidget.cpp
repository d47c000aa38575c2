// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/view/boolwidget.h"

#include "corvexa/common/param/core/field.h"

#include <QCheckBox>
#include <QHBoxLayout>

namespace corvexa::param {

// Shows a Field as a check box: a toggle goes out through dataChanged, and refreshData brings the
// Field's value back without sending it out again.
BoolWidget::BoolWidget(const QModelIndex &index, Field *field, View *view, QWidget *parent)
    : FieldWidget(index, field, view, parent), checkbox(new QCheckBox(field->label()))
{
    checkbox->setToolTip(field->doc().value_or(QString()));
    connect(checkbox, &QCheckBox::toggled, this, &BoolWidget::commit);
    refreshData();
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(checkbox);
    setLayout(layout);
}

void BoolWidget::commit()
{
    Q_EMIT dataChanged(_index, checkbox->isChecked());
}

void BoolWidget::refreshData()
{
    // Without the blocker, setChecked would emit toggled, and commit would report the shown value
    // as an edit.
    const QSignalBlocker blocker(checkbox);
    // An absent value converts to false and shows as unchecked.
    checkbox->setChecked(_field->value().toBool());
}

void BoolWidget::setFocus(Qt::FocusReason reason)
{
    checkbox->setFocus(reason);
}

QSize BoolWidget::sizeHint() const
{
    return checkbox->sizeHint() + QSize(5, 0);
}

} // namespace corvexa::param
