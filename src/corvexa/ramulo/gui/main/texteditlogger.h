// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/widgets/widgets/texteditlogger.h"

namespace corvexa::ramulo::gui {

// The progress log view, framed and on the Base colour.
class TextEditLogger : public widgets::TextEditLogger
{
    Q_OBJECT

public:
    explicit TextEditLogger(QWidget *parent = nullptr);
};

} // namespace corvexa::ramulo::gui
