// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/textstream.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/filename.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvexa::io {

void TextStream::writelines(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines)
        write(line);
}

QByteArray TextStream::read(qint64)
{
    throw Error(Error::Kind::UnsupportedOperation, QStringLiteral("not readable"));
}

FdStream::FdStream(int fd, bool owned, const QString &name) : _fd(fd), _owned(owned), _name(name) {}

FdStream::~FdStream()
{
    FdStream::close();
}

void FdStream::write(QByteArrayView text)
{
    const char *data = text.data();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(_fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            throw Error(Error::Kind::OS,
                        _name.isEmpty() ? reason : QStringLiteral("%1: '%2'").arg(reason, _name));
        }
        data += n;
        left -= n;
    }
}

void FdStream::close()
{
    if (_owned && _fd >= 0)
        ::close(_fd);
    if (_owned)
        _fd = -1;
    _closed = true;
}

namespace {
int openForWriting(const QString &path, const QString &mode)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode == QLatin1String("w"))
        flags |= O_TRUNC;
    else if (mode == QLatin1String("a"))
        flags |= O_APPEND;
    else
        throw Error(Error::Kind::Value, QStringLiteral("invalid mode: '%1'").arg(mode));
    const int fd = ::open(encodeName(path).constData(), flags, 0666);
    if (fd < 0) {
        const int e = errno;
        throw Error(e == ENOENT ? Error::Kind::FileNotFound : Error::Kind::OS,
                    QStringLiteral("[Errno %1] %2: '%3'")
                        .arg(e)
                        .arg(QString::fromLocal8Bit(std::strerror(e)), path));
    }
    return fd;
}
} // namespace

FileStream::FileStream(const QString &path, const QString &mode)
    : FdStream(openForWriting(path, mode), true, path), _path(path)
{}

} // namespace corvexa::io
