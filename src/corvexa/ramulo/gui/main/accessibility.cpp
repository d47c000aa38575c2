// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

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
}

void Accessibility::reportBusy()
{
    QAccessible::State busy;
    busy.busy = true;
    QAccessibleStateChangeEvent event(_window, busy);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvexa::ramulo::gui
