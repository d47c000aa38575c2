// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/header.h"

#include "corvexa/common/widgets/widgets/scalingimage.h"
#include "corvexa/common/widgets/widgets/vlineseparator.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QLabel>
#include <QToolBar>

#include <algorithm>
#include <cmath>

using corvexa::widgets::ScalingImage;
using corvexa::widgets::VLineSeparator;

namespace {

// A label that wraps its text only when it gets less room than the text
// takes on its own lines: a word-wrapped QLabel would ask for a narrower,
// more balanced shape even where there is room. On a narrow screen, or at a
// large scale, the header's texts thus wrap rather than push the window
// wider than the screen.
class WrappingLabel : public QLabel
{
public:
    explicit WrappingLabel(const QString &text) : QLabel(text) { setWordWrap(true); }

    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int width =
            fontMetrics().size(0, text()).width() + 2 * margin() + margins.left() + margins.right();
        return {width, heightForWidth(width)};
    }

protected:
    // Wrapped, the text takes the narrowest width that needs no more lines,
    // so that its lines are even and no word is left alone on the last one.
    void paintEvent(QPaintEvent *event) override
    {
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        if (fontMetrics().size(0, text()).width() <= area.width()) {
            QLabel::paintEvent(event);
            return;
        }
        const int flags = int(alignment()) | Qt::TextWordWrap;
        const auto height = [&](int width) {
            return fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), flags, text()).height();
        };
        const int lines = height(area.width());
        int low = 1;
        int high = area.width();
        while (low < high) {
            const int middle = (low + high) / 2;
            if (height(middle) <= lines)
                high = middle;
            else
                low = middle + 1;
        }
        QPainter painter(this);
        drawFrame(&painter);
        QRect box = area;
        box.setWidth(high);
        style()->drawItemText(&painter, box, flags, palette(), isEnabled(), text(),
                              foregroundRole());
    }
};

} // namespace

Header::Header(QWidget *parent) : QFrame(parent)
{
    draw();
}

