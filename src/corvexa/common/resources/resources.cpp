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
    // The installed tree and the build tree's staged copy lie at the same
    // place relative to the executable, so this one rule serves both, and a
    // program never reads files of the machine it was built on.
    return QDir::cleanPath(executableDir() + QLatin1Char('/') +
                           QStringLiteral(RAMULO_RESOURCE_RELATIVE));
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
