// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/core/version.h"

#include <cstdio>

namespace corvexa::ramulo::core {

QString version()
{
    return QStringLiteral(RAMULO_VERSION);
}

QString engineVersion()
{
    return QStringLiteral(RAMULO_FASTTREE_VERSION);
}

QString versionText(const QString &program)
{
    return program + QStringLiteral(" (Ramulo) ") + version() + QStringLiteral("\nFastTree ") +
           engineVersion() +
           QStringLiteral("\n"
                          "Copyright (C) 2026 The Ramulo developers\n"
                          "FastTree: Copyright (C) 2008-2015 The Regents of the University of "
                          "California\n"
                          "Ramulo is GPL-3.0-or-later, FastTree GPL-2.0-or-later: free software\n"
                          "without any warranty.\n");
}

int printVersion(const char *program)
{
    std::fputs(versionText(QString::fromLocal8Bit(program)).toLocal8Bit().constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace corvexa::ramulo::core
