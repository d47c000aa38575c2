// SPDX-License-Identifier: GPL-3.0-or-later
// The window's frame: what it is made of (draw), its toolbar actions (act) and
// the state machine that decides what is shown, enabled and said (cog). The
// handlers are in handlers.cpp; the look, the accessibility, the focus and
// the run each have a class of their own.
#include "corvexa/ramulo/gui/main/main.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/paths.h"
#include "corvexa/common/machine/taggedtransition.h"
#include "corvexa/common/param/core/group.h"
#include "corvexa/common/param/model/model.h"
#include "corvexa/common/widgets/graphics/vectoricon.h"
#include "corvexa/common/widgets/graphics/vectorpixmap.h"
#include "corvexa/common/widgets/layouts/panel.h"
#include "corvexa/common/widgets/layouts/subheader.h"
#include "corvexa/common/widgets/widgets/texteditloggerio.h"
#include "corvexa/ramulo/gui/main/accessibility.h"
#include "corvexa/ramulo/gui/main/customview.h"
#include "corvexa/ramulo/gui/main/focuskeeper.h"
#include "corvexa/ramulo/gui/main/header.h"
#include "corvexa/ramulo/gui/main/texteditlogger.h"
#include "corvexa/ramulo/gui/main/theme.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHistoryState>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QState>
#include <QStateMachine>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>

