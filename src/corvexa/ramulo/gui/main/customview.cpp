// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/customview.h"

#include "corvexa/common/param/core/group.h"
#include "corvexa/common/param/model/model.h"
#include "corvexa/ramulo/gui/main/modellistwidget.h"
#include "corvexa/ramulo/gui/main/radiowidget.h"

namespace corvexa::ramulo::gui {

CustomView::CustomView(param::Model *model, bool showResetButton, QWidget *parent)
    : View(model, showResetButton, parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!model)
        return;
    param::Group &root = model->rootItem();
    addCustomParamWidget(&root.group(QStringLiteral("sequence")).field(QStringLiteral("ncodes")),
                         editorClass<RadioWidget>());
    addCustomParamWidget(&root.group(QStringLiteral("model")).field(QStringLiteral("ml_model")),
                         editorClass<ModelListWidget>());
}

} // namespace corvexa::ramulo::gui
