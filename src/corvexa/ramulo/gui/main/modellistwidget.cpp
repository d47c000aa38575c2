// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/modellistwidget.h"

#include "corvexa/common/param/core/field.h"
#include "corvexa/common/param/core/group.h"
#include "corvexa/common/param/core/noderef.h"
#include "corvexa/common/param/model/model.h"
#include "corvexa/common/param/view/nowheelcombobox.h"
#include "corvexa/common/param/view/view.h"
#include "corvexa/common/widgets/widgets/statuslabel.h"

namespace corvexa::ramulo::gui {

const QMap<qint64, QList<ModelListWidget::Offer>> ModelListWidget::ncodeDict = {
    {4,
     {{QStringLiteral("jc"), QStringLiteral("JC")},
      {QStringLiteral("gtr"), QStringLiteral("GTR")}}},
    {20,
     {{QStringLiteral("jtt"), QStringLiteral("JTT")},
      {QStringLiteral("wag"), QStringLiteral("WAG")},
      {QStringLiteral("lg"), QStringLiteral("LG")}}},
};

ModelListWidget::ModelListWidget(const QModelIndex &index, param::Field *field, param::View *view,
                                 QWidget *parent)
    : ListWidget(index, field, view, parent, Deferred{}), param(&view->model()->rootItem())
{
    populateCombo();
}

param::Field *ModelListWidget::ncodes() const
{
    const param::NodeRef sequence = param->contains(QStringLiteral("sequence"))
                                        ? param->child(QStringLiteral("sequence"))
                                        : param::NodeRef();
    if (!sequence.isGroup() || !sequence.group()->contains(QStringLiteral("ncodes")))
        return nullptr;
    return sequence.group()->child(QStringLiteral("ncodes")).field();
}

QList<ModelListWidget::Offer> ModelListWidget::offered() const
{
    // An alignment type outside the table (the tree of this program accepts
    // none) offers nothing, and then nothing is committed either.
    const param::Field *field = ncodes();
    if (!field || param::kindOf(field->value()) != param::Type::Int)
        return {};
    return ncodeDict.value(field->value().toLongLong());
}

void ModelListWidget::populateCombo()
{
    {
        const QSignalBlocker blocker(combo);
        combo->clear();
        for (const Offer &offer : offered())
            combo->addItem(offer.text, offer.key);
    }
    refreshData();
}

void ModelListWidget::refreshData()
{
    const QList<Offer> offers = offered();
    for (qsizetype i = 0; i < offers.size(); ++i) {
        if (param::valuesEqual(offers.at(i).key, _field->value())) {
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(int(i));
            return;
        }
    }
    if (combo->count() == 0)
        return;
    // Not offered: move to the first model through the ordinary commit path,
    // so the model announces the change like any edit.
    combo->setCurrentIndex(0);
    Q_EMIT dataChanged(_index, combo->currentData());
    // The alignment type chose the model while the focus is on its own
    // buttons, and screen readers speak no change of a box without the focus:
    // the window's status bar tells them of it, as of its own messages.
    if (!combo->hasFocus())
        if (auto *bar = window()->findChild<widgets::StatusLabel *>())
            bar->announce(QStringLiteral("%1: %2").arg(_field->label(), combo->currentText()));
}

void ModelListWidget::onModelDataChange(const QModelIndex &index)
{
    const param::Field *node =
        _view->model()->data(index, param::Model::DataRole).value<param::Field *>();
    if (node && node == ncodes())
        populateCombo();
    if (index == _index)
        refreshData();
}

} // namespace corvexa::ramulo::gui
