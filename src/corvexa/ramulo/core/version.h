// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace corvexa::ramulo::core {

// Ramulo's version, from the project's one version number.
QString version();

// The release of the FastTree engine compiled in, e.g. "2.1.11".
QString engineVersion();

// What "PROGRAM --version" prints: the program with Ramulo's version, the
// engine's release, the copyright lines and the licence.
QString versionText(const QString &program);

// Prints versionText on standard output; returns the exit code 0.
int printVersion(const char *program);

} // namespace corvexa::ramulo::core
