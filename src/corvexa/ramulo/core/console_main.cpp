// SPDX-License-Identifier: GPL-3.0-or-later
// ramulo-fasttree: the engine's own command line, every argument unchanged.
#include "corvexa/common/error.h"
#include "corvexa/ramulo/core/quick.h"

#include <QByteArray>
#include <QList>

#include <cstdio>

int main(int argc, char **argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    try {
        return corvexa::ramulo::core::main(arguments);
    } catch (const corvexa::Error &e) {
        // The engine cannot report a failed write itself (a full disk, a
        // closed terminal); it comes back here once the engine is done.
        std::fprintf(stderr, "ramulo-fasttree: cannot write the output: %s\n", e.what());
        return 1;
    }
}
