// SPDX-License-Identifier: GPL-3.0-or-later
// The window's handlers driven as a user drives them: open, run, stop, save,
// drop and close. One QtTest class whose cases share the window fixture.
#include "corvexa/common/io/filename.h"
#include "corvexa/common/io/lockedtemporarydir.h"
#include "corvexa/common/param/core/group.h"
#include "corvexa/common/param/model/model.h"
#include "corvexa/common/threading/process.h"
#include "corvexa/common/widgets/layouts/panel.h"
#include "corvexa/common/widgets/layouts/subheader.h"
#include "corvexa/common/widgets/widgets/texteditlogger.h"
#include "corvexa/common/param/view/entrywidget.h"
#include "corvexa/ramulo/gui/main/customview.h"
#include "corvexa/ramulo/gui/main/main.h"
#include "corvexa/ramulo/gui/main/terminationwatcher.h"
#include "corvexa/ramulo/gui/main/texteditlogger.h"

#include "common/compression.h"
#include "common/smalltmpfs.h"
#include "common/testmain.h"
#include "common/modaldriver.h"
#include "windowprobes.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStateMachine>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <QProcess>
#include <QScopeGuard>

#include <csignal>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using corvexa::machine::Action;
using corvexa::ramulo::gui::Main;

namespace {

// The macro gives the folder at compile time and holds no trailing slash, so each use below adds
// its own before a file name. The folder itself also serves as a drag that must be refused.
const QString data = QStringLiteral(RAMULO_TEST_DATA);
// A run takes a fresh child and the engine; give slow machines room.
constexpr int runTimeout = 120000;

// The whole log as it stands right after a file is opened. Cases compare it for equality, so they
// also prove that opening clears what the log held before.
QString openingLines(const QString &path)
{
    return QStringLiteral("> Now working on file: ") + path +
           QStringLiteral("\n\n# You may hover parameters for tips.\n\n");
}

QString logText(const Main &window)
{
    return window.textLogger->toPlainText();
}

// Processes the test program has started and not yet reaped.
QList<int> childProcesses()
{
    // Linux lists children under the thread that created them, so the files of all the threads are
    // read. The engine may have been started from a thread other than the test's own.
    QList<int> pids;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        // A thread can end between the listing and this open. Its file is then gone and the loop
        // goes on with the next thread.
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            // The kernel puts a space after each number, so "12 34 " splits into "12", "34" and an
            // empty piece. Without this check the empty piece would count as process 0 and an idle
            // program would seem to have a child.
            if (!pid.trimmed().isEmpty())
                pids << pid.trimmed().toInt();
        }
    }
    return pids;
}

// A completed run without the engine: a run directory with a tree file, and
// the machine in "idle/output.complete".
void fakeCompletedRun(Main &window, const QByteArray &tree,
                      const QString &file = QStringLiteral("/x/y.phy"))
{
    window.handleOpen(false, file);
    // Posted straight to the state machine. handleRun() would start a real engine here, while the
    // callers need only the states that a run passes through.
    window.postAction(Action::Run);
    auto dir = std::make_shared<corvexa::io::LockedTemporaryDir>(QDir::tempPath() +
                                                                 QStringLiteral("/ramulo_XXXXXX"));
    QFile treeFile(dir->filePath(QStringLiteral("tree")));
    QVERIFY(treeFile.open(QIODevice::WriteOnly));
    treeFile.write(tree);
    treeFile.close();
    // `_temp` is the folder of the run started last and `temp` that of the last run that
    // completed. After a success both are the same folder. They part when a later run is cancelled
    // or fails, which is what the callers go on to test.
    window._temp = window.temp = dir;
    window.analysis.target = dir->path();
    // The answer is queued before the action that needs it. Done opens the "Tree generation
    // complete." box, and postAction() does not get past that box until it is closed.
    ModalDriver driver;
    driver.answerDefault();
    window.postAction(Action::Done);
    QVERIFY(isIn(window, QStringLiteral("idle/output.complete")));
}

// Types `text` over the entry's value as a user would, leaving the focus in it.
void typeInto(QLineEdit *entry, const QString &text)
{
    // The mouse reason matches a user's click and, unlike the Tab reason, selects nothing by
    // itself. The focus may arrive late, and keys sent before it would not act on a focused field,
    // hence the wait.
    entry->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(entry->hasFocus());
    // Selects the old value so that the first typed character replaces it. Without it, typing "5"
    // into a field holding "20" would leave a mix of both.
    QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(entry, text);
    // No Return key follows, so the value stays unconfirmed. The comparison makes sure that the
    // field took each character, since an input check may drop some of them.
    QCOMPARE(entry->text(), text);
}

// The window shown with a file open and `text` typed into "CAT number",
// not yet confirmed.
void typeIntoCatNumber(Main &window, const QString &text)
{
    // Keyboard focus needs a window that is shown and active. Most cases here never show theirs,
    // but typing into a field would fail without it.
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(window.isIdle());
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    QLineEdit *cat = entryOf(window, QStringLiteral("CAT number"));
    QVERIFY(cat);
    typeInto(cat, text);
}

// Presses Run the way a user does: its shortcut in the focused field, or a
// click on its toolbar button, which never takes the focus.
void pressRun(Main &window, const QString &how)
{
    // Both ways leave the focus in the edited field, so no loss of focus confirms the typed value
    // on the way. Taking the value over, or refusing it, is therefore left to the window's own
    // handling of Run, which is what the callers check.
    if (how == QLatin1String("shortcut")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        return;
    }
    const auto buttons = window.findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        // The button is known by the action it carries, not by its text or position, so a change
        // of label or toolbar order does not break the search.
        if (button->defaultAction() == window.action[QStringLiteral("run")]) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    QFAIL("no toolbar button for Run");
}

} // namespace

// QtTest runs the private slots in the order of their declaration, and a slot named with "_data"
// supplies the rows for the slot of the same name. Cases build their own Main and drive it through
// its handlers, actions or events, with a ModalDriver primed beforehand for the dialogs. What they
// share is the scratch folder and the large alignment in it.
class tst_MainHandlers : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots. If a check in it fails, QtTest runs none of the cases, so
    // they can rely on `_large` being there.
    void initTestCase();

    void commandLine_data();
    void commandLine();
    void nameThatIsNotUtf8Runs();
    void startHookRunsOnceAfterStart();
    void openDialog_data();
    void openDialog();
    void dragEnter_data();
    void dragEnter();
    void dropOpensFile();
    void parameterChangeOutdatesResult();

    void runToCompletionAndSave();
    void badAlignment_data();
    void badAlignment();
    void compressedAlignment_data();
    void compressedAlignment();
    void stopAnsweredNoThenYes();
    void saveAfterCancelledRunKeepsCompletedTree();
    void unreadableTreeEndsRunAsFailed();
    void oldRunnerOutcomeIsIgnored();
    void engineEndedBySignal_data();
    void engineEndedBySignal();
    void ignoredHangupKeepsTheRun();
    void childWithoutThreadsSaysWhy();
    void pendingEditIsRun_data();
    void pendingEditIsRun();
    void refusedPendingEditStartsNoRun_data();
    void refusedPendingEditStartsNoRun();
    void stoppedRunOutputStaysOut();
    void latin1NamesReadAlike_data();
    void latin1NamesReadAlike();
    void abandonedRunFolderIsSwept();

    void saveFailures_data();
    void saveFailures();
    void saveCancelled();

    void closeWhileIdle();
    void closeDuringRun_data();
    void closeDuringRun();
    void terminationSignalAsksNothing_data();
    void terminationSignalAsksNothing();

