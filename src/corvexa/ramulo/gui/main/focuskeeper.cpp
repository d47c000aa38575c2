// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/focuskeeper.h"

#include <QScreen>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWidget>

#include <optional>
#include <utility>

namespace corvexa::ramulo::gui {

FocusKeeper::FocusKeeper(QWidget *window, QWidget *form, QWidget *log, QWidget *path,
                         QWidget *about)
    : QObject(window), _window(window), _form(form), _log(log), _path(path), _about(about)
{}

void FocusKeeper::moveOutOfForm()
{
    QWidget *current = _window->focusWidget();
    if (current && current->isEnabled() && !_form->isAncestorOf(current))
        return;
    // A run starts with a file open, so the log is there; the machine alone
    // does not insist on it.
    QWidget *target = _log->isVisibleTo(_window) ? _log : _path;
    _beforeRun = current;
    _duringRun = target;
    target->setFocus(Qt::OtherFocusReason);
}

void FocusKeeper::restoreToForm()
{
    const QPointer<QWidget> before = std::exchange(_beforeRun, nullptr);
    const QPointer<QWidget> during = std::exchange(_duringRun, nullptr);
    // Focus that the user moved during the run stays where it went.
    if (!before || !during || _window->focusWidget() != during)
        return;
    if (before->isEnabled() && before->isVisibleTo(_window))
        before->setFocus(Qt::OtherFocusReason);
}

void FocusKeeper::noteAboutFocus()
{
    _onAbout = _window->focusWidget() == _about;
}

void FocusKeeper::passAboutFocusToLog()
{
    if (std::exchange(_onAbout, false))
        _log->setFocus(Qt::OtherFocusReason);
}

QWidget *FocusKeeper::fallback() const
{
    // The log is always there once a file is open, and it is never disabled.
    return _log->isVisible() ? _log : nullptr;
}

namespace {

// The screen's room for a window's contents. Room is kept for a window frame
// as the style would draw one; the window manager's own is not known before
// the window is shown.
std::optional<QSize> roomFor(QWidget *window)
{
    const QScreen *where = window->screen();
    if (!where)
        return std::nullopt;
    QStyleOptionTitleBar option;
    option.initFrom(window);
    QStyle *style = window->style();
    const int frame = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, &option, window);
    const int titleBar = style->pixelMetric(QStyle::PM_TitleBarHeight, &option, window);
    return where->availableGeometry().size() - QSize(2 * frame, titleBar + frame);
}

} // namespace

void FocusKeeper::fitToScreen(QWidget *window)
{
    // On a small screen, or at a large scale factor, the first size would put
    // the footer and the log's end below the screen's edge.
    if (const std::optional<QSize> room = roomFor(window))
        window->resize(window->size().boundedTo(*room).expandedTo(window->minimumSizeHint()));
}

void FocusKeeper::fitDialogToScreen(QWidget *dialog)
{
    const std::optional<QSize> room = roomFor(dialog);
    if (!room)
        return;
    // The size it would be shown at: a file dialog asks for more than a
    // 1280 x 800 screen at scale 2 holds.
    dialog->adjustSize();
    if (dialog->width() <= room->width() && dialog->height() <= room->height())
        return;
    // Its layout would otherwise raise its least size back over the room.
    dialog->setMinimumSize(dialog->minimumSizeHint().boundedTo(*room));
    dialog->resize(dialog->size().boundedTo(*room));
}

} // namespace corvexa::ramulo::gui
