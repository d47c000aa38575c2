// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace corvexa::widgets {

// A label that screen readers know as a status bar: its text is its
// accessible name, and each new text is reported as a change of that name,
// which is what lets a reader announce it. QLabel reports none.
class StatusLabel : public QLabel
{
    Q_OBJECT
    // Declared again so that writes through the property system (a state
    // machine's assignments) reach this class's setText.
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    explicit StatusLabel(QWidget *parent = nullptr);

public Q_SLOTS:
    void setText(const QString &text);
};

} // namespace corvexa::widgets
