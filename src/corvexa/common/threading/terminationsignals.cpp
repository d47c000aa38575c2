// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/threading/terminationsignals.h"

#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace corvexa::threading {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a signal to act on.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::initializer_list<int> watched, bool restart)
    : _watched(watched), _previous(watched.size())
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    for (std::size_t i = 0; i < _watched.size(); ++i) {
        // A signal ignored on purpose (nohup, a background job) stays ignored.
        ::sigaction(_watched[i], nullptr, &_previous[i]);
        if (_previous[i].sa_handler != SIG_IGN)
            ::sigaction(_watched[i], &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (signalPipe[0] < 0)
        return;
    for (std::size_t i = 0; i < _watched.size(); ++i)
        ::sigaction(_watched[i], &_previous[i], nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

int TerminationSignals::fd() const
{
    return signalPipe[0];
}

int TerminationSignals::received()
{
    while (take() != 0) {
    }
    return _first;
}

int TerminationSignals::take()
{
    unsigned char byte = 0;
    if (signalPipe[0] < 0 || ::read(signalPipe[0], &byte, 1) != 1)
        return 0;
    if (_first == 0)
        _first = byte;
    return byte;
}

void TerminationSignals::endBy(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // Not reached for the signals watched here; an exit code that says the same.
    ::_exit(128 + signal);
}

} // namespace corvexa::threading
