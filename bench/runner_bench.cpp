// SPDX-License-Identifier: GPL-3.0-or-later
// Runner costs: child start-up to the first relayed message, and relay
// throughput of small writes against a plain pipe read by one thread.
//
//   bench_runner [runs] [messages]

#include "corvexa/common/io/streamslots.h"
#include "corvexa/common/io/textstream.h"
#include "corvexa/common/threading/child.h"
#include "corvexa/common/threading/process.h"

#include <QCborMap>
#include <QCborValue>
#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

using namespace corvexa;

namespace {

constexpr qsizetype messageSize = 80;

QByteArray line()
{
    QByteArray text(messageSize - 1, 'x');
    text.append('\n');
    return text;
}

QCborValue hello(const QCborValue &)
{
    io::standardStreams().out()->write("hello\n");
    return {};
}

QCborValue nothing(const QCborValue &)
{
    return {};
}

QCborValue flood(const QCborValue &arguments)
{
    const QByteArray text = line();
    io::TextStream *out = io::standardStreams().out();
    for (qint64 i = arguments.toInteger(); i > 0; --i)
        out->write(text);
    return {};
}

// The baseline writer: the same writes straight into an inherited plain pipe.
QCborValue floodPipe(const QCborValue &arguments)
{
    const int fd = int(arguments[QStringLiteral("fd")].toInteger());
    const QByteArray text = line();
    for (qint64 i = arguments[QStringLiteral("count")].toInteger(); i > 0; --i) {
        if (::write(fd, text.constData(), size_t(text.size())) != text.size())
            return 1;
    }
    return {};
}

const threading::WorkRegistrar helloRegistrar("bench.hello", &hello);
const threading::WorkRegistrar nothingRegistrar("bench.nothing", &nothing);
const threading::WorkRegistrar floodRegistrar("bench.flood", &flood);
const threading::WorkRegistrar floodPipeRegistrar("bench.floodPipe", &floodPipe);

// Notes the time of the first write and counts the rest.
class TimingStream : public io::TextStream
{
public:
    explicit TimingStream(const QElapsedTimer &clock) : _clock(clock) {}
    void write(QByteArrayView text) override
    {
        if (_messages++ == 0)
            firstAt = _clock.nsecsElapsed();
        lastAt = _clock.nsecsElapsed();
        _bytes += text.size();
    }
    qint64 messages() const { return _messages; }
    qint64 bytes() const { return _bytes; }
    qint64 firstAt = -1;
    qint64 lastAt = -1;

private:
    const QElapsedTimer &_clock;
    qint64 _messages = 0;
    qint64 _bytes = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Rate
{
    double seconds;
    qint64 messages;
    qint64 bytes;
    double messagesPerSecond() const { return double(messages) / seconds; }
    double megabytesPerSecond() const { return double(bytes) / seconds / 1e6; }
};

// From the first relayed message to the last, so start-up is not counted.
Rate relay(qint64 count)
{
    QElapsedTimer clock;
    TimingStream stream(clock);
    threading::Process process(QStringLiteral("bench.flood"), count);
    process.setStream(&stream);
    clock.start();
    process.start();
    process.wait();
    return {double(stream.lastAt - stream.firstAt) / 1e9, stream.messages(), stream.bytes()};
}

// One thread reading a plain pipe that a child fills with the same writes.
Rate plainPipe(qint64 count)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        std::abort();
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    threading::Child child = threading::startChild(
        QStringLiteral("bench.floodPipe"),
        QCborMap{{QStringLiteral("fd"), fds[1]}, {QStringLiteral("count"), count}},
        {false, {fds[1]}});
    ::close(fds[1]);
    QElapsedTimer clock;
    qint64 bytes = 0;
    qint64 first = -1;
    qint64 last = -1;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        if (first < 0) {
            clock.start();
            first = 0;
        }
        bytes += n;
        last = clock.nsecsElapsed();
    }
    ::close(fds[0]);
    child.wait();
    return {double(last - first) / 1e9, bytes / messageSize, bytes};
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto code = threading::runChildIfRequested(argc, argv))
        return *code;
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    const qint64 messages = argc > 2 ? std::atoll(argv[2]) : 200000;

    QList<double> firstMessage, wholeRun, bareChild;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        TimingStream stream(clock);
        threading::Process process(QStringLiteral("bench.hello"));
        process.setStream(&stream);
        clock.start();
        process.start();
        process.wait();
        firstMessage.append(double(stream.firstAt) / 1e6);
        wholeRun.append(double(clock.nsecsElapsed()) / 1e6);

        clock.restart();
        threading::startChild(QStringLiteral("bench.nothing"), QCborValue()).wait();
        bareChild.append(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("runs: %d\n", runs);
    std::printf("start to first message, median: %.2f ms\n", median(firstMessage));
    std::printf("start to finished, median:      %.2f ms\n", median(wholeRun));
    std::printf("bare child start and wait:      %.2f ms\n", median(bareChild));

    const Rate runner = relay(messages);
    const Rate baseline = plainPipe(messages);
    std::printf("relay of %lld writes of %lld bytes:\n", static_cast<long long>(messages),
                static_cast<long long>(messageSize));
    std::printf("  runner:     %.0f messages/s, %.1f MB/s (%lld messages)\n",
                runner.messagesPerSecond(), runner.megabytesPerSecond(),
                static_cast<long long>(runner.messages));
    std::printf("  plain pipe: %.0f writes/s, %.1f MB/s\n", baseline.messagesPerSecond(),
                baseline.megabytesPerSecond());
    std::printf("  ratio runner / plain pipe: %.2f\n",
                runner.messagesPerSecond() / baseline.messagesPerSecond());
    return 0;
}
