// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/machine/action.h"
#include "corvexa/common/widgets/dialogs/tooldialog.h"
#include "corvexa/common/widgets/graphics/colormap.h"
#include "corvexa/common/widgets/widgets/statuslabel.h"
#include "corvexa/ramulo/core/phylogenyapproximation.h"
#include "corvexa/ramulo/gui/main/runsession.h"

#include <QCborValue>
#include <QFileDialog>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class Header;
class QAction;
class QDragEnterEvent;
class QDropEvent;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QState;
class QAbstractState;
class QStateMachine;
class QTextBrowser;

namespace corvexa {
class Error;
}
namespace corvexa::io {
class LockedTemporaryDir;
}
namespace corvexa::machine {
class TaggedTransition;
}
namespace corvexa::param {
class Model;
}
namespace corvexa::threading {
class Process;
}
namespace corvexa::widgets {
class Panel;
class Subheader;
class TextEditLoggerIO;
} // namespace corvexa::widgets

namespace corvexa::ramulo::gui {

class Accessibility;
class CustomView;
class FocusKeeper;
class TextEditLogger;

// The program's one window. Handlers do their own work and then post an
// action; the state machine built by cog alone decides what is shown, enabled
// and written in the footer.
class Main : public widgets::ToolDialog
{
    Q_OBJECT
    // Read by the window's accessible interface, which knows it by this name only.
    Q_PROPERTY(bool running READ isRunning)

public:
    using Action = machine::Action;
    // Run once, when the state machine has started (the event loop is running).
    using Hook = std::function<void(Main &)>;

    explicit Main(QWidget *parent = nullptr, Hook init = {});
    ~Main() override;

    // Resource files of the window's package and of the kit's icons.
    static QString get_resource(const QString &relativePath);
    static QString get_icon(const QString &fileName);
    static QString get_about();

    // The name of the work function that runs an analysis in a runner's child.
    static QString runWorkName();
    // The work itself, inside the child: runs the serialized analysis record
    // with its log on the child's standard output; returns the results path.
    static QCborValue handleRunWork(const QCborValue &record);

    void postAction(Action action, const QVariantList &args = {},
                    const QVariantMap &namedArgs = {});
    machine::TaggedTransition *taggedTransition(Action action);

    // The start-up hook: opens the last command-line argument, if any.
    void init();
    void init(const QStringList &arguments);
    // The command line as init takes it (see common/io/paths.h).
    static QStringList commandLine(int argc, char **argv);
    static QString nativePath(const QString &path);
    static QString proposedTreeName(const QString &file);
    // Run folders are made in the system's temporary location under this prefix.
    static QString runFolderPrefix();
    // Removes the run folders of this user that a killed instance left behind;
    // folders of instances still running are kept. Returns the paths removed.
    static QStringList removeAbandonedRunFolders();

    // Ends the program without questions (SIGINT, SIGTERM, SIGHUP): open boxes and
    // dialogs are dismissed, a run is stopped and its thread joined.
    void terminate();

    bool isRunning() const;
    bool isIdle() const;

    QString title;
    core::PhylogenyApproximation analysis;
    std::optional<QString> file;
    std::shared_ptr<io::LockedTemporaryDir> _temp;
    std::shared_ptr<io::LockedTemporaryDir> temp;
    QPointer<threading::Process> process;
    QStateMachine *machine = nullptr;
    QMap<QString, QAbstractState *> state;

    widgets::ModeColorMap colormap;
    widgets::ColorMap colormap_icon;
    widgets::ColorMap colormap_icon_light;

    Header *header = nullptr;
    widgets::Subheader *subheader = nullptr;
    QMap<QString, widgets::Panel *> pane;
    param::Model *paramModel = nullptr;
    CustomView *paramView = nullptr;
    TextEditLogger *textLogger = nullptr;
    std::unique_ptr<widgets::TextEditLoggerIO> textLogIO;
    QTextBrowser *textAbout = nullptr;
    QHBoxLayout *body = nullptr;
    // A QLabel that screen readers know as the window's status bar.
    widgets::StatusLabel *footer = nullptr;
    QMap<QString, QAction *> action;

signals:
    void actionSignal(corvexa::machine::Action action, const QVariantList &args,
                      const QVariantMap &namedArgs);

public slots:
    void handleOpen(bool checked = false, const QString &fileName = QString());
    void handleRun();
    void handleStop();
    void handleSave();
    void handleDataChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void onReject() override;
    QWidget *fallbackFocus() override;

private:
    void skin();
    void draw();
    void act();
    void cog();

    // The outcome handlers of one run, numbered by serial; an outcome of any
    // run but the last one started is dropped.
    void handleOutcome(const RunSession::Outcome &outcome);
    void handleDone(quint64 serial, const QCborValue &result);
    void handleFail(quint64 serial, const Error &failure);
    void handleError(quint64 serial, int exitCode);
    void handleFinished(quint64 serial);
    void stopCurrentRun();
    // Says "Interrupted by user" once the window is idle after a stop.
    void announceStop();
    // Asks each live run to stop and waits for its thread to end.
    void stopRunners();
    void copyTree(const QString &destination) const;

    // Asks for a file to open or a path to save to in a file dialog that
    // fits the screen; empty when the dialog is cancelled.
    QString askPath(QFileDialog::AcceptMode mode, const QString &caption, const QString &where,
                    const QString &filter);

    void openEffect(const QVariantMap &namedArgs);
    void doneEffect();
    void failEffect(const QVariantList &args);

    Hook _init;
    Accessibility *_access = nullptr;
    FocusKeeper *_focus = nullptr;
    // Runs whose thread may still be running; each deletes itself once ended.
    QList<QPointer<RunSession>> _sessions;
    // The run last started, and its number.
    QPointer<RunSession> _session;
    quint64 _runSerial = 0;
    // Closing: outcomes are no longer shown. Quiet: no questions are asked.
    bool _closing = false;
    bool _quiet = false;
    // A stopped run: screen readers hear it once the footer has its idle text.
    bool _stopped = false;
};

} // namespace corvexa::ramulo::gui
