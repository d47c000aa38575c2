// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a keyboard user and a screen reader meet it. One QtTest class
// whose cases share the window fixture, at every screen size and scale.
#include "corvexa/common/io/lockedtemporarydir.h"
#include "corvexa/common/param/view/entrywidget.h"
#include "corvexa/common/param/view/nowheelcombobox.h"
#include "corvexa/common/widgets/layouts/panel.h"
#include "corvexa/common/widgets/layouts/subheader.h"
#include "corvexa/common/widgets/widgets/scalingimage.h"
#include "corvexa/ramulo/gui/main/customview.h"
#include "corvexa/ramulo/gui/main/header.h"
#include "corvexa/ramulo/gui/main/main.h"
#include "corvexa/ramulo/gui/main/modellistwidget.h"
#include "corvexa/ramulo/gui/main/texteditlogger.h"

#include "common/testmain.h"
#include "common/modaldriver.h"
#include "windowprobes.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStateMachine>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <tuple>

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

// Replaces the text of a line edit as a user types, without confirming it.
void typeInto(QLineEdit *entry, const QString &text)
{
    entry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(entry, text);
}

// The form's input widgets: what a parameter's editor gives the focus to.
QList<QWidget *> editorInputs(Main &window)
{
    QList<QWidget *> inputs;
    const auto widgets = window.paramView->widget()->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (qobject_cast<QCheckBox *>(widget) || qobject_cast<QRadioButton *>(widget) ||
            qobject_cast<QComboBox *>(widget) || qobject_cast<QLineEdit *>(widget))
            inputs << widget;
    }
    return inputs;
}

// A FIFO that nobody writes: the engine waits on it until the run is stopped.
QString endlessInput(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("endless.fasta"));
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

} // namespace

class tst_MainAccess : public QObject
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
    void focusReturnsAfterADialog_data();
    void focusReturnsAfterADialog();
    void tabKeepsTheFocusInView();
    void helpForTheFocusedEditor();
    void footerIsAStatusBar();
    void toolbarTipsNameTheirKeys_data();
    void toolbarTipsNameTheirKeys();
    void firstSizeFitsTheScreen();
    void escapeClosesTheHelpOnly();
    void longSavedPathKeepsTheWindowOnScreen();
    void dialogsFitTheScreen_data();
    void dialogsFitTheScreen();
    void containersAreGroups();
    void aboutPageIsText();
    void modelValueIsSpoken();
    void headerKeepsItsLogosWhole();
    void noObjectRepeatsItsParent();
    void fileFieldSaysWhatItHolds();
    void scrollBarHandleStandsOut();
};

void tst_MainAccess::everyControlIsNamed_data()
{
    QTest::addColumn<bool>("open");
    QTest::newRow("no file") << false;
    QTest::newRow("file open") << true;
}

void tst_MainAccess::everyControlIsNamed()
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

void tst_MainAccess::tabFollowsTheScreen()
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

void tst_MainAccess::focusIsVisible_data()
{
    everyControlIsNamed_data();
}

void tst_MainAccess::focusIsVisible()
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
        // The mark: pixels that focus changes with at least 3:1 contrast, to
        // a colour with at least 3:1 against the control's background (the
        // commonest colour around it), on the control's rim (3 pixels either
        // side of its edge), where text selected on focus does not count.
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
        const auto marked = [&](int x, int y) {
            const QRgb pixel = after.pixel(x, y);
            return contrast(pixel, before.pixel(x, y)) >= 3.0 && contrast(pixel, background) >= 3.0;
        };
        const int rim = 6;
        const QRect inner = after.rect().adjusted(rim + 1, rim + 1, -rim - 1, -rim - 1);
        int area = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x)
                area += !inner.contains(x, y) && marked(x, y);
        }
        // Its width where it crosses the middle of each side.
        const int midX = after.width() / 2, midY = after.height() / 2;
        int thinnest = rim;
        for (const auto &[x0, y0, dx, dy] : {std::tuple{0, midY, 1, 0},
                                             {after.width() - 1, midY, -1, 0},
                                             {midX, 0, 0, 1},
                                             {midX, after.height() - 1, 0, -1}}) {
            int width = 0;
            for (int step = 0; step <= rim; ++step)
                width += marked(x0 + step * dx, y0 + step * dy);
            thinnest = std::min(thinnest, width);
        }
        // As much as a 2-pixel frame round the whole control, and 2 pixels wide.
        const int perimeter = 2 * (widget->width() + widget->height());
        if (area < 2 * perimeter * 9 / 10 || thinnest < 2)
            weak << describe(widget) + QStringLiteral(": %1 of %2 pixels, %3 wide")
                                           .arg(area)
                                           .arg(2 * perimeter)
                                           .arg(thinnest);
    }
    QVERIFY2(weak.isEmpty(), qPrintable(weak.join(QStringLiteral("; "))));
}

