// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/view/listwidget.h"

#include <QList>
#include <QMap>
#include <QString>

namespace corvexa::param {
class Group;
}

namespace corvexa::ramulo::gui {

// The model list of `ml_model`: offers only the models of the current
// alignment type (`sequence`/`ncodes`), refills when that changes, and commits
// the first offered model when the Field's model is not offered.
class ModelListWidget : public param::ListWidget
{
    Q_OBJECT

public:
    struct Offer
    {
        QString key;
        QString text;
    };
    // The models offered per alignment type, in the order shown.
    static const QMap<qint64, QList<Offer>> ncodeDict;

    ModelListWidget(const QModelIndex &index, param::Field *field, param::View *view,
                    QWidget *parent = nullptr);

    void populateCombo() override;
    void refreshData() override;
    void onModelDataChange(const QModelIndex &index) override;

    // The root of the view's model, through which the alignment type is read.
    param::Group *param;

private:
    param::Field *ncodes() const;
    QList<Offer> offered() const;
};

} // namespace corvexa::ramulo::gui
