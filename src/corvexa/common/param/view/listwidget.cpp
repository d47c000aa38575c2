// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/view/listwidget.h"

#include "corvexa/common/param/core/field.h"
#include "corvexa/common/param/view/fieldlayout.h"
#include "corvexa/common/param/view/nowheelcombobox.h"

#include <QLabel>

namespace corvexa::param {

ListWidget::ListWidget(const QModelIndex &index, Field *field, View *view, QWidget *parent)
    : ListWidget(index, field, view, parent, Deferred{})
{
    populateCombo();
}

ListWidget::ListWidget(const QModelIndex &index, Field *field, View *view, QWidget *parent,
                       Deferred)
    : FieldWidget(index, field, view, parent), label(new QLabel(labelText(*field))),
      combo(new NoWheelComboBox)
{
    build();
}

void ListWidget::build()
{
    connect(combo, &QComboBox::currentIndexChanged, this, &ListWidget::commit);
    // Without it a screen reader names the combo box by its current entry.
    label->setBuddy(combo);
    const QString doc = _field->doc().value_or(QString());
    label->setToolTip(doc);
    combo->setToolTip(doc);
    auto *layout = new FieldLayout(label, combo);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

void ListWidget::populateCombo()
{
    {
        const QSignalBlocker blocker(combo);
        combo->clear();
        // A sequence's entries carry the value's plain form as their label.
        for (const ValueList::Entry &entry : _field->list().entries())
            combo->addItem(entry.label, entry.value);
    }
    refreshData();
}

void ListWidget::commit()
{
    if (combo->count() > 0)
        Q_EMIT dataChanged(_index, combo->currentData());
}

void ListWidget::refreshData()
{
    // A value that is not among the allowed ones (only the absent value can be)
    // shows no entry rather than a wrong one.
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(int(_field->list().indexOf(_field->value())));
}

void ListWidget::setFocus(Qt::FocusReason reason)
{
    combo->setFocus(reason);
}

} // namespace corvexa::param
