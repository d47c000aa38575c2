// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QPixmap>

namespace corvexa::widgets {

// A label that shows a logo at the height the layout gives it, with the width
// that keeps the logo's proportions; squeezed narrower, it shows the logo
// smaller, never cut.
class ScalingImage : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QPixmap logo READ logo WRITE setLogo)

public:
    explicit ScalingImage(QWidget *parent = nullptr);
    explicit ScalingImage(const QPixmap &pixmap, QWidget *parent = nullptr);

    // The unscaled logo; a null pixmap while there is none.
    QPixmap logo() const { return _logo; }
    void setLogo(const QPixmap &logo);

    QSize minimumSizeHint() const override;
    // The logo's width for the current height, once polished; else 1 x 1,
    // because until then the height is not yet the real one.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void rescale();
    int scaledWidth() const;

    QPixmap _logo;
    bool _hasLogo = false;
    qreal _ratio = 0;
    bool _polished = false;
};

} // namespace corvexa::widgets
