// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace corvexa::ramulo::gui {

// Keeps the keyboard focus where a user can see and reach it while the
// window changes under it: a run disables the form, the log takes the about
// page's place, and a small screen must still hold the window's first size.
class FocusKeeper : public QObject
{
    Q_OBJECT

public:
    // The window, its form (disabled during a run), its log, its path field
    // and its about page.
    FocusKeeper(QWidget *window, QWidget *form, QWidget *log, QWidget *path, QWidget *about);

    // The focus while a run disables the form: moved to the log, then back.
    void moveOutOfForm();
    void restoreToForm();
    // The log takes the about page's place, and its focus with it: Qt would
    // hand that on to the next control in the Tab chain.
    void noteAboutFocus();
    void passAboutFocusToLog();

    // Where the focus goes when nothing else can take it: the log, once shown.
    QWidget *fallback() const;

    // Shrinks the window's first size to the screen it is on.
    static void fitToScreen(QWidget *window);
    // Shrinks a dialog about to be shown so that it fits the screen, even
    // below the size its contents ask for: its buttons must stay in reach.
    static void fitDialogToScreen(QWidget *dialog);

private:
    QWidget *const _window;
    QWidget *const _form;
    QWidget *const _log;
    QWidget *const _path;
    QWidget *const _about;
    // Where the focus was when a run took it out of the form, and where it went.
    QPointer<QWidget> _beforeRun;
    QPointer<QWidget> _duringRun;
    // The about page had the focus when a file was first opened.
    bool _onAbout = false;
};

} // namespace corvexa::ramulo::gui