private:
    // Starts a run of the large alignment and waits for the engine's first words.
    void startLongRun(Main &window, bool open = true);

    // Lives as long as the test object, so a file written by one case is still there for the next.
    // Cases must pick names of their own: a save over an existing file would raise a question that
    // no answer is queued for.
    QTemporaryDir _scratch;
    // Path of the enlarged alignment, set in initTestCase(). The rows of engineEndedBySignal read
    // its size, which works because data slots run after initTestCase().
    QString _large;
};

void tst_MainHandlers::initTestCase()
{
    QVERIFY(_scratch.isValid());
    // The real protein set ten times over, each copy with its own names and a
    // few changed sites so that the engine cannot merge duplicates: a run that
    // lasts long enough to be stopped.
    QFile source(data + QStringLiteral("/fasttree-test.fasta"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = source.readAll().split('\n');
    _large = _scratch.filePath(QStringLiteral("large.fasta"));
    QFile large(_large);
    QVERIFY(large.open(QIODevice::WriteOnly));
    const QByteArray residues("ACDEFGHIKLMNPQRSTVWY");
    for (int copy = 0; copy < 10; ++copy) {
        // Counts residues through the whole copy and is not reset at a line or a sequence. The
        // changed sites thus fall in different columns from one sequence to the next, unless the
        // lengths happen to fit the step of 13.
        int position = 0;
        for (const QByteArray &line : lines) {
            if (line.startsWith('>')) {
                // The engine refuses two sequences of one name, so the copy number is appended:
                // ">abc" becomes ">abc_0" in the first copy and ">abc_9" in the last.
                large.write(line + '_' + QByteArray::number(copy) + '\n');
                continue;
            }
            QByteArray changed = line;
            for (qsizetype i = 0; i < changed.size(); ++i, ++position) {
                // Picks one site in 13, shifted for each copy. Copy 0 has positions 0, 13, 26;
                // copy 1 has 7, 20, 33, as 7 * 31 + 17 = 234 = 18 * 13. At position 7 copy 1 then
                // writes residues[8], a K. Gaps are left alone and letters are replaced one for
                // one, so the sequences keep their length and stay aligned.
                if (changed[i] != '-' && (position * 31 + copy * 17) % 13 == 0)
                    changed[i] = residues[(position + copy) % residues.size()];
            }
            large.write(changed + '\n');
        }
    }
}

void tst_MainHandlers::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("opened"); // null: nothing opened
    const QString file = data + QStringLiteral("/iqtree-example.phy");
    QTest::newRow("no argument") << QStringList{QStringLiteral("ramulo")} << QString();
    QTest::newRow("one argument") << QStringList{QStringLiteral("ramulo"), file} << file;
    // Only the last argument is opened. The two names before it belong to no file and must neither
    // be opened nor raise an error.
    QTest::newRow("last of several")
        << QStringList{QStringLiteral("ramulo"), QStringLiteral("first.fasta"),
                       QStringLiteral("second.fasta"), file}
        << file;
    // The doubled slash and the "." step must be gone from the name that the window shows and
    // stores, so the expected value is the plain path.
    QTest::newRow("native form") << QStringList{QStringLiteral("ramulo"),
                                                data + QStringLiteral("//./iqtree-example.phy")}
                                 << file;
    QTest::newRow("missing file opens all the same")
        << QStringList{QStringLiteral("ramulo"), QStringLiteral("/no/such/file.fa")}
        << QStringLiteral("/no/such/file.fa");
}

void tst_MainHandlers::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, opened);
    // The callback runs once the window's state machine has started, not inside the constructor.
    // init() is called from there because opening a file is an action that the machine has to be
    // ready for.
    Main window(nullptr, [arguments](Main &self) { self.init(arguments); });
    QTRY_VERIFY(window.isIdle());
    // Being idle does not prove that the start callback has run. One more pass through the event
    // loop lets it run before the checks, which for the first row must find that nothing was
    // opened.
    QCoreApplication::processEvents();

    if (opened.isNull()) {
        QVERIFY(!window.file.has_value());
        QCOMPARE(window.windowTitle(), QStringLiteral("Ramulo"));
        // The window is never shown here, and isVisible() is false for every child of a window
        // that is not shown. isHidden() tells which panes were hidden on purpose.
        QVERIFY(window.pane[QStringLiteral("output")]->isHidden());
        QVERIFY(!window.pane[QStringLiteral("about")]->isHidden());
        QVERIFY(!window.action[QStringLiteral("run")]->isEnabled());
        return;
    }
    QCOMPARE(window.file, std::optional<QString>(opened));
    QCOMPARE(logText(window), openingLines(opened));
    QCOMPARE(window.subheader->file->text(), opened);
    // The title takes only the part after the last slash, so "/no/such/file.fa" gives "Ramulo -
    // file.fa". The log and the subheader keep the full path.
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Ramulo - ") + opened.section(QLatin1Char('/'), -1));
    QVERIFY(window.action[QStringLiteral("run")]->isEnabled());
    QVERIFY(!window.pane[QStringLiteral("output")]->isHidden());
    QVERIFY(window.pane[QStringLiteral("about")]->isHidden());
}

// An alignment named on the command line with bytes that are not UTF-8 is
// the file the engine reads.
void tst_MainHandlers::nameThatIsNotUtf8Runs()
{
    // The byte 0xff never occurs in UTF-8, so an ordinary decoding to QString and back would not
    // return it. The name is therefore kept as bytes all through the case.
    const QByteArray name = QFile::encodeName(_scratch.path()) + "/primates\xff.fasta";
    QVERIFY(QFile::copy(data + QStringLiteral("/mrbayes-primates.fasta"),
                        _scratch.filePath(QStringLiteral("plain.fasta"))));
    // The copy is first made under a plain name and then renamed with the C function, which takes
    // the bytes as they are. QFile would pass the name through QString.
    QCOMPARE(
        ::rename(QFile::encodeName(_scratch.filePath(QStringLiteral("plain.fasta"))).constData(),
                 name.constData()),
        0);
    // Qt's removal of the scratch folder would miss this name.
    const auto removeByName = qScopeGuard([&name] { ::unlink(name.constData()); });
    // argv holds pointers to writable characters, so the strings live in arrays of their own that
    // outlast the call. The closing null follows the C convention and is not part of the count of
    // 2.
    QByteArray program("ramulo");
    QByteArray argument(name);
    char *argv[] = {program.data(), argument.data(), nullptr};
    const QStringList arguments = Main::commandLine(2, argv);
    Main window(nullptr, [arguments](Main &self) { self.init(arguments); });
    QTRY_VERIFY(window.isIdle());
    QTRY_VERIFY(window.file.has_value());
    // The stored QString must turn back into exactly the bytes given on the command line. This is
    // checked before the run, so a failure here points to the decoding and not to the engine.
    QCOMPARE(corvexa::io::encodeName(*window.file), name);

    ModalDriver driver;
    driver.answerDefault();
    window.handleRun();
    QTRY_VERIFY_WITH_TIMEOUT(isIn(window, QStringLiteral("idle/output.complete")), runTimeout);
    QVERIFY(logText(window).contains(QLatin1String("> Resulting tree:")));
}

