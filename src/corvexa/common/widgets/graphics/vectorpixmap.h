// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/widgets/graphics/colormap.h"

#include <QByteArray>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace corvexa::widgets {

// A pixmap rendered from an SVG file whose colours are replaced first, so that
// one drawing in key colours serves every colour scheme.
class VectorPixmap : public QPixmap
{
public:
    // Renders at size (in logical pixels), or at the document's own size when
    // size is invalid; a size of other proportions stretches the drawing. The
    // pixmap has devicePixelRatio times as many pixels and that ratio, so it
    // stays crisp on a high-density screen; a ratio of 0 takes the screens'
    // highest (1 without a GUI application). Fails with a file-not-found
    // error when the file cannot be read.
    explicit VectorPixmap(const QString &fileName, const QSize &size = QSize(),
                          const ColorMap &colormap = ColorMap(), qreal devicePixelRatio = 0);

    // The ratio a ratio of 0 stands for.
    static qreal screenRatio();

    // The file's text with the colour map applied, as UTF-8 bytes.
    static QByteArray loadAndMap(const QString &fileName, const ColorMap &colormap = ColorMap());

    // One left-to-right pass: at each position the first key that occurs there
    // (literally, with case) is replaced; replacement values are not rescanned.
    static QString mapColors(const QString &text, const ColorMap &colormap);
};

} // namespace corvexa::widgets
