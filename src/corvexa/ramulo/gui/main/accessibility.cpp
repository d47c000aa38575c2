// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGroupBox>
#include <QList>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <utility>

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
// before its owner adopts it), a grouping once it is inside one. Qt names a
// widget without a name of its own after the group box it sits in, so a
// parameter's container in a titled group would be a second group of that
// name, and readers would say the title twice.
class ContainerAccessible : public QAccessibleWidget
{
public:
    explicit ContainerAccessible(QWidget *widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override
    {
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Grouping;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty() &&
            qobject_cast<const QGroupBox *>(widget()->parentWidget()))
            return QString();
        return QAccessibleWidget::text(t);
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

// A run's start makes Qt report some 50 changes of state, one for each
// widget of the form that the run disables, and the engine's first lines make
// the log report three events a line (text, caret, scroll bar) by the hundred
// a second. Orca drops what objects without the focus say while more than 50
// events wait, the footer's notes among them, and falls so far behind that a
// quick run is over before it would speak its start. So readers hear of the
// form's enabled state from the form alone (the widgets inside follow it, and
// a reader that asks for their states gets them as they are), and of the
// log's growth at most ten times a second: one insert of all the new text,
// the caret's and the scroll bar's last places. The log itself shows each
// line as it comes.
class UpdateThinner : public QObject
{
public:
    static UpdateThinner *instance()
    {
        static QPointer<UpdateThinner> thinner;
        if (!thinner && QCoreApplication::instance()) {
            thinner = new UpdateThinner(QCoreApplication::instance());
            QAccessible::installUpdateHandler(handle);
        }
        return thinner;
    }

    void watch(QWidget *form, QWidget *log)
    {
        _forms.removeAll(nullptr);
        _logs.removeAll(nullptr);
        _forms.append(form);
        _logs.append(log);
    }

private:
    explicit UpdateThinner(QObject *parent) : QObject(parent)
    {
        _timer.setSingleShot(true);
        _timer.setInterval(100);
        connect(&_timer, &QTimer::timeout, this, &UpdateThinner::flush);
    }

    static void handle(QAccessibleEvent *event)
    {
        if (UpdateThinner *thinner = instance())
            thinner->thin(event);
        else
            forward(event);
    }

    // Qt hands an event to the platform's bridge only while no handler is
    // installed.
    static void forward(QAccessibleEvent *event)
    {
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(handle);
    }

    static bool within(const QList<QPointer<QWidget>> &widgets, QObject *object, bool inside)
    {
        if (!object || !object->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(object);
        return std::any_of(widgets.cbegin(), widgets.cend(), [=](const QPointer<QWidget> &w) {
            return w && (inside ? w->isAncestorOf(widget) : w == widget);
        });
    }

    void thin(QAccessibleEvent *event)
    {
        QObject *object = event->object();
        const QAccessible::Event type = event->type();
        if (type == QAccessible::StateChanged &&
            static_cast<QAccessibleStateChangeEvent *>(event)->changedStates().disabled &&
            within(_forms, object, true))
            return;
        const bool fromLog = within(_logs, object, false);
        const bool fromBar = qobject_cast<QScrollBar *>(object) && within(_logs, object, true);
        if (!fromLog && !fromBar) {
            forward(event);
            return;
        }
        QObject *log = fromLog ? object : nullptr;
        if (fromBar) {
            log = object->parent();
            while (log && !within(_logs, log, false))
                log = log->parent();
        }
        if (_log && log != _log)
            flush();
        _log = log;
        if (fromLog && type == QAccessible::TextInserted) {
            auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
            if (!_inserted.isEmpty() && insert->changePosition() != _insertAt + _inserted.size())
                flush();
            if (_inserted.isEmpty())
                _insertAt = insert->changePosition();
            _inserted += insert->textInserted();
        } else if (fromLog && type == QAccessible::TextCaretMoved) {
            _caret = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        } else if (fromBar && type == QAccessible::ValueChanged) {
            const QVariant value = static_cast<QAccessibleValueChangeEvent *>(event)->value();
            auto bar = std::find_if(_bars.begin(), _bars.end(), [object](const auto &pending) {
                return pending.first == object;
            });
            if (bar == _bars.end())
                _bars.append({object, value});
            else
                bar->second = value;
        } else {
            flush();
            forward(event);
            return;
        }
        if (!_timer.isActive())
            _timer.start();
    }

    void flush()
    {
        _timer.stop();
        if (_log) {
            if (!_inserted.isEmpty()) {
                QAccessibleTextInsertEvent insert(_log, _insertAt, _inserted);
                forward(&insert);
            }
            if (_caret >= 0) {
                QAccessibleTextCursorEvent caret(_log, _caret);
                forward(&caret);
            }
        }
        for (const auto &[bar, last] : std::as_const(_bars)) {
            if (bar) {
                QAccessibleValueChangeEvent value(bar, last);
                forward(&value);
            }
        }
        _bars.clear();
        _inserted.clear();
        _insertAt = -1;
        _caret = -1;
        _log = nullptr;
    }

    QList<QPointer<QWidget>> _forms;
    QList<QPointer<QWidget>> _logs;
    QTimer _timer;
    // What the log has still to report.
    QPointer<QObject> _log;
    int _insertAt = -1;
    QString _inserted;
    int _caret = -1;
    QList<std::pair<QPointer<QObject>, QVariant>> _bars;
};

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

void Accessibility::thinRunEvents(QWidget *form, QWidget *log)
{
    if (UpdateThinner *thinner = UpdateThinner::instance())
        thinner->watch(form, log);
}

void Accessibility::reportBusy()
{
    QAccessible::State busy;
    busy.busy = true;
    QAccessibleStateChangeEvent event(_window, busy);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvexa::ramulo::gui
