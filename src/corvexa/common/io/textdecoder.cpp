// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/textdecoder.h"

namespace corvexa::io {

namespace {

// The length of the sequence that `lead` starts and the range its second
// byte must fall in (which rules out overlong forms, surrogates and code
// points above U+10FFFF); length 0 for a byte that starts no sequence.
struct Lead
{
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Lead leadOf(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {};
}

} // namespace

QString TextDecoder::decode(QByteArrayView bytes)
{
    QByteArray joined;
    QByteArrayView data = bytes;
    if (!_pending.isEmpty()) {
        joined = _pending;
        joined.append(bytes);
        data = joined;
        _pending.clear();
    }

    // Written in place: a tree of megabytes comes in one piece, and appending
    // character by character would hold up the window's thread. No character
    // takes more UTF-16 units than it took bytes.
    QString text(data.size(), Qt::Uninitialized);
    QChar *out = text.data();
    qsizetype n = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    const qsizetype size = data.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char byte = p[i];
        if (byte < 0x80) {
            out[n++] = QChar(byte);
            ++i;
            continue;
        }
        const Lead lead = leadOf(byte);
        int valid = lead.length > 0 ? 1 : 0;
        while (valid > 0 && valid < lead.length && i + valid < size) {
            const unsigned char next = p[i + valid];
            const bool fits = valid == 1 ? (next >= lead.low && next <= lead.high)
                                         : (next >= 0x80 && next <= 0xBF);
            if (!fits)
                break;
            ++valid;
        }
        if (lead.length > 0 && valid == lead.length) {
            char32_t code = byte & (0xFF >> (lead.length + 1));
            for (int k = 1; k < lead.length; ++k)
                code = (code << 6) | (p[i + k] & 0x3F);
            if (QChar::requiresSurrogates(code)) {
                out[n++] = QChar(QChar::highSurrogate(code));
                out[n++] = QChar(QChar::lowSurrogate(code));
            } else {
                out[n++] = QChar(char16_t(code));
            }
            i += lead.length;
        } else if (valid > 0 && i + valid == size) {
            // Cut off by the end of this write: the rest may come next.
            _pending = data.sliced(i).toByteArray();
            break;
        } else {
            out[n++] = QChar(byte);
            ++i;
        }
    }
    text.truncate(n);
    return text;
}

QString TextDecoder::finish()
{
    const QString text = QString::fromLatin1(_pending);
    _pending.clear();
    return text;
}

QString TextDecoder::decodeAll(QByteArrayView bytes)
{
    TextDecoder decoder;
    QString text = decoder.decode(bytes);
    return text + decoder.finish();
}

} // namespace corvexa::io
