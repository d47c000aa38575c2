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

#include "corvexa/common/threading/child.h"
#include "corvexa/ramulo/gui/main/main.h"
#include "corvexa/ramulo/gui/main/texteditlogger.h"

#include <QAbstractButton>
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
