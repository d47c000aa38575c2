// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/widgets/texteditloggerio.h"

#include "corvexa/common/widgets/widgets/texteditlogger.h"

namespace corvexa::widgets {

TextEditLoggerIO::TextEditLoggerIO(TextEditLogger *widget) : widget(widget) {}

void TextEditLoggerIO::write(QByteArrayView text)
{
    // Decoding and appending under one lock keep the appends in decoding order.
    QMutexLocker lock(&_lock);
    const QString decoded = _decoder.decode(text);
    if (!decoded.isEmpty())
        widget->append(decoded);
}

void TextEditLoggerIO::close()
{
    QMutexLocker lock(&_lock);
    const QString rest = _decoder.finish();
    if (!rest.isEmpty())
        widget->append(rest);
}

void TextEditLoggerIO::writeline(QByteArrayView text)
{
    QByteArray line = text.toByteArray();
    line += '\n';
    write(line);
}

void TextEditLoggerIO::writelines(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines)
        writeline(line);
}

} // namespace corvexa::widgets
