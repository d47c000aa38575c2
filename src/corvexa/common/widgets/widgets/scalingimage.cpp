// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/widgets/scalingimage.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace corvexa::widgets {

ScalingImage::ScalingImage(QWidget *parent) : QLabel(parent)
{
    setScaledContents(false);
}

ScalingImage::ScalingImage(const QPixmap &pixmap, QWidget *parent) : ScalingImage(parent)
{
    setLogo(pixmap);
}

void ScalingImage::setLogo(const QPixmap &logo)
{
    _logo = logo;
    _hasLogo = true;
    _ratio = logo.height() != 0 ? qreal(logo.width()) / logo.height() : 0;
    rescale();
}

QSize ScalingImage::minimumSizeHint() const
{
    return QSize(1, 1);
}

QSize ScalingImage::sizeHint() const
{
    if (_polished && _ratio != 0)
        return QSize(scaledWidth(), height());
    return QSize(1, 1);
}

void ScalingImage::resizeEvent(QResizeEvent *event)
{
    rescale();
    QLabel::resizeEvent(event);
}

bool ScalingImage::event(QEvent *event)
{
    if (event->type() == QEvent::PolishRequest) {
        _polished = true;
        updateGeometry();
    }
    return QLabel::event(event);
}

// Rounded to the nearest pixel, so a 2:1 logo at an odd height is not cut short.
int ScalingImage::scaledWidth() const
{
    return int(std::lround(height() * _ratio));
}

void ScalingImage::rescale()
{
    if (!_hasLogo)
        return;
    // Always from the unscaled logo, so repeated resizes never degrade it.
    // A label squeezed below the logo's width shows it smaller, never cut.
    const int w = std::min(scaledWidth(), width());
    const int h = height();
    if (_logo.isNull() || w <= 0 || h <= 0) {
        setPixmap(QPixmap());
        return;
    }
    // Scaled in device pixels, so the logo is crisp on a high-density screen.
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled =
        _logo.scaled(QSize(w, h) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    setPixmap(scaled);
}

} // namespace corvexa::widgets
