// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/savefile.h"

#include "corvexa/common/error.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvexa::io {

namespace {

[[noreturn]] void fail(const QString &name, const QString &reason)
{
    throw Error(Error::Kind::OS, QStringLiteral("%1: '%2'").arg(reason, name));
}

[[noreturn]] void failErrno(const QString &name, int error)
{
    fail(name, QString::fromLocal8Bit(std::strerror(error)));
}

bool parseDescriptor(const QByteArray &text, int &fd)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    fd = text.toInt();
    return true;
}

// /proc/<pid>/fd or /proc/<pid>/task/<tid>/fd of this very process.
bool isOwnDescriptorFolder(const QByteArray &folder)
{
    const QByteArray prefix = "/proc/" + QByteArray::number(::getpid()) + '/';
    if (!folder.startsWith(prefix))
        return false;
    const QByteArray rest = folder.mid(prefix.size());
    if (rest == "fd")
        return true;
    const QList<QByteArray> parts = rest.split('/');
    int tid = 0;
    return parts.size() == 3 && parts[0] == "task" && parseDescriptor(parts[1], tid) &&
           parts[2] == "fd";
}

// The descriptor of this process that `path` names through /dev/stdout,
// /dev/fd/N, /proc/self/fd/N or links to them. Such a path leads, once
// followed, to the file the descriptor holds (the log behind `>> log`, or
// nothing at all for a pipe), so it must not be opened anew.
std::optional<int> ownDescriptorNamedBy(QByteArray path)
{
    // The kernel gives up after 40 links; so do we.
    for (int hop = 0; hop < 40; ++hop) {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash < 0    ? QByteArray(".")
                                  : slash == 0 ? QByteArray("/")
                                               : path.left(slash);
        const QByteArray base = path.mid(slash + 1);
        if (base.isEmpty() || base == "." || base == "..")
            return std::nullopt;
        char resolved[PATH_MAX];
        if (!::realpath(folder.constData(), resolved))
            return std::nullopt;
        const QByteArray realFolder(resolved);
        int fd = -1;
        if (isOwnDescriptorFolder(realFolder) && parseDescriptor(base, fd))
            return fd;

        const QByteArray full = (realFolder == "/" ? QByteArray() : realFolder) + '/' + base;
        struct stat status;
        if (::lstat(full.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return std::nullopt;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(full.constData(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target)
            return std::nullopt;
        path = QByteArray(target, n);
        if (!path.startsWith('/'))
            path = realFolder + '/' + path;
    }
    return std::nullopt;
}

// A UNIX socket cannot be opened like a file; it is connected to.
int connectSocket(const QByteArray &native, const QString &name)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(native.size()) >= sizeof address.sun_path)
        failErrno(name, ENAMETOOLONG);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        failErrno(name, errno);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        failErrno(name, error);
    }
    return fd;
}

void replaceWhole(const QString &path, QByteArrayView data)
{
    QSaveFile out(path);
    out.setDirectWriteFallback(true); // a file in a folder we may not create files in
    if (!out.open(QIODevice::WriteOnly) || out.write(data.data(), data.size()) != data.size() ||
        !out.commit())
        fail(path, out.errorString());
}

} // namespace

void writeToDescriptor(int fd, QByteArrayView data, const QString &name)
{
    const char *next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, next, size_t(left));
        if (n < 0)
            failErrno(name, errno);
        if (n == 0) // a device that takes nothing would loop here for ever
            failErrno(name, EIO);
        next += n;
        left -= n;
    }
}

void saveFile(const QString &path, QByteArrayView data)
{
    const QByteArray native = QFile::encodeName(path);
    if (const std::optional<int> fd = ownDescriptorNamedBy(native)) {
        writeToDescriptor(*fd, data, path);
        return;
    }

    struct stat status;
    if (::stat(native.constData(), &status) != 0 || S_ISREG(status.st_mode)) {
        replaceWhole(path, data);
        return;
    }

    int fd = -1;
    if (S_ISSOCK(status.st_mode)) {
        fd = connectSocket(native, path);
    } else {
        // No O_TRUNC and no O_CREAT: what is there is written to, never made anew.
        // A FIFO blocks here until it has a reader.
        fd = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            failErrno(path, errno);
        // Replaced by a regular file since stat: writing in place would leave
        // the old file's tail behind.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            ::close(fd);
            replaceWhole(path, data);
            return;
        }
    }
    try {
        writeToDescriptor(fd, data, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && errno != EINTR)
        failErrno(path, errno);
}

} // namespace corvexa::io