void tst_MainAccess::mnemonics_data()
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

void tst_MainAccess::mnemonics()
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

void tst_MainAccess::runByKeyboardKeepsTheFocus_data()
{
    QTest::addColumn<int>("modifier");
    QTest::newRow("Ctrl+R") << int(Qt::ControlModifier);
    QTest::newRow("Alt+R") << int(Qt::AltModifier);
}

void tst_MainAccess::runByKeyboardKeepsTheFocus()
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

void tst_MainAccess::focusComesBackAfterTheRunsBox()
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

void tst_MainAccess::focusReturnsAfterADialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("before"); // the control that has the focus
    QTest::addColumn<QString>("after");

    QTest::newRow("open dialog cancelled") << "open, cancelled"
                                           << "cat"
                                           << "cat";
    // The about page goes when a file is open: the log takes its place.
    QTest::newRow("open dialog picks a file") << "open, picked"
                                              << "about"
                                              << "log";
    QTest::newRow("save dialog cancelled") << "save, cancelled"
                                           << "cat"
                                           << "cat";
    QTest::newRow("failure box") << "failure"
                                 << "cat"
                                 << "cat";
    QTest::newRow("quit question declined") << "quit, declined"
                                            << "log"
                                            << "log";
    QTest::newRow("refused value's box") << "refused value"
                                         << "cat"
                                         << "cat";
}

void tst_MainAccess::focusReturnsAfterADialog()
{
    QFETCH(QString, dialog);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Main window;
    showActive(window);
    if (dialog == QLatin1String("save, cancelled"))
        fakeCompletedRun(window);
    else if (before != QLatin1String("about"))
        window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    QLineEdit *cat = entryOf(window, QStringLiteral("CAT number"));
    QVERIFY(cat);
    const QMap<QString, QWidget *> controls{{QStringLiteral("cat"), cat},
                                            {QStringLiteral("about"), window.textAbout},
                                            {QStringLiteral("log"), window.textLogger}};
    // Whatever the last box left behind, the user had put the focus here.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    controls[before]->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), controls[before]);

    ModalDriver driver;
    if (dialog == QLatin1String("open, cancelled")) {
        driver.cancel();
        window.handleOpen();
    } else if (dialog == QLatin1String("open, picked")) {
        driver.choose(data + QStringLiteral("/iqtree-example.phy"));
        window.handleOpen();
    } else if (dialog == QLatin1String("save, cancelled")) {
        driver.cancel();
        window.handleSave();
    } else if (dialog == QLatin1String("failure")) {
        driver.answerDefault();
        window.fail(QStringLiteral("a failure"));
    } else if (dialog == QLatin1String("quit, declined")) {
        driver.answer(QMessageBox::No);
        window.reject();
    } else if (dialog == QLatin1String("refused value")) {
        driver.answerDefault();
        typeInto(cat, QStringLiteral("0"));
        QTest::keyClick(cat, Qt::Key_Return);
    }
    QVERIFY(driver.done());
    QCOMPARE(driver.unexpected(), 0);
    QVERIFY(window.isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QTRY_COMPARE(QApplication::focusWidget(), controls[after]);
}

void tst_MainAccess::tabKeepsTheFocusInView()
{
    Main window;
    window.resize(700, 500);
    showActive(window);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    QWidget *viewport = window.paramView->viewport();
    QVERIFY(window.paramView->verticalScrollBar()->maximum() > 0);

    // Twice round, so that Tab also wraps from the log to the top of the form.
    const qsizetype stops = tabCycle(window).size();
    QVERIFY(stops > 10);
    window.subheader->file->setFocus(Qt::TabFocusReason);
    QStringList hidden;
    int inForm = 0;
    for (qsizetype i = 0; i < 2 * stops; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        if (!viewport->isAncestorOf(focused))
            continue;
        ++inForm;
        const QRect shown(focused->mapTo(viewport, QPoint(0, 0)), focused->size());
        if (!viewport->rect().contains(shown))
            hidden << describe(focused);
    }
    QVERIFY(inForm > 20);
    QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral("; "))));
}

