// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <utility>

namespace corvexa::io {

// One end of a message channel between two processes of this program. One
// send arrives as exactly one message, whatever its size: each message travels
// as a frame with a length prefix. Owns its descriptor (close-on-exec); not
// thread-safe, callers that share an end serialise their sends.
class Connection
{
public:
    Connection() = default;
    // Takes ownership of an open descriptor.
    explicit Connection(int fd);
    ~Connection();
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // A two-way channel (a socket pair): both ends send and receive.
    static std::pair<Connection, Connection> twoWay();
    // A one-way channel (a pipe): the reading end, then the writing end.
    static std::pair<Connection, Connection> oneWay();

    // Sends one message whole. Fails with an OS error when the peer is gone,
    // and with a value error on a closed end.
    void send(QByteArrayView message);
    // Blocks for the next message; nullopt once the channel has reached end of
    // stream (a frame cut short by a dying peer counts as end of stream).
    std::optional<QByteArray> recv();
    // A whole message is already buffered: recv() returns it without waiting,
    // although the descriptor may not poll as readable.
    bool hasPending() const;

    int fileno() const { return _fd; }
    bool closed() const { return _fd < 0; }
    void close();

private:
    std::optional<QByteArray> takeFrame();
    bool fill(qsizetype wanted);

    int _fd = -1;
    bool _socket = false;
    QByteArray _buffer;
    qsizetype _offset = 0;
};

} // namespace corvexa::io