void tst_MainHandlers::startHookRunsOnceAfterStart()
{
    int calls = 0;
    bool idleWhenCalled = false;
    // The callback gets the window as an argument, as the variable `window` is still being
    // constructed when the lambda is made. Both results are written by reference and read after
    // the event loop has run.
    Main window(nullptr, [&](Main &self) {
        ++calls;
        idleWhenCalled = self.isIdle();
    });
    QCOMPARE(calls, 0); // not during construction
    QTRY_COMPARE(calls, 1);
    QVERIFY(idleWhenCalled);
    // Opening a file moves the machine on within its idle state. The hook belongs to the start
    // alone and must not run again on such a move, so the count is checked once more after pending
    // events are handled.
    window.postAction(Action::Open, {}, {{QStringLiteral("file"), QStringLiteral("/a.fa")}});
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
}

void tst_MainHandlers::openDialog_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("chosen") << false;
    QTest::newRow("cancelled") << true;
}

void tst_MainHandlers::openDialog()
{
    QFETCH(bool, cancel);
    const QString file = data + QStringLiteral("/mrbayes-primates.fasta");
    Main window;
    QTRY_VERIFY(window.isIdle());
    // This marker tells the two rows apart: a cancelled dialog must leave it in the log, and a
    // chosen file must replace it with the opening lines.
    window.textLogger->append(QStringLiteral("old log\n"));

    ModalDriver driver;
    QString caption;
    QString directory;
    QStringList filters;
    // The step runs while the dialog is open, that is, inside the trigger() call further down.
    // When trigger() returns the dialog is closed and the values captured by reference are filled
    // in.
    driver.then([&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        caption = files->windowTitle();
        directory = files->directory().absolutePath();
        filters = files->nameFilters();
        if (cancel) {
            files->reject();
        } else {
            files->selectFile(file);
            // Calling through QDialog gets round the access rule only. The function is virtual, so
            // QFileDialog's own accept() still runs and checks the selected name.
            static_cast<QDialog *>(files)->accept(); // protected in QFileDialog
        }
    });
    window.action[QStringLiteral("open")]->trigger();
    QVERIFY(driver.done());
    QCOMPARE(caption, QStringLiteral("Ramulo - Open File"));
    // The dialog starts in the folder the program was started from. The test changes no folder, so
    // its own current path is the one to expect.
    QCOMPARE(directory, QDir::currentPath());
    // Every file, so compressed alignments whatever their names too.
    QCOMPARE(filters, QStringList{QStringLiteral("All Files (*)")});
    if (cancel) {
        QCOMPARE(logText(window), QStringLiteral("old log\n"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Ramulo"));
        QVERIFY(!window.file.has_value());
        QVERIFY(isIn(window, QStringLiteral("idle/input.none")));
    } else {
        QCOMPARE(logText(window), openingLines(file));
        QCOMPARE(window.windowTitle(), QStringLiteral("Ramulo - mrbayes-primates.fasta"));
        QCOMPARE(window.file, std::optional<QString>(file));
        QVERIFY(isIn(window, QStringLiteral("idle/input.file")));
    }
}

void tst_MainHandlers::dragEnter_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("accepted");
    const QUrl file = QUrl::fromLocalFile(data + QStringLiteral("/iqtree-example.phy"));
    const QUrl other = QUrl::fromLocalFile(data + QStringLiteral("/phyml-nucleic.phy"));
    // The rows spell out the rule: a drag is taken only when it carries a single address, that
    // address is an existing local file and not a folder, and no run is going on.
    QTest::newRow("one file") << QList<QUrl>{file} << false << true;
    QTest::newRow("two files") << QList<QUrl>{file, other} << false << false;
    QTest::newRow("folder") << QList<QUrl>{QUrl::fromLocalFile(data)} << false << false;
    QTest::newRow("missing file") << QList<QUrl>{QUrl::fromLocalFile(data + QStringLiteral("/no"))}
                                  << false << false;
    QTest::newRow("web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.fa"))}
                                 << false << false;
    QTest::newRow("no address") << QList<QUrl>{} << false << false;
    QTest::newRow("one file during a run") << QList<QUrl>{file} << true << false;
}

void tst_MainHandlers::dragEnter()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, running);
    QFETCH(bool, accepted);
    Main window;
    QTRY_VERIFY(window.isIdle());
    if (running) {
        // Open and Run go straight to the machine, so the window counts as running without any
        // engine. The file "/a.fa" need not exist for that.
        window.postAction(Action::Open, {}, {{QStringLiteral("file"), QStringLiteral("/a.fa")}});
        window.postAction(Action::Run);
    }
    QMimeData mime;
    // The row without addresses carries plain text instead, as a drag out of an editor would. The
    // window must cope with data that has no address list at all.
    if (urls.isEmpty())
        mime.setText(QStringLiteral("some text"));
    else
        mime.setUrls(urls);
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() returns after the handler has run, so the result can be read at once. A drag
    // event starts out ignored, which means that acceptance can only come from the window.
    QCoreApplication::sendEvent(&window, &event);
    QCOMPARE(event.isAccepted(), accepted);
}

void tst_MainHandlers::dropOpensFile()
{
    const QString file = data + QStringLiteral("/phyml-proteic.phy");
    Main window;
    QTRY_VERIFY(window.isIdle());
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    // A drop always follows an enter: Qt routes the drop to the widget that
    // the enter made the drag's target, which is otherwise a window of an
    // earlier test, or none.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The drop is handled inside this call, so the file, log and title are checked without
    // waiting.
    QCoreApplication::sendEvent(&window, &event);
    QCOMPARE(window.file, std::optional<QString>(file));
    QCOMPARE(logText(window), openingLines(file));
    QCOMPARE(window.windowTitle(), QStringLiteral("Ramulo - phyml-proteic.phy"));
}

void tst_MainHandlers::parameterChangeOutdatesResult()
{
    Main window;
    QTRY_VERIFY(window.isIdle());
    corvexa::param::Group &model = *(*window.analysis.param)[QStringLiteral("model")].group();
    // The lookup gives an index in the parameter's row, and an edit must be made in the value
    // column of that row, hence the step to the sibling.
    const QModelIndex value = window.paramModel->paramIndex(model[QStringLiteral("ncat")])
                                  .siblingAtColumn(corvexa::param::Model::ValueColumn);
    QVERIFY(value.isValid());

    // Before any run a change is dropped.
    QVERIFY(window.paramModel->setData(value, QStringLiteral("5")));
    QVERIFY(isIn(window, QStringLiteral("idle/output.none")));

    fakeCompletedRun(window, "(a,b);\n");
    QVERIFY(window.paramModel->setData(value, QStringLiteral("6")));
    QVERIFY(isIn(window, QStringLiteral("idle/output.outdated")));
    QCOMPARE(window.footer->text(),
             QStringLiteral("Parameters have changed, run again to update results."));
    // An outdated tree is still a whole tree, so it can be saved until a new run replaces it.
    QVERIFY(window.action[QStringLiteral("save")]->isEnabled());
}

