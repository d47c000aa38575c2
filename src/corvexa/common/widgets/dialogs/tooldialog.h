// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <optional>

class QMessageBox;

namespace corvexa {
class Error;
}

namespace corvexa::widgets {

// A dialog used as a tool's main window: it asks before it closes, lets a
// subclass veto or skip that question, keeps at most one message box open at a
// time and shows failures in one standard box.
class ToolDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ToolDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Qt's own closing requests (close button, Esc) arrive here.
    void reject() override;
    // A closing request: with force, closes at once; otherwise filterReject
    // decides whether to ask "Are you sure you want to quit?".
    void reject(bool force);

    // Rejects every open message box that is a direct child of the dialog.
    void msgCloseAll();
    // Closes any other box of the dialog, then runs box modally. The result is
    // the standard button that ended it, or 0 (no button) when it was rejected,
    // for instance by a newer box. The box should have the dialog as parent.
    int msgShow(QMessageBox *box);

    // After one of the dialog's own dialogs has closed: makes the dialog the
    // active window again and gives the focus back to the control that had it,
    // or, when that one is gone, hidden or disabled, to fallbackFocus(). Window
    // managers do not always hand the activation back by themselves.
    void returnFocus();

    // Shows "An exception occured:" with the failure's message.
    void fail(const Error &failure);
    void fail(const QString &message);

    // Closes for good: onReject, then QDialog::reject.
    void _reject();

protected:
    // Called just before the dialog closes for good.
    virtual void onReject() {}
    // true: ask the question; false: stay open; no answer: close at once.
    virtual std::optional<bool> filterReject() { return true; }
    // Where the focus goes when the control that had it can no longer take
    // it; the default is the first control of the Tab chain that can.
    virtual QWidget *fallbackFocus();
};

} // namespace corvexa::widgets
