// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Compressed copies of a test's alignments, made with the same libraries the
// gzip, bzip2 and xz tools use, so that no binary fixture is kept and no tool
// beyond the build's needs to be installed. Suites that include this link
// ZLIB::ZLIB, BZip2::BZip2 and LibLZMA::LibLZMA.

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

enum class Compression { Gzip, Bzip2, Xz };
Q_DECLARE_METATYPE(Compression)

// The usual file ending of each format.
inline QString compressionEnding(Compression format)
{
    switch (format) {
    case Compression::Gzip:
        return QStringLiteral(".gz");
    case Compression::Bzip2:
        return QStringLiteral(".bz2");
    case Compression::Xz:
        return QStringLiteral(".xz");
    }
    return {};
}

// `data` as the format's tool writes it at its default level; empty where
// the library failed.
inline QByteArray compressed(const QByteArray &data, Compression format)
{
    QByteArray out;
    switch (format) {
    case Compression::Gzip: {
        z_stream z{};
        // 16 + window bits: a gzip header and trailer around the deflate data.
        if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};
        out.resize(qsizetype(deflateBound(&z, uLong(data.size()))));
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        z.avail_in = uInt(data.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        const int status = deflate(&z, Z_FINISH);
        out.resize(qsizetype(z.total_out));
        deflateEnd(&z);
        return status == Z_STREAM_END ? out : QByteArray();
    }
    case Compression::Bzip2: {
        unsigned int size = unsigned(data.size() + data.size() / 100 + 600);
        out.resize(size);
        if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(data.constData()),
                                     unsigned(data.size()), 9, 0, 0) != BZ_OK)
            return {};
        out.resize(size);
        return out;
    }
    case Compression::Xz: {
        out.resize(qsizetype(lzma_stream_buffer_bound(size_t(data.size()))));
        size_t size = 0;
        if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const uint8_t *>(data.constData()),
                                    size_t(data.size()), reinterpret_cast<uint8_t *>(out.data()),
                                    &size, size_t(out.size())) != LZMA_OK)
            return {};
        out.resize(qsizetype(size));
        return out;
    }
    }
    return {};
}

// Where the checksum of the data ends up in a stream of one member or block:
// gzip's CRC-32 in the trailer, xz's CRC-64 before the index (whose size the
// footer gives), and for bzip2 the last byte, which always holds some of the
// stream's combined CRC bits (padding fills fewer than 8).
inline qsizetype checksumOffset(const QByteArray &stream, Compression format)
{
    switch (format) {
    case Compression::Gzip:
        return stream.size() - 8;
    case Compression::Bzip2:
        return stream.size() - 1;
    case Compression::Xz: {
        const auto byte = [&](qsizetype at) { return quint32(quint8(stream.at(at))); };
        const qsizetype footer = stream.size() - 12;
        const quint32 backward = byte(footer + 4) | byte(footer + 5) << 8 | byte(footer + 6) << 16 |
                                 byte(footer + 7) << 24;
        const qsizetype index = footer - (qsizetype(backward) + 1) * 4;
        return index - 8;
    }
    }
    return -1;
}
