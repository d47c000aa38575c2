// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace corvexa::ramulo::gui {

namespace {

// The window as screen readers see it: the program's main window (a frame,
// not the dialog that its class is), busy while a run goes on. Readers look
// for the status bar in the frame around the focus only.
class MainAccessible : public QAccessibleWidget
{
public:
    explicit MainAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}

    QAccessible::State state() const override
    {
        QAccessible::State current = QAccessibleWidget::state();
        current.busy = widget()->property("running").toBool();
        return current;
    }
};

// A container: a window while it has no parent (the interface may be made
// before its owner adopts it), a grouping once it is inside one.
class ContainerAccessible : public QAccessibleWidget
{
public:
    explicit ContainerAccessible(QWidget *widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override
    {
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Grouping;
    }
};

// The about page: Qt 6.4 offers a text browser to screen readers as a plain
// label, whose text they cannot move through. Here it is read-only text,
// like the log, which readers read by line, word and character.
class PageAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit PageAccessible(QTextBrowser *page) : QAccessibleWidget(page, QAccessible::EditableText)
    {}

    QTextBrowser *page() const { return static_cast<QTextBrowser *>(widget()); }
    QString plain() const { return page()->document()->toPlainText(); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State current = QAccessibleWidget::state();
        current.readOnly = true;
        current.multiLine = true;
        return current;
    }

    QString text(int startOffset, int endOffset) const override
    {
        return plain().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return page()->document()->characterCount() - 1; }
    int cursorPosition() const override { return page()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = page()->textCursor();
        cursor.setPosition(std::clamp(position, 0, characterCount()));
        page()->setTextCursor(cursor);
    }
    void selection(int index, int *startOffset, int *endOffset) const override
    {
        const QTextCursor cursor = page()->textCursor();
        *startOffset = *endOffset = 0;
        if (index == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return page()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int) override
    {
        QTextCursor cursor = page()->textCursor();
        cursor.clearSelection();
        page()->setTextCursor(cursor);
    }
    void setSelection(int, int startOffset, int endOffset) override
    {
        QTextCursor cursor = page()->textCursor();
        cursor.setPosition(std::clamp(startOffset, 0, characterCount()));
        cursor.setPosition(std::clamp(endOffset, 0, characterCount()), QTextCursor::KeepAnchor);
        page()->setTextCursor(cursor);
    }
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(page()->document());
        cursor.setPosition(std::clamp(offset, 0, characterCount()));
        const QRect rect = page()->cursorRect(cursor);
        return QRect(page()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return page()->cursorForPosition(page()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int startIndex, int) override
    {
        QTextCursor cursor(page()->document());
        cursor.setPosition(std::clamp(startIndex, 0, characterCount()));
        page()->setTextCursor(cursor);
        page()->ensureCursorVisible();
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }
};

// The window's class, as the first window made it known.
QByteArray &windowClass()
{
    static QByteArray name;
    return name;
}

QAccessibleInterface *mainAccessible(const QString &className, QObject *object)
{
    if (object->isWidgetType() && className == QLatin1String(windowClass()))
        return new MainAccessible(static_cast<QWidget *>(object));
    if (className == QLatin1String("QTextBrowser") && qobject_cast<QTextBrowser *>(object))
        return new PageAccessible(static_cast<QTextBrowser *>(object));
    // Qt asks with each class name from the most derived one up and takes
    // the first answer. A container that is a plain QWidget, QFrame or
    // QScrollArea is then a client, or a border, which AT-SPI reports as a
    // frame: screen readers take a frame for a window of its own and look no
    // further in it for the window's status bar. Inside a window, such a
    // container, ours or Qt's, is a grouping (a panel).
    if (!object->isWidgetType() || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    const QMetaObject *base = object->metaObject();
    while (base && !QByteArray(base->className()).startsWith('Q'))
        base = base->superClass();
    static const QByteArrayList containers{"QWidget", "QFrame", "QScrollArea"};
    if (base && containers.contains(QByteArray(base->className())))
        return new ContainerAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

Accessibility::Accessibility(QWidget *window) : QObject(window), _window(window)
{
    windowClass() = window->metaObject()->className();
    // Qt keeps one entry per factory, so a second window adds none.
    QAccessible::installFactory(mainAccessible);
    // Qt keeps the first interface it made for an object, and Qt 6.8 makes
    // one for the window while it is set up (for its title): a plain dialog,
    // neither the frame nor busy. That one goes; the next query makes ours.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(window);
    if (made && !dynamic_cast<MainAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void Accessibility::reportBusy()
{
    QAccessible::State busy;
    busy.busy = true;
    QAccessibleStateChangeEvent event(_window, busy);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvexa::ramulo::gui
