// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/view/nowheelcombobox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWheelEvent>

namespace corvexa::param {

namespace {

// Qt 6.4 tells AT-SPI of a combo box's current entry only through its name
// (which the label's name then hides) and a selection interface it does not
// export; screen readers such as Orca read a combo box's text before
// anything else, so the current entry is exposed as read-only text. The
// name stays the label's.
class ComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ComboAccessible(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State current = QAccessibleWidget::state();
        current.expandable = true;
        current.expanded = combo()->view()->isVisible();
        current.readOnly = true;
        return current;
    }

    // The entry list, as Qt's own combo box offers it.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }

    // Read-only text of the current entry.
    QString text(int startOffset, int endOffset) const override
    {
        return combo()->currentText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(combo()->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }
};

QAccessibleInterface *comboAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(NoWheelComboBox::staticMetaObject.className()))
        return new ComboAccessible(static_cast<QComboBox *>(object));
    return nullptr;
}

} // namespace

NoWheelComboBox::NoWheelComboBox(QWidget *parent) : QComboBox(parent)
{
    // QComboBox takes the focus on a wheel turn; a form being scrolled past
    // should not steal the focus from the editor the user is in.
    setFocusPolicy(Qt::StrongFocus);
    // Qt keeps one entry per factory.
    QAccessible::installFactory(comboAccessible);
    // Qt 6.4 tells AT-SPI of a new entry in a way that Orca reads only
    // through a selection interface that Qt does not export: the entry that
    // the keys chose is reported as taking the focus, as in an open list.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!QAccessible::isActive() || !hasFocus() || view()->isVisible() || index < 0)
            return;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view());
        QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
        if (QAccessibleInterface *entry = table ? table->cellAt(index, modelColumn()) : nullptr) {
            QAccessibleEvent focus(entry, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    });
}

void NoWheelComboBox::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

} // namespace corvexa::param
