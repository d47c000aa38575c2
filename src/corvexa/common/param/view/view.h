// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/model/model.h"

#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollArea>

#include <functional>

namespace corvexa::param {

class Field;
class FieldWidget;

// A scrolling form generated from a parameter Model: a flat group box per
// Group, an editor per Field and a "Reset to defaults" button. Editors commit
// through the model; a refused value is shown in a "Warning" box.
class View : public QScrollArea
{
    Q_OBJECT

public:
    // Makes an editor for (index, Field, view); the editor gets no parent.
    using EditorClass = std::function<FieldWidget *(const QModelIndex &, Field *, View *)>;

    // The EditorClass of an editor type with the editors' constructor.
    template <typename Editor> static EditorClass editorClass()
    {
        return [](const QModelIndex &index, Field *field, View *view) -> FieldWidget * {
            return new Editor(index, field, view);
        };
    }

    // The style sheet set on every generated form.
    static QString styleSheetText();

    explicit View(Model *model = nullptr, bool showResetButton = true, QWidget *parent = nullptr);

    Model *model() const { return _model; }
    // Given once per view: the view does not let go of an earlier model.
    void setModel(Model *model);
    QModelIndex rootIndex() const { return _rootIndex; }
    void setRootIndex(const QModelIndex &index);
    // Registers editorClass for this very node (not for Fields equal to it),
    // replacing an earlier registration, and draws the form again.
    void addCustomParamWidget(Field *field, EditorClass editorClass);
    // Builds a whole new form; the old one and its editors are destroyed.
    void draw();
    // The "Warning" box; returns once the user has closed it.
    void onInvalidValue(const QString &error);
    // Commits every edit still pending in the form, so that what the model
    // holds is what the form shows. False when the model refused one of them
    // (the "Warning" box has then been shown and the editor reset).
    bool commitPendingEdits();
    // Shows the help text (tooltip) of the editor that has the focus.
    void showFocusedHelp();

    const bool showResetButton;

Q_SIGNALS:
    // One per changed row, in column 0.
    void dataChanged(const QModelIndex &index);

public Q_SLOTS:
    void onModelDataChange(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                           const QList<int> &roles = {});
    void onWidgetDataChange(const QModelIndex &index, const QVariant &value);

protected:
    FieldWidget *_fieldWidget(const QModelIndex &index, Field *field, int depth = 0);
    QWidget *_populate(const QModelIndex &index, int depth = 0);
    void _resetParams(bool checked = false);

    QPointer<Model> _model;
    QPersistentModelIndex _rootIndex;
    QHash<const Field *, EditorClass> _customParamClass;
    // Set when the model refuses a value an editor handed on.
    bool _refused = false;
};

} // namespace corvexa::param
