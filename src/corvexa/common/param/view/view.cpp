// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/view/view.h"

#include "corvexa/common/param/core/field.h"
#include "corvexa/common/param/core/group.h"
#include "corvexa/common/param/model/model.h"
#include "corvexa/common/param/view/boolwidget.h"
#include "corvexa/common/param/view/entrywidget.h"
#include "corvexa/common/param/view/fieldwidget.h"
#include "corvexa/common/param/view/listwidget.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtGlobal>

namespace corvexa::param {

QString View::styleSheetText()
{
    // Qt's style sheets name a class in a namespace with "--" for "::", so the
    // editors' selector is taken from the meta-object rather than written bare.
    const QString fieldWidget =
        QString::fromLatin1(FieldWidget::staticMetaObject.className()).replace(u':', u'-');
    return fieldWidget + QStringLiteral(R"([depth="1"] {margin-left: 1px; margin-right: 10px;}
QGroupBox:!flat {background-color: rgba(0,0,0,0.02); border: 1px solid Palette(Mid); margin-top: 28px; padding: 0px;}
QGroupBox::title:!flat {color: Palette(Text); subcontrol-origin: margin; subcontrol-position: top left; padding: 4px -1px;}
QGroupBox:flat {border-top: 1px solid Palette(Mid); border-left: 0px; border-bottom: 0px; margin-top: 24px; margin-right: -20px; padding-left: 12px; padding-bottom: 0px;}
QGroupBox::title:flat {color: Palette(Text); subcontrol-origin: margin; subcontrol-position: top left; padding: 4px -1px;}
)");
}

View::View(Model *model, bool showResetButton, QWidget *parent)
    : QScrollArea(parent), showResetButton(showResetButton)
{
    setWidgetResizable(false);
    // The editors take the focus and Tab scrolls them into sight; the area
    // itself would be a stop that shows nothing.
    setFocusPolicy(Qt::NoFocus);
    // QScrollArea follows the focus only when Tab moves it between its own
    // children; focus that arrives from outside (Tab wrapping round from the
    // window's last control, a click, a refused value) would stay out of view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now);
    });
    // The editors' help shows on hover; Shift+F1, the desktop's key for
    // "What's This", shows it for the editor that has the keyboard focus.
    auto *help = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), this, nullptr, nullptr,
                               Qt::WidgetWithChildrenShortcut);
    connect(help, &QShortcut::activated, this, &View::showFocusedHelp);
    if (model)
        setModel(model);
}

void View::showFocusedHelp()
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !widget() || !widget()->isAncestorOf(focused) || focused->toolTip().isEmpty())
        return;
    // Below the editor's left edge, where a tip shown by the pointer's hover
    // would stand, and clear of the editor itself.
    QToolTip::showText(focused->mapToGlobal(QPoint(0, focused->height())), focused->toolTip(),
                       focused);
}

void View::setModel(Model *model)
{
    _model = model;
    if (model)
        connect(model, &Model::dataChanged, this, &View::onModelDataChange);
    setRootIndex(QModelIndex());
}

void View::setRootIndex(const QModelIndex &index)
{
    _rootIndex = index;
    draw();
}

void View::addCustomParamWidget(Field *field, EditorClass editorClass)
{
    _customParamClass.insert(field, std::move(editorClass));
    draw();
}

void View::draw()
{
    QWidget *form = _populate(_rootIndex);
    setWidget(form);
    form->setStyleSheet(styleSheetText());
    form->show();
}

void View::onInvalidValue(const QString &error)
{
    QMessageBox::warning(this, tr("Warning"), error);
}

bool View::commitPendingEdits()
{
    _refused = false;
    QPointer<View> self(this);
    QList<QPointer<FieldWidget>> editors;
    for (FieldWidget *editor : findChildren<FieldWidget *>())
        editors << editor;
    for (const QPointer<FieldWidget> &editor : editors) {
        // A refusal's box runs a nested event loop that may redraw the form.
        if (!self)
            return false;
        if (editor)
            editor->commitPending();
        if (_refused)
            return false;
    }
    return true;
}

void View::onModelDataChange(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                             const QList<int> &roles)
{
    Q_UNUSED(roles);
    const QModelIndex parent = topLeft.parent();
    if (parent != bottomRight.parent()) {
        qWarning("View: Model dataChanged items have different parents");
        return;
    }
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        Q_EMIT dataChanged(_model->index(row, 0, parent));
}

void View::onWidgetDataChange(const QModelIndex &index, const QVariant &value)
{
    if (!_model || _model->setData(index, value, Qt::EditRole))
        return;
    _refused = true;
    // The box runs a nested event loop; the editor or the view itself may be
    // gone by the time it is closed.
    QPointer<FieldWidget> editor = qobject_cast<FieldWidget *>(sender());
    QPointer<View> self(this);
    onInvalidValue(_model->setDataError());
    if (!self || !editor)
        return;
    editor->refreshData();
    editor->setFocus(Qt::OtherFocusReason);
    // The window manager may not hand the activation back after the box.
    if (QWidget *top = window(); top->isVisible())
        top->activateWindow();
}

FieldWidget *View::_fieldWidget(const QModelIndex &index, Field *field, int depth)
{
    FieldWidget *editor = nullptr;
    if (const auto custom = _customParamClass.constFind(field); custom != _customParamClass.cend())
        editor = (*custom)(index, field, this);
    else if (!field->list().isEmpty())
        editor = new ListWidget(index, field, this);
    else if (field->type() == Type::Bool)
        editor = new BoolWidget(index, field, this);
    else
        editor = new EntryWidget(index, field, this);
    editor->setProperty("depth", depth);
    return editor;
}

QWidget *View::_populate(const QModelIndex &index, int depth)
{
    const QVariant node = _model ? _model->data(index, Model::DataRole) : QVariant();
    if (Field *field = node.value<Field *>())
        return _fieldWidget(index, field, depth);

    QWidget *widget = nullptr;
    auto *layout = new QVBoxLayout;
    if (depth == 0) {
        widget = new QFrame;
    } else {
        const Group *group = node.value<Group *>();
        auto *box = new QGroupBox(group ? group->label() : QString());
        box->setFlat(true);
        layout->setContentsMargins(0, 6, 0, 3);
        widget = box;
    }
    const int rows = _model ? _model->rowCount(index) : 0;
    for (int row = 0; row < rows; ++row)
        layout->addWidget(_populate(_model->index(row, 0, index), depth + 1));
    if (depth == 0 && showResetButton) {
        auto *reset = new QPushButton(tr("Reset to defaults"));
        reset->setObjectName(QStringLiteral("resetButton"));
        // Enter in a line edit of the window's dialog must never press it.
        reset->setAutoDefault(false);
        connect(reset, &QPushButton::clicked, this, &View::_resetParams);
        layout->addWidget(reset);
    }
    widget->setLayout(layout);
    return widget;
}

void View::_resetParams(bool checked)
{
    Q_UNUSED(checked);
    if (_model)
        _model->resetParams();
}

} // namespace corvexa::param
