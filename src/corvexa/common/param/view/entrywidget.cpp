// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/view/entrywidget.h"

#include "corvexa/common/param/core/field.h"
#include "corvexa/common/param/view/emptyordoublevalidator.h"
#include "corvexa/common/param/view/emptyorintvalidator.h"
#include "corvexa/common/param/view/fieldlayout.h"

#include <QLabel>
#include <QLineEdit>

namespace corvexa::param {

EntryWidget::EntryWidget(const QModelIndex &index, Field *field, View *view, QWidget *parent)
    : FieldWidget(index, field, view, parent), label(new QLabel(labelText(*field))),
      entry(new QLineEdit)
{
    // Qt 6.4 emits editingFinished on every focus loss, edited or not; only a
    // real edit, or Enter, may commit, or tabbing through the form would report
    // changes that were never made.
    connect(entry, &QLineEdit::textEdited, this, [this] { _edited = true; });
    connect(entry, &QLineEdit::returnPressed, this, [this] { _edited = true; });
    connect(entry, &QLineEdit::editingFinished, this, &EntryWidget::commit);
    if (field->type() == Type::Int)
        entry->setValidator(new EmptyOrIntValidator(entry));
    else if (field->type() == Type::Float)
        entry->setValidator(new EmptyOrDoubleValidator(entry));
    // Screen readers name the line edit by its label.
    label->setBuddy(entry);
    const QString doc = field->doc().value_or(QString());
    label->setToolTip(doc);
    entry->setToolTip(doc);
    refreshData();
    auto *layout = new FieldLayout(label, entry);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

void EntryWidget::commit()
{
    if (!_edited)
        return;
    _edited = false;
    Q_EMIT dataChanged(_index, entry->text());
}

void EntryWidget::commitPending()
{
    commit();
}

void EntryWidget::refreshData()
{
    // setText emits textChanged only, never editingFinished: showing commits nothing.
    _edited = false;
    const QVariant value = _field->value();
    entry->setText(value.isValid() ? plain(value) : QString());
}

void EntryWidget::setFocus(Qt::FocusReason reason)
{
    entry->setFocus(reason);
}

} // namespace corvexa::param
