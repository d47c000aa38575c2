// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/gui/main/main.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/streamslots.h"
#include "corvexa/common/machine/taggedtransition.h"
#include "corvexa/common/param/core/group.h"
#include "corvexa/common/param/model/model.h"
#include "corvexa/common/resources/resources.h"
#include "corvexa/common/threading/child.h"
#include "corvexa/common/threading/process.h"
#include "corvexa/common/widgets/graphics/vectoricon.h"
#include "corvexa/common/widgets/graphics/vectorpixmap.h"
#include "corvexa/common/widgets/layouts/panel.h"
#include "corvexa/common/widgets/layouts/subheader.h"
#include "corvexa/common/widgets/widgets/texteditloggerio.h"
#include "corvexa/ramulo/gui/main/customview.h"
#include "corvexa/ramulo/gui/main/header.h"
#include "corvexa/ramulo/gui/main/texteditlogger.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHistoryState>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QShortcut>
#include <QState>
#include <QStateMachine>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>

#include <sys/resource.h>

namespace corvexa::ramulo::gui {

namespace {

const char runWork[] = "corvexa.ramulo.gui.main.handleRunWork";
// Registered while the program starts, so that a runner's child, a fresh start
// of the same executable, finds the work by name.
const threading::WorkRegistrar runWorkRegistrar(runWork, &Main::handleRunWork);

// Every colour of the window, by name.
QColor colour(const char *name)
{
    static const QMap<QByteArray, QColor> table{
        {"white", QColor(QLatin1String("#ffffff"))},  {"light", QColor(QLatin1String("#eff1ee"))},
        {"beige", QColor(QLatin1String("#e1e0de"))},  {"gray", QColor(QLatin1String("#abaaa8"))},
        {"iron", QColor(QLatin1String("#8b8d8a"))},   {"black", QColor(QLatin1String("#454241"))},
        {"red", QColor(QLatin1String("#ee4e5f"))},    {"pink", QColor(QLatin1String("#eb9597"))},
        {"orange", QColor(QLatin1String("#eb6a4a"))}, {"brown", QColor(QLatin1String("#655c5d"))},
        {"green", QColor(QLatin1String("#00ff00"))},
    };
    Q_ASSERT(table.contains(name));
    return table.value(name);
}

QString colourText(const char *name)
{
    return colour(name).name();
}

struct PaletteEntry
{
    QPalette::ColorRole role;
    const char *active; // also the Inactive group
    const char *disabled;
};

constexpr PaletteEntry paletteScheme[] = {
    {QPalette::Window, "light", "light"},
    {QPalette::WindowText, "black", "iron"},
    {QPalette::Base, "white", "white"},
    {QPalette::AlternateBase, "light", "light"},
    {QPalette::PlaceholderText, "brown", "green"},
    {QPalette::Text, "black", "iron"},
    {QPalette::Button, "light", "light"},
    {QPalette::ButtonText, "black", "gray"},
    {QPalette::Light, "white", "white"},
    {QPalette::Midlight, "beige", "beige"},
    {QPalette::Mid, "gray", "gray"},
    {QPalette::Dark, "iron", "iron"},
    {QPalette::Shadow, "brown", "brown"},
    {QPalette::Highlight, "red", "pink"},
    {QPalette::HighlightedText, "white", "white"},
    {QPalette::ToolTipBase, "beige", "green"},
    {QPalette::ToolTipText, "brown", "green"},
    {QPalette::BrightText, "green", "green"},
    {QPalette::Link, "red", "green"},
    {QPalette::LinkVisited, "pink", "green"},
};

} // namespace

Main::Main(QWidget *parent, Hook init) : widgets::ToolDialog(parent), _init(std::move(init))
{
    title = QStringLiteral("Ramulo");
    setWindowTitle(title);
    setWindowIcon(QIcon(get_resource(QStringLiteral("logos/fasttree.ico"))));
    resize(860, 570);

    skin();
    draw();
    act();
    cog();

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
    for (const QPointer<threading::Process> &runner : std::as_const(_runners))
        delete runner.data();
    // The form and the model read the analysis record's parameter tree, which
    // goes with this object's members before the base class deletes children.
    delete paramView;
    delete paramModel;
}

QString Main::get_resource(const QString &relativePath)
{
    return resources::get(QStringLiteral("corvexa.ramulo.gui"), relativePath);
}

QString Main::get_icon(const QString &fileName)
{
    return resources::get_common(QStringLiteral("icons/svg/") + fileName);
}

QString Main::get_about()
{
    return resources::get(QStringLiteral("corvexa.ramulo.gui"), QStringLiteral("about.html"));
}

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

void Main::skin()
{
    QPalette palette = QGuiApplication::palette();
    for (const PaletteEntry &entry : paletteScheme) {
        palette.setColor(QPalette::Active, entry.role, colour(entry.active));
        palette.setColor(QPalette::Inactive, entry.role, colour(entry.active));
        palette.setColor(QPalette::Disabled, entry.role, colour(entry.disabled));
    }
    QApplication::setPalette(palette);

    colormap = {
        {QIcon::Normal,
         {{QStringLiteral("#000"), colourText("black")},
          {QStringLiteral("#f00"), colourText("red")}}},
        {QIcon::Disabled,
         {{QStringLiteral("#000"), colourText("gray")},
          {QStringLiteral("#f00"), colourText("orange")}}},
    };
    colormap_icon = {
        {QStringLiteral("#000"), colourText("black")},
        {QStringLiteral("#f00"), colourText("red")},
        {QStringLiteral("#f88"), colourText("pink")},
    };
    colormap_icon_light = {
        {QStringLiteral("#000"), colourText("iron")},
        {QStringLiteral("#ff0000"), colourText("red")},
        {QStringLiteral("#ffa500"), colourText("pink")},
    };
}

void Main::draw()
{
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
    // The border of the first rule hides the style's own focus frame.
    subheader->file->setStyleSheet(
        QStringLiteral("QLineEdit { background-color: palette(Base); padding: 2px 4px 2px 4px; "
                       "border-radius: 4px; border: 1px solid palette(Mid); }\n"
                       "QLineEdit:focus { border: 1px solid palette(Highlight); }"));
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
    // The style's frame shows no focus; this one takes its place while focused.
    textAbout->setStyleSheet(
        QStringLiteral("QTextBrowser:focus { border: 1px solid palette(Highlight); }"));
    makePane(QStringLiteral("about"), tr("About"), textAbout);

    body = new QHBoxLayout;
    body->addSpacing(4);
    body->addWidget(pane[QStringLiteral("params")], 0);
    body->addSpacing(8);
    body->addWidget(pane[QStringLiteral("output")], 1);
    body->addWidget(pane[QStringLiteral("about")], 1);
    body->addSpacing(4);

    footer = new QLabel;
    footer->setStyleSheet(QStringLiteral(
        "QLabel { color: palette(Shadow); font-size: 12px; background: palette(Window); "
        "border-top: 1px solid palette(Mid); padding: 6px 8px 8px 8px; }\n"
        "QLabel:disabled { color: palette(Mid); background: palette(Window); "
        "border: 1px solid palette(Mid); }"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(header, 0);
    layout->addWidget(subheader, 0);
    layout->addSpacing(8);
    layout->addLayout(body, 1);
    layout->addSpacing(8);
    layout->addWidget(footer, 0);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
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

    // Leaving "idle" disables the form: the focus leaves it first, or Qt would
    // drop it, and comes back once the form is enabled again.
    connect(idle, &QState::exited, this, &Main::moveFocusOutOfForm);
    connect(idle, &QState::propertiesAssigned, this, &Main::restoreFocusToForm);

    machine->start();
}

void Main::openEffect(const QVariantMap &namedArgs)
{
    const QString path = namedArgs.value(QStringLiteral("file")).toString();
    subheader->file->setText(path);
    QString name = QFileInfo(path).fileName();
    if (name.size() > 40)
        name = name.left(37) + QStringLiteral("...");
    setWindowTitle(title + QStringLiteral(" - ") + name);
}

void Main::moveFocusOutOfForm()
{
    QWidget *current = focusWidget();
    if (current && current->isEnabled() && !pane[QStringLiteral("params")]->isAncestorOf(current))
        return;
    // A run starts with a file open, so the log is there; the machine alone
    // does not insist on it.
    QWidget *target = pane[QStringLiteral("output")]->isVisibleTo(this)
                          ? static_cast<QWidget *>(textLogger)
                          : static_cast<QWidget *>(subheader->file);
    _focusBeforeRun = current;
    _focusDuringRun = target;
    target->setFocus(Qt::OtherFocusReason);
}

void Main::restoreFocusToForm()
{
    const QPointer<QWidget> before = std::exchange(_focusBeforeRun, nullptr);
    const QPointer<QWidget> during = std::exchange(_focusDuringRun, nullptr);
    // Focus that the user moved during the run stays where it went.
    if (!before || !during || focusWidget() != during)
        return;
    if (before->isEnabled() && before->isVisibleTo(this))
        before->setFocus(Qt::OtherFocusReason);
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