namespace corvexa::ramulo::gui {

Main::Main(QWidget *parent, Hook init) : widgets::ToolDialog(parent), _init(std::move(init))
{
    title = QStringLiteral("Ramulo");
    setWindowTitle(title);
    setWindowIcon(QIcon(get_resource(QStringLiteral("logos/fasttree.ico"))));
    resize(860, 570);
    // Before any part is made: screen readers may ask about a part at once.
    _access = new Accessibility(this);

    skin();
    draw();
    act();
    cog();
    FocusKeeper::fitToScreen(this);

    if (_init) {
        // The machine emits started once the event loop runs, so the hook runs
        // exactly once, after the construction has finished.
        connect(machine, &QStateMachine::started, this, [this] { _init(*this); });
    }
    setAcceptDrops(true);
}

Main::~Main()
{
    _closing = true;
    stopRunners();
    for (const QPointer<RunSession> &session : std::as_const(_sessions))
        delete session.data();
    // The form and the model read the analysis record's parameter tree, which
    // goes with this object's members before the base class deletes children.
    delete paramView;
    delete paramModel;
}

void Main::skin()
{
    Theme::applyPalette();
    colormap = Theme::toolbarIcons();
    colormap_icon = Theme::logo();
    colormap_icon_light = Theme::lightIcon();
}

void Main::draw()
{
    setStyleSheet(Theme::focusMarks() + QLatin1Char('\n') + Theme::scrollBars());

    // The header and the subheader take the window as parent before the panes
    // are made, so that Tab goes from the path field to the form and on to the
    // log, as they stand on screen.
    header = new Header(this);
    header->setLogoTool(widgets::VectorPixmap(get_resource(QStringLiteral("logos/fasttree.svg")),
                                              QSize(), colormap_icon));
    header->setLogoProject(QPixmap(get_resource(QStringLiteral("logos/corvexa-micrologo.png"))));
    header->setTitle(QStringLiteral("FastTree"));
    header->setCitation(QStringLiteral("Price, Dehal & Arkin, PLoS ONE 2010"));
    header->setDescription(tr("Infer approximately-maximum-likelihood trees\n"
                              "for large multiple sequence alignments"));

    subheader = new widgets::Subheader(this);
    subheader->icon = new QLabel;
    subheader->icon->setPixmap(widgets::VectorPixmap(get_icon(QStringLiteral("arrow-right.svg")),
                                                     QSize(), colormap_icon_light));
    subheader->icon->setStyleSheet(QStringLiteral("border-style: none;"));
    subheader->file = new QLineEdit;
    subheader->file->setPlaceholderText(
        tr("Open or drop a file in fasta or interleaved phylip format to begin"));
    subheader->file->setReadOnly(true);
    subheader->file->setAccessibleName(tr("Alignment file"));
    // Without a description of its own the field is described by its
    // placeholder, a hint that no longer holds once a file is open.
    connect(subheader->file, &QLineEdit::textChanged, subheader->file,
            [field = subheader->file](const QString &text) {
                field->setAccessibleDescription(text.isEmpty() ? QString()
                                                               : tr("Path of the open alignment"));
            });
    subheader->file->setStyleSheet(Theme::pathField());
    auto *subheaderLayout = new QHBoxLayout(subheader);
    subheaderLayout->addSpacing(4);
    subheaderLayout->addWidget(subheader->icon);
    subheaderLayout->addSpacing(2);
    subheaderLayout->addWidget(subheader->file);
    subheaderLayout->addSpacing(14);
    subheaderLayout->setContentsMargins(4, 4, 4, 4);

    pane.clear();
    paramModel = new param::Model(*analysis.param, this);
    connect(paramModel, &QAbstractItemModel::dataChanged, this, &Main::handleDataChanged);
    paramView = new CustomView(paramModel);

    auto makePane = [this](const QString &key, const QString &paneTitle, QWidget *content) {
        auto *panel = new widgets::Panel(this);
        panel->setTitle(paneTitle);
        panel->setAccessibleName(paneTitle);
        panel->setFooter(QString());
        panel->body->addWidget(content);
        panel->body->setContentsMargins(0, 0, 0, 0);
        pane.insert(key, panel);
    };
    makePane(QStringLiteral("params"), tr("Parameters"), paramView);

    textLogger = new TextEditLogger;
    textLogger->document()->setDocumentMargin(10);
    textLogger->setAccessibleName(tr("Progress Log"));
    textLogIO = std::make_unique<widgets::TextEditLoggerIO>(textLogger);
    makePane(QStringLiteral("output"), tr("Progress Log"), textLogger);

    textAbout = new QTextBrowser;
    textAbout->setOpenExternalLinks(true);
    QFile about(get_about());
    if (!about.open(QIODevice::ReadOnly))
        throw Error(Error::Kind::FileNotFound,
                    QStringLiteral("No such file or directory: '%1'").arg(about.fileName()));
    textAbout->setHtml(QString::fromLocal8Bit(about.readAll()));
    textAbout->document()->setDocumentMargin(10);
    textAbout->setAccessibleName(tr("About"));
    textAbout->setStyleSheet(Theme::aboutPage());
    makePane(QStringLiteral("about"), tr("About"), textAbout);

    body = new QHBoxLayout;
    body->addSpacing(4);
    body->addWidget(pane[QStringLiteral("params")], 0);
    body->addSpacing(8);
    body->addWidget(pane[QStringLiteral("output")], 1);
    body->addWidget(pane[QStringLiteral("about")], 1);
    body->addSpacing(4);

    footer = new widgets::StatusLabel;
    footer->setStyleSheet(Theme::footer());
    // Its text never widens the window; a long one is cut to fit.
    footer->setSizePolicy(QSizePolicy::Ignored, footer->sizePolicy().verticalPolicy());

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header, 0);
    layout->addWidget(subheader, 0);
    layout->addSpacing(8);
    layout->addLayout(body, 1);
    layout->addSpacing(8);
    layout->addWidget(footer, 0);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    _access->thinRunEvents(pane[QStringLiteral("params")], textLogger);
    _focus = new FocusKeeper(this, pane[QStringLiteral("params")], textLogger, subheader->file,
                             textAbout);
}

