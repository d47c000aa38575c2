// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace corvexa::widgets {

// A read-only log view that any thread may append to. Appends and resets travel
// as signals: from the view's own thread they act at once, from another thread
// they are queued and act in the order that thread sent them.
class TextEditLogger : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TextEditLogger(QWidget *parent = nullptr);
    explicit TextEditLogger(const QString &text, QWidget *parent = nullptr);

    // Adds text at the end, with no line break of its own. Any thread.
    void append(const QString &text);
    // Empties the view. Any thread; QPlainTextEdit::clear is for the view's thread.
    void reset();

Q_SIGNALS:
    void _appendSignal(const QString &text);
    void _resetSignal();

private Q_SLOTS:
    void _appendTextInline(const QString &text);

private:
    void connectSignals();
};

} // namespace corvexa::widgets
