// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace corvexa::widgets {

// A titled pane: a title bar with an optional flag label beside it, a body
// layout that the owner fills, and a footer line that hides itself when empty.
class Panel : public QWidget
{
    Q_OBJECT

public:
    explicit Panel(QWidget *parent = nullptr);

    // The stored texts; absent until first written, whatever the labels show.
    std::optional<QString> title() const { return _title; }
    void setTitle(const QString &title);

    // A text (the empty one included) shows the flag label; no text hides it
    // and keeps the label's old text.
    std::optional<QString> flag() const { return _flag; }
    void setFlag(const std::optional<QString> &flag);

    std::optional<QString> flagTip() const { return _flagTip; }
    void setFlagTip(const std::optional<QString> &flagTip);

    // The footer line is shown only for a non-empty text.
    std::optional<QString> footer() const { return _footer; }
    void setFooter(const QString &footer);

    QLabel *labelTitle;
    QLabel *labelFlag;
    // The owner adds the panel's content here and may change its margins.
    QVBoxLayout *body;
    QLabel *labelFoot;

private:
    std::optional<QString> _title;
    std::optional<QString> _flag;
    std::optional<QString> _flagTip;
    std::optional<QString> _footer;
};

} // namespace corvexa::widgets