void Main::act()
{
    struct ActionEntry
    {
        const char *key;
        QString text;
        const char *icon;
        QKeySequence shortcut;
        QString statusTip;
    };
    const ActionEntry entries[] = {
        {"open", tr("&Open"), "open.svg", QKeySequence::Open, tr("Open an existing file")},
        {"save", tr("&Save"), "save.svg", QKeySequence::Save, tr("Save results")},
        {"run", tr("&Run"), "run.svg", QKeySequence(QStringLiteral("Ctrl+R")),
         tr("Align sequences")},
        {"stop", tr("&Stop"), "stop.svg", QKeySequence(), tr("Cancel alignment")},
    };
    for (const ActionEntry &entry : entries) {
        auto *item = new QAction(this);
        item->setText(entry.text);
        item->setIcon(widgets::VectorIcon(get_icon(QString::fromLatin1(entry.icon)), colormap));
        item->setShortcut(entry.shortcut);
        item->setStatusTip(entry.statusTip);
        // The tip names the key, so that it can be found without a manual.
        // Stop has no shortcut of its own; its mnemonic is the one key for it.
        const QKeySequence keys =
            entry.shortcut.isEmpty() ? QKeySequence::mnemonic(entry.text) : entry.shortcut;
        item->setToolTip(
            tr("%1 (%2)").arg(item->iconText(), keys.toString(QKeySequence::NativeText)));
        action.insert(QString::fromLatin1(entry.key), item);
    }
    connect(action[QStringLiteral("open")], &QAction::triggered, this,
            [this](bool checked) { handleOpen(checked); });
    connect(action[QStringLiteral("save")], &QAction::triggered, this, &Main::handleSave);
    connect(action[QStringLiteral("run")], &QAction::triggered, this, &Main::handleRun);
    connect(action[QStringLiteral("stop")], &QAction::triggered, this, &Main::handleStop);

    for (const char *key : {"open", "save", "run", "stop"})
        header->toolbar->addAction(action[QString::fromLatin1(key)]);

    // A toolbar button shows its action's text without the '&', so Qt makes
    // no mnemonic of it. Each action gets its own, live only while the action
    // is usable: Alt+S is Save while idle and Stop during a run, never both.
    for (QAction *item : std::as_const(action)) {
        auto *mnemonic = new QShortcut(QKeySequence::mnemonic(item->text()), this);
        mnemonic->setEnabled(item->isEnabled());
        connect(item, &QAction::changed, mnemonic,
                [item, mnemonic] { mnemonic->setEnabled(item->isEnabled()); });
        // An explicit trigger goes through even for a hidden action.
        connect(mnemonic, &QShortcut::activated, item, [item] {
            if (item->isEnabled())
                item->trigger();
        });
    }
}

void Main::postAction(Action tag, const QVariantList &args, const QVariantMap &namedArgs)
{
    emit actionSignal(tag, args, namedArgs);
}

machine::TaggedTransition *Main::taggedTransition(Action tag)
{
    return machine::taggedTransition(this, &Main::actionSignal, tag);
}

