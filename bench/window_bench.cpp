// SPDX-License-Identifier: GPL-3.0-or-later
//
// Window benchmark (results in RESULTS.md, "Window"):
//   bench_window [ALIGNMENT]
// 1. start-up: time from starting the window program to its window shown and
//    its state machine running, over several fresh processes;
// 2. idle memory: resident set size of such a process one second after start;
// 3. responsiveness: the longest stall of the window's event loop while a run
//    of the alignment (default: the largest in tests/data) streams its log.
// The measured processes use the offscreen platform, so no display is needed.
//
//   bench_window --scale ALIGNMENT [RUNS]
// The window at scale: RUNS runs (default 2) of a large alignment in one
// window, so that the log holds every run's tree; the longest event-loop stall
// while each run streams and while its tree goes into the log; then the
// longest stall on resizing the window, on clicks into the log and on
// Ctrl+Home / Ctrl+End in it; the window process's memory at each step.

#include "corvexa/common/threading/child.h"
#include "corvexa/common/threading/process.h"
#include "corvexa/ramulo/gui/main/main.h"
#include "corvexa/ramulo/gui/main/texteditlogger.h"

#include <QAbstractButton>
#include <QTest>
#include <QTextDocument>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QStateMachine>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <vector>

using corvexa::ramulo::gui::Main;

namespace {

QByteArray statusField(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).simplified();
    }
    return {};
}

void makeApplicationLook()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
}

// Child: build and show the window like the GUI entry does; report when the
// machine has started, then the memory after a second of idling.
int windowMode(int argc, char **argv)
{
    QApplication app(argc, argv);
    makeApplicationLook();
    Main window(nullptr, [](Main &) {
        std::printf("shown\n");
        std::fflush(stdout);
        QTimer::singleShot(1000, qApp, [] {
            std::printf("rss %s\nhwm %s\n", statusField("VmRSS").constData(),
                        statusField("VmHWM").constData());
            std::fflush(stdout);
            // Not quit(): that would first ask the window to close, which asks the user.
            QCoreApplication::exit(0);
        });
    });
    window.setWindowFlags(Qt::Window);
    window.show();
    return QApplication::exec();
}

struct Stalls
{
    std::vector<qint64> gaps; // microseconds between timer ticks

    qint64 percentile(double p) const
    {
        if (gaps.empty())
            return 0;
        std::vector<qint64> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    qint64 max() const { return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()); }
};

// Child: run one alignment in the window and watch the event loop with a 1 ms
// timer; the longest gap between its ticks is the longest stall.
int runMode(int argc, char **argv, const QString &alignment)
{
    QApplication app(argc, argv);
    makeApplicationLook();
    Main window;
    window.setWindowFlags(Qt::Window);
    window.show();

    Stalls idle;
    Stalls running;
    Stalls *current = &idle;
    QElapsedTimer clock;
    qint64 last = -1;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        if (last >= 0)
            current->gaps.push_back(now - last);
        last = now;
    });
    // The completion box is answered at once; its nested loop keeps ticking.
    QTimer boxes;
    boxes.setInterval(5);
    QObject::connect(&boxes, &QTimer::timeout, &app, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->defaultButton()->click();
    });

    QElapsedTimer runClock;
    auto *complete = window.state.value(QStringLiteral("idle/output.complete"));
    auto *failed = window.state.value(QStringLiteral("idle/output.failed"));
    QObject::connect(window.machine, &QStateMachine::started, &app, [&] {
        clock.start();
        ticker.start();
        boxes.start();
        // A second of idling first, for the timer's own jitter.
        QTimer::singleShot(1000, &app, [&] {
            current = &running;
            last = -1;
            window.handleOpen(false, alignment);
            runClock.start();
            window.handleRun();
        });
    });
    auto finish = [&](const char *outcome) {
        const qint64 wall = runClock.elapsed();
        ticker.stop();
        std::printf("outcome %s\nrun_ms %lld\nlog_chars %lld\n", outcome, wall,
                    qint64(window.textLogger->toPlainText().size()));
        std::printf("idle_max_us %lld\nidle_p99_us %lld\n", idle.max(), idle.percentile(0.99));
        std::printf("run_max_us %lld\nrun_p99_us %lld\nrun_p50_us %lld\nticks %lld\n",
                    running.max(), running.percentile(0.99), running.percentile(0.5),
                    qint64(running.gaps.size()));
        std::fflush(stdout);
        // Not quit(): that would first ask the window to close, which asks the user.
        QCoreApplication::exit(0);
    };
    QObject::connect(complete, &QAbstractState::entered, &app, [&] { finish("complete"); });
    QObject::connect(failed, &QAbstractState::entered, &app, [&] { finish("failed"); });
    return QApplication::exec();
}

