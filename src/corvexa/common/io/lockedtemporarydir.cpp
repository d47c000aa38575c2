// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/lockedtemporarydir.h"

#include "corvexa/common/io/filename.h"

#include <QRandomGenerator>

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

// Whether `name` is one made from prefix + "XXXXXX".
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

// Removes the open folder `fd`, with what it holds, as the entry `name` of
// `parent`, as long as that entry is still the same folder. An empty folder
// goes without opening anything.
bool removeFolder(int parent, const QByteArray &name, int fd)
{
    struct stat opened, named;
    if (::fstat(fd, &opened) != 0)
        return false;
    const auto isSame = [&] {
        return ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    };
    if (!isSame())
        return false;
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0)
        return true;
    if (errno != ENOTEMPTY && errno != EEXIST)
        return false;
    return removeContents(fd) && isSame() &&
           ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

LockedTemporaryDir::LockedTemporaryDir(const QString &templatePath)
{
    const QByteArray native = encodeName(templatePath);
    const QByteArray folder = folderOf(native);
    const QByteArray pattern = native.mid(native.lastIndexOf('/') + 1);
    const auto failWith = [&](int error) {
        _error = QStringLiteral("Cannot make a temporary folder in '%1': %2")
                     .arg(decodeName(folder), reasonOf(error));
    };
    if (!pattern.endsWith("XXXXXX")) {
        failWith(EINVAL);
        return;
    }
    _parent = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (_parent < 0) {
        failWith(errno);
        return;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        _name = pattern.chopped(6);
        for (int i = 0; i < 6; ++i)
            _name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        error = ::mkdirat(_parent, _name.constData(), 0700) == 0 ? 0 : errno;
    }
    if (error == 0) {
        // Close-on-exec: a child the program starts must not keep the folder
        // "in use" after the program itself is gone.
        _lock = ::openat(_parent, _name.constData(), folderFlags);
        // Exactly 0700 whatever the umask: the sweep knows its folders by it.
        if (_lock < 0 || ::fchmod(_lock, 0700) != 0 || ::flock(_lock, LOCK_EX | LOCK_NB) != 0)
            error = errno;
        if (error != 0) {
            if (_lock >= 0)
                ::close(_lock);
            _lock = -1;
            // Just made and still empty; this follows no link and opens nothing.
            ::unlinkat(_parent, _name.constData(), AT_REMOVEDIR);
        }
    }
    if (error != 0) {
        failWith(error);
        ::close(_parent);
        _parent = -1;
        return;
    }
    _path = decodeName(folder == "/" ? QByteArray("/" + _name) : folder + '/' + _name);
}

LockedTemporaryDir::~LockedTemporaryDir()
{
    if (_lock < 0)
        return;
    // Removed while still locked, so no sweep of another instance races it.
    removeFolder(_parent, _name, _lock);
    ::close(_lock);
    ::close(_parent);
}

QStringList LockedTemporaryDir::removeAbandoned(const QString &location, const QString &prefix,
                                                std::chrono::seconds minimumAge)
{
    QStringList removed;
    const int parent = ::open(encodeName(location).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    const QByteArray wanted = encodeName(prefix);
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
        // Run folders are made 0700.
        const bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) &&
                          info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
        if (ours && now - info.st_mtime >= minimumAge.count() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && removeFolder(parent, name, fd))
            removed << (location.endsWith(QLatin1Char('/')) ? location
                                                            : location + QLatin1Char('/')) +
                           decodeName(name);
        ::close(fd);
    }
    ::close(parent);
    return removed;
}

} // namespace corvexa::io
