// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace corvexa::io {

// Anything text output is sent through: the engine's two output streams, the
// pipe streams of a runner's child, the log sink, files.
//
// Text travels as bytes in the system encoding and is passed on unchanged:
// sequence names may hold bytes that are not UTF-8, and a tree file must come
// out exactly as the engine wrote it.
class TextStream
{
public:
    virtual ~TextStream() = default;

    virtual void write(QByteArrayView text) = 0;
    void writeText(const QString &text) { write(text.toUtf8()); }
    // Like a plain stream's writelines: each item written as it is, nothing added.
    virtual void writelines(const QList<QByteArray> &lines);
    virtual void flush() {}
    virtual void close() { _closed = true; }
    bool closed() const { return _closed; }

    virtual bool readable() const { return false; }
    virtual bool writable() const { return true; }
    // Fails with an unsupported-operation error "not readable" unless readable.
    virtual QByteArray read(qint64 size = -1);
    // The operating-system handle, or -1 when there is none.
    virtual int fileno() const { return -1; }

protected:
    bool _closed = false;
};

// A stream over an open file descriptor. Every write goes straight to the
// descriptor (no buffering), so the order of output is never changed.
class FdStream : public TextStream
{
public:
    // `name`, when given, is what an error message calls the file.
    FdStream(int fd, bool owned, const QString &name = {});
    ~FdStream() override;
    FdStream(const FdStream &) = delete;
    FdStream &operator=(const FdStream &) = delete;

    void write(QByteArrayView text) override;
    void close() override;
    int fileno() const override { return _fd; }

private:
    int _fd;
    bool _owned;
    QString _name;
};

// A text file opened for writing: mode "w" creates or empties it, "a" creates
// it or appends to it. Fails with an OS error carrying the reason; so does a
// write, which also names the file.
class FileStream : public FdStream
{
public:
    FileStream(const QString &path, const QString &mode);
    const QString &path() const { return _path; }

private:
    QString _path;
};

} // namespace corvexa::io
