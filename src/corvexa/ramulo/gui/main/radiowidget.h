// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/view/fieldwidget.h"

#include <QList>
#include <QVariant>

#include <utility>

class QRadioButton;

namespace corvexa::ramulo::gui {

// One radio button per allowed value of a Field whose list is a mapping; the
// buttons carry the mapping's labels and the Field's own label is not shown.
class RadioWidget : public param::FieldWidget
{
    Q_OBJECT

public:
    RadioWidget(const QModelIndex &index, param::Field *field, param::View *view,
                QWidget *parent = nullptr);

    void refreshData() override;
    void setFocus(Qt::FocusReason reason = Qt::OtherFocusReason) override;

    // Each allowed value with its button, in the list's order.
    QList<std::pair<QVariant, QRadioButton *>> radio;

public Q_SLOTS:
    // Commits the key of the first checked button, whichever button toggled
    // and whichever way.
    void onDataChange(bool state);
};

} // namespace corvexa::ramulo::gui
