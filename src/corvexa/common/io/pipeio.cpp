// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/pipeio.h"

#include "corvexa/common/error.h"

#include <unistd.h>

namespace corvexa::io {

namespace {
Error closedError()
{
    return Error(Error::Kind::Value, QStringLiteral("I/O operation on closed file."));
}
} // namespace

PipeIO::PipeIO(Connection connection, const QString &mode)
    : _connection(std::move(connection)), _mode(mode), _pid(::getpid())
{
    if (mode != QLatin1String("r") && mode != QLatin1String("w"))
        throw Error(Error::Kind::Value, QStringLiteral("Invalid mode: '%1'").arg(mode));
}

void PipeIO::close()
{
    flush();
    std::lock_guard lock(_sending);
    _connection.close();
    _closed = true;
}

int PipeIO::fileno() const
{
    return _connection.fileno();
}

bool PipeIO::readable() const
{
    return _mode == QLatin1String("r");
}

bool PipeIO::writable() const
{
    return _mode == QLatin1String("w");
}

// Text read in one process is never handed out in another.
QByteArray &PipeIO::cache()
{
    const pid_t pid = ::getpid();
    if (pid != _pid) {
        _cache.clear();
        _pid = pid;
    }
    return _cache;
}

QByteArray PipeIO::receive()
{
    if (_closed)
        throw closedError();
    std::optional<QByteArray> message = _connection.recv();
    if (!message)
        throw Error(Error::Kind::EndOfInput, QStringLiteral("end of input"));
    return *std::move(message);
}

QByteArray PipeIO::read(qint64 size)
{
    if (!readable())
        throw Error(Error::Kind::UnsupportedOperation, QStringLiteral("not readable"));
    if (size < 0) {
        if (!cache().isEmpty())
            return std::exchange(cache(), QByteArray());
        return receive();
    }
    while (cache().size() < size)
        cache().append(receive());
    QByteArray text = cache().left(size);
    cache().remove(0, size);
    return text;
}

void PipeIO::write(QByteArrayView text)
{
    if (!writable())
        throw Error(Error::Kind::UnsupportedOperation, QStringLiteral("not writable"));
    std::lock_guard lock(_sending);
    if (_closed)
        throw closedError();
    _connection.send(text);
}

void PipeIO::writelines(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines)
        write(line + '\n');
}

} // namespace corvexa::io