void tst_MainAccess::helpForTheFocusedEditor()
{
    Main window;
    showActive(window);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    const QList<QWidget *> inputs = editorInputs(window);
    // The alignment type as two radio buttons, and one editor for each of the
    // ten other parameters.
    QCOMPARE(inputs.size(), 12);
    for (QWidget *input : inputs) {
        const QString tip = input->toolTip();
        QVERIFY2(!tip.isEmpty(), qPrintable(describe(input)));
        // A screen reader reads the help as the control's description.
        QCOMPARE(QAccessible::queryAccessibleInterface(input)->text(QAccessible::Description), tip);
        // Someone who reads the screen brings it up with Shift+F1.
        input->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), input);
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        QTest::keyClick(input, Qt::Key_F1, Qt::ShiftModifier);
        QTRY_VERIFY2(QToolTip::isVisible(), qPrintable(describe(input)));
        QCOMPARE(QToolTip::text(), tip);
    }
    // The log has no help: nothing shows.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    window.textLogger->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window.textLogger, Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(!QToolTip::isVisible());
}

void tst_MainAccess::footerIsAStatusBar()
{
    // Qt hands the change events on only to a screen reader that listens, so
    // the end-to-end test over AT-SPI hears them; here, what a reader asks for.
    Main window;
    showActive(window);
    QAccessibleInterface *footer = QAccessible::queryAccessibleInterface(window.footer);
    QAccessibleInterface *whole = QAccessible::queryAccessibleInterface(&window);
    QCOMPARE(footer->role(), QAccessible::StatusBar);
    // A frame: screen readers look for the status bar in the frame only.
    QCOMPARE(whole->role(), QAccessible::Window);
    QCOMPARE(footer->text(QAccessible::Name), QStringLiteral("Hover parameters for tips."));
    QVERIFY(!whole->state().busy);

    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    window.postAction(Action::Run);
    QCOMPARE(footer->text(QAccessible::Name), QStringLiteral("Generating tree, please wait..."));
    QVERIFY(whole->state().busy);

    ModalDriver driver;
    driver.answerDefault();
    window.postAction(Action::Done);
    QCOMPARE(footer->text(QAccessible::Name),
             QStringLiteral("Tree generation was successful. Click \"Save\" to save results."));
    QVERIFY(!whole->state().busy);
}

void tst_MainAccess::toolbarTipsNameTheirKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("tip");
    QTest::newRow("open") << "open"
                          << "Open (Ctrl+O)";
    QTest::newRow("save") << "save"
                          << "Save (Ctrl+S)";
    QTest::newRow("run") << "run"
                         << "Run (Ctrl+R)";
    // No shortcut of its own: its mnemonic is the key.
    QTest::newRow("stop") << "stop"
                          << "Stop (Alt+S)";
}

void tst_MainAccess::toolbarTipsNameTheirKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, tip);
    Main window;
    QCOMPARE(window.action[key]->toolTip(), tip);
    const auto buttons = window.header->toolbar->findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        if (button->defaultAction() == window.action[key])
            QCOMPARE(button->toolTip(), tip);
    }
}

void tst_MainAccess::firstSizeFitsTheScreen()
{
    Main window;
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(available.width() >= window.width() && available.height() >= window.height(),
             qPrintable(QStringLiteral("%1 x %2 on %3 x %4")
                            .arg(window.width())
                            .arg(window.height())
                            .arg(available.width())
                            .arg(available.height())));
    // Room to spare: the window's own size.
    if (available.width() >= 1000 && available.height() >= 700)
        QCOMPARE(window.size(), QSize(860, 570));

    showActive(window);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    QCoreApplication::processEvents();
    // The footer and the log's end are on the screen.
    for (QWidget *widget :
         {static_cast<QWidget *>(window.footer), static_cast<QWidget *>(window.textLogger)}) {
        const QRect onScreen(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        QVERIFY2(available.contains(onScreen), qPrintable(describe(widget)));
    }
}

// Escape on the help of Shift+F1 closes the help and nothing else; Escape
// on the window itself still asks whether to quit.
void tst_MainAccess::escapeClosesTheHelpOnly()
{
    Main window;
    showActive(window);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    QWidget *input = editorInputs(window).first();
    input->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), input);

    ModalDriver driver;
    QTest::keyClick(input, Qt::Key_F1, Qt::ShiftModifier);
    QTRY_VERIFY(QToolTip::isVisible());
    QTest::keyClick(input, Qt::Key_Escape);
    QTRY_VERIFY(!QToolTip::isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(driver.seen().size(), 0);
    QCOMPARE(driver.unexpected(), 0);
    QVERIFY(window.isVisible());

    driver.answer(QMessageBox::No);
    QTest::keyClick(input, Qt::Key_Escape);
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, QStringLiteral("Are you sure you want to quit?"));
    QVERIFY(window.isVisible());
}

