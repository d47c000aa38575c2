// SPDX-License-Identifier: GPL-3.0-or-later
// ramulo-fasttree: the engine's own command line, every argument unchanged.
#include "corvexa/ramulo/core/quick.h"

#include <QByteArray>
#include <QList>

int main(int argc, char **argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return corvexa::ramulo::core::main(arguments);
}
