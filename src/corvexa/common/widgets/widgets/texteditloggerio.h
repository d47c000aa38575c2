// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/io/textstream.h"

namespace corvexa::widgets {

class TextEditLogger;

// A text stream whose writes land in a log view, from any thread. It does not
// own the view, which must outlive it.
class TextEditLoggerIO : public io::TextStream
{
public:
    explicit TextEditLoggerIO(TextEditLogger *widget);

    // Decodes the bytes as UTF-8 for display and appends them unchanged.
    void write(QByteArrayView text) override;
    // The text and one line feed, in one append.
    void writeline(QByteArrayView text);
    // Unlike a plain stream, every item is followed by a line feed.
    void writelines(const QList<QByteArray> &lines) override;
    void flush() override {}
    // A log outlives any one writer: it never closes, later writes still show.
    void close() override {}

    TextEditLogger *const widget;
};

} // namespace corvexa::widgets
