// SPDX-License-Identifier: GPL-3.0-or-later
// The window's handlers: open, run and its outcomes, stop, save, drop and
// close, and the work that a run does in its child. One file, a little over
// the house's length, because they all work on the window's own members and
// the state machine's actions; the run itself lives in RunSession.
#include "corvexa/ramulo/gui/main/main.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/filename.h"
#include "corvexa/common/io/lockedtemporarydir.h"
#include "corvexa/common/io/paths.h"
#include "corvexa/common/io/runfolders.h"
#include "corvexa/common/io/savefile.h"
#include "corvexa/common/io/streamslots.h"
#include "corvexa/common/io/textdecoder.h"
#include "corvexa/common/param/model/model.h"
#include "corvexa/common/threading/child.h"
#include "corvexa/common/threading/process.h"
#include "corvexa/common/widgets/layouts/subheader.h"
#include "corvexa/ramulo/gui/main/customview.h"
#include "corvexa/ramulo/gui/main/focuskeeper.h"
#include "corvexa/ramulo/gui/main/texteditlogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QKeyEvent>
#include <QToolTip>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <utility>

#include <sys/resource.h>
#include <sys/stat.h>

namespace corvexa::ramulo::gui {

namespace {

const char runWork[] = "corvexa.ramulo.gui.main.handleRunWork";
// Registered while the program starts, so that a runner's child, a fresh start
// of the same executable, finds the work by name.
const threading::WorkRegistrar runWorkRegistrar(runWork, &Main::handleRunWork);

// Runs a box made here through msgShow and lets it go once answered.
int showBox(Main *window, QMessageBox *box)
{
    const QPointer<QMessageBox> guard(box);
    const int result = window->msgShow(box);
    if (guard)
        guard->deleteLater();
    return result;
}

// The local file a URL names, with the bytes of its name as they are: a
// name that is not UTF-8 travels percent-encoded, and QUrl::toLocalFile would
// decode it to U+FFFD.
QString localFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QString decoded = url.toLocalFile();
    const QString exact =
        io::decodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    return url.host().isEmpty() ? exact : decoded;
}

// A name that the file dialog gave as text but that names another file.
Error unfaithfulName(const QString &path)
{
    return Error(Error::Kind::OS,
                 Main::tr("This file name holds bytes that are not UTF-8 and cannot be read back "
                          "exactly from the file dialog: '%1'. Rename the file, or name it on "
                          "the command line.")
                     .arg(path));
}

QVariant failureValue(const Error &failure)
{
    return QVariant::fromValue(failure.toCbor());
}

// The Open dialog's filters: the endings the desktop opens with the program
// (its MIME types), plain or compressed, then every file.
QString openFilters()
{
    const QStringList endings{"fasta", "fas", "fa", "fna", "faa", "ffn", "mfa", "phy", "phylip"};
    QStringList patterns;
    for (const QString &compression : QStringList{QString()} + io::compressionEndings()) {
        for (const QString &ending : endings)
            patterns << QStringLiteral("*.") + ending + compression;
    }
    return Main::tr("Alignments (%1)").arg(patterns.join(QLatin1Char(' '))) + QStringLiteral(";;") +
           Main::tr("All Files (*)");
}

} // namespace

QString Main::runWorkName()
{
    return QString::fromLatin1(runWork);
}

QCborValue Main::handleRunWork(const QCborValue &record)
{
    // The engine may keep every processor busy; at a lower priority it yields
    // them to the window whenever the window has work. Set before the engine
    // starts, so that its threads and worker processes inherit it.
    ::setpriority(PRIO_PROCESS, 0, 10);
    core::PhylogenyApproximation analysis = core::PhylogenyApproximation::fromCbor(record.toMap());
    // The child's standard output is the runner's pipe to the window's log.
    analysis.log = io::standardStreams().out();
    analysis.run();
    return analysis.results ? QCborValue(*analysis.results) : QCborValue(QCborValue::Null);
}

void Main::doneEffect()
{
    auto *box = new QMessageBox(this);
    box->setWindowTitle(windowTitle());
    box->setIcon(QMessageBox::Information);
    box->setText(tr("Tree generation complete."));
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    showBox(this, box);
}

