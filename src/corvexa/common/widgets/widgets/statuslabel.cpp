// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/widgets/statuslabel.h"

#include <QAccessibleWidget>

namespace corvexa::widgets {

namespace {

class StatusLabelAccessible : public QAccessibleWidget
{
public:
    explicit StatusLabelAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StatusBar)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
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

void StatusLabel::setText(const QString &text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvexa::widgets
