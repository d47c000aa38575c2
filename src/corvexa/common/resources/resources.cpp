// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/resources/resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace corvexa::resources {

namespace {

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before (or without) an application object, e.g. in a runner's child.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString findRoot()
{
    // The packaged form and the build tree have the same layout relative to the
    // executable, so the first candidate serves both. The build tree's absolute
    // path is the fallback for programs built elsewhere in the build tree.
    const QString beside = QDir::cleanPath(executableDir() + QLatin1Char('/') +
                                           QStringLiteral(RAMULO_RESOURCE_RELATIVE));
    if (QFileInfo(beside + QLatin1Char('/') +
                  QString::fromLatin1(commonPackage).replace(QLatin1Char('.'), QLatin1Char('/')))
            .isDir())
        return beside;
    return QStringLiteral(RAMULO_RESOURCE_BUILD_ROOT);
}

QString join(const QString &folder, const QString &relativePath)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + relativePath);
}

} // namespace

QString root()
{
    static const QString decided = findRoot();
    return decided;
}

QString package_path(const QString &package)
{
    QString folder = package;
    folder.replace(QLatin1Char('.'), QLatin1Char('/'));
    return join(root(), folder);
}

QString get_common(const QString &relativePath)
{
    return get_local(QString::fromLatin1(commonPackage), relativePath);
}

QString get_local(const QString &package, const QString &relativePath)
{
    return join(package_path(package), relativePath);
}

QString get(const QString &relativePath)
{
    return get_common(relativePath);
}

QString get(const QString &package, const QString &relativePath)
{
    return get_local(package, relativePath);
}

} // namespace corvexa::resources
