// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a keyboard user and a screen reader meet it.
#include "corvexa/common/param/view/entrywidget.h"
#include "corvexa/common/widgets/layouts/panel.h"
#include "corvexa/common/widgets/layouts/subheader.h"
#include "corvexa/ramulo/gui/main/customview.h"
#include "corvexa/ramulo/gui/main/header.h"
#include "corvexa/ramulo/gui/main/main.h"
#include "corvexa/ramulo/gui/main/texteditlogger.h"

#include "common/testmain.h"
#include "modaldriver.h"
#include "windowprobes.h"

#include <QAccessible>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStateMachine>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include <sys/stat.h>

#include <cmath>

using corvexa::machine::Action;
using corvexa::ramulo::gui::Main;

namespace {

const QString data = QStringLiteral(RAMULO_TEST_DATA);

void showActive(Main &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(window.isIdle());
}

// A completed run without the engine, so that Save is enabled.
void fakeCompletedRun(Main &window)
{
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    window.postAction(Action::Run);
    ModalDriver driver;
    driver.answerDefault();
    window.postAction(Action::Done);
    QVERIFY(isIn(window, QStringLiteral("idle/output.complete")));
}

// What a screen reader says for a control: its name, or, when that is empty
// or only repeats the value, the name of the label that labels it.
QString spokenName(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface)
        return QString();
    const QString name = iface->text(QAccessible::Name).trimmed();
    if (!name.isEmpty() && name != iface->text(QAccessible::Value).trimmed())
        return name;
    const auto labels = iface->relations(QAccessible::Label);
    for (const auto &[label, relation] : labels) {
        Q_UNUSED(relation);
        const QString text = label->text(QAccessible::Name).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

QString describe(QWidget *widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    return QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" \"") +
           spokenName(widget) + QLatin1Char('"');
}

// Widgets that the keyboard can reach, as Tab visits them from the path field.
QList<QWidget *> tabCycle(Main &window)
{
    QList<QWidget *> cycle;
    QWidget *first = window.subheader->file;
    first->setFocus(Qt::TabFocusReason);
    QWidget *current = QApplication::focusWidget();
    while (current && !cycle.contains(current) && cycle.size() < 50) {
        cycle << current;
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget();
    }
    return cycle;
}

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them.
double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The widget and a small rim around it, where a focus frame may be drawn.
QImage shotAround(Main &window, QWidget *widget)
{
    QCoreApplication::processEvents();
    const QRect area(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    return window.grab(area.adjusted(-3, -3, 3, 3)).toImage().convertToFormat(QImage::Format_RGB32);
}

// A FIFO that nobody writes: the engine waits on it until the run is stopped.
QString endlessInput(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("endless.fasta"));
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

} // namespace

class TestMainAccess : public QObject
{
    Q_OBJECT

private slots:
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void tabFollowsTheScreen();
    void focusIsVisible_data();
    void focusIsVisible();
    void mnemonics_data();
    void mnemonics();
    void runByKeyboardKeepsTheFocus_data();
    void runByKeyboardKeepsTheFocus();
    void focusComesBackAfterTheRunsBox();
};

void TestMainAccess::everyControlIsNamed_data()
{
    QTest::addColumn<bool>("open");
    QTest::newRow("no file") << false;
    QTest::newRow("file open") << true;
}

void TestMainAccess::everyControlIsNamed()
{
    QFETCH(bool, open);
    Main window;
    showActive(window);
    if (open)
        window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    QCoreApplication::processEvents();

    QList<QWidget *> controls;
    const auto widgets = window.findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&window))
            controls << widget;
    }
    // The toolbar's buttons take no focus but are reached by their keys.
    const auto buttons = window.header->toolbar->findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        if (button->defaultAction())
            controls << button;
    }
    QVERIFY(controls.size() > 10);
    QStringList unnamed;
    for (QWidget *control : std::as_const(controls)) {
        if (spokenName(control).isEmpty())
            unnamed << describe(control);
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
}

void TestMainAccess::tabFollowsTheScreen()
{
    Main window;
    showActive(window);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));

    QStringList visited;
    for (QWidget *widget : tabCycle(window))
        visited << spokenName(widget);
    const QStringList expected{
        QStringLiteral("Alignment file"),
        QStringLiteral("Nucleotide alignment"),
        QStringLiteral("Use distance pseudocounts"),
        QStringLiteral("Quote full names"),
        QStringLiteral("ML model:"),
        QStringLiteral("CAT number:"),
        QStringLiteral("2nd-level top hits heuristic"),
        QStringLiteral("Faster neighbor-joining"),
        QStringLiteral("SPR rounds:"),
        QStringLiteral("ML-NNI limit:"),
        QStringLiteral("Compute local support"),
        QStringLiteral("Exhaustive NNIs"),
        QStringLiteral("Reset to defaults"),
        QStringLiteral("Progress Log"),
    };
    QCOMPARE(visited, expected);
}

void TestMainAccess::focusIsVisible_data()
{
    everyControlIsNamed_data();
}

