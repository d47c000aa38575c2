// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/paths.h"

#include "corvexa/common/io/filename.h"

#include <QDir>
#include <QFileInfo>

namespace corvexa::io {

QStringList commandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << decodeName(argv[i]);
    return arguments;
}

QString nativePath(const QString &path)
{
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part != QLatin1String("."))
            parts << part;
    }
    QString joined = parts.join(QLatin1Char('/'));
    if (absolute)
        joined.prepend(QLatin1Char('/'));
    else if (joined.isEmpty())
        joined = QStringLiteral(".");
    return QDir::toNativeSeparators(joined);
}

QStringList compressionEndings()
{
    return {QStringLiteral(".gz"), QStringLiteral(".bz2"), QStringLiteral(".xz")};
}

QString uncompressedName(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    for (const QString &ending : compressionEndings()) {
        if (name.size() > ending.size() && name.endsWith(ending, Qt::CaseInsensitive))
            return name.chopped(ending.size());
    }
    return name;
}

QString proposedTreeName(const QString &file)
{
    const QString name = uncompressedName(file);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot that begins the name, or one with nothing after it, starts no extension.
    const QString stem = (dot > 0 && dot < name.size() - 1) ? name.left(dot) : name;
    return stem + QStringLiteral(".tre");
}

} // namespace corvexa::io