qint64 kilobytes(const QByteArray &statusValue)
{
    return statusValue.split(' ').value(0).toLongLong();
}

// Child: the window at scale. Everything happens from timers on the window's
// thread; a 1 ms timer there measures the gaps between its ticks, each
// counted to the step that is going on when the gap ends.
int scaleMode(int argc, char **argv, const QString &alignment, int runs)
{
    QApplication app(argc, argv);
    makeApplicationLook();
    Main window;
    window.setWindowFlags(Qt::Window);
    window.resize(1100, 750);
    window.show();

    struct Step
    {
        QString name;
        qint64 maxUs = 0;
        qint64 ms = 0;
    };
    std::vector<Step> steps;
    Step *current = nullptr;
    QElapsedTimer clock;
    qint64 last = -1;
    auto begin = [&](const QString &name) {
        steps.push_back({name});
        current = &steps.back();
    };
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    std::atomic<bool> treeComing{false};
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        // The runner reports on its own thread; the gap in which the window
        // reads the tree and puts it into the log belongs to the completion.
        if (treeComing.exchange(false))
            begin(current->name.section(QLatin1Char(':'), 0, 0) + QStringLiteral(": completion"));
        if (last >= 0 && current)
            current->maxUs = std::max(current->maxUs, now - last);
        last = now;
    });
    QTimer boxes;
    boxes.setInterval(5);
    QObject::connect(&boxes, &QTimer::timeout, &app, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->defaultButton()->click();
    });

    auto memory = [](const char *when) {
        std::printf("memory %s: VmRSS %lld MB, VmHWM %lld MB\n", when,
                    kilobytes(statusField("VmRSS")) / 1024, kilobytes(statusField("VmHWM")) / 1024);
        std::fflush(stdout);
    };
    auto report = [&] {
        ticker.stop();
        for (const Step &step : steps) {
            std::printf("stall %s: longest %.1f ms", qPrintable(step.name),
                        double(step.maxUs) / 1000);
            if (step.ms > 0)
                std::printf(" (%lld ms)", step.ms);
            std::printf("\n");
        }
        std::printf("log %lld characters\n", qint64(window.textLogger->toPlainText().size()));
        memory("at the end");
        QCoreApplication::exit(0);
    };

    // Interactions once the runs are over, each given time to paint.
    QList<std::pair<QString, std::function<void()>>> actions;
    for (const QSize &size : {QSize(900, 650), QSize(1280, 800), QSize(1000, 700)}) {
        actions.append({QStringLiteral("resize"), [&window, size] { window.resize(size); }});
    }
    for (const QPoint &at : {QPoint(200, 100), QPoint(50, 300), QPoint(300, 20)}) {
        actions.append({QStringLiteral("click into the log"), [&window, at] {
                            QTest::mouseClick(window.textLogger->viewport(), Qt::LeftButton, {},
                                              at);
                        }});
    }
    actions.append({QStringLiteral("Ctrl+Home"), [&window] {
                        QTest::keyClick(window.textLogger, Qt::Key_Home, Qt::ControlModifier);
                    }});
    actions.append({QStringLiteral("Page Down"),
                    [&window] { QTest::keyClick(window.textLogger, Qt::Key_PageDown); }});
    actions.append({QStringLiteral("Ctrl+End"), [&window] {
                        QTest::keyClick(window.textLogger, Qt::Key_End, Qt::ControlModifier);
                    }});
    std::function<void(int)> act = [&](int index) {
        if (index == actions.size()) {
            report();
            return;
        }
        const auto &[name, action] = actions[index];
        if (!current || current->name != name)
            begin(name);
        QElapsedTimer took;
        took.start();
        action();
        current->ms = std::max(current->ms, took.elapsed());
        QTimer::singleShot(400, &app, [&act, index] { act(index + 1); });
    };

    int run = 0;
    QElapsedTimer runClock;
    QElapsedTimer treeClock;
    std::function<void()> startRun = [&] {
        ++run;
        begin(QStringLiteral("run %1: streaming").arg(run));
        runClock.start();
        window.handleRun();
        QObject::connect(
            window.process, &corvexa::threading::Process::done, &app,
            [&treeComing] { treeComing = true; }, Qt::DirectConnection);
    };
    auto *complete = window.state.value(QStringLiteral("idle/output.complete"));
    auto *failed = window.state.value(QStringLiteral("idle/output.failed"));
    QObject::connect(failed, &QAbstractState::entered, &app, [&] {
        std::printf("run %d failed\n", run);
        report();
    });
    QObject::connect(complete, &QAbstractState::entered, &app, [&] {
        const qint64 wall = runClock.elapsed();
        // Give the tree time to be all in the log and painted.
        auto settle = std::make_shared<QTimer>();
        settle->setInterval(20);
        treeClock.start();
        QObject::connect(settle.get(), &QTimer::timeout, &app, [&, settle, wall] {
            if (window.textLogger->hasPending() || treeClock.elapsed() < 1000)
                return;
            settle->stop();
            std::printf("run %d: %lld ms, log %d characters\n", run, wall,
                        window.textLogger->document()->characterCount() - 1);
            memory(qPrintable(QStringLiteral("after run %1").arg(run)));
            if (run < runs)
                startRun();
            else
                act(0);
        });
        settle->start();
    });
    QObject::connect(window.machine, &QStateMachine::started, &app, [&] {
        clock.start();
        ticker.start();
        boxes.start();
        QTimer::singleShot(1000, &app, [&] {
            memory("before the first run");
            window.handleOpen(false, alignment);
            startRun();
        });
    });
    return QApplication::exec();
}

