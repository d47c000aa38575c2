// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/model/model.h"

#include "corvexa/common/error.h"
#include "corvexa/common/param/core/field.h"
#include "corvexa/common/param/core/group.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>

namespace corvexa::param {

// Serves a tree of Groups and Fields to Qt's item views. An index carries the Group that holds its
// node, so node() finds the node from that pointer and the row, and reading, editing and resetting
// all go through it. An edit runs from setData through convert into the Field's own setValue; a
// type or value error on that path becomes a stored message and a false result. resetParams writes
// defaults straight to the Fields instead, so its errors reach the caller.
const QStringList Model::columns{
    QStringLiteral("key"),  QStringLiteral("label"),   QStringLiteral("value"),
    QStringLiteral("doc"),  QStringLiteral("list"),    QStringLiteral("range"),
    QStringLiteral("type"), QStringLiteral("default"),
};

namespace {

// Python's int(): an optional sign and decimal digits, white space around them.
QVariant toWholeNumber(const QString &text)
{
    // The anchors make the pattern cover the whole text: " -12 " passes, while "12abc", "1.0" and
    // the empty text are refused.
    static const QRegularExpression whole(QStringLiteral(R"(\A\s*[+-]?[0-9]+\s*\z)"));
    const QString repr = quoted(text);
    if (!whole.match(text).hasMatch())
        throw valueError(QStringLiteral("invalid literal for int() with base 10: %1").arg(repr));
    bool ok = false;
    // The pattern has already ensured digits, so a failure here means the number does not fit 64
    // bits: 9223372036854775808 is one too many.
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw valueError(QStringLiteral("int too large to convert: %1").arg(repr));
    return QVariant(n);
}

// Python's float() for decimal and exponent notation with a point.
QVariant toRealNumber(const QString &text)
{
    // Each alternative needs at least one digit, so "5.", ".5" and "1e3" pass but "." does not.
    // The words "nan" and "inf" are refused too.
    static const QRegularExpression real(
        QStringLiteral(R"(\A\s*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\s*\z)"));
    if (!real.match(text).hasMatch()) {
        throw valueError(QStringLiteral("could not convert string to float: %1").arg(quoted(text)));
    }
    // strtod in the C locale: a point is the separator, and an overflow gives
    // an infinity as Python's float() does.
    const QByteArray bytes = text.trimmed().toLatin1();
    // The pattern lets only ASCII digits, signs, points and exponents through, so the Latin-1 copy
    // loses nothing.
    return QVariant(std::strtod(bytes.constData(), nullptr));
}

QVariant attribute(const Field &field, int column)
{
    // The case numbers are positions in Model::columns; a change to the order there must be made
    // here and in the Group overload as well.
    switch (column) {
    case 0:
        return field.key();
    case 1:
        return field.label();
    case 2:
        return plain(field.value());
    case 3:
        // An absent doc gives an invalid QVariant and so an empty cell, unlike an absent type,
        // which shows the text "None".
        return field.doc() ? QVariant(*field.doc()) : QVariant();
    case 4:
        return field.list().toString();
    case 5:
        return field.range().toString();
    case 6:
        return field.type() ? typeName(*field.type()) : QStringLiteral("None");
    case 7:
        return plain(field.defaultValue());
    default:
        return {};
    }
}

QVariant attribute(const Group &group, int column)
{
    // A Group has no value, list, range, type or default, so columns 2 and 4 to 7 fall through to
    // an empty cell.
    switch (column) {
    case 0:
        return group.key();
    case 1:
        return group.label();
    case 3:
        return group.doc() ? QVariant(*group.doc()) : QVariant();
    default:
        return {};
    }
}

} // namespace

// The headers start as a copy of columns, so setHeaderData can rename a title in one model without
// touching the shared list.
Model::Model(Group &root, QObject *parent)
    : QAbstractItemModel(parent), _rootItem(root), _headers(columns)
{}

NodeRef Model::node(const QModelIndex &index)
{
    if (!index.isValid())
        return NodeRef();
    // The cast holds only for indexes made by this class, whose pointer is the holding Group and
    // not the node itself.
    return static_cast<Group *>(index.internalPointer())->childAt(index.row());
}

// The result of group() is dereferenced untested, so parent must be invalid or stand for a Group.
// index() ensures this with hasIndex, because rowCount gives 0 for a Field.
Group &Model::groupOf(const QModelIndex &parent) const
{
    return parent.isValid() ? *node(parent).group() : _rootItem;
}

QModelIndex Model::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    return createIndex(row, column, &groupOf(parent));
}