void tst_MainHandlers::runToCompletionAndSave()
{
    const QString file = data + QStringLiteral("/iqtree-example.phy");
    Main window;
    QTRY_VERIFY(window.isIdle());
    window.handleOpen(false, file);

    ModalDriver driver;
    driver.answerDefault(); // "Tree generation complete."
    window.action[QStringLiteral("run")]->trigger();
    QVERIFY(isIn(window, QStringLiteral("running")));
    // The path is copied as text while the run is going on. The checks after the end compare
    // `temp` and the results against it, proving that the completed run's folder is the one
    // created at its start.
    const QString runDirectory = window._temp->path();
    QVERIFY(QFileInfo(runDirectory).fileName().startsWith(QLatin1String("ramulo_")));
    QCOMPARE(window.analysis.target, std::optional<QString>(runDirectory));
    QCOMPARE(window.analysis.file, std::optional<QString>(file));

    QTRY_VERIFY_WITH_TIMEOUT(isIn(window, QStringLiteral("idle/output.complete")), runTimeout);
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, QStringLiteral("Tree generation complete."));
    // On completion the folder of the current run becomes the folder of the last completed run.
    // Save reads its tree from there, so this handover decides what the user gets.
    QCOMPARE(window.temp, window._temp);
    QCOMPARE(window.analysis.results, std::optional<QString>(runDirectory));

    QFile treeFile(runDirectory + QStringLiteral("/tree"));
    QVERIFY(treeFile.open(QIODevice::ReadOnly));
    const QString tree = QString::fromLocal8Bit(treeFile.readAll());
    QVERIFY(tree.startsWith(QLatin1Char('(')));
    QVERIFY(tree.trimmed().endsWith(QLatin1Char(';')));

    // The opening lines, the engine's own lines as they came, then the tree.
    const QString log = logText(window);
    const QString resulting = QStringLiteral("\n> Resulting tree: \n\n");
    QVERIFY(log.startsWith(openingLines(file)));
    QVERIFY(log.endsWith(resulting + tree + QStringLiteral("\n")));
    // Takes out what lies between the two known ends. With 80 opening characters, 500 at the end
    // and a log of 3000, this is mid(80, 2420). The checks above have already made sure that both
    // ends are there.
    const QString engine =
        log.mid(openingLines(file).size(), log.size() - openingLines(file).size() -
                                               (resulting + tree + QStringLiteral("\n")).size());
    QVERIFY2(engine.contains(QLatin1String("Jukes-Cantor")), qPrintable(engine));
    QVERIFY(engine.contains(QLatin1String("Total time")));

    // Save: the name proposed in the current folder, then the copy.
    const QString saved = _scratch.filePath(QStringLiteral("saved.tre"));
    QString proposed;
    driver.then([&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        // Read before selectFile() replaces it: at this moment the dialog still holds the name
        // that the window proposed.
        proposed = files->selectedFiles().value(0);
        QCOMPARE(files->windowTitle(), QStringLiteral("Ramulo - Save Tree"));
        QCOMPARE(files->nameFilters(), QStringList{QStringLiteral("Newick Tree (*.tre)")});
        files->selectFile(saved);
        static_cast<QDialog *>(files)->accept();
    });
    window.action[QStringLiteral("save")]->trigger();
    // The proposed name is that of the alignment with its ending exchanged for ".tre", placed in
    // the current folder and not beside the alignment.
    QCOMPARE(proposed, QDir::currentPath() + QStringLiteral("/iqtree-example.tre"));
    QCOMPARE(window.footer->text(), QStringLiteral("Saved Newick tree to file: ") + saved);
    QFile savedFile(saved);
    QVERIFY(savedFile.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(savedFile.readAll()), tree);
    // Counts dialogs that came up with no step waiting for them. Zero means that the run and the
    // save asked for nothing beyond the two dialogs handled above.
    QCOMPARE(driver.unexpected(), 0);

    QTRY_VERIFY(window.process.isNull()); // the runner is released once its thread ended
    QVERIFY(childProcesses().isEmpty());
}

void tst_MainHandlers::badAlignment_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("engineSays");
    QTest::newRow("empty file") << QStringLiteral("bad/emboss-test-dna.aln")
                                << QStringLiteral("Error reading header line");
    QTest::newRow("unaligned") << QStringLiteral("bad/clustalo-example.fa")
                               << QStringLiteral("Wrong number of characters for CALM_HUMAN");
}

void tst_MainHandlers::badAlignment()
{
    QFETCH(QString, file);
    QFETCH(QString, engineSays);
    Main window;
    QTRY_VERIFY(window.isIdle());
    window.handleOpen(false, data + QLatin1Char('/') + file);
    ModalDriver driver;
    driver.answerDefault();
    window.handleRun();
    // The path is kept as text because the folder is to vanish with the failed run. Checking that
    // it exists now gives the last check of the case its meaning: it was there and then went away.
    const QString runFolder = window.analysis.target.value_or(QString());
    QVERIFY(QFileInfo(runFolder).isDir());
    QTRY_VERIFY_WITH_TIMEOUT(isIn(window, QStringLiteral("idle/output.failed")), runTimeout);

    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, QStringLiteral("An exception occured:"));
    QCOMPARE(driver.seen().first().informativeText,
             QStringLiteral("Subprocess exited with error code 1"));
    const QString log = logText(window);
    // The failure line has to be the last thing in the log. The engine's own message explains the
    // exit code, so it must have been written out before this line.
    QVERIFY2(log.endsWith(QStringLiteral("> Internal error: exited with code: 1\n\n")),
             qPrintable(log));
    QVERIFY(log.indexOf(engineSays) < log.indexOf(QLatin1String("> Internal error")));
    QVERIFY(!window.action[QStringLiteral("save")]->isEnabled());
    QCOMPARE(window.footer->text(),
             QStringLiteral("An error occured, please check the logs for details."));
    QVERIFY(!window.temp); // no run has completed
    // Released when the run ends, not at the next run: a failure on a full
    // disk would keep it full.
    QTRY_VERIFY(!QFileInfo::exists(runFolder));
}

void tst_MainHandlers::compressedAlignment_data()
{
    QTest::addColumn<Compression>("format");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("gzip, named on the command line") << Compression::Gzip << false;
    QTest::newRow("bzip2, dropped") << Compression::Bzip2 << true;
    QTest::newRow("xz, named on the command line") << Compression::Xz << false;
}

