// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace corvexa::io {

// File names on Linux are bytes, and names from old archives or other locales
// are often not UTF-8. Qt's QFile::decodeName turns such bytes into U+FFFD, and
// the name that comes back from QFile::encodeName is another file's. These two
// keep every byte: valid UTF-8 reads as its characters, each other byte b as
// the lone surrogate U+DC00 + b, which encodeName turns back into b (Python's
// "surrogateescape"). Hand such a text to Qt's file classes and the escaped
// bytes are lost again: open it through encodeName.
QString decodeName(QByteArrayView name);
QByteArray encodeName(QStringView name);

// Whether `name` holds an escaped byte, that is, whether it came from bytes
// that are not UTF-8.
bool hasEscapedBytes(QStringView name);

// Whether a name that Qt gave as text (a file dialog's answer) may be used as
// it is. Qt decodes a name that is not UTF-8 with U+FFFD in place of the bytes
// it could not read, and the name it would then open is another one; such a
// name is taken only when a file of exactly that name exists.
bool isFaithfulName(const QString &name);

} // namespace corvexa::io
