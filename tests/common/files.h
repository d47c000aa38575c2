// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files as the tests meet them: the project's alignments, and whole-file reads
// and writes whose failure shows in the compared value.

#include <QByteArray>
#include <QFile>
#include <QString>

// A file of tests/data.
inline QString data(const char *name)
{
    return QStringLiteral(RAMULO_TEST_DATA "/") + QLatin1String(name);
}

// The whole file, or "<missing>" when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