// A compressed alignment opens as the alignment it holds: its name in the
// title and in the proposed save name, and the tree of the alignment itself.
void tst_MainHandlers::compressedAlignment()
{
    QFETCH(Compression, format);
    QFETCH(bool, dropped);
    QFile source(data + QStringLiteral("/mrbayes-primates.fasta"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray alignment = source.readAll();
    const QString plain = _scratch.filePath(QStringLiteral("plain/aln.fasta"));
    const QString file = _scratch.filePath(QStringLiteral("aln.fasta") + compressionEnding(format));
    // The plain copy goes into a subfolder so that it can carry the same base name as the
    // compressed one without clashing with the case's other files.
    QVERIFY(QDir(_scratch.path()).mkpath(QStringLiteral("plain")));
    QFile plainFile(plain);
    QVERIFY(plainFile.open(QIODevice::WriteOnly) && plainFile.write(alignment) == alignment.size());
    // Closed at once because the engine, another process, is going to read the file: bytes still
    // in this object's buffer would be missing for it.
    plainFile.close();
    QFile compressedFile(file);
    const QByteArray packed = compressed(alignment, format);
    QVERIFY(!packed.isEmpty() && compressedFile.open(QIODevice::WriteOnly) &&
            compressedFile.write(packed) == packed.size());
    compressedFile.close();

    // The tree of the uncompressed alignment, from a run of the same window.
    QByteArray expected;
    {
        // The block ends the first window before the second one is made. Its tree is read inside
        // the block, since the run folder is held by the window and may go with it.
        Main window;
        QTRY_VERIFY(window.isIdle());
        window.handleOpen(false, plain);
        ModalDriver driver;
        driver.answerDefault();
        window.handleRun();
        QTRY_VERIFY_WITH_TIMEOUT(isIn(window, QStringLiteral("idle/output.complete")), runTimeout);
        QFile tree(window.temp->filePath(QStringLiteral("tree")));
        QVERIFY(tree.open(QIODevice::ReadOnly));
        expected = tree.readAll();
        QVERIFY(expected.trimmed().endsWith(';'));
    }

    const QStringList arguments{QStringLiteral("ramulo"), file};
    Main window(nullptr, [&](Main &self) {
        // For the dropped row the window starts empty, so that the drop alone can have opened the
        // file.
        if (!dropped)
            self.init(arguments);
    });
    QTRY_VERIFY(window.isIdle());
    if (dropped) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &drop);
    }
    // On the command line the file is opened from the start callback, which may come after the
    // window is idle. The drop has already finished by now, and the wait then passes at once.
    QTRY_COMPARE(window.file, std::optional<QString>(file));
    QCOMPARE(window.subheader->file->text(), file);
    QCOMPARE(window.windowTitle(), QStringLiteral("Ramulo - aln.fasta"));

    ModalDriver driver;
    driver.answerDefault();
    window.handleRun();
    QTRY_VERIFY_WITH_TIMEOUT(isIn(window, QStringLiteral("idle/output.complete")), runTimeout);

    // A name of its own: the dialog would ask before replacing a file.
    const QString saved = _scratch.filePath(QStringLiteral("run") + compressionEnding(format) +
                                            QStringLiteral(".tre"));
    QString proposed;
    driver.then([&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        proposed = files->selectedFiles().value(0);
        files->selectFile(saved);
        static_cast<QDialog *>(files)->accept();
    });
    window.action[QStringLiteral("save")]->trigger();
    // Both endings are to be removed, the compression's and the alignment's, so the packed
    // "aln.fasta" is proposed as "aln.tre".
    QCOMPARE(proposed, QDir::currentPath() + QStringLiteral("/aln.tre"));
    QFile savedFile(saved);
    QVERIFY(savedFile.open(QIODevice::ReadOnly));
    // Compared byte for byte with the tree of the plain run, which proves that the engine read the
    // unpacked sequences and that the copy is whole.
    QCOMPARE(savedFile.readAll(), expected);
    QCOMPARE(driver.unexpected(), 0);
}

void tst_MainHandlers::startLongRun(Main &window, bool open)
{
    if (open)
        window.handleOpen(false, _large);
    // The log already holds the opening lines or an earlier tree, so only growth beyond this size
    // shows that the engine has begun to write. Returning earlier would let a case stop or kill a
    // run before its engine has done anything.
    const qsizetype before = logText(window).size();
    window.handleRun();
    QVERIFY(isIn(window, QStringLiteral("running")));
    // The engine has started talking once the log grows.
    QTRY_VERIFY_WITH_TIMEOUT(logText(window).size() > before, runTimeout);
}

void tst_MainHandlers::stopAnsweredNoThenYes()
{
    Main window;
    QTRY_VERIFY(window.isIdle());
    startLongRun(window);

    ModalDriver driver;
    driver.answer(QMessageBox::No);
    window.action[QStringLiteral("stop")]->trigger();
    // trigger() returns only after the question has been answered, so the dialog can be examined
    // directly afterwards.
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, QStringLiteral("Cancel ongoing analysis?"));
    QCOMPARE(driver.seen().first().defaultButton, int(QMessageBox::No));
    QVERIFY(isIn(window, QStringLiteral("running")));
    QVERIFY(!logText(window).contains(QLatin1String("Interrupted")));
    // Saying No must leave the engine itself running and not merely the window's state, so a live
    // child is looked for as well.
    QVERIFY(!childProcesses().isEmpty());

    driver.answer(QMessageBox::Yes);
    window.action[QStringLiteral("stop")]->trigger();
    QVERIFY(logText(window).endsWith(QStringLiteral("\n> Interrupted by user\n\n")));
    // Input and output are tracked side by side within idle, so both can be asked for at once. The
    // file stays open, and the output goes back to none because no run has completed in this
    // window.
    QVERIFY(isIn(window, QStringLiteral("idle/input.file")));
    QVERIFY(isIn(window, QStringLiteral("idle/output.none")));
    QCOMPARE(window.footer->text(), QStringLiteral("Hover parameters for tips."));
    // The window is idle as soon as the stop is confirmed, but the runner's thread ends a little
    // later. Only then is the child certain to be reaped, so the wait comes before the check for
    // children.
    QTRY_VERIFY(window.process.isNull());
    QVERIFY(childProcesses().isEmpty());
    QCOMPARE(driver.unexpected(), 0);
}

void tst_MainHandlers::saveAfterCancelledRunKeepsCompletedTree()
{
    Main window;
    QTRY_VERIFY(window.isIdle());
    fakeCompletedRun(window, "(completed,run);\n", _large);
    // A shared pointer of its own keeps the completed folder alive and lets the later check
    // compare the very same object.
    const auto completed = window.temp;
    startLongRun(window, false);
    ModalDriver driver;
    driver.answer(QMessageBox::Yes);
    window.handleStop();
    // A cancelled run gives back the output state from before it, here a completed one. With no
    // earlier result the state would be output.none, as in stopAnsweredNoThenYes().
    QVERIFY(isIn(window, QStringLiteral("idle/output.complete")));
    QVERIFY(window.action[QStringLiteral("save")]->isEnabled());
    QCOMPARE(window.temp, completed);
    QVERIFY(window._temp != completed); // the cancelled run's directory

    const QString saved = _scratch.filePath(QStringLiteral("after-cancel.tre"));
    driver.choose(saved);
    window.handleSave();
    QFile savedFile(saved);
    QVERIFY(savedFile.open(QIODevice::ReadOnly));
    // The bytes are those of the earlier run. Had Save followed the latest run instead, it would
    // have looked into the folder of the cancelled one.
    QCOMPARE(savedFile.readAll(), QByteArray("(completed,run);\n"));
}

// The runner's signals are public: the test stands in for a runner whose
// child reported a result.
void tst_MainHandlers::unreadableTreeEndsRunAsFailed()
{
    Main window;
    QTRY_VERIFY(window.isIdle());
    fakeCompletedRun(window, "(completed,run);\n", _large);
    const auto completed = window.temp;
    startLongRun(window, false);
    // The removal must succeed, so the file has to exist while the engine is still at work. With
    // it gone, the success reported below leads to a tree that cannot be read.
    QVERIFY(QFile::remove(*window.analysis.fetch()));

    ModalDriver driver;
    driver.answerDefault();
    // Emitted from the test's own thread, and the states are checked straight after it. The error
    // box opens and is answered within this line, which is why the answer is queued before it.
    emit window.process->done(QCborValue(*window.analysis.target));
    QVERIFY(isIn(window, QStringLiteral("idle/output.failed")));
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY2(driver.seen().first().informativeText.startsWith(
                 QLatin1String("Cannot read the tree file")),
             qPrintable(driver.seen().first().informativeText));
    QCOMPARE(window.temp, completed); // the last whole tree stays the one to keep
    QVERIFY(!logText(window).contains(QLatin1String("> Resulting tree")));
}

