// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A file system of 64 KiB, mounted for as long as the object lives, that a
// test fills to the last block: a full disk without filling the machine's.
// Mounting needs root; skipReason() says why a test cannot have one.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallTmpfs
{
public:
    SmallTmpfs()
    {
        if (::geteuid() != 0) {
            _skipReason = QStringLiteral("mounting a small file system needs root");
            return;
        }
        if (!_mountPoint.isValid()) {
            _skipReason = QStringLiteral("no folder to mount on");
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(_mountPoint.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
            _skipReason = QStringLiteral("cannot mount a tmpfs: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        _mounted = true;
    }
    ~SmallTmpfs()
    {
        if (_mounted)
            ::umount2(QFile::encodeName(_mountPoint.path()).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool isMounted() const { return _mounted; }
    QString skipReason() const { return _skipReason; }
    QString path() const { return _mountPoint.path(); }
    QString filePath(const QString &name) const { return _mountPoint.filePath(name); }

    // Takes every free block with the file "filler"; true once none is left.
    bool fill() const
    {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        ssize_t n = 0;
        while ((n = ::write(fd, block.constData(), size_t(block.size()))) > 0) {
        }
        const bool full = n < 0 && errno == ENOSPC && ::write(fd, "f", 1) < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }
    // Gives the blocks back.
    void empty() const { QFile::remove(filePath(QStringLiteral("filler"))); }

private:
    QTemporaryDir _mountPoint;
    bool _mounted = false;
    QString _skipReason;
};