// A long path saved to keeps the window within the screen: the footer cuts
// it in the middle and holds it whole in its tip and its description, until
// the footer's next text.
void tst_MainAccess::dialogsFitTheScreen_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("open") << "open";
    QTest::newRow("save") << "save";
}

void tst_MainAccess::dialogsFitTheScreen()
{
    // The file dialogs' own first size, at a large scale on a small screen,
    // would put their buttons below the screen's edge.
    QFETCH(QString, key);
    Main window;
    showActive(window);
    QRect seen;
    QRect room;
    ModalDriver driver;
    driver.then([&](QWidget *dialog) {
        seen = dialog->frameGeometry();
        room = dialog->screen()->availableGeometry();
        static_cast<QDialog *>(dialog)->reject();
    });
    if (key == QLatin1String("open"))
        window.handleOpen();
    else
        window.handleSave();
    QVERIFY(driver.done());
    QVERIFY2(room.contains(seen), qPrintable(QStringLiteral("%1 x %2 at %3, %4 on %5 x %6")
                                                 .arg(seen.width())
                                                 .arg(seen.height())
                                                 .arg(seen.x())
                                                 .arg(seen.y())
                                                 .arg(room.width())
                                                 .arg(room.height())));
}

void tst_MainAccess::aboutPageIsText()
{
    // A reader moves through text by line and word; a label is read whole.
    Main window;
    showActive(window);
    QAccessibleInterface *page = QAccessible::queryAccessibleInterface(window.textAbout);
    QCOMPARE(page->role(), QAccessible::EditableText);
    QVERIFY(page->state().readOnly);
    QAccessibleTextInterface *text = page->textInterface();
    QVERIFY(text);
    const QString whole = window.textAbout->toPlainText();
    QCOMPARE(text->characterCount(), int(whole.size()));
    QCOMPARE(text->text(0, text->characterCount()), whole);
    const int at = int(whole.indexOf(QStringLiteral("FastTree")));
    QVERIFY(at >= 0);
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(at + 1, QAccessible::WordBoundary, &start, &end),
             QStringLiteral("FastTree"));
    text->setSelection(0, at, at + 8);
    QCOMPARE(window.textAbout->textCursor().selectedText(), QStringLiteral("FastTree"));
}

