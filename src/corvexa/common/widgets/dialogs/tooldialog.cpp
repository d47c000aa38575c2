// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/dialogs/tooldialog.h"

#include "corvexa/common/error.h"

#include <QApplication>
#include <QWindow>
#include <QMessageBox>
#include <QPointer>

namespace corvexa::widgets {

namespace {

// Runs a box the dialog made itself and destroys it once answered, so answered
// boxes do not pile up as children of a long-lived window.
int showOwned(ToolDialog *dialog, QMessageBox *box)
{
    QPointer<QMessageBox> guard(box);
    const int result = dialog->msgShow(box);
    if (guard)
        guard->deleteLater();
    return result;
}

} // namespace

ToolDialog::ToolDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void ToolDialog::reject()
{
    reject(false);
}

void ToolDialog::reject(bool force)
{
    if (force) {
        _reject();
        return;
    }
    const std::optional<bool> ask = filterReject();
    if (!ask.has_value()) {
        _reject();
        return;
    }
    if (!*ask)
        return;

    auto *box = new QMessageBox(this);
    box->setWindowTitle(windowTitle());
    box->setIcon(QMessageBox::Question);
    box->setText(tr("Are you sure you want to quit?"));
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
    // The nested event loop may destroy the dialog before the answer arrives.
    const QPointer<ToolDialog> self(this);
    if (showOwned(this, box) == QMessageBox::Yes && self)
        _reject();
}

void ToolDialog::_reject()
{
    onReject();
    QDialog::reject();
}

void ToolDialog::msgCloseAll()
{
    const QObjectList kids = children();
    for (QObject *child : kids) {
        // Exactly QMessageBox: a subclass may be a dialog of another kind.
        if (child->metaObject() == &QMessageBox::staticMetaObject)
            static_cast<QMessageBox *>(child)->QDialog::reject();
    }
}

int ToolDialog::msgShow(QMessageBox *box)
{
    msgCloseAll();
    const QPointer<ToolDialog> self(this);
    const int result = box->exec();
    if (self)
        returnFocus();
    return result;
}

namespace {

bool canTakeFocus(const QWidget *widget, const QWidget *window)
{
    return widget && widget->window() == window && widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus);
}

} // namespace

void ToolDialog::returnFocus()
{
    // Closed for good, or another box still open above it: nothing to hand back.
    const QWidget *modal = QApplication::activeModalWidget();
    if (!isVisible() || (modal && modal != this))
        return;
    QWidget *target = focusWidget();
    if (!canTakeFocus(target, this))
        target = fallbackFocus();
    activateWindow();
    // A window manager may hand the focus back while the closing dialog is
    // still modal: Qt's window layer then takes the focus in, but its widget
    // layer ignores it, and no later event tells it, so no control would get
    // the focus (and a screen reader would hear nothing). The widget layer
    // is told here; the focus itself is already this window's.
    if (!QApplication::activeWindow() && windowHandle() &&
        QGuiApplication::focusWindow() == windowHandle()) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(this);
        QT_WARNING_POP
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

QWidget *ToolDialog::fallbackFocus()
{
    QWidget *widget = nextInFocusChain();
    for (; widget && widget != this; widget = widget->nextInFocusChain()) {
        if (canTakeFocus(widget, this))
            return widget;
    }
    return nullptr;
}

void ToolDialog::fail(const Error &failure)
{
    fail(failure.message());
}

void ToolDialog::fail(const QString &message)
{
    auto *box = new QMessageBox(this);
    box->setWindowTitle(windowTitle());
    box->setIcon(QMessageBox::Critical);
    box->setText(tr("An exception occured:"));
    box->setInformativeText(message);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    showOwned(this, box);
}

} // namespace corvexa::widgets
