// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QPersistentModelIndex>
#include <QVariant>

namespace corvexa::param {

class Field;
class View;

// The base of every editor of a form. An editor never changes its Field: it
// emits dataChanged with the new value, the view commits it through the model,
// and the model's change comes back to refreshData.
class FieldWidget : public QFrame
{
    Q_OBJECT

public:
    // Wires the editor to the view before a subclass builds anything, so a
    // value emitted while building already reaches the model. That wiring is
    // why an editor and its view know each other; from then on the editor
    // reports to the view only through its dataChanged signal.
    FieldWidget(const QModelIndex &index, Field *field, View *view, QWidget *parent = nullptr);

    QModelIndex index() const { return _index; }
    Field *field() const { return _field; }
    View *view() const { return _view; }

    // Refreshes when index is this editor's own.
    virtual void onModelDataChange(const QModelIndex &index);
    // Shows the Field's current value; emits nothing.
    virtual void refreshData() = 0;
    // Gives the keyboard focus to the editor's input widget.
    virtual void setFocus(Qt::FocusReason reason = Qt::OtherFocusReason) = 0;
    // Hands on an edit that is on screen but not yet confirmed (typed, no
    // Enter, focus still inside). Editors that commit every change at once
    // have nothing pending.
    virtual void commitPending() {}

Q_SIGNALS:
    void dataChanged(const QModelIndex &index, const QVariant &value);

protected:
    // The text of the label that names an input widget as its buddy. A buddy
    // makes Qt take '&' for a mnemonic marker, so a literal one is doubled.
    static QString labelText(const Field &field);

    QPersistentModelIndex _index;
    Field *_field;
    View *_view;
};

} // namespace corvexa::param