void tst_MainAccess::longSavedPathKeepsTheWindowOnScreen()
{
    Main window;
    showActive(window);
    fakeCompletedRun(window);
    auto dir = std::make_shared<corvexa::io::LockedTemporaryDir>(QDir::tempPath() +
                                                                 QStringLiteral("/ramulo_XXXXXX"));
    QFile tree(dir->filePath(QStringLiteral("tree")));
    QVERIFY(tree.open(QIODevice::WriteOnly));
    tree.write("(a,b);\n");
    tree.close();
    window._temp = window.temp = dir;
    window.analysis.target = dir->path();

    QTemporaryDir scratch;
    const QString folder =
        scratch.filePath(QStringLiteral("a-folder-with-a-long-name/and-another-one-below-it/"
                                        "and-a-third-one-for-good-measure"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/the-tree-of-the-long-path.tre");
    QVERIFY(path.size() > 120);
    const QString said = QStringLiteral("Saved Newick tree to file: ") + path;

    ModalDriver driver;
    driver.choose(path);
    window.handleSave();
    QCOMPARE(driver.unexpected(), 0);
    QVERIFY(QFile::exists(path));
    QCoreApplication::processEvents();
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(
        window.frameGeometry().width() <= available.width(),
        qPrintable(
            QStringLiteral("%1 on %2").arg(window.frameGeometry().width()).arg(available.width())));
    QCOMPARE(window.footer->toolTip(), said);
    QAccessibleInterface *footer = QAccessible::queryAccessibleInterface(window.footer);
    QCOMPARE(footer->text(QAccessible::Description), said);
    const QString shown = window.footer->text();
    QVERIFY(shown.startsWith(QStringLiteral("Saved Newick tree to file: ")));
    QVERIFY(shown.endsWith(QStringLiteral(".tre")));
    QVERIFY2(window.footer->fontMetrics().horizontalAdvance(shown) <=
                 window.footer->contentsRect().width(),
             qPrintable(shown));

    window.postAction(Action::Update);
    QCOMPARE(window.footer->text(),
             QStringLiteral("Parameters have changed, run again to update results."));
    QVERIFY(window.footer->toolTip().isEmpty());
    QVERIFY(footer->text(QAccessible::Description).isEmpty());
}

// No container below the window is taken for a window of its own: Qt's
// "client" role is what AT-SPI calls a frame.
void tst_MainAccess::containersAreGroups()
{
    Main window;
    showActive(window);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    QStringList frames;
    const auto widgets = window.findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // Popups such as a combo box's list are windows of their own.
        if (widget->window() != &window)
            continue;
        const QAccessible::Role role = QAccessible::queryAccessibleInterface(widget)->role();
        if (role == QAccessible::Client || role == QAccessible::Window)
            frames << describe(widget);
    }
    QVERIFY2(frames.isEmpty(), qPrintable(frames.join(QStringLiteral("; "))));
    for (const QString &key : {QStringLiteral("params"), QStringLiteral("output")}) {
        QAccessibleInterface *pane = QAccessible::queryAccessibleInterface(window.pane[key]);
        QCOMPARE(pane->role(), QAccessible::Grouping);
        QCOMPARE(pane->text(QAccessible::Name), *window.pane[key]->title());
    }
    const auto radios = window.paramView->findChildren<QRadioButton *>();
    QVERIFY(!radios.isEmpty());
    QAccessibleInterface *group =
        QAccessible::queryAccessibleInterface(radios.first()->parentWidget());
    QCOMPARE(group->role(), QAccessible::Grouping);
    QCOMPARE(group->text(QAccessible::Name), QStringLiteral("Alignment type"));
}

// What a screen reader reads of the ML model box: the label as its name, and
// the current entry as its value and its text, after a key and after the
// alignment type has refilled it. Qt hands the change events on only to a
// screen reader that listens: the end-to-end test over AT-SPI hears them.
void tst_MainAccess::modelValueIsSpoken()
{
    Main window;
    showActive(window);
    auto *models = window.paramView->findChild<corvexa::ramulo::gui::ModelListWidget *>();
    QVERIFY(models);
    QComboBox *combo = models->combo;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(combo);
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    QVERIFY2(spokenName(combo).startsWith(QStringLiteral("ML model")),
             qPrintable(spokenName(combo)));
    QVERIFY(iface->textInterface());
    QVERIFY(iface->childCount() == 1 && iface->child(0)->object() == combo->view());

    const auto reads = [iface]() {
        QAccessibleTextInterface *text = iface->textInterface();
        return QStringList{iface->text(QAccessible::Value), text->text(0, text->characterCount())};
    };
    QCOMPARE(reads(), QStringList({QStringLiteral("JC"), QStringLiteral("JC")}));

    combo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(reads(), QStringList({QStringLiteral("GTR"), QStringLiteral("GTR")}));

    QRadioButton *protein = nullptr;
    for (QRadioButton *radio : window.paramView->findChildren<QRadioButton *>())
        if (radio->text().startsWith(QStringLiteral("Protein")))
            protein = radio;
    QVERIFY(protein);
    protein->click();
    QCOMPARE(reads(), QStringList({QStringLiteral("JTT"), QStringLiteral("JTT")}));
}

// On a small screen or at a large scale, the header's texts wrap onto more
// lines: the header grows to hold them, and the makers' logo keeps its shape,
// scaled rather than cut.
void tst_MainAccess::headerKeepsItsLogosWhole()
{
    Main window;
    showActive(window);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    corvexa::widgets::ScalingImage *logo = window.header->labelLogoProject;
    const QSize drawn = logo->logo().size();
    QVERIFY(!drawn.isEmpty());
    const double ratio = double(drawn.width()) / drawn.height();
    QTRY_VERIFY2(logo->width() >= 0.9 * ratio * logo->height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(logo->width()).arg(logo->height())));
    const QSizeF shown = logo->pixmap().deviceIndependentSize();
    QVERIFY2(shown.width() <= logo->width() + 0.5 && shown.height() <= logo->height() + 0.5 &&
                 shown.height() >= 0.9 * logo->height(),
             qPrintable(QStringLiteral("%1 x %2 in %3 x %4")
                            .arg(shown.width())
                            .arg(shown.height())
                            .arg(logo->width())
                            .arg(logo->height())));
    for (QLabel *label : {window.header->labelCitation, window.header->labelDescription}) {
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(label->text()));
        QVERIFY(window.header->rect().contains(label->geometry()));
    }
}

