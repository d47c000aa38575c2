// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/lockedtemporarydir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvexa::io {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder opened without following a link, for its lock; -1 on failure.
int openFolder(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), folderFlags);
}

// Whether `name` is one QTemporaryDir makes from prefix + "XXXXXX".
bool isMadeName(const QByteArray &name, const QByteArray &prefix)
{
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (const char c : name.mid(prefix.size())) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes everything inside the open folder `folder`, relative to it: no path
// is looked up twice, no link is followed, no permission changed.
bool removeContents(int folder)
{
    const int listingFd = ::openat(folder, ".", folderFlags);
    if (listingFd < 0)
        return false;
    DIR *listing = ::fdopendir(listingFd);
    if (!listing) {
        ::close(listingFd);
        return false;
    }
    bool removed = true;
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat status;
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            removed = false;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            const int inner = ::openat(folder, name, folderFlags);
            const bool emptied = inner >= 0 && removeContents(inner);
            if (inner >= 0)
                ::close(inner);
            removed = emptied && ::unlinkat(folder, name, AT_REMOVEDIR) == 0 && removed;
        } else {
            removed = ::unlinkat(folder, name, 0) == 0 && removed;
        }
    }
    ::closedir(listing);
    return removed;
}

// Empties the open folder `fd` and removes its entry `name` in `parent`, as
// long as that entry is still the same folder.
bool removeFolder(int parent, const QByteArray &name, int fd)
{
    struct stat opened, named;
    if (::fstat(fd, &opened) != 0 || !removeContents(fd))
        return false;
    if (::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return false;
    return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace

LockedTemporaryDir::LockedTemporaryDir(const QString &templatePath) : QTemporaryDir(templatePath)
{
    setAutoRemove(false);
    if (!QTemporaryDir::isValid())
        return;
    // Close-on-exec: a child the program starts must not keep the folder
    // "in use" after the program itself is gone.
    _lock = openFolder(path());
    if (_lock >= 0 && ::flock(_lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(_lock);
        _lock = -1;
    }
    if (_lock < 0) {
        _error = QString::fromLocal8Bit(std::strerror(errno));
        // Just made and still empty; rmdir follows no link.
        ::rmdir(QFile::encodeName(path()).constData());
    }
}

LockedTemporaryDir::~LockedTemporaryDir()
{
    if (_lock < 0)
        return;
    // Removed while still locked, so no sweep of another instance races it.
    const QByteArray native = QFile::encodeName(path());
    const qsizetype slash = native.lastIndexOf('/');
    const int parent =
        ::open(slash <= 0 ? (slash == 0 ? "/" : ".") : native.left(slash).constData(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
        removeFolder(parent, native.mid(slash + 1), _lock);
        ::close(parent);
    }
    ::close(_lock);
}

QString LockedTemporaryDir::errorString() const
{
    return _error.isEmpty() ? QTemporaryDir::errorString() : _error;
}

QStringList LockedTemporaryDir::removeAbandoned(const QString &location, const QString &prefix,
                                                std::chrono::seconds minimumAge)
{
    QStringList removed;
    const int parent =
        ::open(QFile::encodeName(location).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return removed;
    const int listingFd = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (!listing) {
        if (listingFd >= 0)
            ::close(listingFd);
        ::close(parent);
        return removed;
    }
    const QByteArray wanted = QFile::encodeName(prefix);
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (isMadeName(name, wanted))
            names << name;
    }
    ::closedir(listing);

    const time_t now = std::time(nullptr);
    for (const QByteArray &name : names) {
        const int fd = ::openat(parent, name.constData(), folderFlags);
        if (fd < 0)
            continue;
        struct stat info;
        // QTemporaryDir makes its folders 0700.
        const bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) &&
                          info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
        if (ours && now - info.st_mtime >= minimumAge.count() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && removeFolder(parent, name, fd))
            removed << QDir(location).filePath(QFile::decodeName(name));
        ::close(fd);
    }
    ::close(parent);
    return removed;
}

} // namespace corvexa::io