void TestMainAccess::focusIsVisible()
{
    QFETCH(bool, open);
    Main window;
    showActive(window);
    if (open)
        window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    const QList<QWidget *> cycle = tabCycle(window);
    QVERIFY(cycle.size() > 10);
    QStringList weak;
    for (qsizetype i = 0; i < cycle.size(); ++i) {
        QWidget *widget = cycle.at(i);
        // Focus on a neighbour, then on the widget, as Tab moves it; Tab
        // would also scroll the form to it.
        if (window.paramView->isAncestorOf(widget))
            window.paramView->ensureWidgetVisible(widget);
        cycle.at((i + 1) % cycle.size())->setFocus(Qt::TabFocusReason);
        const QImage before = shotAround(window, widget);
        widget->setFocus(Qt::TabFocusReason);
        QVERIFY(widget->hasFocus());
        const QImage after = shotAround(window, widget);
        // Pixels that focus visibly changes to a colour with at least 3:1
        // contrast against the control's background (the commonest colour
        // around it): enough of them to trace the control's height twice.
        QHash<QRgb, int> counts;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x)
                ++counts[before.pixel(x, y)];
        }
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > counts.value(background))
                background = it.key();
        }
        int strong = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                const QRgb pixel = after.pixel(x, y);
                if (contrast(pixel, before.pixel(x, y)) >= 1.2 &&
                    contrast(pixel, background) >= 3.0)
                    ++strong;
            }
        }
        if (strong < 2 * widget->height())
            weak << describe(widget) + QStringLiteral(": ") + QString::number(strong);
    }
    QVERIFY2(weak.isEmpty(), qPrintable(weak.join(QStringLiteral("; "))));
}

void TestMainAccess::mnemonics_data()
{
    QTest::addColumn<bool>("completed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("triggered"); // empty: none

    QTest::newRow("Alt+O opens") << false << int(Qt::Key_O) << "open";
    QTest::newRow("Alt+R without a file") << false << int(Qt::Key_R) << "";
    QTest::newRow("Alt+S without a result") << false << int(Qt::Key_S) << "";
    QTest::newRow("Alt+S saves a result") << true << int(Qt::Key_S) << "save";
    QTest::newRow("Alt+O after a result") << true << int(Qt::Key_O) << "open";
}

void TestMainAccess::mnemonics()
{
    QFETCH(bool, completed);
    QFETCH(int, key);
    QFETCH(QString, triggered);
    Main window;
    showActive(window);
    if (completed) {
        fakeCompletedRun(window);
        // The offscreen platform gives no activation back after a box.
        window.activateWindow();
    }
    QTRY_VERIFY(QApplication::focusWidget());

    QMap<QString, QSharedPointer<QSignalSpy>> spies;
    for (auto it = window.action.cbegin(); it != window.action.cend(); ++it)
        spies.insert(it.key(), QSharedPointer<QSignalSpy>::create(it.value(), &QAction::triggered));
    ModalDriver driver; // the open and save dialogs are declined
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
    for (auto it = spies.cbegin(); it != spies.cend(); ++it)
        QCOMPARE(it.value()->size(), it.key() == triggered ? 1 : 0);
}

void TestMainAccess::runByKeyboardKeepsTheFocus_data()
{
    QTest::addColumn<int>("modifier");
    QTest::newRow("Ctrl+R") << int(Qt::ControlModifier);
    QTest::newRow("Alt+R") << int(Qt::AltModifier);
}

void TestMainAccess::runByKeyboardKeepsTheFocus()
{
    QFETCH(int, modifier);
    QTemporaryDir dir;
    const QString input = endlessInput(dir);
    QVERIFY(!input.isEmpty());
    Main window;
    showActive(window);
    window.handleOpen(false, input);
    QLineEdit *cat = entryOf(window, QStringLiteral("CAT number"));
    QVERIFY(cat);
    cat->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), cat);

    QTest::keyClick(cat, Qt::Key_R, Qt::KeyboardModifiers(modifier));
    QVERIFY(isIn(window, QStringLiteral("running")));
    QWidget *during = QApplication::focusWidget();
    QVERIFY2(during && during->isEnabled(), qPrintable(describe(during)));
    QCOMPARE(during, window.textLogger);

    // Save is disabled during a run, so Alt+S is Stop's.
    ModalDriver driver;
    driver.answer(QMessageBox::Yes);
    QTest::keyClick(during, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, QStringLiteral("Cancel ongoing analysis?"));
    QVERIFY(isIn(window, QStringLiteral("idle/output.none")));
    QCOMPARE(window.focusWidget(), cat);
    window.activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), cat);
    QTRY_VERIFY(window.process.isNull());
}

void TestMainAccess::focusComesBackAfterTheRunsBox()
{
    Main window;
    showActive(window);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    QLineEdit *cat = entryOf(window, QStringLiteral("CAT number"));
    QVERIFY(cat);
    cat->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), cat);
    window.postAction(Action::Run);
    QCOMPARE(QApplication::focusWidget(), window.textLogger);

    // The outcome's box is answered while the form is still disabled.
    ModalDriver driver;
    driver.answerDefault();
    window.postAction(Action::Done);
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(window.focusWidget(), cat);
    window.activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), cat);
}

RAMULO_TEST_MAIN(TestMainAccess)
#include "tst_mainaccess.moc"