// The index's pointer is already the parent node, so what remains is to find that Group's own row.
// For any child of a Group that is the root's second child, the result is row 1, column 0, with
// the root as pointer.
QModelIndex Model::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    Group *p = static_cast<Group *>(index.internalPointer());
    if (p == &_rootItem)
        return {};
    Group *g = p->parent();
    if (!g)
        return {};
    return createIndex(int(g->indexOf(NodeRef(p))), 0, g);
}

int Model::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children; otherwise the same subtree would hang under
    // each of the eight columns.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return int(_rootItem.childCount());
    const Group *g = node(parent).group();
    return g ? int(g->childCount()) : 0;
}

int Model::columnCount(const QModelIndex &) const
{
    return int(columns.size());
}

QVariant Model::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const NodeRef n = node(index);
    switch (role) {
    case Qt::DisplayRole:
        return n.isField() ? attribute(*n.field(), index.column())
                           : attribute(*n.group(), index.column());
    case Qt::ToolTipRole:
    case Qt::WhatsThisRole:
        return n.doc() ? QVariant(*n.doc()) : QVariant();
    case DataRole:
        return n.isField() ? QVariant::fromValue(n.field()) : QVariant::fromValue(n.group());
    default:
        return {};
    }
}

QVariant Model::convert(const Field &field, const QVariant &value)
{
    if (!field.type()) {
        throw typeError(QStringLiteral("field %1 has no type, so it cannot be set from an editor")
                            .arg(quoted(field.key())));
    }
    const bool isText = value.typeId() == QMetaType::QString;
    switch (*field.type()) {
    case Type::Int:
        // Text such as "42" is parsed, but any other kind passes unchanged and is left for
        // Field::setValue to judge.
        return isText ? toWholeNumber(value.toString()) : value;
    case Type::Float:
        if (isText)
            return toRealNumber(value.toString());
        // Whole numbers become reals; the program's editors send text, but a
        // caller with a number in hand should not have to spell it.
        return kindOf(value) == Type::Int ? QVariant(value.toDouble()) : value;
    case Type::Bool:
    case Type::Str:
        return value;
    }
    return value;
}

bool Model::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // The column is not tested, so an index from paramIndex, in column 0, sets the value just as
    // one in ValueColumn does.
    Field *f = field(index);
    if (!f)
        return false; // a Group holds no value
    try {
        f->setValue(convert(*f, value));
    } catch (const Error &e) {
        // Only these two kinds mean a refused value; any other error is passed on to the caller.
        if (e.kind() != Error::Kind::Type && e.kind() != Error::Kind::Value)
            throw;
        // A later success does not clear the message, so it describes the latest call only when
        // that call returned false.
        _setDataError = e.message();
        return false;
    }
    emit dataChanged(index, index, {Qt::DisplayRole, DataRole});
    return true;
}

Qt::ItemFlags Model::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (field(index) && index.column() == ValueColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant Model::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= _headers.size())
        return {};
    return _headers.at(section);
}

bool Model::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= _headers.size())
        return false;
    // The title is stored as text, whatever type the caller passes.
    _headers[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

// This is the inverse of node(): the holding Group becomes the pointer and the position in it the
// row.
QModelIndex Model::paramIndex(NodeRef n) const
{
    Group *p = n.parent();
    if (!p)
        return {};
    return createIndex(int(p->indexOf(n)), 0, p);
}

void Model::resetParams(const QModelIndex &index)
{
    const int n = rowCount(index);
    // This also ends the recursion at Fields and empty Groups, and keeps the last row below from
    // becoming -1.
    if (n == 0)
        return;
    // The counter lives outside the try block because the handler needs to know how many rows were
    // finished.
    int r = 0;
    try {
        for (; r < n; ++r) {
            const QModelIndex child = this->index(r, 0, index);
            // Setting the Field directly skips the signal that setData sends per edit; one signal
            // for the whole range follows instead.
            if (Field *f = field(child))
                f->setValue(f->defaultValue());
            resetParams(child);
        }
    } catch (const Error &) {
        // A default that no longer passes its Field's tests (its type, list or
        // range changed after construction) stops the reset. The rows reset so
        // far are still announced, so that no view keeps showing old values.
        if (r > 0) {
            // If row 3 of 5 throws, rows 0 to 2 are announced here. When row 3 is a Group, the
            // nested call has already announced its own finished rows.
            emit dataChanged(this->index(0, 0, index), this->index(r - 1, 0, index),
                             {Qt::DisplayRole, DataRole});
        }
        throw;
    }
    emit dataChanged(this->index(0, 0, index), this->index(n - 1, 0, index),
                     {Qt::DisplayRole, DataRole});
}

} // namespace corvexa::param
