// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/io/connection.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>

namespace corvexa::threading {

// The half of a run that travels to the child: it holds the child's ends of
// the five channels and, in the child, runs the work between them.
class Worker
{
public:
    Worker() = default;
    Worker(io::Connection pipeControl, io::Connection pipeData, io::Connection pipeOut,
           io::Connection pipeErr, io::Connection pipeIn);

    // The registered work under which a Worker runs in the child.
    static QString workName();
    // The serialized form: the descriptor numbers, which the child inherits
    // unchanged (see ChildOptions::inheritedFds).
    QCborMap toCbor() const;
    static Worker fromCbor(const QCborMap &map);
    QList<int> fds() const;

    // Closes every end held; in the parent, once the child has its copies.
    void close();

    // The child's whole life: the process's standard streams (the slots and
    // descriptors 0, 1 and 2) become the pipe streams, the work runs, and its
    // result or error goes back as "RESULT" or "EXCEPTION" and one value. An
    // exit inside the work ends the child with that code and sends nothing.
    void target(const QString &function, const QCborValue &arguments);

    io::Connection pipeControl;
    io::Connection pipeData;
    io::Connection pipeOut;
    io::Connection pipeErr;
    io::Connection pipeIn;
};

} // namespace corvexa::threading