void Main::failEffect(const QVariantList &args)
{
    const QVariant failure = args.value(0);
    if (failure.metaType() == QMetaType::fromType<QCborMap>())
        fail(Error::fromCbor(failure.value<QCborMap>()));
    else
        fail(failure.toString());
}

QString Main::nativePath(const QString &path)
{
    return io::nativePath(path);
}

QString Main::runFolderPrefix()
{
    return io::runFolderPrefix();
}

QStringList Main::removeAbandonedRunFolders()
{
    return io::removeAbandonedRunFolders();
}

QString Main::proposedTreeName(const QString &file)
{
    return io::proposedTreeName(file);
}

QString Main::askPath(QFileDialog::AcceptMode mode, const QString &caption, const QString &where,
                      const QString &filter)
{
    // What Qt's static getOpenFileName and getSaveFileName make, kept within
    // the screen.
    QFileDialog dialog(this, title + QStringLiteral(" - ") + caption, where, filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    FocusKeeper::fitDialogToScreen(&dialog);
    const QPointer<Main> self(this);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    if (!self)
        return {};
    returnFocus();
    return chosen ? dialog.selectedFiles().value(0) : QString();
}

void Main::init()
{
    // QApplication has already taken its own options out of the command line,
    // so they never name the file.
    init(QCoreApplication::arguments());
}

QStringList Main::commandLine(int argc, char **argv)
{
    return io::commandLine(argc, argv);
}

void Main::init(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return;
    handleOpen(false, nativePath(arguments.last()));
}

void Main::handleOpen(bool checked, const QString &fileName)
{
    Q_UNUSED(checked);
    QString path = fileName;
    if (path.isNull()) {
        path =
            askPath(QFileDialog::AcceptOpen, tr("Open File"), QDir::currentPath(), openFilters());
        if (!io::isFaithfulName(path)) {
            fail(unfaithfulName(path));
            return;
        }
    }
    if (path.isEmpty())
        return;
    textLogger->clear();
    textLogger->append(QStringLiteral("> Now working on file: ") + path + QStringLiteral("\n\n"));
    textLogger->append(QStringLiteral("# You may hover parameters for tips.\n\n"));
    postAction(Action::Open, {}, {{QStringLiteral("file"), path}});
    file = path;
}

void Main::handleDataChanged()
{
    if (machine)
        postAction(Action::Update);
}

void Main::handleRun()
{
    // Run never takes the focus, so a value typed but not yet confirmed would
    // otherwise be committed only after the record went to the child: the
    // tree would not match the form. A refused value was shown in its box.
    if (!paramView->commitPendingEdits())
        return;
    RunSession *session = nullptr;
    const auto target = analysis.target;
    const auto input = analysis.file;
    try {
        // Locked for its lifetime, so that a later start can remove it if
        // this program is killed (removeAbandonedRunFolders).
        // A failure names the folder it was to be made in.
        const std::shared_ptr<io::LockedTemporaryDir> dir = io::makeRunFolder();
        analysis.target = dir->path();
        analysis.file = file;
        session =
            new RunSession(_runSerial + 1, dir, runWorkName(), analysis.toCbor(), textLogger, this);
    } catch (const Error &failure) {
        // Nothing of the run that could not start stays: its folder goes now.
        analysis.target = target;
        analysis.file = input;
        fail(failure);
        return;
    }

    _runSerial = session->serial();
    _temp = session->folder();
    if (_session)
        _session->closeLog();
    _session = session;
    process = session->process();
    _sessions.removeAll(nullptr);
    _sessions << session;
    connect(session, &RunSession::ended, this, &Main::handleOutcome);
    session->start();
    postAction(Action::Run);
}

void Main::handleOutcome(const RunSession::Outcome &outcome)
{
    switch (outcome.kind) {
    case RunSession::Outcome::Kind::Done:
        handleDone(outcome.serial, outcome.result);
        break;
    case RunSession::Outcome::Kind::Failed:
        handleFail(outcome.serial, *outcome.failure);
        break;
    case RunSession::Outcome::Kind::Exited:
        handleError(outcome.serial, outcome.exitCode);
        break;
    case RunSession::Outcome::Kind::NoResult:
        handleFinished(outcome.serial);
        break;
    }
    // A run that left no tree to save gives its folder back as it ends: after
    // a failure on a full disk it holds the space the user needs.
    if (outcome.serial == _runSerial && _temp != temp)
        _temp.reset();
}

void Main::handleDone(quint64 serial, const QCborValue &result)
{
    if (serial != _runSerial || _closing)
        return;
    const QString tree = analysis.fetch().value_or(QString());
    QByteArray bytes;
    try {
        bytes = io::readWholeFile(tree);
    } catch (const Error &reason) {
        // The run claims success but left no readable tree: report it as a
        // failure, and keep the last completed run's whole tree for Save.
        const Error failure(Error::Kind::FileNotFound,
                            tr("Cannot read the tree file %1: %2")
                                .arg(QDir::toNativeSeparators(tree), reason.message()));
        textLogger->append(QStringLiteral("> Internal error: ") + failure.message() +
                           QStringLiteral("\n\n"));
        postAction(Action::Fail, {failureValue(failure)});
        return;
    }
    // Shown the way the log shows the engine's lines, so a name in Latin-1
    // reads the same in both; the tree file itself is never rewritten.
    const QString text = io::TextDecoder::decodeAll(bytes);
    temp = _temp;
    analysis.results =
        result.isString() ? std::optional<QString>(result.toString()) : std::optional<QString>();
    // Three appends rather than one joined text: no copy of a tree of megabytes.
    textLogger->append(QStringLiteral("\n> Resulting tree: \n\n"));
    textLogger->append(text);
    textLogger->append(QStringLiteral("\n"));
    postAction(Action::Done);
}

void Main::handleFail(quint64 serial, const Error &failure)
{
    if (serial != _runSerial || _closing)
        return;
    // The child may have had no way to say it in its own output.
    textLogger->append(QStringLiteral("> Internal error: ") + failure.message() +
                       QStringLiteral("\n\n"));
    postAction(Action::Fail, {failureValue(failure)});
}

void Main::handleError(quint64 serial, int exitCode)
{
    if (serial != _runSerial || _closing)
        return;
    textLogger->append(QStringLiteral("> Internal error: exited with code: ") +
                       QString::number(exitCode) + QStringLiteral("\n\n"));
    QString message =
        QStringLiteral("Subprocess exited with error code ") + QString::number(exitCode);
    const QString note = RunSession::signalNote(exitCode, analysis.file.value_or(QString()));
    if (!note.isEmpty()) {
        textLogger->append(QStringLiteral("> ") + note + QStringLiteral("\n\n"));
        message += QLatin1Char('\n') + note;
    }
    postAction(Action::Fail, {failureValue(runtimeError(message))});
}

void Main::handleFinished(quint64 serial)
{
    if (serial != _runSerial || _closing)
        return;
    const Error failure = runtimeError(tr("Subprocess ended without a result."));
    textLogger->append(QStringLiteral("> Internal error: ") + failure.message() +
                       QStringLiteral("\n\n"));
    postAction(Action::Fail, {failureValue(failure)});
}

void Main::handleStop()
{
    auto *box = new QMessageBox(this);
    box->setWindowTitle(windowTitle());
    box->setIcon(QMessageBox::Question);
    box->setText(tr("Cancel ongoing analysis?"));
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    if (showBox(this, box) != QMessageBox::Yes)
        return;
    stopCurrentRun();
    textLogger->append(QStringLiteral("\n> Interrupted by user\n\n"));
    _stopped = true;
    postAction(Action::Cancel);
}

// The footer's text after a stop is the one it had before the run, which does
// not say that the run was stopped: the log's line does, and screen readers
// hear it after the footer's own.
void Main::announceStop()
{
    if (std::exchange(_stopped, false))
        footer->announce(QStringLiteral("Interrupted by user"));
}

void Main::stopCurrentRun()
{
    if (_session)
        _session->stop();
}

void Main::handleSave()
{
    const QString proposed = proposedTreeName(file.value_or(QString()));
    const QString path =
        askPath(QFileDialog::AcceptSave, tr("Save Tree"),
                QDir::currentPath() + QStringLiteral("/") + proposed, tr("Newick Tree (*.tre)"));
    if (path.isEmpty())
        return;
    if (!io::isFaithfulName(path)) {
        fail(unfaithfulName(path));
        return;
    }
    try {
        copyTree(path);
    } catch (const Error &failure) {
        fail(failure);
        return;
    }
    // A long path would widen the window past the screen: the footer shows it
    // cut in the middle, and its tip and description hold it whole.
    const QString prefix = tr("Saved Newick tree to file: ");
    // A label's indent is -1 unless set, and the two parts' advances may round
    // one pixel short of the whole line's.
    const QFontMetrics metrics = footer->fontMetrics();
    const int room = footer->contentsRect().width() - footer->margin() * 2 -
                     metrics.horizontalAdvance(prefix) - 2 * std::max(footer->indent(), 0) - 1;
    footer->setToolTip(prefix + path);
    footer->setAccessibleDescription(prefix + path);
    footer->setText(prefix + metrics.elidedText(path, Qt::ElideMiddle, std::max(room, 0)));
}

void Main::copyTree(const QString &destination) const
{
    // The last completed run's tree: after a cancelled run the record's target
    // names that run's directory, whose tree may be missing or cut short.
    if (!temp)
        throw Error(Error::Kind::FileNotFound, tr("There is no completed run to save."));
    const QString source = temp->filePath(QStringLiteral("tree"));
    QByteArray bytes;
    try {
        bytes = io::readWholeFile(source);
    } catch (const Error &reason) {
        throw Error(Error::Kind::FileNotFound,
                    tr("Cannot read the tree file %1: %2")
                        .arg(QDir::toNativeSeparators(source), reason.message()));
    }
    // A plain file already there is replaced as a whole; a device or a FIFO
    // chosen in the dialog is written to, never replaced by a file.
    try {
        io::saveFile(destination, bytes);
    } catch (const Error &failure) {
        // The reason already names the path.
        throw Error(Error::Kind::OS, tr("Cannot write the tree: %1").arg(failure.message()));
    }
}

void Main::keyPressEvent(QKeyEvent *event)
{
    // Escape on a shown tip (the help of Shift+F1) closes the tip alone. Qt
    // hides the tip on any key before the window sees it, but deletes it only
    // once the event loop runs again, so its text is still there now.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        !QToolTip::text().isEmpty()) {
        QToolTip::hideText();
        event->accept();
        return;
    }
    ToolDialog::keyPressEvent(event);
}

