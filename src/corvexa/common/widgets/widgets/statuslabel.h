// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace corvexa::widgets {

// A label that screen readers know as a status bar: its text is its
// accessible name, and each new text is reported as a change of that name.
// Readers such as Orca speak a name change only for the object that has the
// focus, so each new text is also shown to them as a notification inside the
// status bar, which they speak wherever the focus is. The first text is not
// announced: it shows with the window.
class StatusLabel : public QLabel
{
    Q_OBJECT
    // Declared again so that writes through the property system (a state
    // machine's assignments) reach this class's setText.
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    explicit StatusLabel(QWidget *parent = nullptr);

    // Has screen readers speak a message as they speak a new text, without
    // showing it.
    void announce(const QString &message);

public Q_SLOTS:
    void setText(const QString &text);

private:
    bool _shown = false;
};

} // namespace corvexa::widgets
