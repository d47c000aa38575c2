// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;
class QLayout;
class QToolBar;

namespace corvexa::widgets {
class ScalingImage;
}

// The window's header bar: tool logo, title, citation and description, the
// toolbar, and the makers' logo. It stays outside any namespace because its
// style sheet selects it by class name, and Qt's meta-object name of a class
// includes its namespace.
class Header : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(QString citation READ citation WRITE setCitation)
    Q_PROPERTY(QPixmap logoTool READ logoTool WRITE setLogoTool)
    Q_PROPERTY(QPixmap logoProject READ logoProject WRITE setLogoProject)

public:
    explicit Header(QWidget *parent = nullptr);

    QString title() const { return _title; }
    void setTitle(const QString &title);
    QString description() const { return _description; }
    void setDescription(const QString &description);
    QString citation() const { return _citation; }
    void setCitation(const QString &citation);
    QPixmap logoTool() const { return _logoTool; }
    void setLogoTool(const QPixmap &logo);
    QPixmap logoProject() const;
    void setLogoProject(const QPixmap &logo);

    // The header spans the window, and its size policy makes its width hint
    // the window's least width: that is the width at which its texts wrap.
    // Its height is what its texts need, wrapped at its present width.
    QSize sizeHint() const override;

    QLabel *labelTitle = nullptr;
    QLabel *labelCitation = nullptr;
    QLabel *labelDescription = nullptr;
    QLabel *labelLogoTool = nullptr;
    corvexa::widgets::ScalingImage *labelLogoProject = nullptr;
    QToolBar *toolbar = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void draw();
    // The makers' logo keeps the toolbar's height and its whole width, so
    // that texts wrapped onto more lines neither cut it nor widen it.
    void fitLogo();

    QString _title;
    QString _description;
    QString _citation;
    QPixmap _logoTool;
    QLayout *_logoBox = nullptr;
};