void tst_MainHandlers::oldRunnerOutcomeIsIgnored()
{
    Main window;
    QTRY_VERIFY(window.isIdle());
    startLongRun(window);
    // A QPointer becomes null when its object is deleted. It lets the case prove first that the
    // old runner is still there to emit signals and later that it has been released.
    QPointer<corvexa::threading::Process> first = window.process;
    ModalDriver driver;
    driver.answer(QMessageBox::Yes);
    window.handleStop();
    // The stopped runner is deleted only once its thread has ended and the
    // event loop gets to it; the new run starts before that.
    window.handleRun();
    QVERIFY(first);
    QVERIFY(window.process != first);
    const QString log = logText(window);

    // All three ways a runner can report its end are tried: a result, an exception and an exit
    // code. The window must match the sender with its present runner, or a late report would end
    // the new run.
    emit first->done(QCborValue(QStringLiteral("/elsewhere")));
    emit first->fail(corvexa::runtimeError(QStringLiteral("late failure")));
    emit first->error(9);
    QVERIFY(isIn(window, QStringLiteral("running")));
    // The new engine may add lines meanwhile, so only the part logged before the signals is
    // compared. Nothing in it may have been changed or cleared.
    QCOMPARE(logText(window).left(log.size()), log);
    QVERIFY(!logText(window).contains(QLatin1String("Internal error")));
    QCOMPARE(driver.seen().size(), 1); // only the stop question
    QTRY_VERIFY(first.isNull());
}

void tst_MainHandlers::engineEndedBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("note");
    // The expected note states the file's size in units of 1000 bytes with one decimal: 1234567
    // bytes would read "1234.6 kB". Only the SIGKILL row carries it, as running out of memory is a
    // likely cause there.
    const qint64 size = QFileInfo(_large).size();
    QTest::newRow("SIGKILL, as the out-of-memory killer sends")
        << int(SIGKILL)
        << QStringLiteral("The engine was ended by signal SIGKILL (9). The system may have ended "
                          "it for lack of memory; the alignment file is %1 kB.")
               .arg(double(size) / 1000, 0, 'f', 1);
    QTest::newRow("SIGTERM") << int(SIGTERM)
                             << QStringLiteral("The engine was ended by signal SIGTERM (15).");
}

// A real child, ended from outside as the system would end it.
void tst_MainHandlers::engineEndedBySignal()
{
    QFETCH(int, signal);
    QFETCH(QString, note);
    Main window;
    QTRY_VERIFY(window.isIdle());
    startLongRun(window);
    const QList<int> children = childProcesses();
    // With exactly one child there is no doubt about which process the signal goes to.
    QCOMPARE(children.size(), 1);
    ModalDriver driver;
    driver.answerDefault();
    QCOMPARE(::kill(children.first(), signal), 0);
    QTRY_VERIFY_WITH_TIMEOUT(isIn(window, QStringLiteral("idle/output.failed")), runTimeout);

    // An end by signal is reported as the negative signal number, so SIGKILL gives -9 and SIGTERM
    // gives -15. This keeps it apart from an engine that exits with a code of its own, such as the
    // 1 in badAlignment().
    const QString code = QString::number(-signal);
    const QString log = logText(window);
    QVERIFY2(log.endsWith(QStringLiteral("> Internal error: exited with code: ") + code +
                          QStringLiteral("\n\n> ") + note + QStringLiteral("\n\n")),
             qPrintable(log.right(300)));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, QStringLiteral("An exception occured:"));
    QCOMPARE(driver.seen().first().informativeText,
             QStringLiteral("Subprocess exited with error code ") + code + u'\n' + note);
    QTRY_VERIFY(window.process.isNull());
    QVERIFY(childProcesses().isEmpty());
}

// Started under nohup, the window keeps SIGHUP ignored in its engine child:
// the signal that a closed terminal sends to the whole group costs no run.
void tst_MainHandlers::ignoredHangupKeepsTheRun()
{
    // A signal that is set to be ignored stays ignored across fork and exec, so setting it here,
    // before the window starts its engine, is what a start under nohup amounts to.
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    QCOMPARE(::sigaction(SIGHUP, &ignore, &previous), 0);
    // The setting belongs to the whole test program. Put back at the end of the case, it cannot
    // make the later SIGHUP case pass or fail for the wrong reason.
    const auto restore = qScopeGuard([&previous] { ::sigaction(SIGHUP, &previous, nullptr); });
    Main window;
    QTRY_VERIFY(window.isIdle());
    ModalDriver driver;
    driver.answerDefault(); // "Tree generation complete."
    startLongRun(window);
    const QList<int> children = childProcesses();
    QCOMPARE(children.size(), 1);
    QCOMPARE(::kill(children.first(), SIGHUP), 0);
    // Waits for the run to end in any way and checks the outcome afterwards. A run that fails then
    // shows its log at once and does not sit out the whole timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!isIn(window, QStringLiteral("running")), runTimeout);
    QVERIFY2(isIn(window, QStringLiteral("idle/output.complete")),
             qPrintable(logText(window).right(300)));
}

// The engine child cannot make its first thread: the log says why, not only
// that the child exited.
void tst_MainHandlers::childWithoutThreadsSaysWhy()
{
#ifdef RAMULO_SANITIZE
    QSKIP("the sanitizers' runtime must be the first library a program loads");
#endif
    Main window;
    QTRY_VERIFY(window.isIdle());
    window.handleOpen(false, data + QStringLiteral("/iqtree-example.phy"));
    // The loader reads this variable when a program starts, so the running test is untouched and
    // only children started from now on load the library. It is set after the window is up and
    // just before the run.
    qputenv("LD_PRELOAD", RAMULO_FAULTSHIM);
    qputenv("RAMULO_FAULT", "no-threads");
    // Later cases start engines too, and these must not inherit the fault.
    const auto restore = qScopeGuard([] {
        qunsetenv("LD_PRELOAD");
        qunsetenv("RAMULO_FAULT");
    });
    ModalDriver driver;
    driver.answerDefault();
    window.handleRun();
    QTRY_VERIFY_WITH_TIMEOUT(isIn(window, QStringLiteral("idle/output.failed")), runTimeout);
    const QString reason = QStringLiteral("Cannot start a thread to relay the run's output");
    QVERIFY2(logText(window).contains(reason), qPrintable(logText(window).right(300)));
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(driver.seen().first().informativeText.startsWith(reason));
}

void tst_MainHandlers::pendingEditIsRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("shortcut") << QStringLiteral("shortcut");
    QTest::newRow("toolbar") << QStringLiteral("toolbar");
}

// A value typed but not yet confirmed is the value the run uses: the engine's
// own settings header, written in the child, names it.
void tst_MainHandlers::pendingEditIsRun()
{
    QFETCH(QString, how);
    Main window;
    typeIntoCatNumber(window, QStringLiteral("5"));
    // A failed check inside a helper returns from the helper only. Without this question the case
    // would go on with a field that was never filled, or with no field at all.
    if (QTest::currentTestFailed())
        return;
    QLineEdit *cat = entryOf(window, QStringLiteral("CAT number"));

    ModalDriver driver;
    driver.answerDefault(); // "Tree generation complete."
    pressRun(window, how);
    QVERIFY(isIn(window, QStringLiteral("running")));
    QTRY_VERIFY_WITH_TIMEOUT(isIn(window, QStringLiteral("idle/output.complete")), runTimeout);
    const QString log = logText(window);
    QVERIFY2(log.contains(QLatin1String("CAT approximation with 5 rate categories")),
             qPrintable(log));
    // The typed value must also be what the field shows after the run, so the screen and the run
    // agree.
    QCOMPARE(cat->text(), QStringLiteral("5"));
    QCOMPARE(driver.unexpected(), 0);
}

