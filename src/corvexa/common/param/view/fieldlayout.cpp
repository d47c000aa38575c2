// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/param/view/fieldlayout.h"

#include <QWidget>

#include <algorithm>

namespace corvexa::param {

// Lays out a label and an editor side by side. The constructor's addWidget calls end in addItem,
// so the order of these two calls fixes which item setGeometry treats as the label.
FieldLayout::FieldLayout(QWidget *label, QWidget *editor, QWidget *parent) : QLayout(parent)
{
    addWidget(label);
    addWidget(editor);
}

// A QLayout subclass must delete its own items; the widgets they wrap are not deleted with them.
FieldLayout::~FieldLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FieldLayout::addItem(QLayoutItem *item)
{
    itemList.append(item);
}

QLayoutItem *FieldLayout::itemAt(int index) const
{
    // Qt walks a layout until it gets a null pointer, so an index past the end must give one.
    return index >= 0 && index < itemList.size() ? itemList.at(index) : nullptr;
}

QLayoutItem *FieldLayout::takeAt(int index)
{
    return index >= 0 && index < itemList.size() ? itemList.takeAt(index) : nullptr;
}

int FieldLayout::count() const
{
    return int(itemList.size());
}

QSize FieldLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    if (!itemList.isEmpty())
        width = itemList.first()->sizeHint().width() + gap + www + 10;
    for (const QLayoutItem *item : itemList)
        height = std::max(height, item->sizeHint().height());
    return QSize(width, height);
}

QSize FieldLayout::minimumSize() const
{
    return itemList.isEmpty() ? QSize(0, 0) : itemList.last()->sizeHint();
}

void FieldLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // Too narrow to split: leave the items where they were.
    if (rect.width() < www || itemList.size() < 2)
        return;
    // For a rect from 0 with width 300, right() is 299 and div 179: the label ends at 173 and the
    // editor runs from 179 to 299.
    const int div = rect.right() - www;
    QRect labelRect = rect;
    labelRect.setRight(div - gap);
    QRect editorRect = rect;
    editorRect.setLeft(div);
    itemList.at(0)->setGeometry(labelRect);
    itemList.at(1)->setGeometry(editorRect);
}

} // namespace corvexa::param
