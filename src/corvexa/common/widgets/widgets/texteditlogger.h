// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace corvexa::widgets {

// A read-only log view that any thread may append to. Appends and resets travel
// as signals: from the view's own thread they act at once, from another thread
// they are queued and act in the order that thread sent them.
//
// A log may hold lines of megabytes (a whole tree on one line). Qt lays out and
// paints a block as a whole, so a line longer than maxBlockLength is shown in
// several blocks: the breaks between them are for layout only and belong to no
// text (toPlainText and copying leave them out). A long text also goes into the
// document a slice per event-loop turn, so the window never waits for all of it.
class TextEditLogger : public QPlainTextEdit
{
    Q_OBJECT

public:
    // Long enough that ordinary lines never split, short enough that laying
    // out one block costs a few milliseconds.
    static constexpr int maxBlockLength = 4096;
    // What goes into the document in one event-loop turn.
    static constexpr int sliceLength = 65536;

    explicit TextEditLogger(QWidget *parent = nullptr);
    explicit TextEditLogger(const QString &text, QWidget *parent = nullptr);

    // Adds text at the end, with no line break of its own. Any thread.
    void append(const QString &text);
    // Empties the view. Any thread; QPlainTextEdit::clear is for the view's thread.
    void reset();

    // The log as appended, including text still waiting for its turn to be
    // shown. Hides QPlainTextEdit's, which would count the layout breaks.
    QString toPlainText() const;
    // The text between two document positions, without the layout breaks.
    QString text(int from, int to) const;
    // True while appended text still waits to go into the document.
    bool hasPending() const { return !_pending.isEmpty(); }

Q_SIGNALS:
    void _appendSignal(const QString &text);
    void _resetSignal();

private Q_SLOTS:
    void _appendTextInline(const QString &text);

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    void connectSignals();
    void insertSlice();
    void insertAtEnd(QStringView text);
    void showEnd();
    void dropPending();

    // Appended texts waiting for their turn, the first from _pendingAt on.
    QStringList _pending;
    qsizetype _pendingAt = 0;
    QTimer _slicer;
    bool _inserting = false;
};

} // namespace corvexa::widgets