void Main::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isIdle()) {
        event->ignore();
        return;
    }
    const QMimeData *data = event->mimeData();
    struct stat status;
    if (data->hasUrls() && data->urls().size() == 1 &&
        ::stat(io::encodeName(localFile(data->urls().first())).constData(), &status) == 0 &&
        S_ISREG(status.st_mode)) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void Main::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls() || data->urls().isEmpty())
        return;
    const QString path = localFile(data->urls().first());
    // Qt checked the drag on entering; a run cannot start during a drag, but a
    // drop that is no file must never open the file dialog.
    if (!isIdle() || path.isEmpty())
        return;
    handleOpen(false, path);
    event->acceptProposedAction();
}

void Main::onReject()
{
    if (isRunning()) {
        if (_quiet)
            stopCurrentRun();
        else
            handleStop();
    }
    // The window closes whatever the answer: the child must not outlive it.
    _closing = true;
    if (_session)
        _session->closeLog();
    stopRunners();
}

void Main::stopRunners()
{
    const QList<QPointer<RunSession>> sessions = _sessions;
    for (const QPointer<RunSession> &session : sessions) {
        if (session)
            session->end();
    }
}

void Main::terminate()
{
    _quiet = true;
    // Open boxes and file dialogs return as declined; their handlers then end.
    const QList<QDialog *> dialogs = findChildren<QDialog *>(Qt::FindDirectChildrenOnly);
    for (QDialog *dialog : dialogs) {
        if (dialog->isVisible())
            dialog->reject();
    }
    if (isVisible())
        reject(true);
    else
        onReject();
}

} // namespace corvexa::ramulo::gui
