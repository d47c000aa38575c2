// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

namespace corvexa::io {

// Saves `data` as the file at `path` without ever destroying what the path
// names. A plain regular file, or a path that does not exist yet, is replaced
// whole or not at all (written aside, then renamed into place). Anything else
// that exists (a device, a FIFO, a socket, a terminal, or a descriptor named
// by path such as /dev/stdout or /proc/self/fd/N) is opened and written in
// place, never truncated, so that a `>> log` behind /dev/stdout keeps its
// content. A path that names a descriptor this process holds is written
// through that descriptor, at its own offset and mode.
//
// Fails with an OS error "<reason>: '<path>'". A signal that interrupts a
// blocking open or write (a handler installed without SA_RESTART) makes it
// fail too, so that a program can act on the signal instead of waiting for a
// reader that never comes.
void saveFile(const QString &path, QByteArrayView data);

// Writes all of `data` to the open descriptor `fd`, in place; `name` is what
// an error message calls it. Fails like saveFile.
void writeToDescriptor(int fd, QByteArrayView data, const QString &name);

} // namespace corvexa::io
