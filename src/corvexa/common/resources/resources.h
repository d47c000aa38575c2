// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the program's resource files lie on disk. Files are grouped in folders
// named after dotted packages ("corvexa.ramulo.gui" -> corvexa/ramulo/gui)
// under one resource root. No lookup checks that a file exists; a missing file
// shows only when it is opened.
namespace corvexa::resources {

// The package of the kit's common resources (icons/svg, logos).
inline constexpr char commonPackage[] = "corvexa.common.resources";

// The folder under which the package folders lie, decided once, relative to
// the running executable: the installed tree or the build tree's staged copy.
QString root();

// The named package's folder.
QString package_path(const QString &package);

// relativePath ("/"-separated) joined onto the common resources folder.
QString get_common(const QString &relativePath);

// relativePath ("/"-separated) joined onto the named package's folder.
QString get_local(const QString &package, const QString &relativePath);

// The one entry point: a file of the common resources ...
QString get(const QString &relativePath);
// ... or a file of the named package.
QString get(const QString &package, const QString &relativePath);

} // namespace corvexa::resources
