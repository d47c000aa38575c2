// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLayout>
#include <QList>

namespace corvexa::param {

// One form row: a label, and an editor in a fixed-width column at the right
// edge, so that the editors of all rows line up.
class FieldLayout : public QLayout
{
    Q_OBJECT

public:
    static constexpr int www = 120;
    static constexpr int gap = 6;

    FieldLayout(QWidget *label, QWidget *editor, QWidget *parent = nullptr);
    ~FieldLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // The label's item first, the editor's second.
    QList<QLayoutItem *> itemList;
};

} // namespace corvexa::param
