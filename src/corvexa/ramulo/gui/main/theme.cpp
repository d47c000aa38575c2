// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/theme.h"

#include <QApplication>
#include <QByteArray>
#include <QMap>
#include <QPalette>

namespace corvexa::ramulo::gui {

namespace {

QString colourText(const char *name)
{
    return Theme::colour(name).name();
}

struct PaletteEntry
{
    QPalette::ColorRole role;
    const char *active; // also the Inactive group
    const char *disabled;
};

constexpr PaletteEntry paletteScheme[] = {
    {QPalette::Window, "light", "light"},
    {QPalette::WindowText, "black", "iron"},
    {QPalette::Base, "white", "white"},
    {QPalette::AlternateBase, "light", "light"},
    {QPalette::PlaceholderText, "brown", "green"},
    {QPalette::Text, "black", "iron"},
    {QPalette::Button, "light", "light"},
    {QPalette::ButtonText, "black", "gray"},
    {QPalette::Light, "white", "white"},
    {QPalette::Midlight, "beige", "beige"},
    {QPalette::Mid, "gray", "gray"},
    {QPalette::Dark, "iron", "iron"},
    {QPalette::Shadow, "brown", "brown"},
    // Selected text and links are text on red: the scheme's red gives white
    // 3.6:1, short of the 4.5:1 that text needs, so these two take a darker one.
    {QPalette::Highlight, "crimson", "pink"},
    {QPalette::HighlightedText, "white", "white"},
    {QPalette::ToolTipBase, "beige", "green"},
    {QPalette::ToolTipText, "brown", "green"},
    {QPalette::BrightText, "green", "green"},
    {QPalette::Link, "crimson", "green"},
    {QPalette::LinkVisited, "pink", "green"},
};

} // namespace

QColor Theme::colour(const char *name)
{
    static const QMap<QByteArray, QColor> table{
        {"white", QColor(QLatin1String("#ffffff"))},  {"light", QColor(QLatin1String("#eff1ee"))},
        {"beige", QColor(QLatin1String("#e1e0de"))},  {"gray", QColor(QLatin1String("#abaaa8"))},
        {"iron", QColor(QLatin1String("#8b8d8a"))},   {"black", QColor(QLatin1String("#454241"))},
        {"red", QColor(QLatin1String("#ee4e5f"))},    {"pink", QColor(QLatin1String("#eb9597"))},
        {"orange", QColor(QLatin1String("#eb6a4a"))}, {"brown", QColor(QLatin1String("#655c5d"))},
        {"green", QColor(QLatin1String("#00ff00"))},  {"crimson", QColor(QLatin1String("#c92f42"))},
    };
    Q_ASSERT(table.contains(name));
    return table.value(name);
}

void Theme::applyPalette()
{
    QPalette palette = QGuiApplication::palette();
    for (const PaletteEntry &entry : paletteScheme) {
        palette.setColor(QPalette::Active, entry.role, colour(entry.active));
        palette.setColor(QPalette::Inactive, entry.role, colour(entry.active));
        palette.setColor(QPalette::Disabled, entry.role, colour(entry.disabled));
    }
    QApplication::setPalette(palette);
}

widgets::ModeColorMap Theme::toolbarIcons()
{
    return {
        {QIcon::Normal,
         {{QStringLiteral("#000"), colourText("black")},
          {QStringLiteral("#f00"), colourText("red")}}},
        {QIcon::Disabled,
         {{QStringLiteral("#000"), colourText("gray")},
          {QStringLiteral("#f00"), colourText("orange")}}},
    };
}

widgets::ColorMap Theme::logo()
{
    return {
        {QStringLiteral("#000"), colourText("black")},
        {QStringLiteral("#f00"), colourText("red")},
        {QStringLiteral("#f88"), colourText("pink")},
    };
}

widgets::ColorMap Theme::lightIcon()
{
    return {
        {QStringLiteral("#000"), colourText("iron")},
        {QStringLiteral("#ff0000"), colourText("red")},
        {QStringLiteral("#ffa500"), colourText("pink")},
    };
}

QString Theme::focusMarks()
{
    // Fusion marks the focus with a faint frame or a 1-pixel line. These rules
    // draw a 2-pixel frame in the Text colour, which stands out at 4:1 or more
    // against every colour around a control and against the Mid frame that it
    // replaces (Highlight would not against the subheader's Midlight). A check
    // box or radio button keeps its size by wearing a transparent frame while
    // unfocused. The widgets with style sheets of their own repeat the frame.
    return QStringLiteral(
        "QCheckBox, QRadioButton { border: 2px solid transparent; border-radius: 3px; }\n"
        "QCheckBox:focus, QRadioButton:focus { border-color: palette(Text); }\n"
        "QLineEdit:focus { background-color: palette(Base); border: 2px solid palette(Text); "
        "border-radius: 2px; padding: 0px 1px 0px 1px; }\n"
        "QComboBox:focus, QPushButton:focus { border: 2px solid palette(Text); "
        "border-radius: 3px; padding: 1px 4px 1px 4px; background: qlineargradient(x1: 0, "
        "y1: 0, x2: 0, y2: 1, stop: 0 palette(Light), stop: 1 palette(Button)); }");
}

QString Theme::scrollBars()
{
    // Fusion draws the handle and the groove in two shades of Button, 1.2:1
    // apart; the parts of a control need 3:1. A handle in Dark on a groove in
    // Base stands out at 3.4:1. A rule with a background on the bar itself is
    // what makes the style sheet draw the handle; the arrows stay the style's.
    return QStringLiteral(
        "QScrollBar { background: palette(Base); }\n"
        "QScrollBar::handle { background: palette(Dark); border-radius: 3px; margin: 2px; }\n"
        "QScrollBar::handle:vertical { min-height: 24px; }\n"
        "QScrollBar::handle:horizontal { min-width: 24px; }");
}

QString Theme::pathField()
{
    // The border of the first rule hides the style's own focus frame; the
    // second is the window's focus mark, the text staying where it was.
    return QStringLiteral("QLineEdit { background-color: palette(Base); padding: 2px 4px 2px 4px; "
                          "border-radius: 4px; border: 1px solid palette(Mid); }\n"
                          "QLineEdit:focus { border: 2px solid palette(Text); "
                          "padding: 1px 3px 1px 3px; }");
}

QString Theme::aboutPage()
{
    // The style's frame shows no focus: the log's frame, with the window's
    // focus mark, takes its place. Its width stays the same in both states,
    // so that the scroll bar is not laid over the mark.
    return QStringLiteral(
        "QTextBrowser { background-color: palette(Base); border: 1px solid palette(Mid); "
        "padding: 1px; }\n"
        "QTextBrowser:focus { border: 2px solid palette(Text); padding: 0px; }");
}

QString Theme::footer()
{
    return QStringLiteral(
        "QLabel { color: palette(Shadow); font-size: 12px; background: palette(Window); "
        "border-top: 1px solid palette(Mid); padding: 6px 8px 8px 8px; }\n"
        "QLabel:disabled { color: palette(Mid); background: palette(Window); "
        "border: 1px solid palette(Mid); }");
}

} // namespace corvexa::ramulo::gui
