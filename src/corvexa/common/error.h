// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCborMap>
#include <QString>

#include <exception>

namespace corvexa {

// The one failure type of the program. The kind decides who catches it (the
// item model catches Type and Value errors of a value change); the message is
// what the user sees.
class Error : public std::exception
{
public:
    enum class Kind {
        Type,
        Value,
        Key,
        Attribute,
        Runtime,
        UnsupportedOperation,
        EndOfInput,
        FileNotFound,
        OS,
    };

    Error(Kind kind, QString message);

    Kind kind() const noexcept { return _kind; }
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

    // The kind's own name, as Python-minded logs know it ("TypeError" ...).
    static QString kindName(Kind kind);

    // A failure crosses from a child process to its parent as kind + message.
    QCborMap toCbor() const;
    static Error fromCbor(const QCborMap &map);

private:
    Kind _kind;
    QString _message;
    QByteArray _utf8;
};

inline Error typeError(const QString &message) { return Error(Error::Kind::Type, message); }
inline Error valueError(const QString &message) { return Error(Error::Kind::Value, message); }
inline Error keyError(const QString &message) { return Error(Error::Kind::Key, message); }
inline Error attributeError(const QString &message) { return Error(Error::Kind::Attribute, message); }
inline Error runtimeError(const QString &message) { return Error(Error::Kind::Runtime, message); }

} // namespace corvexa
