// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/savefile.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/descriptorio.h"
#include "corvexa/common/io/filename.h"
#include "corvexa/common/io/standarddescriptors.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvexa::io {

namespace {

[[noreturn]] void fail(const QString &name, const QString &reason)
{
    throw Error(Error::Kind::OS, QStringLiteral("%1: '%2'").arg(reason, name));
}

[[noreturn]] void failErrno(const QString &name, int error, const QString &outcome = {})
{
    throw fileError(name, error, outcome);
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

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray baseOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The rule of the kernel's fs.protected_symlinks, applied whatever the
// machine's setting: in a sticky world-writable folder (the system's
// temporary folder), a link is followed only when it belongs to this user or
// to the folder's owner. Another user's link there may point anywhere this
// user can write.
bool mayFollow(const QByteArray &folder, const struct stat &link)
{
    struct stat status;
    if (::stat(folder.constData(), &status) != 0)
        return false;
    const bool shared = (status.st_mode & S_ISVTX) && (status.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == status.st_uid;
}

[[noreturn]] void refuseLink(const QString &name)
{
    fail(name, QStringLiteral("Not following a link that another user placed in a shared folder"));
}

// realpath() of `folder`, with every link on the way followed only as
// mayFollow() allows: another user's link to a folder of the victim's
// (`/tmp/shared/results -> ~victim/dir`) is as dangerous as one to a file.
// Nothing where the path cannot be resolved: the write then reports what is
// wrong.
std::optional<QByteArray> realFolderOf(const QByteArray &folder, const QString &name)
{
    QByteArray start = folder;
    if (!start.startsWith('/')) {
        char here[PATH_MAX];
        if (!::getcwd(here, sizeof here))
            return std::nullopt;
        start = QByteArray(here) + '/' + start;
    }
    QList<QByteArray> pending = start.split('/');
    QByteArray resolved; // empty for the root
    for (int links = 0; !pending.isEmpty();) {
        const QByteArray part = pending.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            resolved.truncate(qMax<qsizetype>(0, resolved.lastIndexOf('/')));
            continue;
        }
        const QByteArray next = resolved + '/' + part;
        struct stat status;
        if (::lstat(next.constData(), &status) != 0)
            return std::nullopt;
        if (!S_ISLNK(status.st_mode)) {
            if (!S_ISDIR(status.st_mode))
                return std::nullopt;
            resolved = next;
            continue;
        }
        // The kernel gives up after 40 links; so do we.
        if (++links > 40)
            return std::nullopt;
        if (!mayFollow(resolved.isEmpty() ? QByteArray("/") : resolved, status))
            refuseLink(name);
        char target[PATH_MAX];
        const ssize_t n = ::readlink(next.constData(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target)
            return std::nullopt;
        const QByteArray text(target, n);
        if (text.startsWith('/'))
            resolved.clear();
        pending = text.split('/') + pending;
    }
    return resolved.isEmpty() ? QByteArray("/") : resolved;
}

// Where a save lands once the links of the path's last component are
// followed: a descriptor of this process (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, or a link to them) or a path whose last component is no
// link of ours to follow. A link in another process's /proc folder is left to
// the kernel: it names an open file, not a path.
struct Target
{
    std::optional<int> fd;
    QByteArray path;
    bool kernelLink = false;
};

Target resolve(QByteArray path, const QString &name)
{
    // The kernel gives up after 40 links; so do we.
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray folder = folderOf(path);
        const QByteArray base = baseOf(path);
        if (base.isEmpty() || base == "." || base == "..")
            return {std::nullopt, path};
        const std::optional<QByteArray> resolved = realFolderOf(folder, name);
        if (!resolved)
            return {std::nullopt, path}; // the write reports what is wrong
        const QByteArray &realFolder = *resolved;
        int fd = -1;
        if (isOwnDescriptorFolder(realFolder) && parseDescriptor(base, fd)) {
            if (!isGivenDescriptor(fd))
                fail(name, QStringLiteral("Not a descriptor the program was given"));
            return {fd, path};
        }
        const QByteArray full = (realFolder == "/" ? QByteArray() : realFolder) + '/' + base;
        struct stat status;
        // By the folder as resolved: the path's own folder may hold links that
        // the open would follow again.
        if (::lstat(full.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return {std::nullopt, full};
        if (realFolder.startsWith("/proc/"))
            return {std::nullopt, path, true};
        if (!mayFollow(realFolder, status))
            refuseLink(name);
        char target[PATH_MAX];
        const ssize_t n = ::readlink(full.constData(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target)
            return {std::nullopt, path};
        path = QByteArray(target, n);
        if (!path.startsWith('/'))
            path = realFolder + '/' + path;
    }
    failErrno(name, ELOOP);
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

QString sizeOutcome(const char *format, qsizetype written, qsizetype size)
{
    return QString::fromLatin1(format).arg(written).arg(size);
}

// A regular file that cannot be replaced (its folder takes no new file) is
// written over. Room for the whole is claimed first, so a full disk leaves
// it as it was; a write that still fails leaves only the part written, and
// the message says so.
void writeRegularInPlace(const QByteArray &native, QByteArrayView data, const QString &name,
                         bool kernelLink)
{
    const int fd =
        ::open(native.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (kernelLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        failErrno(name, errno);
    const auto closeAndFail = [&](int error, const QString &outcome) {
        ::close(fd);
        failErrno(name, error, outcome);
    };
    const QString unchanged = QStringLiteral("the file is unchanged");
    struct stat status;
    if (::fstat(fd, &status) != 0)
        closeAndFail(errno, unchanged);
    if (data.size() > status.st_size &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(data.size())) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        closeAndFail(errno, unchanged);

    qsizetype written = 0;
    if (const int error = writeAll(fd, data, written)) {
        if (written == 0)
            closeAndFail(error, unchanged);
        // The tree's head followed by the old file's tail would read as one file.
        if (::ftruncate(fd, off_t(written)) != 0)
            closeAndFail(error, sizeOutcome("the file now begins with the first %1 of %2 bytes, "
                                            "followed by its old content",
                                            written, data.size()));
        closeAndFail(error, sizeOutcome("the file now holds only the first %1 of %2 bytes", written,
                                        data.size()));
    }
    if (::ftruncate(fd, off_t(data.size())) != 0)
        closeAndFail(errno, QStringLiteral("the file holds the data followed by its old content"));
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        closeAndFail(errno, QStringLiteral("the file may not hold all of the data"));
    if (::close(fd) != 0 && errno != EINTR)
        failErrno(name, errno, QStringLiteral("the file may not hold all of the data"));
}

// The hidden names of our side files beside `base`, short enough for any
// file name; a random tail follows.
QByteArray sidePrefix(const QByteArray &base)
{
    return '.' + base.left(200) + ".ramulo-";
}

// A named side file is born under this suffix, which no side file's own name
// has, and takes its own name once it is locked: a sweep never finds it
// unlocked while its save lives.
const QByteArray unlockedSuffix = ".new";

bool isSideFileOf(QByteArray name, const QByteArray &prefix)
{
    if (name.endsWith(unlockedSuffix))
        name.chop(unlockedSuffix.size());
    if (!name.startsWith(prefix) || name.size() == prefix.size())
        return false;
    for (const char c : name.mid(prefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// One born but killed before its lock; an hour is far beyond the few system
// calls between its birth and its lock, and beyond the clocks of a network
// file system and this machine disagreeing.
bool isAbandonedBirth(const QByteArray &name, const struct stat &status)
{
    return !name.endsWith(unlockedSuffix) || status.st_mtime < ::time(nullptr) - 3600;
}

// A save holds a lock on its side file from its birth to the rename; one that
// nobody holds was left by a save that was killed. Only this user's regular
// files are touched.
void sweepSideFiles(int folder, const QByteArray &base)
{
    const int listingFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (!listing) {
        if (listingFd >= 0)
            ::close(listingFd);
        return;
    }
    const QByteArray prefix = sidePrefix(base);
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!isSideFileOf(name, prefix))
            continue;
        const int fd = ::openat(folder, name.constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            isAbandonedBirth(name, held) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(folder, name.constData(), 0);
        ::close(fd);
    }
    ::closedir(listing);
}

QByteArray sideName(const QByteArray &base)
{
    return sidePrefix(base) + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// Gives the unnamed file `fd` a hidden name in `folder`. Through /proc an
// unprivileged process may do it; AT_EMPTY_PATH serves where /proc is absent
// and the process may use it.
bool linkUnnamed(int fd, int folder, const QByteArray &base, QByteArray &temporary)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = sideName(base);
        if (::linkat(AT_FDCWD, self.constData(), folder, temporary.constData(),
                     AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", folder, temporary.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The folder was resolved link by link; a link put in the place of one of
// its folders since then is not followed. Kernels before 5.6 lack openat2,
// and a sandbox may refuse it.
int openFolder(const QByteArray &folder, bool kernelLink)
{
    if (!kernelLink) {
        open_how how = {};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, folder.constData(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return int(fd);
    }
    return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Written beside the old file and renamed over it: whole or not at all. Done
// here rather than with QSaveFile, whose Qt 6.4 commit() reports success when
// the flush of its last buffered bytes failed (a tree under 16 KiB on a full
// disk became an empty file).
void replaceWhole(const QByteArray &native, QByteArrayView data, const QString &name,
                  bool kernelLink, ReadOnlyFile readOnly)
{
    const QByteArray base = baseOf(native);
    const int folder = openFolder(folderOf(native), kernelLink);
    if (folder < 0)
        failErrno(name, errno);
    struct stat old;
    const bool exists = ::fstatat(folder, base.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (readOnly == ReadOnlyFile::Refuse && exists && S_ISREG(old.st_mode) &&
        ::faccessat(folder, base.constData(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        ::close(folder);
        failErrno(name, EACCES);
    }
    sweepSideFiles(folder, base);

    // Unnamed until it is whole: a kill before the link leaves nothing. Where
    // the file system or /proc cannot do that, a name from the start, under
    // the lock that keeps a sweep off.
    for (const bool unnamed : {true, false}) {
        QByteArray temporary;
        int fd = unnamed ? ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
        if (unnamed && fd < 0)
            continue;
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            temporary = sideName(base);
            fd = ::openat(folder, (temporary + unlockedSuffix).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            const int error = errno;
            ::close(folder);
            // A file of the user's in a folder of someone else's.
            if ((error == EACCES || error == EPERM) && exists &&
                (S_ISREG(old.st_mode) || (kernelLink && S_ISLNK(old.st_mode)))) {
                writeRegularInPlace(native, data, name, kernelLink);
                return;
            }
            failErrno(name, error);
        }
        ::flock(fd, LOCK_EX);
        if (!unnamed && ::renameat(folder, (temporary + unlockedSuffix).constData(), folder,
                                   temporary.constData()) != 0) {
            const int error = errno;
            ::unlinkat(folder, (temporary + unlockedSuffix).constData(), 0);
            ::close(fd);
            ::close(folder);
            failErrno(name, error);
        }

        qsizetype written = 0;
        int error = writeAll(fd, data, written);
        if (!error && exists && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
            error = errno;
        if (!error && ::fdatasync(fd) != 0 && errno != EINVAL)
            error = errno;
        if (!error && unnamed && !linkUnnamed(fd, folder, base, temporary)) {
            ::close(fd);
            continue;
        }
        // close() reports what a network file system could not write; a
        // second descriptor keeps the lock until the rename.
        const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (::close(fd) != 0 && !error && errno != EINTR)
            error = errno;
        if (!error && ::renameat(folder, temporary.constData(), folder, base.constData()) != 0)
            error = errno;
        if (error && !temporary.isEmpty())
            ::unlinkat(folder, temporary.constData(), 0);
        if (lock >= 0)
            ::close(lock);
        ::close(folder);
        if (error)
            failErrno(name, error);
        return;
    }
}

} // namespace

void saveFile(const QString &path, QByteArrayView data, int interruptFd, ReadOnlyFile readOnly)
{
    const Target target = resolve(encodeName(path), path);
    if (target.fd) {
        writeToDescriptor(*target.fd, data, path, interruptFd);
        return;
    }
    const QByteArray &native = target.path;

    struct stat status;
    if (::stat(native.constData(), &status) != 0 || S_ISREG(status.st_mode)) {
        replaceWhole(native, data, path, target.kernelLink, readOnly);
        return;
    }

    int fd = -1;
    if (S_ISSOCK(status.st_mode)) {
        fd = connectSocket(native, path);
    } else {
        // No O_TRUNC and no O_CREAT: what is there is written to, never made
        // anew. A FIFO blocks here until it has a reader, unless nothing can
        // end that wait. A link put in the last component since it was
        // resolved is not followed.
        const bool refuseUnread = S_ISFIFO(status.st_mode) && interruptFd < 0;
        fd = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC |
                                            (target.kernelLink ? 0 : O_NOFOLLOW) |
                                            (refuseUnread ? O_NONBLOCK : 0));
        if (fd < 0 && refuseUnread && errno == ENXIO)
            fail(path, QStringLiteral("No program reads from this FIFO"));
        if (fd < 0)
            failErrno(path, errno);
        if (refuseUnread)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Replaced by a regular file since stat: writing in place would leave
        // the old file's tail behind.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            ::close(fd);
            replaceWhole(native, data, path, target.kernelLink, readOnly);
            return;
        }
    }
    try {
        writeToDescriptor(fd, data, path, interruptFd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && errno != EINTR)
        failErrno(path, errno);
}

} // namespace corvexa::io
