// SPDX-License-Identifier: GPL-3.0-or-later
// ramulo-fasttree: the engine's own command line, every argument unchanged.
#include "corvexa/common/error.h"
#include "corvexa/common/io/standarddescriptors.h"
#include "corvexa/common/io/streamslots.h"
#include "corvexa/common/io/textstream.h"
#include "corvexa/ramulo/core/quick.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
class ClosedStream : public corvexa::io::TextStream
{
public:
    void write(QByteArrayView) override
    {
        throw corvexa::Error(corvexa::Error::Kind::OS,
                             QString::fromLocal8Bit(std::strerror(EBADF)));
    }
};
} // namespace

int main(int argc, char **argv)
{
    // A file the engine opens must not take the number of a closed standard
    // stream: its progress would be written into that file.
    corvexa::io::fillStandardDescriptors();
    // Progress that a closed standard error loses is no failure, but a tree
    // that a closed standard output loses is.
    ClosedStream closedOutput;
    if (corvexa::io::wasClosedAtStart(1))
        corvexa::io::standardStreams().setSlot(QStringLiteral("stdout"), &closedOutput);
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    try {
        // The log names the program as it was called; which build answers
        // follows the link the exec went through (fasttreeMP, say).
        const QByteArray program(argc > 0 ? argv[0] : "ramulo-fasttree");
        return corvexa::ramulo::core::main(program, arguments);
    } catch (const corvexa::Error &e) {
        // The engine cannot report a failed write itself (a full disk, a
        // closed terminal); it comes back here once the engine is done.
        std::fprintf(stderr, "ramulo-fasttree: cannot write the output: %s\n", e.what());
        return 1;
    }
}
