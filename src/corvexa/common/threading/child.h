// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCborValue>
#include <QList>
#include <QString>

#include <atomic>
#include <exception>
#include <optional>
#include <sys/types.h>

namespace corvexa::threading {

// A work function runs in a fresh child process: it gets its serialized
// arguments and returns a serializable result, or throws corvexa::Error.
using WorkFunction = QCborValue (*)(const QCborValue &arguments);

// Work functions are found by name in the child, which is a fresh start of the
// same executable, so registration must happen during static initialisation
// of a translation unit that the executable links anyway.
void registerWork(const QString &name, WorkFunction fn);
// The registered function, or nullptr.
WorkFunction findWork(const QString &name);

struct WorkRegistrar
{
    WorkRegistrar(const char *name, WorkFunction fn);
};

// The first statement of every executable's main(). In a process that was
// started as one of our children it does the child's work and returns the exit
// code; elsewhere it returns nullopt and main goes on. A child never reaches
// the code that builds a window.
//
// A failing work (corvexa::Error, or any other exception) writes
// "<KindName>: <message>" and a line feed to the process's standard error
// stream and gives exit code 1.
std::optional<int> runChildIfRequested(int argc, char **argv);

// A started child process, owned: holds its pid and a pidfd. Movable, not
// copyable. terminate() may be called from another thread while wait() blocks.
class Child
{
public:
    Child() = default;
    Child(pid_t pid, int pidfd);
    Child(Child &&other) noexcept;
    Child &operator=(Child &&other) noexcept;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    // A child that was never waited for is killed and reaped here: leaving it
    // running unowned would orphan the work, blocking would hang the caller.
    ~Child();

    bool isValid() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    // Readable once the child has ended; stays open until the Child is destroyed.
    int pidfd() const { return _pidfd; }

    // Blocks until the child has ended, reaps it and returns its exit code, or
    // the negative signal number when a signal ended it. Later calls return
    // the same code.
    int wait();
    // Like wait(), but gives up and returns nothing, leaving the child running
    // and unreaped, as soon as `interruptFd` is readable (a negative one is
    // never readable).
    std::optional<int> waitUnless(int interruptFd);
    bool reaped() const { return _reaped.load(); }

    // Kills the child (SIGKILL: no chance to clean up). Does nothing once it
    // has been reaped; the pidfd keeps a reused pid from being hit.
    void terminate();

private:
    void reset() noexcept;

    pid_t _pid = -1;
    int _pidfd = -1;
    int _exitCode = 0;
    std::atomic<bool> _reaped{false};
};

// Thrown where a wait for a child gave up because the caller was
// interrupted (a termination signal arrived); the child is killed as the
// stack unwinds.
class Interrupted : public std::exception
{
public:
    const char *what() const noexcept override { return "interrupted"; }
};

struct ChildOptions
{
    // A daemon child is killed when its parent ends. The kernel ties this to
    // the parent *thread* that starts the child, so start daemon children from
    // a thread that outlives them (the runner's thread waits for its child).
    bool daemon = false;
    // Descriptors that the child keeps under the same numbers; every other
    // descriptor except 0, 1 and 2 is closed in the child.
    QList<int> inheritedFds;
};

// Starts the program's own executable as a child that runs the registered work
// `work` with `arguments`. The child shares the parent's descriptors 0, 1 and
// 2. Fails with a runtime error when the child cannot be started.
Child startChild(const QString &work, const QCborValue &arguments,
                 const ChildOptions &options = {});

} // namespace corvexa::threading
