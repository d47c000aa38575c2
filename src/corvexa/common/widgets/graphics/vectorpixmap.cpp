// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/graphics/vectorpixmap.h"

#include "corvexa/common/error.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace corvexa::widgets {

namespace {

QPixmap render(const QString &fileName, const QSize &size, const ColorMap &colormap)
{
    QSvgRenderer renderer(VectorPixmap::loadAndMap(fileName, colormap));
    // An unreadable drawing would otherwise become a silently empty icon.
    if (!renderer.isValid())
        throw Error(Error::Kind::Value, QCoreApplication::translate(
                                            "VectorPixmap", "Vector resource is not valid SVG: ") +
                                            fileName);
    QPixmap pixmap(size.isValid() ? size : renderer.defaultSize());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    return pixmap;
}

} // namespace

VectorPixmap::VectorPixmap(const QString &fileName, const QSize &size, const ColorMap &colormap)
    : QPixmap(render(fileName, size, colormap))
{}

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
