// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/widgets/texteditloggerio.h"

#include "corvexa/common/widgets/widgets/texteditlogger.h"

namespace corvexa::widgets {

TextEditLoggerIO::TextEditLoggerIO(TextEditLogger *widget) : widget(widget) {}

void TextEditLoggerIO::write(QByteArrayView text)
{
    widget->append(QString::fromUtf8(text));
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