// No object repeats its parent's name and role: a reader would say it twice,
// as "Model Options panel. Model Options panel."
void tst_MainAccess::noObjectRepeatsItsParent()
{
    Main window;
    showActive(window);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    QStringList twice;
    int seen = 0;
    const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *parent) {
        const QString name = parent->text(QAccessible::Name);
        for (int i = 0; i < parent->childCount(); ++i) {
            QAccessibleInterface *child = parent->child(i);
            if (!child)
                continue;
            ++seen;
            if (!name.isEmpty() && child->text(QAccessible::Name) == name &&
                child->role() == parent->role())
                twice << name;
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(&window));
    QVERIFY(seen > 50);
    QVERIFY2(twice.isEmpty(), qPrintable(twice.join(QStringLiteral("; "))));
}

// Qt describes a line edit by its placeholder while it has no description:
// the hint to open a file is right for the empty field only.
void tst_MainAccess::fileFieldSaysWhatItHolds()
{
    Main window;
    showActive(window);
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(window.subheader->file);
    const QString hint = window.subheader->file->placeholderText();
    QCOMPARE(field->text(QAccessible::Description), hint);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    const QString described = field->text(QAccessible::Description);
    QVERIFY(!described.isEmpty());
    QVERIFY2(described != hint, qPrintable(described));
    QCOMPARE(field->text(QAccessible::Name), QStringLiteral("Alignment file"));
}

// The parts of a control need 3:1 against what is around them: the scroll
// bar's handle against its groove, drawn as the form and the log show them.
void tst_MainAccess::scrollBarHandleStandsOut()
{
    Main window;
    window.resize(700, 500);
    showActive(window);
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    for (int i = 0; i < 200; ++i)
        window.textLogger->appendPlainText(QStringLiteral("a line of the log"));
    QCoreApplication::processEvents();
    for (QScrollBar *bar :
         {window.paramView->verticalScrollBar(), window.textLogger->verticalScrollBar()}) {
        QVERIFY(bar->isVisible() && bar->maximum() > 0);
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                          QStyle::SC_ScrollBarSlider, bar);
        const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                          QStyle::SC_ScrollBarGroove, bar);
        QVERIFY(handle.height() > 10 && groove.height() > handle.height());
        const QImage shot = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal scale = shot.width() / qreal(bar->width());
        QHash<QRgb, int> inside, outside;
        for (int y = groove.top(); y <= groove.bottom(); ++y) {
            for (int x = groove.left() + 3; x <= groove.right() - 3; ++x) {
                const QRgb pixel = shot.pixel(int(x * scale), int(y * scale));
                if (handle.adjusted(3, 3, -3, -3).contains(x, y))
                    ++inside[pixel];
                else if (!handle.adjusted(-2, -2, 2, 2).contains(x, y))
                    ++outside[pixel];
            }
        }
        const auto commonest = [](const QHash<QRgb, int> &counts) {
            return std::max_element(counts.cbegin(), counts.cend()).key();
        };
        QVERIFY(!inside.isEmpty() && !outside.isEmpty());
        const double ratio = contrast(commonest(inside), commonest(outside));
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1:1, %2 on %3")
                                              .arg(ratio)
                                              .arg(QColor(commonest(inside)).name(),
                                                   QColor(commonest(outside)).name())));
    }
}

RAMULO_TEST_MAIN(tst_MainAccess)
#include "tst_mainaccess.moc"
