// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/threading/process.h"

#include "corvexa/common/io/textstream.h"

#include <QCborMap>
#include <QMutexLocker>

#include <array>
#include <cerrno>
#include <exception>

#include <poll.h>

namespace corvexa::threading {

namespace {

const QByteArray resultWord = QByteArrayLiteral("RESULT");
const QByteArray exceptionWord = QByteArrayLiteral("EXCEPTION");

void waitForExit(int pidfd)
{
    pollfd item{pidfd, POLLIN, 0};
    while (::poll(&item, 1, -1) < 0 && errno == EINTR) {
    }
}

} // namespace

Process::Process(const QString &function, const QCborValue &arguments, QObject *parent)
    : QThread(parent), _function(function), _arguments(arguments)
{
    auto [control, controlChild] = io::Connection::twoWay();
    auto [data, dataChild] = io::Connection::twoWay();
    auto [out, outChild] = io::Connection::oneWay();
    auto [err, errChild] = io::Connection::oneWay();
    auto [inChild, in] = io::Connection::oneWay();
    // Nobody ever holds a writing end of the child's input: it reads end of
    // input from the start.
    in.close();
    pipeControl = std::move(control);
    pipeData = std::move(data);
    pipeOut = std::move(out);
    pipeErr = std::move(err);
    pipeIn = std::move(in);
    worker = Worker(std::move(controlChild), std::move(dataChild), std::move(outChild),
                    std::move(errChild), std::move(inChild));
}

Process::~Process()
{
    quit();
    wait();
}

void Process::setStream(io::TextStream *stream)
{
    setStreams(stream, stream);
}

void Process::setStreams(io::TextStream *out, io::TextStream *err)
{
    stream = out;
    errStream = err;
    _streamSet = true;
}

void Process::start(Priority priority)
{
    QThread::start(priority);
    // A thread that ran and ended already counts as finished; one that never
    // ran is neither.
    if (isRunning() || isFinished())
        return;
    _threadFailed = true;
    closeChannels();
    const Error failure = runtimeError(
        tr("Cannot start a thread for the run: the system has no room for another thread."));
    QMetaObject::invokeMethod(
        this, [this, failure] { emit fail(failure); }, Qt::QueuedConnection);
}

void Process::quit()
{
    QMutexLocker lock(&_processLock);
    _quit = true;
    if (process)
        process->terminate();
}

void Process::handleOut(const QByteArray &) {}

void Process::handleErr(const QByteArray &) {}

void Process::deliver(const QByteArray &text, bool isOut)
{
    try {
        if (!_streamSet)
            isOut ? handleOut(text) : handleErr(text);
        else if (io::TextStream *target = isOut ? stream : errStream)
            target->write(text);
    } catch (...) {
        // A receiver that cannot take the text loses it, but the channels are
        // still drained so that the child never blocks on a full pipe.
    }
}

void Process::handleControl(const QByteArray &word)
{
    _data = word;
    std::optional<QByteArray> value;
    try {
        value = pipeData.recv();
    } catch (...) {
    }
    // A child that ends between the word and its value, or a value that does
    // not decode, must not pass for success nor be lost in silence.
    QCborParserError parsed;
    if (value)
        _dataObj = QCborValue::fromCbor(*value, &parsed);
    if (!value || parsed.error != QCborError::NoError) {
        _valueLost = !value;
        _data = exceptionWord;
        _dataObj = runtimeError(value ? tr("The result of the child process cannot be read.")
                                      : tr("The child process ended before sending its result."))
                       .toCbor();
    }
    waitForExit(process->pidfd());
}

void Process::closeChannels()
{
    pipeControl.close();
    pipeData.close();
    pipeOut.close();
    pipeErr.close();
    pipeIn.close();
    worker.close();
}

void Process::run()
{
    {
        QMutexLocker lock(&_processLock);
        if (_quit) {
            closeChannels();
            return;
        }
        const QCborMap request{{QStringLiteral("function"), _function},
                               {QStringLiteral("arguments"), _arguments},
                               {QStringLiteral("worker"), worker.toCbor()}};
        try {
            process.emplace(startChild(Worker::workName(), request, {true, worker.fds()}));
        } catch (const Error &e) {
            closeChannels();
            lock.unlock();
            emit fail(e);
            return;
        }
    }
    worker.close();

    // The watch list: the child's exit, then the control, output and error
    // channels. A channel leaves it at end of stream; the exit counts only
    // when nothing else is ready, so every message is served before it.
    const int pidfd = process->pidfd();
    const std::array<io::Connection *, 3> channels{&pipeControl, &pipeOut, &pipeErr};
    std::array<bool, 3> watched{true, true, true};
    for (;;) {
        std::array<pollfd, 4> items{};
        std::array<int, 4> channelOf;
        nfds_t count = 0;
        bool pending = false;
        items[count] = {pidfd, POLLIN, 0};
        channelOf[count++] = -1;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (!watched[i])
                continue;
            items[count] = {channels[i]->fileno(), POLLIN, 0};
            channelOf[count++] = int(i);
            pending = pending || channels[i]->hasPending();
        }
        // Messages already buffered are ready without asking the system; the
        // exit cannot count while they are there.
        if (!pending && ::poll(items.data(), count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        std::array<bool, 4> ready{};
        int readyCount = 0;
        for (nfds_t k = 0; k < count; ++k) {
            ready[k] = items[k].revents != 0 ||
                       (channelOf[k] >= 0 && channels[std::size_t(channelOf[k])]->hasPending());
            readyCount += ready[k];
        }
        if (ready[0] && readyCount == 1)
            break;
        for (nfds_t k = 1; k < count; ++k) {
            if (!ready[k])
                continue;
            const auto i = std::size_t(channelOf[k]);
            std::optional<QByteArray> message;
            try {
                message = channels[i]->recv();
            } catch (...) {
                // An unreadable channel ends like one at end of stream.
            }
            if (!message)
                watched[i] = false;
            else if (i == 0)
                handleControl(*message);
            else
                deliver(*message, i == 1);
        }
    }

    const int exitCode = process->wait();
    {
        QMutexLocker lock(&_processLock);
        process.reset();
    }
    closeChannels();
    emitOutcome(exitCode);
}

void Process::emitOutcome(int exitCode)
{
    if (exitCode != 0 && !_quit) {
        emit error(exitCode);
    } else if (_valueLost && _quit) {
        // The stop cut the value off; the user asked for no outcome.
    } else if (_data == resultWord) {
        emit done(_dataObj.value_or(QCborValue()));
    } else if (_data == exceptionWord) {
        emit fail(Error::fromCbor(_dataObj.value_or(QCborValue()).toMap()));
    }
}

} // namespace corvexa::threading