void tst_MainHandlers::refusedPendingEditStartsNoRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("typed");
    // Two ways of pressing Run with two refused values give four rows. The way is part of the
    // row's name, since QtTest needs the names to differ.
    for (const char *how : {"shortcut", "toolbar"}) {
        QTest::addRow("below the range, %s", how) << QString::fromLatin1(how) << "0";
        // The box stops taking digits here and holds the text as unfinished;
        // the engine would read the number wrapped to 1410065407.
        QTest::addRow("beyond the engine's int, %s", how)
            << QString::fromLatin1(how) << "9999999999";
    }
}

void tst_MainHandlers::refusedPendingEditStartsNoRun()
{
    QFETCH(QString, how);
    QFETCH(QString, typed);
    Main window;
    typeIntoCatNumber(window, typed);
    if (QTest::currentTestFailed())
        return;
    QLineEdit *cat = entryOf(window, QStringLiteral("CAT number"));

    ModalDriver driver;
    driver.answerDefault();
    pressRun(window, how);
    QCOMPARE(driver.seen().size(), 1);
    // The warning takes the place of the run, so it is the only dialog. It has been answered by
    // the time pressRun() returns, and the checks below need no waiting.
    QCOMPARE(driver.seen().first().title, QStringLiteral("Warning"));
    QVERIFY(isIn(window, QStringLiteral("idle/input.file")));
    QVERIFY(!window.process);
    // Not even a run folder may have been made: the refusal has to come before anything of the run
    // is set up.
    QVERIFY(!window._temp);
    QVERIFY(childProcesses().isEmpty());
    QCOMPARE(cat->text(), QStringLiteral("20")); // the value the model holds
}

// Stopped while the engine is busy writing: what was still on its way is
// dropped, after the interruption line and in the next file's log alike.
void tst_MainHandlers::stoppedRunOutputStaysOut()
{
    Main window;
    QTRY_VERIFY(window.isIdle());
    startLongRun(window);

    ModalDriver driver;
    driver.then([](QWidget *dialog) {
        // The user answers while the engine's lines pile up unseen, as on a
        // busy window: they are still on their way when the run is stopped.
        QThread::msleep(1000);
        qobject_cast<QMessageBox *>(dialog)->button(QMessageBox::Yes)->click();
    });
    window.handleStop();
    const QString interrupted = QStringLiteral("\n> Interrupted by user\n\n");
    QVERIFY(logText(window).endsWith(interrupted));
    QTRY_VERIFY(window.process.isNull()); // the runner has handed on all it had
    // Output already queued for the window is delivered only when the event loop runs. The pause
    // gives such lines time to appear, as without it their absence would prove little.
    QTest::qWait(200);
    QVERIFY2(logText(window).endsWith(interrupted), qPrintable(logText(window).right(400)));

    const QString next = data + QStringLiteral("/iqtree-example.phy");
    // Opening another file starts a fresh log. A late line of the old run would show up here under
    // the wrong file's name, so the log must equal the opening lines exactly.
    window.handleOpen(false, next);
    QTest::qWait(200);
    QCOMPARE(logText(window), openingLines(next));
}

void tst_MainHandlers::latin1NamesReadAlike_data()
{
    QTest::addColumn<QByteArray>("secondName");
    QTest::addColumn<QString>("expected");
    // The engine names the duplicate in its error; the tree names every sequence.
    QTest::newRow("in the engine's message")
        << QByteArray("S\xe9q") << QStringLiteral("Non-unique name 'S\u00e9q'");
    QTest::newRow("in the tree text") << QByteArray("Other") << QStringLiteral("S\u00e9q:");
}

