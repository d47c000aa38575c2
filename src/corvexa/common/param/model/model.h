// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/core/noderef.h"

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

namespace corvexa::param {

class Field;
class Group;

// Exposes one parameter tree to Qt: every Group and Field below the root is an
// item with eight columns naming its attributes. Editors take the node itself
// under DataRole and write new values through setData, which converts them to
// the Field's type and lets the Field validate them.
//
// The model works on the tree in place and does not own it: the tree must
// outlive the model, and its shape must not change while the model is over it.
//
// An index's internal pointer is the Group that holds its node (the node is that
// Group's child at the index's row), since Fields and Groups share no base from
// which a bare pointer could tell its kind. Use node(), field() or group(), or
// data(index, DataRole), to get at the node.
class Model : public QAbstractItemModel
{
    Q_OBJECT

public:
    // data() returns the node itself under this role: a Field * or a Group * in a
    // QVariant (QVariant::value<Field *>() gives nullptr for a Group and vice versa).
    static constexpr int DataRole = Qt::UserRole;
    // The attribute each column shows, in column order; "value" is column 2.
    static const QStringList columns;
    static constexpr int ValueColumn = 2;

    explicit Model(Group &root, QObject *parent = nullptr);

    // The tree's root; it has no item of its own (the invalid index stands for it).
    Group &rootItem() const { return _rootItem; }
    const QStringList &headers() const { return _headers; }
    // The message of the last failed setData; a null string before the first failure.
    const QString &setDataError() const { return _setDataError; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Converts value to the Field's type and sets it. On success emits dataChanged
    // (index, index, {DisplayRole, DataRole}) and returns true, also when the value
    // is unchanged; on a type or value error keeps its message in setDataError and
    // returns false with nothing changed.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::DisplayRole) override;

    // The node's index in column 0; the invalid index for a node without parent.
    // Whether the node belongs to this model's tree is not tested.
    QModelIndex paramIndex(NodeRef node) const;

    // Sets every Field below index (default: the whole tree) back to its default,
    // depth first; each Group's rows are signalled once its subtree is reset, nested
    // Groups before their parent. A default that fails its Field's tests stops the
    // reset with that error, after the rows already reset have been signalled.
    void resetParams(const QModelIndex &index = {});

    // The node of an index; a null reference for the invalid index (the root).
    static NodeRef node(const QModelIndex &index);
    static Field *field(const QModelIndex &index) { return node(index).field(); }
    static Group *group(const QModelIndex &index) { return node(index).group(); }

private:
    Group &groupOf(const QModelIndex &parent) const;
    // The incoming value in the Field's type, or a type/value error.
    static QVariant convert(const Field &field, const QVariant &value);

    Group &_rootItem;
    QStringList _headers;
    QString _setDataError;
};

} // namespace corvexa::param
