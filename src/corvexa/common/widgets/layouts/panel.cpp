// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/layouts/panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvexa::widgets {

namespace {

// Builds a pane from a title row, an empty body layout and a footer label, stacked without gaps.
// The constructor creates and styles the labels; afterwards each setter updates its label and
// keeps the given value for the matching getter. The style sheets take their colours from palette
// roles, so they follow the widget's palette, and switch to paler roles while the panel is
// disabled.
const char titleStyle[] =
    "QLabel { font-size: 14px; font-weight: bold; letter-spacing: 1px; color: palette(Light); "
    "background: palette(Shadow); border-right: 1px solid palette(Dark); border-bottom: 2px solid "
    "palette(Shadow); border-bottom-left-radius: 0px; border-top-right-radius: 1px; padding-top: "
    "2px; }\n"
    "QLabel:disabled { background: palette(Mid); border-right: 1px solid palette(Mid); "
    "border-bottom: 2px solid palette(Mid); }";

const char flagStyle[] =
    "QLabel { font-size: 12px; font-weight: bold; letter-spacing: 1px; color: palette(Light); "
    "background: palette(Mid); border-right: 1px solid palette(Midlight); border-bottom: 2px solid "
    "palette(Midlight); border-bottom-left-radius: 1px; border-top-right-radius: 1px; "
    "padding-top: 1px; }\n"
    "QLabel:disabled { background: palette(Midlight); border-right: 1px solid palette(Light); "
    "border-bottom: 2px solid palette(Light); }";

// The disabled rule names no padding, so the first rule's padding still applies and the footer
// keeps its size.
const char footStyle[] =
    "QLabel { color: palette(Shadow); background: palette(Window); border: 1px solid "
    "palette(Mid); padding: 5px 10px 5px 10px; }\n"
    "QLabel:disabled { color: palette(Mid); background: palette(Window); border: 1px solid "
    "palette(Mid); }";

} // namespace

Panel::Panel(QWidget *parent) : QWidget(parent)
{
    labelTitle = new QLabel(tr("TITLE GO HERE"), this);
    labelTitle->setIndent(4);
    labelTitle->setMargin(2);
    labelTitle->setStyleSheet(QLatin1String(titleStyle));

    labelFlag = new QLabel(this);
    // Hidden explicitly, so showing the panel does not reveal it; a hidden label takes no room in
    // the row.
    labelFlag->setVisible(false);
    labelFlag->setIndent(4);
    labelFlag->setMargin(2);
    labelFlag->setStyleSheet(QLatin1String(flagStyle));

    // Made without a parent: addLayout below hands it to the outer layout, which then owns it.
    body = new QVBoxLayout;

    labelFoot = new QLabel(tr("FOOTER"), this);
    labelFoot->setAlignment(Qt::AlignCenter);
    labelFoot->setStyleSheet(QLatin1String(footStyle));

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    // The title's stretch of 1 takes the spare width, so the flag sits at the far end at its own
    // width.
    top->addWidget(labelTitle, 1);
    top->addWidget(labelFlag, 0);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 0);
    layout->addLayout(body, 1);
    layout->addWidget(labelFoot, 0);
    // The body inherits this zero spacing until the owner sets one on it; the top row has its own
    // 4.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
}

void Panel::setTitle(const QString &title)
{
    labelTitle->setText(title);
    _title = title;
}

void Panel::setFlag(const std::optional<QString> &flag)
{
    if (flag) {
        labelFlag->setText(*flag);
        labelFlag->setVisible(true);
    } else {
        labelFlag->setVisible(false);
    }
    _flag = flag;
}

void Panel::setFlagTip(const std::optional<QString> &flagTip)
{
    // No tip becomes a null string, which turns the tooltip off, while flagTip() still tells it
    // from an empty one.
    labelFlag->setToolTip(flagTip.value_or(QString()));
    _flagTip = flagTip;
}

void Panel::setFooter(const QString &footer)
{
    labelFoot->setVisible(!footer.isEmpty());
    labelFoot->setText(footer);
    _footer = footer;
}

} // namespace corvexa::widgets
