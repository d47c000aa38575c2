// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>

class QWidget;

namespace corvexa::ramulo::gui {

// What screen readers learn of the window beyond what Qt tells them by
// itself: that it is busy while a run goes on, that its containers are
// groups inside it rather than windows of their own, and that the about page
// is text to read. It knows the window only as a widget with a "running"
// property, so that it depends on no window class.
class Accessibility : public QObject
{
    Q_OBJECT

public:
    explicit Accessibility(QWidget *window);

    // Tells screen readers that the window's busy state has changed.
    void reportBusy();

    // The form that a run disables and the log that it fills: what they
    // report during a run is thinned out, so that readers keep up.
    void thinRunEvents(QWidget *form, QWidget *log);

private:
    QWidget *const _window;
};

} // namespace corvexa::ramulo::gui
