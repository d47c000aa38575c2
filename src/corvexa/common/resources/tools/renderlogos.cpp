// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the window's raster logos from their drawings, in the window's own
// colours: the makers' micro-logo PNG, the window icon ICO and the desktop's
// hicolor icons (PNG sizes and a recoloured scalable SVG).
// Usage: ramulo_render_logos <source tree top>
#include "corvexa/common/widgets/graphics/vectorpixmap.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>

#include <cstdio>

using corvexa::widgets::ColorMap;
using corvexa::widgets::VectorPixmap;

namespace {

// The window's colours for its tool logo: "#000" black, "#f00" red, "#f88" pink.
const ColorMap logoColors = {{QStringLiteral("#000"), QStringLiteral("#454241")},
                             {QStringLiteral("#f00"), QStringLiteral("#ee4e5f")},
                             {QStringLiteral("#f88"), QStringLiteral("#eb9597")}};

QByteArray png(const QString &svg, int size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    VectorPixmap(svg, QSize(size, size), logoColors, 1.0).toImage().save(&buffer, "PNG");
    return bytes;
}

bool save(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Sizes up to 32 come from the simplified drawing, whose lines stay crisp there.
const QList<int> iconSizes = {16, 24, 32, 48, 64, 128, 256};

QString drawingFor(int size, const QString &svg, const QString &smallSvg)
{
    return size <= 32 ? smallSvg : svg;
}

// An ICO file whose images are PNG streams, one per size.
QByteArray ico(const QString &svg, const QString &smallSvg, const QList<int> &sizes)
{
    QList<QByteArray> images;
    for (int size : sizes)
        images.append(png(drawingFor(size, svg, smallSvg), size));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(sizes.size());
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const quint8 edge = sizes[i] >= 256 ? 0 : quint8(sizes[i]);
        out << edge << edge << quint8(0) << quint8(0) << quint16(1) << quint16(32)
            << quint32(images[i].size()) << offset;
        offset += quint32(images[i].size());
    }
    for (const QByteArray &image : images)
        out.writeRawData(image.constData(), int(image.size()));
    return bytes;
}

} // namespace

// The desktop's icon theme folders: one PNG per size and the drawing itself
// in the window's colours.
bool hicolor(const QString &folder, const QString &name, const QString &svg,
             const QString &smallSvg)
{
    for (int size : iconSizes) {
        const QString edge = QString::number(size);
        if (!save(folder + edge + QLatin1Char('x') + edge + QStringLiteral("/apps/") + name +
                      QStringLiteral(".png"),
                  png(drawingFor(size, svg, smallSvg), size)))
            return false;
    }
    QFile drawing(svg);
    if (!drawing.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(drawing.readAll());
    return save(folder + QStringLiteral("scalable/apps/") + name + QStringLiteral(".svg"),
                VectorPixmap::mapColors(text, logoColors).toUtf8());
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <source tree top>\n", argv[0]);
        return 2;
    }
    const QString top = QFile::decodeName(argv[1]);
    const QString common = top + QStringLiteral("/src/corvexa/common/resources/logos/");
    const QString window = top + QStringLiteral("/src/corvexa/ramulo/gui/main/logos/");
    const QString tools = top + QStringLiteral("/src/corvexa/common/resources/tools/");
    const QString icons = top + QStringLiteral("/packaging/icons/hicolor/");
    const bool ok = save(window + QStringLiteral("corvexa-micrologo.png"),
                         png(common + QStringLiteral("corvexa-micrologo.svg"), 192)) &&
                    save(window + QStringLiteral("fasttree.ico"),
                         ico(window + QStringLiteral("fasttree.svg"),
                             tools + QStringLiteral("fasttree-small.svg"), iconSizes)) &&
                    hicolor(icons, QStringLiteral("org.corvexa.Ramulo"),
                            window + QStringLiteral("fasttree.svg"),
                            tools + QStringLiteral("fasttree-small.svg"));
    return ok ? 0 : 1;
}
