// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/core/quick.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/streamslots.h"
#include "corvexa/common/io/textstream.h"
#include "corvexa/ramulo/core/phylogenyapproximation.h"
#include "corvexa/ramulo/fasttree/fasttree.h"

#include <QFile>
#include <QSaveFile>

namespace corvexa::ramulo::core {

namespace {
[[noreturn]] void fileError(const QString &path, const QString &reason)
{
    throw Error(Error::Kind::OS, QStringLiteral("%1: '%2'").arg(reason, path));
}
} // namespace

void quick(const std::optional<QString> &input, const std::optional<QString> &save,
           const QStringList &args)
{
    PhylogenyApproximation record(input);
    record.args = args;
    record.launch();

    // Bytes, not text: sequence names may not be valid UTF-8 and must come out
    // exactly as the engine wrote them.
    QFile treeFile(*record.fetch());
    if (!treeFile.open(QIODevice::ReadOnly))
        fileError(treeFile.fileName(), treeFile.errorString());
    QByteArray tree = treeFile.readAll();
    tree.append('\n');

    if (save) {
        // Written aside and moved into place, so a failure never leaves half a tree.
        QSaveFile out(*save);
        out.setDirectWriteFallback(true); // a file in a folder we may not create files in
        if (!out.open(QIODevice::WriteOnly) || out.write(tree) != tree.size() || !out.commit())
            fileError(*save, out.errorString());
    } else {
        io::TextStream *out = io::standardStreams().out();
        out->write(tree);
        out->flush();
    }
}

int main(const QList<QByteArray> &arguments)
{
    return fasttree::raw(arguments);
}

} // namespace corvexa::ramulo::core
