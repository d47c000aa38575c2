// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/error.h"

#include <QCborValue>

#include <array>
#include <utility>

namespace corvexa {

namespace {
constexpr std::array kindNames{
    std::pair{Error::Kind::Type, "TypeError"},
    std::pair{Error::Kind::Value, "ValueError"},
    std::pair{Error::Kind::Key, "KeyError"},
    std::pair{Error::Kind::Attribute, "AttributeError"},
    std::pair{Error::Kind::Runtime, "RuntimeError"},
    std::pair{Error::Kind::UnsupportedOperation, "UnsupportedOperation"},
    std::pair{Error::Kind::EndOfInput, "EOFError"},
    std::pair{Error::Kind::FileNotFound, "FileNotFoundError"},
    std::pair{Error::Kind::OS, "OSError"},
};
} // namespace

Error::Error(Kind kind, QString message)
    : _kind(kind), _message(std::move(message)), _utf8(_message.toUtf8())
{
}

QString Error::kindName(Kind kind)
{
    for (const auto &[k, name] : kindNames) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("Error");
}

QCborMap Error::toCbor() const
{
    QCborMap map;
    map.insert(QStringLiteral("kind"), kindName(_kind));
    map.insert(QStringLiteral("message"), _message);
    return map;
}

Error Error::fromCbor(const QCborMap &map)
{
    const QString name = map.value(QStringLiteral("kind")).toString();
    Kind kind = Kind::Runtime;
    for (const auto &[k, n] : kindNames) {
        if (name == QLatin1String(n))
            kind = k;
    }
    return Error(kind, map.value(QStringLiteral("message")).toString());
}

} // namespace corvexa
