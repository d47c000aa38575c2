// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/widgets/graphics/colormap.h"

#include <QColor>
#include <QString>

namespace corvexa::ramulo::gui {

// The window's look in one place: its named colours, the application palette
// made of them, the colours its vector icons are drawn in, and the style
// sheets of the controls that Fusion alone would draw too faintly.
class Theme
{
public:
    // A colour by its name in the window's scheme ("red", "light", ...).
    static QColor colour(const char *name);
    // Sets the application palette from the scheme.
    static void applyPalette();

    // Icons of the toolbar, by mode; the header's logo; the subheader's arrow.
    static widgets::ModeColorMap toolbarIcons();
    static widgets::ColorMap logo();
    static widgets::ColorMap lightIcon();

    // The window's style sheet: a focus mark that can be seen on every control.
    static QString focusMarks();
    // Scroll bars whose handle stands out against its groove.
    static QString scrollBars();
    // Widgets that carry style sheets of their own repeat the focus mark there.
    static QString pathField();
    static QString aboutPage();
    static QString footer();
};

} // namespace corvexa::ramulo::gui
