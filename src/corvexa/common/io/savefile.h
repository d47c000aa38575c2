// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

namespace corvexa::io {

// Saves `data` as the file at `path` without ever destroying what the path
// names, and fails whenever the data did not all arrive.
//
// A plain regular file, or a path that does not exist yet, is replaced whole
// or not at all: the data is written to a new file beside it, synced, and
// renamed into place; on any failure the old file stays as it was and the new
// one is removed. A regular file in a folder that cannot take a new file is
// written in place; a failure then says what the file now holds. Anything else
// that exists (a device, a FIFO, a socket, a terminal, or a descriptor named
// by path such as /dev/stdout or /proc/self/fd/N) is opened and written in
// place, never truncated, so that a `>> log` behind /dev/stdout keeps its
// content. A path that names a descriptor this process holds is written
// through that descriptor, at its own offset and mode; after
// adoptInheritedDescriptors, only a descriptor the program was given is.
//
// A symbolic link that another user placed in a sticky, world-writable folder
// is followed only where the kernel's protected_symlinks would follow it (the
// link belongs to this user or to the folder's owner), whatever that setting
// is on this machine; otherwise the save fails and changes nothing.
//
// Fails with an OS error "<reason>: '<path>'". A signal that interrupts a
// blocking open or write (a handler installed without SA_RESTART) makes it
// fail too, so that a program can act on the signal instead of waiting for a
// reader that never comes; so does `interruptFd` becoming readable, after
// which nothing more is written.
void saveFile(const QString &path, QByteArrayView data, int interruptFd = -1);

// Writes all of `data` to the open descriptor `fd`, in place; `name` is what
// an error message calls it. Fails like saveFile; a failure after part of the
// data went out says how much did.
void writeToDescriptor(int fd, QByteArrayView data, const QString &name, int interruptFd = -1);

// Reads the whole file at `path` (a name from io::decodeName). Fails with an
// OS error whose message is the reason alone.
QByteArray readWholeFile(const QString &path);

// For the start of a program's main: records the descriptors it was given,
// so that saveFile refuses a path naming one the program opened for itself
// (/dev/fd/4 is its own pipe, not the user's file), and fills 0, 1 and 2 where
// they are closed (fillStandardDescriptors).
void adoptInheritedDescriptors();

// Puts /dev/null, opened for reading and writing, on each of 0, 1 and 2 that
// is closed: a file the program opens must never take their numbers, and
// progress written to a closed stream is lost, not a failure. A result must
// not be lost that way: wasClosedAtStart tells which of them had been closed.
void fillStandardDescriptors();
bool wasClosedAtStart(int fd);

} // namespace corvexa::io
