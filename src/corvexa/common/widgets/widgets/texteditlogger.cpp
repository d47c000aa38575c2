// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/widgets/texteditlogger.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace corvexa::widgets {

namespace {

// The user state of a block that goes on with the line of the block before it.
constexpr int continuedLine = 1;

// The characters that QTextCursor::insertText turns into a block break.
bool breaksBlock(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c.unicode() == 0xfdd0 ||
           c.unicode() == 0xfdd1;
}

// Reads characters the way QTextDocument::toPlainText does, so that text still
// waiting and text in the document read alike.
void readAsDocument(QString &text)
{
    for (QChar &c : text) {
        if (breaksBlock(c) || c == QChar::LineSeparator)
            c = u'\n';
        else if (c == QChar::Nbsp)
            c = u' ';
    }
}

// Where to split a long line that may take characters up to `cut`: after the
// last comma, parenthesis or space in the last quarter block, where a wrap
// would have come anyway, else at `cut`, but never inside a surrogate pair.
qsizetype splitPoint(QStringView text, qsizetype from, qsizetype cut)
{
    const qsizetype lowest = qMax(from + 1, cut - TextEditLogger::maxBlockLength / 4);
    for (qsizetype at = cut; at >= lowest; --at) {
        const QChar c = text[at - 1];
        if (c == u',' || c == u')' || c == u';' || c.isSpace())
            return at;
    }
    if (cut > from && text[cut - 1].isHighSurrogate())
        return cut - 1;
    return cut;
}

} // namespace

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
    // Read-only, yet the keyboard moves through the log and selects in it.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // No block limit: the log keeps everything until it is cleared. Nothing is
    // ever undone in a log, so no undo history grows beside it.
    setMaximumBlockCount(0);
    document()->setUndoRedoEnabled(false);
    connect(this, &TextEditLogger::_appendSignal, this, &TextEditLogger::_appendTextInline,
            Qt::AutoConnection);
    connect(this, &TextEditLogger::_resetSignal, this, &QPlainTextEdit::clear, Qt::AutoConnection);
    // Text appended before a clear must not show up after it.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int, int charsRemoved, int charsAdded) {
                if (!_inserting && (charsRemoved > charsAdded || document()->isEmpty()))
                    dropPending();
            });
    _slicer.setSingleShot(true);
    _slicer.setInterval(0);
    connect(&_slicer, &QTimer::timeout, this, &TextEditLogger::insertSlice);
}

void TextEditLogger::append(const QString &text)
{
    Q_EMIT _appendSignal(text);
}

void TextEditLogger::reset()
{
    Q_EMIT _resetSignal();
}

QString TextEditLogger::toPlainText() const
{
    QString all = text(0, document()->characterCount() - 1);
    qsizetype from = _pendingAt;
    for (const QString &appended : _pending) {
        QString waiting = appended.mid(from);
        from = 0;
        // Inserted, "\r\n" becomes one block break.
        waiting.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        readAsDocument(waiting);
        all += waiting;
    }
    return all;
}

QString TextEditLogger::text(int from, int to) const
{
    QString result;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = block.position();
        if (start > from && block.userState() != continuedLine)
            result += u'\n';
        const QString line = block.text();
        const int left = qMax(from - start, 0);
        const int right = qMin(to - start, int(line.size()));
        if (right > left)
            result += QStringView(line).mid(left, right - left);
    }
    readAsDocument(result);
    return result;
}

QMimeData *TextEditLogger::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto *data = new QMimeData;
    data->setText(text(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void TextEditLogger::_appendTextInline(const QString &text)
{
    if (!hasPending() && text.size() <= sliceLength) {
        insertAtEnd(text);
        showEnd();
        return;
    }
    _pending << text;
    if (!_slicer.isActive())
        insertSlice();
}

void TextEditLogger::insertSlice()
{
    qsizetype budget = sliceLength;
    while (!_pending.isEmpty() && budget > 0) {
        const QString &head = _pending.constFirst();
        qsizetype end = qMin(_pendingAt + budget, head.size());
        // A surrogate pair or a "\r\n" split between two inserts would not read as one.
        if (end < head.size() && (head[end - 1].isHighSurrogate() || head[end - 1] == u'\r'))
            ++end;
        insertAtEnd(QStringView(head).mid(_pendingAt, end - _pendingAt));
        budget -= end - _pendingAt;
        if (end == head.size()) {
            _pending.removeFirst();
            _pendingAt = 0;
        } else {
            _pendingAt = end;
        }
    }
    showEnd();
    if (hasPending())
        _slicer.start();
}

void TextEditLogger::insertAtEnd(QStringView text)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const int start = cursor.position();
    qsizetype column = cursor.block().length() - 1;

    // The text with a line feed wherever a line grows past maxBlockLength, and
    // for each block break in it, whether it is one of those.
    QString laid;
    laid.reserve(text.size() + text.size() / maxBlockLength + 1);
    QList<bool> layoutOnly;
    qsizetype at = 0;
    while (true) {
        qsizetype end = at;
        while (end < text.size() && !breaksBlock(text[end]))
            ++end;
        while (column + (end - at) > maxBlockLength) {
            const qsizetype cut =
                splitPoint(text, at, at + qMax<qsizetype>(maxBlockLength - column, 0));
            laid += text.mid(at, cut - at);
            laid += u'\n';
            layoutOnly << true;
            at = cut;
            column = 0;
        }
        laid += text.mid(at, end - at);
        column += end - at;
        if (end == text.size())
            break;
        qsizetype next = end + 1;
        if (text[end] == u'\r' && next < text.size() && text[next] == u'\n')
            ++next;
        laid += text.mid(end, next - end);
        layoutOnly << false;
        column = 0;
        at = next;
    }

    _inserting = true;
    cursor.insertText(laid);
    _inserting = false;
    QTextBlock block = document()->findBlock(start);
    for (const bool split : std::as_const(layoutOnly)) {
        block = block.next();
        if (!block.isValid())
            break;
        block.setUserState(split ? continuedLine : -1);
    }
}

void TextEditLogger::showEnd()
{
    // Moving the cursor drops any selection, so the user is brought back to the end.
    moveCursor(QTextCursor::End);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    moveCursor(QTextCursor::End);
}

void TextEditLogger::dropPending()
{
    _slicer.stop();
    _pending.clear();
    _pendingAt = 0;
}

} // namespace corvexa::widgets
