// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QList>
#include <QStringList>

namespace corvexa::io {
class StreamSlots;
}

// The FastTree engine, compiled into the program. It keeps global state and
// leaks by design: run it once per process, in a fresh child process.
namespace corvexa::ramulo::fasttree {

// The module's "stdout" (the tree) and "stderr" (progress) slots. They start
// with the process's standard output and error as the program's code uses
// them; the engine writes through whatever the slot holds at each write.
io::StreamSlots &streamSlots();

// Runs the engine as its own command line would; args exclude the program
// name. Returns 0 when the engine finished (its exit(0)); a non-zero engine
// exit ends the process with that code. Fails with a runtime error when the
// engine already ran in this process, and with the stream's error when the
// stdout slot's stream failed to take output; progress that the stderr slot
// cannot take is dropped. Texts are encoded with io::encodeName, so a file
// name from io::decodeName reaches the engine as the bytes it was.
int raw(const QStringList &args);
// The same with the arguments as the bytes the command line gave, so that a
// file name that is not valid UTF-8 reaches the engine unchanged. `program` is
// the engine's own name, as its -log "Command:" line shows it. A process
// started through a parallel build's name (fasttreeMP, FastTreeMP,
// FastTreeDblMP: the last link on the way to the program's file, see
// ramulo_openmp_reached_parallel) makes the engine print what FastTree's
// parallel build prints where it names itself and its OpenMP thread count; the
// trees and all other output stay the serial build's. (libgomp's own words
// about its variables come as such a process starts.)
int raw(const QList<QByteArray> &args, const QByteArray &program = QByteArrayLiteral("fasttree"));

// The analysis call: the alignment file, extra engine arguments, and one
// mapping per parameter group. Writes the tree to slot stdout and progress to
// slot stderr; returns when the engine finished. Fails like raw(), and with a
// key or type error for a missing or mistyped parameter.
void main(const QString &file, const QStringList &args, const QCborMap &sequence,
          const QCborMap &model, const QCborMap &topology);

// The x86-64 level of the engine build that raw() and main() run in this
// process: 3 where the processor can run the x86-64-v3 build and it is
// compiled in, else 1 (the baseline build, for every x86-64 processor). Both
// give the same trees.
int level();
// Keeps this process to the baseline build; tests and benchmarks compare the
// two builds on one processor with it.
void useBaselineBuild(bool yes = true);

// The threads the engine uses in this process: the processors this process
// may run on (affinity mask, cgroup quota), or fewer where OMP_NUM_THREADS
// asks for fewer.
int threads();

// The engine command line (without program name) that main() would use.
QStringList commandLine(const QString &file, const QStringList &args, const QCborMap &sequence,
                        const QCborMap &model, const QCborMap &topology);

} // namespace corvexa::ramulo::fasttree
