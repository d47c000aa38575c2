// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/io/connection.h"
#include "corvexa/common/io/textstream.h"

#include <QString>

#include <mutex>
#include <sys/types.h>

namespace corvexa::io {

// A text stream over one end of a channel: a runner's child uses three of
// them as its standard output, error and input. Every write is sent at once as
// one message, so the reader gets the texts with their boundaries and order.
class PipeIO : public TextStream
{
public:
    // `mode` is "r" or "w"; anything else fails with a value error.
    PipeIO(Connection connection, const QString &mode);

    void close() override;
    int fileno() const override;
    bool readable() const override;
    // Without a size (negative): the cached text, or else the next message.
    // With a size: messages are taken until `size` bytes are there; the rest
    // stays cached. End of stream fails with an end-of-input error and keeps
    // what was received in the cache.
    QByteArray read(qint64 size = -1) override;
    bool writable() const override;
    // Safe to call from several threads: each message goes out whole.
    void write(QByteArrayView text) override;
    // Each line and a line feed, one message per line.
    void writelines(const QList<QByteArray> &lines) override;
    // Nothing is ever held back.
    void flush() override {}

    const QString &mode() const { return _mode; }
    const Connection &connection() const { return _connection; }

private:
    QByteArray &cache();
    QByteArray receive();

    Connection _connection;
    QString _mode;
    pid_t _pid;
    QByteArray _cache;
    std::mutex _sending;
};

} // namespace corvexa::io
