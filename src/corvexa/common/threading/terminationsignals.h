// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>
#include <initializer_list>
#include <vector>

namespace corvexa::threading {

// Catches termination signals while it lives, so that a program blocked on a
// child can end the child and clean up before it ends itself. The handler
// only writes the signal's number to a pipe (self-pipe), which makes fd()
// readable. Without `restart` it is installed without SA_RESTART: a blocking
// open or write then fails with EINTR instead of waiting on. A signal that is
// ignored (as nohup does with SIGHUP) stays ignored. One instance at a time;
// the previous handlers come back when it is destroyed.
class TerminationSignals
{
public:
    explicit TerminationSignals(std::initializer_list<int> watched = {SIGTERM, SIGINT, SIGHUP},
                                bool restart = false);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // Readable once a signal has arrived; -1 when the pipe could not be made.
    int fd() const;
    // The first signal caught so far, or 0.
    int received();
    // The next signal caught and not yet taken, or 0 when there is none.
    int take();

    // Ends the process by `signal` with its default action, as if it had never
    // been caught, so that a shell sees 128 + its number.
    [[noreturn]] static void endBy(int signal);

private:
    std::vector<int> _watched;
    std::vector<struct sigaction> _previous;
    int _first = 0;
};

} // namespace corvexa::threading
