// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/io/redirect.h"

#include <QCborMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvexa::io {
class LockedTemporaryDir;
}

namespace corvexa::param {
class Group;
}

namespace corvexa::ramulo::core {

// One analysis: the alignment, where its tree goes, where its progress text
// goes, the parameter tree and extra engine arguments. The engine runs once
// per process, so a record runs either in a fresh child (launch) or, with run,
// inside a child that was made for it.
class PhylogenyApproximation
{
public:
    explicit PhylogenyApproximation(std::optional<QString> file = std::nullopt);
    ~PhylogenyApproximation();
    PhylogenyApproximation(PhylogenyApproximation &&) noexcept;
    PhylogenyApproximation &operator=(PhylogenyApproximation &&) noexcept;

    // Paths are file names as io::decodeName gives them: bytes that are not
    // UTF-8 reach the engine unchanged.
    std::optional<QString> file;
    // Directory the run writes its tree file into, with forward slashes.
    std::optional<QString> target;
    // Directory holding the tree of the last finished run.
    std::optional<QString> results;
    // Absent (engine's progress slot left alone), a path (appended to) or a stream.
    io::Destination log;
    std::unique_ptr<param::Group> param;
    QStringList args;

    // Runs the engine in this process. Only for a fresh child that has not
    // run the engine before.
    void run();
    // Runs the record in a fresh child process with a new run folder
    // (io::makeRunFolder), blocking until the child has ended. Fails with a
    // runtime error when the child's exit code is not zero. The child dies
    // with this process, however it ends. When
    // `interruptFd` becomes readable first, the child is killed and reaped
    // and threading::Interrupted is thrown; the directory goes with the record.
    void launch(int interruptFd = -1);
    // The last launch's child exit code, or the negative number of the signal
    // that ended it; 0 before any.
    int exitCode() const { return _exitCode; }
    // The tree file of the run ("tree" inside target), or absent without target.
    std::optional<QString> fetch() const;

    // Everything crosses to a child except a log stream, which cannot (type error).
    QCborMap toCbor() const;
    static PhylogenyApproximation fromCbor(const QCborMap &map);

private:
    std::unique_ptr<io::LockedTemporaryDir> _temporaryDirectory;
    int _exitCode = 0;
};

// What to add about an engine child that a signal ended (a negative exit
// code), for the alignment it was given; empty for an ordinary exit.
QString signalNote(int exitCode, const QString &alignment);

} // namespace corvexa::ramulo::core
