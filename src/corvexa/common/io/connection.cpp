// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/connection.h"

#include "corvexa/common/error.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace corvexa::io {

namespace {

using FrameLength = quint64;
constexpr qsizetype headerSize = sizeof(FrameLength);
constexpr qsizetype readChunk = 1 << 16;

Error osError(int error)
{
    return Error(Error::Kind::OS, QString::fromLocal8Bit(std::strerror(error)));
}

bool isSocket(int fd)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

Connection::Connection(int fd) : _fd(fd), _socket(fd >= 0 && isSocket(fd)) {}

Connection::~Connection()
{
    close();
}

Connection::Connection(Connection &&other) noexcept
    : _fd(std::exchange(other._fd, -1)), _socket(other._socket), _buffer(std::move(other._buffer)),
      _offset(std::exchange(other._offset, 0))
{}

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        close();
        _fd = std::exchange(other._fd, -1);
        _socket = other._socket;
        _buffer = std::move(other._buffer);
        _offset = std::exchange(other._offset, 0);
    }
    return *this;
}

std::pair<Connection, Connection> Connection::twoWay()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw osError(errno);
    return {Connection(fds[0]), Connection(fds[1])};
}

std::pair<Connection, Connection> Connection::oneWay()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw osError(errno);
    // A larger pipe lets a chatty child run ahead of the reader for longer;
    // the default size is fine if the system refuses.
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    return {Connection(fds[0]), Connection(fds[1])};
}

void Connection::close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    _buffer.clear();
    _offset = 0;
}

void Connection::send(QByteArrayView message)
{
    if (_fd < 0)
        throw Error(Error::Kind::Value, QStringLiteral("I/O operation on closed file."));
    const FrameLength length = FrameLength(message.size());
    iovec parts[2] = {{const_cast<FrameLength *>(&length), sizeof length},
                      {const_cast<char *>(message.data()), size_t(message.size())}};
    iovec *part = parts;
    int count = message.isEmpty() ? 1 : 2;
    while (count > 0) {
        ssize_t n;
        if (_socket) {
            msghdr header{};
            header.msg_iov = part;
            header.msg_iovlen = size_t(count);
            // A vanished peer is an error to report, not a signal that kills us.
            n = ::sendmsg(_fd, &header, MSG_NOSIGNAL);
        } else {
            n = ::writev(_fd, part, count);
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw osError(errno);
        }
        while (count > 0 && size_t(n) >= part->iov_len) {
            n -= ssize_t(part->iov_len);
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char *>(part->iov_base) + n;
            part->iov_len -= size_t(n);
        }
    }
}

bool Connection::hasPending() const
{
    const qsizetype available = _buffer.size() - _offset;
    if (available < headerSize)
        return false;
    FrameLength length;
    std::memcpy(&length, _buffer.constData() + _offset, sizeof length);
    return FrameLength(available - headerSize) >= length;
}

std::optional<QByteArray> Connection::takeFrame()
{
    if (!hasPending())
        return std::nullopt;
    FrameLength length;
    std::memcpy(&length, _buffer.constData() + _offset, sizeof length);
    QByteArray message = _buffer.mid(_offset + headerSize, qsizetype(length));
    _offset += headerSize + qsizetype(length);
    if (_offset == _buffer.size()) {
        _buffer.clear();
        _offset = 0;
    }
    return message;
}

// Reads until the buffer holds at least `wanted` unread bytes; false at end of
// stream. One read takes whatever has arrived, so small messages are
// collected in batches.
bool Connection::fill(qsizetype wanted)
{
    if (_offset > 0) {
        _buffer.remove(0, _offset);
        _offset = 0;
    }
    while (_buffer.size() < wanted) {
        const qsizetype have = _buffer.size();
        const qsizetype room = std::max(readChunk, wanted - have);
        _buffer.resize(have + room);
        ssize_t n;
        do {
            n = ::read(_fd, _buffer.data() + have, size_t(room));
        } while (n < 0 && errno == EINTR);
        _buffer.resize(have + std::max<ssize_t>(n, 0));
        if (n < 0)
            throw osError(errno);
        if (n == 0)
            return false;
    }
    return true;
}

std::optional<QByteArray> Connection::recv()
{
    if (_fd < 0)
        throw Error(Error::Kind::Value, QStringLiteral("I/O operation on closed file."));
    if (auto message = takeFrame())
        return message;
    if (!fill(headerSize))
        return std::nullopt;
    FrameLength length;
    std::memcpy(&length, _buffer.constData(), sizeof length);
    if (length > FrameLength(std::numeric_limits<qsizetype>::max() / 2))
        throw Error(Error::Kind::OS, QStringLiteral("corrupt message on a channel"));
    if (!fill(headerSize + qsizetype(length)))
        return std::nullopt;
    return takeFrame();
}

} // namespace corvexa::io
