// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QLineEdit;

namespace corvexa::widgets {

// A Midlight strip with a Mid line along its top and bottom edges, filled by
// its owner with a layout of its own. The style reaches labels inside it too
// (QLabel is a QFrame); give such a label "border-style: none;".
class Subheader : public QFrame
{
    Q_OBJECT

public:
    explicit Subheader(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Set by the owner when it fills the strip: its icon label and file field.
    QPointer<QLabel> icon;
    QPointer<QLineEdit> file;
};

} // namespace corvexa::widgets