void Main::cog()
{
    machine = new QStateMachine(this);
    state.clear();

    auto *idle = new QState(QState::ParallelStates, machine);
    auto *input = new QState(idle);
    auto *inputNone = new QState(input);
    auto *inputFile = new QState(input);
    auto *inputLast = new QHistoryState(input);
    auto *output = new QState(idle);
    auto *outputNone = new QState(output);
    auto *outputComplete = new QState(output);
    auto *outputFailed = new QState(output);
    auto *outputOutdated = new QState(output);
    auto *outputLast = new QHistoryState(output);
    auto *running = new QState(machine);
    state = {
        {QStringLiteral("idle"), idle},
        {QStringLiteral("idle/input"), input},
        {QStringLiteral("idle/input.none"), inputNone},
        {QStringLiteral("idle/input.file"), inputFile},
        {QStringLiteral("idle/input.last"), inputLast},
        {QStringLiteral("idle/output"), output},
        {QStringLiteral("idle/output.none"), outputNone},
        {QStringLiteral("idle/output.complete"), outputComplete},
        {QStringLiteral("idle/output.failed"), outputFailed},
        {QStringLiteral("idle/output.outdated"), outputOutdated},
        {QStringLiteral("idle/output.last"), outputLast},
        {QStringLiteral("running"), running},
    };
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        it.value()->setObjectName(it.key());
    machine->setInitialState(idle);
    input->setInitialState(inputNone);
    inputLast->setDefaultState(inputNone);
    output->setInitialState(outputNone);
    outputLast->setDefaultState(outputNone);

    QAction *run = action[QStringLiteral("run")];
    QAction *stop = action[QStringLiteral("stop")];
    QAction *open = action[QStringLiteral("open")];
    QAction *save = action[QStringLiteral("save")];
    idle->assignProperty(run, "visible", true);
    idle->assignProperty(stop, "visible", false);
    idle->assignProperty(open, "enabled", true);
    idle->assignProperty(pane[QStringLiteral("params")], "enabled", true);
    inputNone->assignProperty(run, "enabled", false);
    inputNone->assignProperty(pane[QStringLiteral("output")], "visible", false);
    inputNone->assignProperty(pane[QStringLiteral("about")], "visible", true);
    inputFile->assignProperty(run, "enabled", true);
    inputFile->assignProperty(pane[QStringLiteral("output")], "visible", true);
    inputFile->assignProperty(pane[QStringLiteral("about")], "visible", false);
    outputNone->assignProperty(save, "enabled", false);
    outputNone->assignProperty(footer, "text", tr("Hover parameters for tips."));
    outputFailed->assignProperty(save, "enabled", false);
    outputFailed->assignProperty(footer, "text",
                                 tr("An error occured, please check the logs for details."));
    outputComplete->assignProperty(save, "enabled", true);
    outputComplete->assignProperty(
        footer, "text", tr("Tree generation was successful. Click \"Save\" to save results."));
    outputOutdated->assignProperty(save, "enabled", true);
    outputOutdated->assignProperty(footer, "text",
                                   tr("Parameters have changed, run again to update results."));
    running->assignProperty(run, "visible", false);
    running->assignProperty(stop, "visible", true);
    running->assignProperty(open, "enabled", false);
    running->assignProperty(save, "enabled", false);
    running->assignProperty(pane[QStringLiteral("params")], "enabled", false);
    running->assignProperty(footer, "text", tr("Generating tree, please wait..."));
    // The whole saved path that the footer held goes with its text.
    for (QState *says : {outputNone, outputFailed, outputComplete, outputOutdated, running}) {
        says->assignProperty(footer, "toolTip", QString());
        says->assignProperty(footer, "accessibleDescription", QString());
    }

    auto *update = taggedTransition(Action::Update);
    update->setTransitionType(QAbstractTransition::InternalTransition);
    update->setTargetState(outputOutdated);
    outputComplete->addTransition(update);

    auto *opened = taggedTransition(Action::Open);
    opened->setTransitionType(QAbstractTransition::InternalTransition);
    opened->setTargetStates({inputFile, outputNone});
    opened->setEffect([this](const machine::TaggedEvent &event) { openEffect(event.namedArgs); });
    idle->addTransition(opened);

    auto *started = taggedTransition(Action::Run);
    started->setTargetState(running);
    idle->addTransition(started);

    auto *done = taggedTransition(Action::Done);
    done->setTargetStates({inputLast, outputComplete});
    done->setEffect([this](const machine::TaggedEvent &) { doneEffect(); });
    running->addTransition(done);

    auto *failed = taggedTransition(Action::Fail);
    failed->setTargetStates({inputLast, outputFailed});
    failed->setEffect([this](const machine::TaggedEvent &event) { failEffect(event.args); });
    running->addTransition(failed);

    auto *cancelled = taggedTransition(Action::Cancel);
    cancelled->setTargetStates({inputLast, outputLast});
    running->addTransition(cancelled);

    connect(inputNone, &QState::exited, _focus, &FocusKeeper::noteAboutFocus);
    connect(inputFile, &QState::propertiesAssigned, _focus, &FocusKeeper::passAboutFocusToLog);
    // Qt's AT-SPI bridge (6.4 and 6.8) forwards no change of the busy state,
    // so readers on Linux see it only when they ask for the window's states;
    // the event is still sent for bridges that forward it.
    connect(running, &QState::entered, _access, &Accessibility::reportBusy);
    connect(running, &QState::exited, _access, &Accessibility::reportBusy);
    // Leaving "idle" disables the form: the focus leaves it first, or Qt would
    // drop it, and comes back once the form is enabled again.
    connect(idle, &QState::exited, _focus, &FocusKeeper::moveOutOfForm);
    connect(idle, &QState::propertiesAssigned, _focus, &FocusKeeper::restoreToForm);
    connect(idle, &QState::propertiesAssigned, this, &Main::announceStop);

    machine->start();
}

void Main::openEffect(const QVariantMap &namedArgs)
{
    const QString path = namedArgs.value(QStringLiteral("file")).toString();
    subheader->file->setText(path);
    // A compressed file is shown by the name of the alignment it holds.
    QString name = io::uncompressedName(path);
    if (name.size() > 40)
        name = name.left(37) + QStringLiteral("...");
    setWindowTitle(title + QStringLiteral(" - ") + name);
}

QWidget *Main::fallbackFocus()
{
    if (QWidget *log = _focus->fallback())
        return log;
    return ToolDialog::fallbackFocus();
}

bool Main::isRunning() const
{
    return machine && machine->configuration().contains(state.value(QStringLiteral("running")));
}

bool Main::isIdle() const
{
    return machine && machine->configuration().contains(state.value(QStringLiteral("idle")));
}

} // namespace corvexa::ramulo::gui
