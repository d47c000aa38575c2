// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/widgets/statuslabel.h"

#include <QAccessibleWidget>
#include <QList>

#include <utility>

namespace corvexa::widgets {

namespace {

// One message of the status bar, an object of its own for screen readers
// only: a notification that shows as the message comes.
class NoteAccessible : public QAccessibleInterface
{
public:
    explicit NoteAccessible(QAccessibleInterface *bar) : _bar(bar) {}

    bool isValid() const override { return _bar->isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _bar->window(); }
    QAccessibleInterface *parent() const override { return _bar; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override
    {
        QAccessible::State current;
        current.invisible = _bar->state().invisible;
        current.readOnly = true;
        return current;
    }
    QRect rect() const override { return _bar->rect(); }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? message : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QString message;

private:
    QAccessibleInterface *const _bar;
};

class StatusLabelAccessible : public QAccessibleWidget
{
public:
    explicit StatusLabelAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StatusBar)
    {}

    ~StatusLabelAccessible() override
    {
        // Qt's cache owns the notes; at exit it may have deleted them already.
        for (const QAccessible::Id id : std::as_const(_notes))
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }

    // The last note only; none before the first message, so that a reader
    // walking the window then finds the status bar as it looks.
    int childCount() const override { return _notes.isEmpty() ? 0 : 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && !_notes.isEmpty() ? QAccessible::accessibleInterface(_notes.last())
                                               : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child == this->child(0) ? 0 : -1;
    }

    // Each message is a note of its own: a reader reads a note's name when it
    // gets to the event, maybe after the next message, and skips a second
    // event from the same object as a repeat. The last few stay for readers
    // that are behind.
    void notify(const QString &message)
    {
        auto *note = new NoteAccessible(this);
        note->message = message;
        _notes.append(QAccessible::registerAccessibleInterface(note));
        if (_notes.size() > 4)
            QAccessible::deleteAccessibleInterface(_notes.takeFirst());
        QAccessibleEvent added(note, QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&added);
        QAccessibleEvent shown(note, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

private:
    QList<QAccessible::Id> _notes;
};

QAccessibleInterface *statusLabelAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(StatusLabel::staticMetaObject.className()) &&
        object->isWidgetType())
        return new StatusLabelAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

StatusLabel::StatusLabel(QWidget *parent) : QLabel(parent)
{
    QAccessible::installFactory(statusLabelAccessible);
}

void StatusLabel::announce(const QString &message)
{
    // Nothing listens while no screen reader runs: no interface is made then.
    if (!QAccessible::isActive() || message.isEmpty())
        return;
    if (auto *bar =
            dynamic_cast<StatusLabelAccessible *>(QAccessible::queryAccessibleInterface(this)))
        bar->notify(message);
}

void StatusLabel::setText(const QString &text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    // The first text shows with the window: it is no news, and said at once it
    // would come before the window's title. Readers find it in the status bar.
    if (std::exchange(_shown, true))
        announce(text);
}

} // namespace corvexa::widgets
