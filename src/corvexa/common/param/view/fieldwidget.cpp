// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/view/fieldwidget.h"

#include "corvexa/common/param/core/field.h"
#include "corvexa/common/param/view/view.h"

namespace corvexa::param {

// Ties an editor to its view in both directions: edits go out to the view, and the view's change
// signal comes back to refresh the editor concerned.
FieldWidget::FieldWidget(const QModelIndex &index, Field *field, View *view, QWidget *parent)
    : QFrame(parent), _index(index), _field(field), _view(view)
{
    connect(view, &View::dataChanged, this, &FieldWidget::onModelDataChange);
    connect(this, &FieldWidget::dataChanged, view, &View::onWidgetDataChange);
}

void FieldWidget::onModelDataChange(const QModelIndex &index)
{
    // The view's signal reaches every connected editor, so each picks out its own index.
    if (index == _index)
        refreshData();
}

QString FieldWidget::labelText(const Field &field)
{
    QString text = field.label();
    text.replace(u'&', QStringLiteral("&&"));
    return text + QStringLiteral(": ");
}

} // namespace corvexa::param
