// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/texteditlogger.h"

namespace corvexa::ramulo::gui {

TextEditLogger::TextEditLogger(QWidget *parent) : widgets::TextEditLogger(parent)
{
    setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background-color: palette(Base); border: 1px solid palette(Mid); }"));
}

} // namespace corvexa::ramulo::gui
