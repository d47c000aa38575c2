// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/texteditlogger.h"

namespace corvexa::ramulo::gui {

TextEditLogger::TextEditLogger(QWidget *parent) : widgets::TextEditLogger(parent)
{
    // The border of the first rule hides the style's own focus frame.
    setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background-color: palette(Base); border: 1px solid palette(Mid); }\n"
        "QPlainTextEdit:focus { border: 1px solid palette(Highlight); }"));
}

} // namespace corvexa::ramulo::gui