// Sequence names in Latin-1 read the same wherever the log shows them.
void tst_MainHandlers::latin1NamesReadAlike()
{
    QFETCH(QByteArray, secondName);
    QFETCH(QString, expected);
    QFile source(data + QStringLiteral("/mrbayes-primates.fasta"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = source.readAll().split('\n');
    int names = 0;
    // Only the first two header lines are replaced. The remaining names and all the residues stay,
    // so the run differs from a normal one in those names alone.
    for (QByteArray &line : lines) {
        if (!line.startsWith('>'))
            continue;
        if (names == 0)
            line = QByteArray(">S\xe9q");
        else if (names == 1)
            line = '>' + secondName;
        ++names;
    }
    const QString file = _scratch.filePath(
        QStringLiteral("latin1-") +
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')) +
        QStringLiteral(".fasta"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(lines.join('\n'));
    out.close();

    Main window;
    QTRY_VERIFY(window.isIdle());
    window.handleOpen(false, file);
    ModalDriver driver;
    // One row ends in an error box and the other in the completion box. Answering whatever comes
    // up lets the same steps serve both.
    driver.setAutoAnswer(true);
    window.handleRun();
    QTRY_VERIFY_WITH_TIMEOUT(window.isIdle(), runTimeout);
    QTRY_VERIFY(window.process.isNull());
    const QString log = logText(window);
    QVERIFY2(log.contains(expected), qPrintable(log));
    // Byte 0xE9 alone is not valid UTF-8, and a reader that took it for that would put U+FFFD in
    // its place. None may appear anywhere in the log.
    QVERIFY(!log.contains(QChar::ReplacementCharacter));
}

// A window that is killed leaves its run folder; the next start removes it,
// and keeps the folder of an instance that is still running.
void tst_MainHandlers::abandonedRunFolderIsSwept()
{
    // A temporary location of its own: the sweep must not meet the folders
    // of tests running beside this one.
    QTemporaryDir location;
    QVERIFY(location.isValid());
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // Qt's temporary path follows TMPDIR, so the window's run folder, the helper's folder and the
    // sweep all move to this location. It has to be set before the run starts.
    qputenv("TMPDIR", QFile::encodeName(location.path()));
    const auto restore = qScopeGuard([&] {
        // A null array means the variable was not set, which differs from one set to nothing, so
        // it is removed again and not set empty. The window is declared after this guard and is
        // therefore destroyed before the old value returns.
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    });

    Main window;
    QTRY_VERIFY(window.isIdle());
    startLongRun(window);
    const QString alive = window._temp->path();

    // A folder whose owner was killed: made and locked by a child that is
    // then killed; its age is set back past the grace for folders being made.
    QProcess owner;
    owner.start(QStringLiteral(RAMULO_FOLDER_OWNER), {QDir::tempPath(), Main::runFolderPrefix()});
    // The helper prints the folder's path once it has made it. Killing it before that line has
    // arrived would leave no folder to sweep.
    QVERIFY(owner.waitForReadyRead(10000));
    const QString abandoned = QString::fromLocal8Bit(owner.readLine().trimmed());
    QVERIFY(QFileInfo(abandoned).isDir());
    // On Unix this sends SIGKILL, so the helper has no chance to clean up. Its lock goes with the
    // process and the folder stays, as the check after the wait confirms.
    owner.kill();
    QVERIFY(owner.waitForFinished());
    QVERIFY(QFileInfo(abandoned).isDir());
    // Both folders are made equally old. Age then cannot be what saves the live one, and only its
    // lock, still held by the window, sets the two apart.
    for (const QString &path : {abandoned, alive}) {
        // The two entries are the access and the modification time, each put back by 60 seconds.
        const struct timespec old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
    }

    const QStringList removed = Main::removeAbandonedRunFolders();
    QCOMPARE(removed, QStringList{abandoned});
    QVERIFY(!QFileInfo::exists(abandoned));
    QVERIFY(QFileInfo(alive).isDir());

    ModalDriver driver;
    driver.answer(QMessageBox::Yes);
    window.handleStop();
}

void tst_MainHandlers::saveFailures_data()
{
    QTest::addColumn<bool>("treePresent");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder missing")
        << true << QStringLiteral("/nonexistent-folder/x.tre") << QStringLiteral("Cannot write");
    QTest::newRow("tree file gone")
        << false << QStringLiteral("%1/y.tre") << QStringLiteral("Cannot read the tree file");
    // A tree under 16 KiB once became an empty file with a "Saved" footer.
    QTest::newRow("disk full") << true << QStringLiteral("%2/z.tre")
                               << QStringLiteral("Cannot write the tree: No space left on device");
}

void tst_MainHandlers::saveFailures()
{
    QFETCH(bool, treePresent);
    QFETCH(QString, destination);
    QFETCH(QString, message);
    destination.replace(QLatin1String("%1"), _scratch.path());
    // Stays empty unless the row asks for a disk. Being declared before the window, it is
    // destroyed after it, so nothing of the window is still using the disk when it goes.
    std::optional<SmallTmpfs> disk;
    if (destination.contains(QLatin1String("%2"))) {
        disk.emplace();
        // Mounting may not be permitted where the tests run. The row is then skipped with the
        // reason and does not count as a failure.
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->skipReason()));
        destination.replace(QLatin1String("%2"), disk->path());
        QVERIFY(disk->fill());
    }
    Main window;
    QTRY_VERIFY(window.isIdle());
    fakeCompletedRun(window, "(a,b);\n");
    if (!treePresent)
        QVERIFY(QFile::remove(window.temp->filePath(QStringLiteral("tree"))));
    const QString footer = window.footer->text();

    ModalDriver driver;
    // The steps are used up in order: first the destination in the file dialog, then the button of
    // the error box that follows.
    driver.choose(destination);
    driver.answerDefault();
    window.handleSave();
    QVERIFY(driver.done());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, QStringLiteral("An exception occured:"));
    QVERIFY2(driver.seen().first().informativeText.startsWith(message),
             qPrintable(driver.seen().first().informativeText));
    // The footer must not claim a save that did not happen, so it has to read as it did before the
    // attempt.
    QCOMPARE(window.footer->text(), footer);
    // Nothing may be left under the chosen name, neither an empty file nor part of a tree. The
    // state stays complete, so the user can try another place.
    QVERIFY(!QFile::exists(destination));
    QVERIFY(isIn(window, QStringLiteral("idle/output.complete")));
}

void tst_MainHandlers::saveCancelled()
{
    Main window;
    QTRY_VERIFY(window.isIdle());
    fakeCompletedRun(window, "(a,b);\n");
    const QString footer = window.footer->text();
    ModalDriver driver;
    driver.cancel();
    window.handleSave();
    QVERIFY(driver.done());
    // A cancelled dialog is no failure: no error box follows and the footer keeps its text.
    QCOMPARE(window.footer->text(), footer);
    QCOMPARE(driver.unexpected(), 0);
}

void tst_MainHandlers::closeWhileIdle()
{
    Main window;
    window.show();
    QTRY_VERIFY(window.isIdle());
    ModalDriver driver;
    // The first close is answered No and must leave the window open. The second takes the default
    // button, which the last check finds to be Yes.
    driver.answer(QMessageBox::No);
    window.close();
    QVERIFY(window.isVisible());
    driver.answerDefault();
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(driver.seen().size(), 2);
    for (const auto &seen : driver.seen())
        QCOMPARE(seen.text, QStringLiteral("Are you sure you want to quit?"));
    QCOMPARE(driver.seen().last().defaultButton, int(QMessageBox::Yes));
}

void tst_MainHandlers::closeDuringRun_data()
{
    QTest::addColumn<int>("cancelAnswer");
    QTest::newRow("cancel answered Yes") << int(QMessageBox::Yes);
    QTest::newRow("cancel answered No") << int(QMessageBox::No);
}

void tst_MainHandlers::closeDuringRun()
{
    QFETCH(int, cancelAnswer);
    Main window;
    window.show();
    QTRY_VERIFY(window.isIdle());
    startLongRun(window);
    // The runner is itself a thread object and may be deleted during the close. The pointer is
    // then null, which the final check takes as ended.
    QPointer<QThread> runner = window.process.data();

    ModalDriver driver;
    driver.answer(QMessageBox::No); // stay: the run goes on
    window.close();
    QVERIFY(window.isVisible());
    QVERIFY(isIn(window, QStringLiteral("running")));

    // Closing during a run asks twice, first about quitting and then about the analysis. The
    // answers are used in that order, so exchanging these two lines would change the meaning of
    // the "No" row.
    driver.answer(QMessageBox::Yes);
    driver.answer(QMessageBox::StandardButton(cancelAnswer));
    window.close();
    // The window closes with either answer to the second question. With the earlier refusal this
    // makes three dialogs, the question about the analysis being the last.
    QVERIFY(!window.isVisible());
    QCOMPARE(driver.seen().size(), 3);
    QCOMPARE(driver.seen().at(2).text, QStringLiteral("Cancel ongoing analysis?"));
    // The child is gone and the runner's thread has ended before close returns.
    QVERIFY(childProcesses().isEmpty());
    QVERIFY(!runner || runner->isFinished());
}

void tst_MainHandlers::terminationSignalAsksNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    // The terminal that started the window was closed.
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_MainHandlers::terminationSignalAsksNothing()
{
    QFETCH(int, signal);
    Main window;
    window.show();
    QTRY_VERIFY(window.isIdle());
    // The watcher has to be in place before a signal is raised, since by default each of the three
    // signals would end the test program itself. It passes the signal on to terminate() as a Qt
    // signal.
    corvexa::ramulo::gui::TerminationWatcher watcher;
    connect(&watcher, &corvexa::ramulo::gui::TerminationWatcher::terminationRequested, &window,
            &Main::terminate);
    startLongRun(window);

    // The signal arrives while the stop question is open: the box goes, the
    // run is ended and the window closes without a further question.
    ModalDriver driver;
    // The signal is raised from within the open question, and nobody presses a button. If the box
    // did not go away by itself, handleStop() below would not return.
    driver.then([signal](QWidget *) { std::raise(signal); });
    window.handleStop();
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.unexpected(), 0);
    QVERIFY(childProcesses().isEmpty());
    // This line belongs to a stop that the user confirmed. The question was never answered here,
    // so the log must not say that it was.
    QVERIFY(!logText(window).contains(QLatin1String("Interrupted")));
}

// Supplies the program's main function for this class. The class is declared in a source file and
// not in a header, so the code that moc generates for its slots has to be included after it.
RAMULO_TEST_MAIN(tst_MainHandlers)
#include "tst_mainhandlers.moc"