void Header::draw()
{
    setStyleSheet(
        QStringLiteral("Header { background: palette(Light); border-top: 2px solid palette(Mid); "
                       "border-bottom: 1px solid palette(Dark); }"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);

    labelTitle = new QLabel(QStringLiteral("TITLE"));
    labelTitle->setAlignment(Qt::AlignBottom);
    labelTitle->setStyleSheet(
        QStringLiteral("color: palette(Text); font-size: 14px; letter-spacing: 1px; "
                       "font-weight: bold; text-decoration: underline;"));
    labelCitation = new WrappingLabel(QStringLiteral("CITATION"));
    labelCitation->setAlignment(Qt::AlignBottom);
    labelCitation->setStyleSheet(
        QStringLiteral("color: palette(Shadow); font-size: 12px; font-style: italic;"));
    labelDescription = new WrappingLabel(QStringLiteral("DESCRIPTION"));
    labelDescription->setAlignment(Qt::AlignTop);
    labelDescription->setStyleSheet(
        QStringLiteral("color: palette(Text); font-size: 12px; letter-spacing: 1px;"));

    auto *labels = new QGridLayout;
    labels->setRowStretch(0, 2);
    labels->addWidget(labelTitle, 1, 0);
    labels->addWidget(labelCitation, 1, 1);
    labels->addWidget(labelDescription, 2, 0, 1, 3);
    labels->setRowStretch(3, 2);
    labels->setColumnStretch(2, 1);
    labels->setHorizontalSpacing(4);
    labels->setVerticalSpacing(6);
    labels->setContentsMargins(0, 0, 0, 4);

    labelLogoTool = new QLabel;
    labelLogoTool->setAlignment(Qt::AlignCenter);
    labelLogoProject = new ScalingImage;
    auto *projectLogo = new QHBoxLayout;
    projectLogo->addWidget(labelLogoProject);
    projectLogo->setContentsMargins(2, 4, 2, 4);
    _logoBox = projectLogo;

    toolbar = new QToolBar;
    toolbar->installEventFilter(this);
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setStyleSheet(QStringLiteral(
        "QToolBar { spacing: 2px; }\n"
        "QToolButton { color: palette(ButtonText); background: transparent; "
        "border: 2px solid transparent; border-radius: 3px; font-size: 14px; min-width: 50px; "
        "min-height: 60px; padding: 6px 0px 0px 0px; margin: 4px 0px 4px 0px; }\n"
        "QToolButton:hover { background: palette(Window); border: 2px solid transparent; }\n"
        "QToolButton:pressed { background: palette(Midlight); border: 2px solid palette(Mid); "
        "border-radius: 3px; }\n"
        "QToolButton[popupMode=\"2\"]:pressed { padding-bottom: 5px; "
        "border: 1px solid palette(Dark); margin: 5px 1px 0px 1px; "
        "border-bottom-right-radius: 0px; border-bottom-left-radius: 0px; }\n"
        "QToolButton::menu-indicator { image: none; width: 30px; "
        "border-bottom: 2px solid palette(Mid); subcontrol-origin: padding; "
        "subcontrol-position: bottom; }\n"
        "QToolButton::menu-indicator:disabled { border-bottom: 2px solid palette(Midlight); }\n"
        "QToolButton::menu-indicator:pressed { border-bottom: 0px; }"));

    auto *layout = new QHBoxLayout(this);
    layout->addSpacing(8);
    layout->addWidget(labelLogoTool);
    layout->addSpacing(6);
    layout->addWidget(new VLineSeparator(2));
    layout->addSpacing(12);
    layout->addLayout(labels, 0);
    layout->addSpacing(12);
    layout->addWidget(new VLineSeparator);
    layout->addSpacing(8);
    layout->addWidget(toolbar, 0);
    layout->addStretch(1);
    layout->addWidget(new VLineSeparator);
    layout->addLayout(projectLogo, 0);
    layout->addSpacing(2);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
}

QSize Header::sizeHint() const
{
    const int height = QFrame::sizeHint().height();
    const int wrapped = hasHeightForWidth() ? heightForWidth(width()) : height;
    return {minimumSizeHint().width(), std::max(height, wrapped)};
}

bool Header::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden or shown action changes the toolbar's width, which its layout
    // would otherwise keep from before: the header would keep room for Stop
    // that the labels need on a narrow screen.
    if (watched == toolbar &&
        (event->type() == QEvent::ActionChanged || event->type() == QEvent::LayoutRequest))
        QMetaObject::invokeMethod(layout(), &QLayout::invalidate, Qt::QueuedConnection);
    return QFrame::eventFilter(watched, event);
}

void Header::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitLogo();
    if (height() != sizeHint().height())
        updateGeometry();
}

void Header::fitLogo()
{
    const QPixmap logo = labelLogoProject->logo();
    const QMargins margins = _logoBox->contentsMargins();
    const int height = toolbar->sizeHint().height() - margins.top() - margins.bottom();
    if (logo.isNull() || height <= 0)
        return;
    labelLogoProject->setMaximumHeight(height);
    labelLogoProject->setMinimumWidth(
        int(std::lround(double(height) * logo.width() / logo.height())));
}

void Header::setTitle(const QString &title)
{
    labelTitle->setText(title);
    _title = title;
}

void Header::setDescription(const QString &description)
{
    labelDescription->setText(description);
    _description = description;
}

void Header::setCitation(const QString &citation)
{
    labelCitation->setText(citation);
    _citation = citation;
}

void Header::setLogoTool(const QPixmap &logo)
{
    labelLogoTool->setPixmap(logo);
    _logoTool = logo;
}

QPixmap Header::logoProject() const
{
    return labelLogoProject->logo();
}

void Header::setLogoProject(const QPixmap &logo)
{
    labelLogoProject->setLogo(logo);
}