QMap<QString, QString> runChild(const QStringList &arguments, qint64 *shownAfterMs = nullptr)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(arguments +
                       QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start();
    QMap<QString, QString> values;
    while (child.state() != QProcess::NotRunning || child.canReadLine()) {
        if (!child.canReadLine() && !child.waitForReadyRead(600000))
            break;
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line == QLatin1String("shown") && shownAfterMs)
                *shownAfterMs = clock.elapsed();
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            if (space > 0)
                values.insert(line.left(space), line.mid(space + 1));
        }
    }
    child.waitForFinished(-1);
    return values;
}

} // namespace

int main(int argc, char **argv)
{
    if (const std::optional<int> code = corvexa::threading::runChildIfRequested(argc, argv))
        return *code;
    if (argc >= 2 && qstrcmp(argv[1], "--window") == 0)
        return windowMode(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--run") == 0)
        return runMode(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc >= 4 && qstrcmp(argv[1], "--scale-window") == 0)
        return scaleMode(argc, argv, QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
    if (argc >= 3 && qstrcmp(argv[1], "--scale") == 0) {
        QCoreApplication app(argc, argv);
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--scale-window"), QString::fromLocal8Bit(argv[2]),
                            argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("2"),
                            QStringLiteral("-platform"), QStringLiteral("offscreen")});
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start();
        child.waitForFinished(-1);
        return child.exitCode();
    }

    QCoreApplication app(argc, argv);
    const QString alignment = argc >= 2 ? QString::fromLocal8Bit(argv[1])
                                        : QStringLiteral(RAMULO_TEST_DATA "/fasttree-test.fasta");

    constexpr int trials = 5;
    std::vector<qint64> startup;
    QString rss;
    QString hwm;
    for (int i = 0; i < trials; ++i) {
        qint64 shown = -1;
        const auto values = runChild({QStringLiteral("--window")}, &shown);
        startup.push_back(shown);
        rss = values.value(QStringLiteral("rss"));
        hwm = values.value(QStringLiteral("hwm"));
    }
    std::sort(startup.begin(), startup.end());
    std::printf("start to window shown (ms, %d runs): min %lld, median %lld, max %lld\n", trials,
                startup.front(), startup[startup.size() / 2], startup.back());
    std::printf("idle window process: VmRSS %s, VmHWM %s\n", qPrintable(rss), qPrintable(hwm));

    const auto run = runChild({QStringLiteral("--run"), alignment});
    std::printf("run of %s: %s in %s ms, %s log characters\n", qPrintable(alignment),
                qPrintable(run.value(QStringLiteral("outcome"))),
                qPrintable(run.value(QStringLiteral("run_ms"))),
                qPrintable(run.value(QStringLiteral("log_chars"))));
    std::printf("event-loop stall while idle (us): max %s, p99 %s\n",
                qPrintable(run.value(QStringLiteral("idle_max_us"))),
                qPrintable(run.value(QStringLiteral("idle_p99_us"))));
    std::printf("event-loop stall during the run (us): max %s, p99 %s, median %s (%s ticks)\n",
                qPrintable(run.value(QStringLiteral("run_max_us"))),
                qPrintable(run.value(QStringLiteral("run_p99_us"))),
                qPrintable(run.value(QStringLiteral("run_p50_us"))),
                qPrintable(run.value(QStringLiteral("ticks"))));
    return 0;
}
