// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/core/quick.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/descriptorio.h"
#include "corvexa/common/io/filename.h"
#include "corvexa/common/io/savefile.h"
#include "corvexa/common/io/standarddescriptors.h"
#include "corvexa/common/io/streamslots.h"
#include "corvexa/common/io/textstream.h"
#include "corvexa/common/threading/child.h"
#include "corvexa/ramulo/core/phylogenyapproximation.h"
#include "corvexa/ramulo/fasttree/fasttree.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>

namespace corvexa::ramulo::core {

namespace {
[[noreturn]] void fileError(const QString &path, const QString &reason)
{
    throw Error(Error::Kind::OS, QStringLiteral("%1: '%2'").arg(reason, path));
}

// A tree saved over its own alignment would replace it (through another
// name or a link too). Devices and pipes are left alone: a terminal may be
// both the input and the output.
void refuseSameFile(const QString &input, const QString &save)
{
    struct stat in, out;
    if (::stat(io::encodeName(input).constData(), &in) != 0 ||
        ::stat(io::encodeName(save).constData(), &out) != 0 || !S_ISREG(in.st_mode) ||
        !S_ISREG(out.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino)
        return;
    throw Error(Error::Kind::Value,
                QStringLiteral("'%1' and '%2' are the same file").arg(input, save));
}

bool readable(int fd)
{
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && watched.revents != 0;
}
} // namespace

void quick(const std::optional<QString> &input, const std::optional<QString> &save,
           const QStringList &args, int interruptFd)
{
    if (input && save)
        refuseSameFile(*input, *save);
    PhylogenyApproximation record(input);
    record.args = args;
    try {
        record.launch(interruptFd);
    } catch (const Error &e) {
        // The child's own words, if any, are above; a signal leaves none.
        const QString note = signalNote(record.exitCode(), input.value_or(QString()));
        if (note.isEmpty())
            throw;
        throw Error(e.kind(), e.message() + QLatin1Char(' ') + note);
    }

    // Bytes, not text: sequence names may not be valid UTF-8 and must come out
    // exactly as the engine wrote them.
    const QString treeFile = *record.fetch();
    QByteArray tree;
    try {
        tree = io::readWholeFile(treeFile);
    } catch (const Error &e) {
        fileError(treeFile, e.message());
    }
    tree.append('\n');

    // An interruption that came with the child's end still writes nothing.
    if (interruptFd >= 0 && readable(interruptFd))
        throw threading::Interrupted();

    // Once interruptFd is readable, nothing more is written.
    if (save) {
        // A command has no one to ask whether a read-only file may go.
        io::saveFile(*save, tree, interruptFd, io::ReadOnlyFile::Refuse);
    } else {
        io::TextStream *out = io::standardStreams().out();
        const QString name = QStringLiteral("standard output");
        // Its placeholder would take the tree without a word.
        if (out->fileno() == 1 && io::wasClosedAtStart(1))
            fileError(name, QString::fromLocal8Bit(std::strerror(EBADF)));
        // Straight to the descriptor when there is one: a signal then cuts a
        // write short that waits for a reader, as it does for SAVE.
        if (out->fileno() >= 0) {
            io::writeToDescriptor(out->fileno(), tree, name, interruptFd);
            return;
        }
        try {
            out->write(tree);
            out->flush();
        } catch (const Error &e) {
            fileError(name, e.message());
        }
    }
}

int main(const QByteArray &program, const QList<QByteArray> &arguments)
{
    return fasttree::raw(arguments, program);
}

} // namespace corvexa::ramulo::core
