// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/lockedtemporarydir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvexa::io {

namespace {

// The folder opened without following a link, for its lock; -1 on failure.
int openFolder(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

LockedTemporaryDir::LockedTemporaryDir(const QString &templatePath) : QTemporaryDir(templatePath)
{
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
        remove();
    }
}

LockedTemporaryDir::~LockedTemporaryDir()
{
    // Removed while still locked, so no sweep of another instance races it.
    remove();
    if (_lock >= 0)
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
    const QStringList names = QDir(location).entryList({prefix + QLatin1Char('*')},
                                                       QDir::Dirs | QDir::NoSymLinks |
                                                           QDir::Hidden | QDir::NoDotAndDotDot);
    const time_t now = std::time(nullptr);
    for (const QString &name : names) {
        if (!name.startsWith(prefix))
            continue;
        const QString path = QDir(location).filePath(name);
        const int fd = openFolder(path);
        if (fd < 0)
            continue;
        struct stat info
        {
        };
        // In a sticky temporary location only its owner can move a folder of
        // ours away, so the path still names the folder checked here.
        const bool ours =
            ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
        if (ours && now - info.st_mtime >= minimumAge.count() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (QDir(path).removeRecursively())
                removed << path;
        }
        ::close(fd);
    }
    return removed;
}

} // namespace corvexa::io
