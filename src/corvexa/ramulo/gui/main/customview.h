// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/view/view.h"

namespace corvexa::ramulo::gui {

// The form of the "Parameters" panel: the alignment type as radio buttons and
// a model list that follows it.
class CustomView : public param::View
{
    Q_OBJECT

public:
    explicit CustomView(param::Model *model, bool showResetButton = true,
                        QWidget *parent = nullptr);
};

} // namespace corvexa::ramulo::gui
