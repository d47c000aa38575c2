// SPDX-License-Identifier: GPL-3.0-or-later
// The paths a window takes from its command line and proposes for a tree:
// pure text work, kept apart from the window so that it is tested without one.
#pragma once

#include <QString>
#include <QStringList>

namespace corvexa::io {

// The command line from main's argv once QApplication has taken its own
// options out: a file name that is not UTF-8 keeps its bytes
// (decodeName), which QCoreApplication::arguments() does not.
QStringList commandLine(int argc, char **argv);

// A path written the way the platform does: native separators, no repeated
// separators, no "." components, no trailing separator; ".." stays, since
// removing it would change the file named when a component is a link.
QString nativePath(const QString &path);

// The endings of the compressed files a program reads as they are: gzip,
// bzip2 and xz.
QStringList compressionEndings();

// The file name of `file` without a compression ending (in any case), that
// is, the name of what the file holds: aln.fasta.gz gives aln.fasta. A name
// that is nothing but the ending keeps it.
QString uncompressedName(const QString &file);

// The stem of the uncompressed name followed by ".tre".
QString proposedTreeName(const QString &file);

} // namespace corvexa::io
