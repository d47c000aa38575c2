// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/widgets/texteditlogger.h"

#include <QScrollBar>
#include <QTextCursor>

namespace corvexa::widgets {

TextEditLogger::TextEditLogger(QWidget *parent) : QPlainTextEdit(parent)
{
    connectSignals();
}

TextEditLogger::TextEditLogger(const QString &text, QWidget *parent) : QPlainTextEdit(text, parent)
{
    connectSignals();
}

void TextEditLogger::connectSignals()
{
    setReadOnly(true);
    // No block limit: the log keeps everything until it is cleared.
    setMaximumBlockCount(0);
    connect(this, &TextEditLogger::_appendSignal, this, &TextEditLogger::_appendTextInline,
            Qt::AutoConnection);
    connect(this, &TextEditLogger::_resetSignal, this, &QPlainTextEdit::clear, Qt::AutoConnection);
}

void TextEditLogger::append(const QString &text)
{
    Q_EMIT _appendSignal(text);
}

void TextEditLogger::reset()
{
    Q_EMIT _resetSignal();
}

void TextEditLogger::_appendTextInline(const QString &text)
{
    // Moving the cursor drops any selection, so the user is brought back to the end.
    moveCursor(QTextCursor::End);
    insertPlainText(text);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    moveCursor(QTextCursor::End);
}

} // namespace corvexa::widgets
