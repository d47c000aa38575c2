// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/graphics/vectorpixmap.h"

#include "corvexa/common/error.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace corvexa::widgets {

namespace {

// Turns an SVG file into a recoloured pixmap: the file's text is read, its key colours are
// swapped, and the resulting bytes are parsed and painted onto a transparent pixmap. The
// constructor passes its arguments to render and builds its QPixmap base from the result. A file
// that cannot be opened or parsed throws an Error before any pixmap is created.
QPixmap render(const QString &fileName, const QSize &size, const ColorMap &colormap, qreal ratio)
{
    QSvgRenderer renderer(VectorPixmap::loadAndMap(fileName, colormap));
    // An unreadable drawing would otherwise become a silently empty icon.
    if (!renderer.isValid())
        throw Error(Error::Kind::Value, QCoreApplication::translate(
                                            "VectorPixmap", "Vector resource is not valid SVG: ") +
                                            fileName);
    if (ratio <= 0)
        ratio = VectorPixmap::screenRatio();
    // QSize() is -1 by -1 and so invalid, which selects the drawing's default size; 0 by 0 counts
    // as valid.
    const QSizeF logical = size.isValid() ? size : renderer.defaultSize();
    // Rounded to whole device pixels: 15 by 15 at ratio 1.5 is 22.5 each way, which gives 23 by
    // 23.
    QPixmap pixmap((logical * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // In logical coordinates: the painter scales them by the pixmap's ratio.
    renderer.render(&painter, QRectF(QPointF(0, 0), logical));
    painter.end();
    return pixmap;
}

} // namespace

VectorPixmap::VectorPixmap(const QString &fileName, const QSize &size, const ColorMap &colormap,
                           qreal devicePixelRatio)
    : QPixmap(render(fileName, size, colormap, devicePixelRatio))
{}

qreal VectorPixmap::screenRatio()
{
    // The cast gives null both without an application and with a plain QCoreApplication.
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return app ? app->devicePixelRatio() : 1.0;
}

QByteArray VectorPixmap::loadAndMap(const QString &fileName, const ColorMap &colormap)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(Error::Kind::FileNotFound,
                    QCoreApplication::translate("VectorPixmap", "Vector resource not found: ") +
                        fileName);
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    return mapColors(text, colormap).toUtf8();
}

QString VectorPixmap::mapColors(const QString &text, const ColorMap &colormap)
{
    if (colormap.isEmpty())
        return text;
    QString result;
    result.reserve(text.size());
    const QStringView view(text);
    qsizetype i = 0;
    while (i < view.size()) {
        bool replaced = false;
        // List order decides between keys that share a start: with "#000" ahead of "#000080", the
        // text "#000080" becomes the first key's value followed by "080".
        for (const auto &[key, value] : colormap) {
            // An empty key would match everywhere and never advance.
            if (!key.isEmpty() && view.sliced(i).startsWith(key, Qt::CaseSensitive)) {
                result += value;
                i += key.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            result += view[i++];
    }
    return result;
}

} // namespace corvexa::widgets
