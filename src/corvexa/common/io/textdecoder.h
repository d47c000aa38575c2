// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvexa::io {

// Turns engine output into text for display: bytes that form valid UTF-8 are
// read as UTF-8, every other byte as its Latin-1 character. Sequence names
// often come from Latin-1 files; this shows them as their authors wrote them
// rather than as U+FFFD, and the same way wherever they appear.
//
// Stateful: a character split across two writes is held back until its last
// byte arrives, so it shows as one character. Display only: the bytes of a
// tree file are never decoded on their way to disk.
class TextDecoder
{
public:
    // The text of bytes, after any held back; keeps an incomplete character
    // at the end for the next call.
    QString decode(QByteArrayView bytes);
    // The bytes still held back, each as its Latin-1 character; the stream has
    // ended, so they will never be completed.
    QString finish();
    bool hasPending() const { return !_pending.isEmpty(); }

    // A whole text at once: decode followed by finish.
    static QString decodeAll(QByteArrayView bytes);

private:
    QByteArray _pending;
};

} // namespace corvexa::io
