// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/io/textdecoder.h"
#include "corvexa/common/io/textstream.h"

#include <QMutex>

namespace corvexa::widgets {

class TextEditLogger;

// A text stream whose writes land in a log view, from any thread. It does not
// own the view, which must outlive it.
class TextEditLoggerIO : public io::TextStream
{
public:
    explicit TextEditLoggerIO(TextEditLogger *widget);

    // Appends the bytes' text (io::TextDecoder: one decoder for the whole
    // stream, so a character split across two writes shows as one).
    void write(QByteArrayView text) override;
    // The text and one line feed, in one append.
    void writeline(QByteArrayView text);
    // Unlike a plain stream, every item is followed by a line feed.
    void writelines(const QList<QByteArray> &lines) override;
    void flush() override {}
    // A log outlives any one writer: it never closes, later writes still show.
    // Bytes of a character left incomplete by the writer are shown as they are.
    void close() override;

    TextEditLogger *const widget;

private:
    QMutex _lock;
    io::TextDecoder _decoder;
};

} // namespace corvexa::widgets
