// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/fasttree/fasttree.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/filename.h"
#include "corvexa/common/io/streamslots.h"
#include "corvexa/common/io/textstream.h"
#include "corvexa/ramulo/fasttree/engineglue.h"
#include "corvexa/ramulo/fasttree/engineopenmp.h"
#include "corvexa/ramulo/fasttree/enginethreads.h"

#include <QByteArray>
#include <QCborValue>
#include <QList>

#include <cerrno>
#include <exception>
#include <utility>
#include <vector>

namespace corvexa::ramulo::fasttree {

namespace {

// The first failure of a slot's stream during the run. The engine's C frames
// cannot carry an exception, so it waits until the engine is done.
std::exception_ptr writeFailure;
bool engineUsed = false;

enum class Kind { Bool, Int, Str };

struct Option
{
    const char *group;
    const char *key;
    Kind kind;
    QStringList (*toArgs)(const QCborValue &value);
};

QStringList intArg(const char *option, const QCborValue &value)
{
    return {QLatin1String(option), QString::number(value.toInteger())};
}

// How each parameter becomes FastTree options. Rows run in the order the
// options are given; FastTree reads them left to right and a later option
// overrides an earlier one.
const Option options[] = {
    // Protein is FastTree's default; -nt switches to nucleotides.
    {"sequence", "ncodes", Kind::Int,
     [](const QCborValue &v) -> QStringList {
         switch (v.toInteger()) {
         case 4:
             return {QStringLiteral("-nt")};
         case 20:
             return {};
         }
         throw valueError(QStringLiteral("'ncodes' must be 4 or 20, not %1").arg(v.toInteger()));
     }},
    // The weight is given explicitly: a bare -pseudo would take a following
    // file name that begins with a digit as its weight.
    {"sequence", "pseudo", Kind::Bool,
     [](const QCborValue &v) -> QStringList {
         return v.toBool() ? QStringList{QStringLiteral("-pseudo"), QStringLiteral("1.0")}
                           : QStringList{};
     }},
    {"sequence", "quote", Kind::Bool,
     [](const QCborValue &v) -> QStringList {
         return v.toBool() ? QStringList{QStringLiteral("-quote")} : QStringList{};
     }},
    // JTT and JC are FastTree's defaults for protein and nucleotides. A model
    // of the other alignment type is passed on all the same: FastTree then
    // ignores it and uses the default of the alignment's type.
    {"model", "ml_model", Kind::Str,
     [](const QCborValue &v) -> QStringList {
         const QString model = v.toString();
         if (model == QLatin1String("jtt") || model == QLatin1String("jc"))
             return {};
         if (model == QLatin1String("wag") || model == QLatin1String("lg") ||
             model == QLatin1String("gtr"))
             return {QLatin1Char('-') + model};
         throw valueError(
             QStringLiteral("'ml_model' must be one of jtt, wag, lg, jc, gtr, not '%1'")
                 .arg(model));
     }},
    // One category is FastTree's "no CAT model".
    {"model", "ncat", Kind::Int,
     [](const QCborValue &v) -> QStringList {
         return v.toInteger() == 1 ? QStringList{QStringLiteral("-nocat")} : intArg("-cat", v);
     }},
    // Before -2nd/-no2nd: -fastest also switches the 2nd-level top hits on.
    {"model", "fastest", Kind::Bool,
     [](const QCborValue &v) -> QStringList {
         return v.toBool() ? QStringList{QStringLiteral("-fastest")} : QStringList{};
     }},
    // Always explicit: FastTree's own default is off unless -fastest.
    {"model", "second", Kind::Bool,
     [](const QCborValue &v) -> QStringList {
         return {v.toBool() ? QStringLiteral("-2nd") : QStringLiteral("-no2nd")};
     }},
    // Any whole number is passed on; FastTree does no rounds for 0 or less.
    {"topology", "spr", Kind::Int, [](const QCborValue &v) { return intArg("-spr", v); }},
    // -1 is FastTree's own default (2*log(N) rounds). 0 means no ML NNIs and
    // no minimum-evolution NNIs or SPRs either (with support on, supports are
    // then minimum-evolution bootstraps). -nome must follow -spr: a later -spr
    // would switch the SPRs back on.
    {"topology", "mlnni", Kind::Int,
     [](const QCborValue &v) -> QStringList {
         QStringList line = intArg("-mlnni", v);
         if (v.toInteger() == 0)
             line.append(QStringLiteral("-nome"));
         return line;
     }},
    {"topology", "support", Kind::Bool,
     [](const QCborValue &v) -> QStringList {
         return v.toBool() ? QStringList{} : QStringList{QStringLiteral("-nosupport")};
     }},
    // No constant-subtree heuristics in NNIs, and all 5 branches optimized at
    // each NNI in 2 rounds.
    {"topology", "exhaustive", Kind::Bool,
     [](const QCborValue &v) -> QStringList {
         return v.toBool() ? QStringList{QStringLiteral("-slownni"), QStringLiteral("-mlacc"),
                                         QStringLiteral("2")}
                           : QStringList{};
     }},
};

QCborValue parameter(const QCborMap &group, const Option &option)
{
    const QString key = QLatin1String(option.key);
    const QCborValue value = group.value(key);
    if (value.isUndefined())
        throw keyError(QStringLiteral("'%1' is missing from group '%2'")
                           .arg(key, QLatin1String(option.group)));
    const bool fits = (option.kind == Kind::Bool && value.isBool()) ||
                      (option.kind == Kind::Int && value.isInteger()) ||
                      (option.kind == Kind::Str && value.isString());
    if (!fits)
        throw typeError(QStringLiteral("'%1' of group '%2' has the wrong type")
                            .arg(key, QLatin1String(option.group)));
    return value;
}

// Hands one engine write to the slot's stream.
ssize_t writeSlot(int channel, const char *data, size_t size) noexcept
{
    try {
        auto &engineSlots = streamSlots();
        if (io::TextStream *stream = channel == 1 ? engineSlots.out() : engineSlots.err())
            stream->write(QByteArrayView(data, qsizetype(size)));
        return ssize_t(size);
    } catch (...) {
        // Progress that cannot be shown (a closed or full standard error) is
        // no failed result: lost, as it is for Debian's fasttree.
        if (channel != 1)
            return ssize_t(size);
        if (!writeFailure)
            writeFailure = std::current_exception();
        errno = EIO;
        return -1;
    }
}

void flushSlots() noexcept
{
    auto &engineSlots = streamSlots();
    for (io::TextStream *stream : {engineSlots.out(), engineSlots.err()}) {
        try {
            if (stream)
                stream->flush();
        } catch (...) {
            // The process ends next; its exit status already tells the failure.
        }
    }
}

} // namespace

io::StreamSlots &streamSlots()
{
    static io::StreamSlots engineSlots(&io::standardOutput(), &io::standardError());
    return engineSlots;
}

int raw(const QStringList &args)
{
    QList<QByteArray> bytes;
    bytes.reserve(args.size());
    for (const QString &arg : args)
        bytes.append(io::encodeName(arg));
    return raw(bytes);
}

int raw(const QList<QByteArray> &args, const QByteArray &program)
{
    if (engineUsed)
        throw runtimeError(QStringLiteral("The FastTree engine can run only once per process."));
    engineUsed = true;

    if (ramulo_openmp_started_as_parallel(program.constData()))
        ramulo_openmp_name_build(ramulo_openmp_max_threads());

    QList<QByteArray> bytes{program};
    bytes += args;
    std::vector<char *> argv;
    argv.reserve(size_t(bytes.size()) + 1);
    for (QByteArray &arg : bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const int status =
        ramulo_engine_glue_run(int(bytes.size()), argv.data(), writeSlot, flushSlots);
    if (writeFailure)
        std::rethrow_exception(std::exchange(writeFailure, nullptr));
    return status;
}

int level()
{
    return ramulo_engine_glue_level();
}

void useBaselineBuild(bool yes)
{
    ramulo_engine_glue_use_baseline(yes ? 1 : 0);
}

int threads()
{
    return ramulo_engine_threads();
}

void main(const QString &file, const QStringList &args, const QCborMap &sequence,
          const QCborMap &model, const QCborMap &topology)
{
    raw(commandLine(file, args, sequence, model, topology));
}

QStringList commandLine(const QString &file, const QStringList &args, const QCborMap &sequence,
                        const QCborMap &model, const QCborMap &topology)
{
    QStringList line;
    for (const Option &option : options) {
        const QLatin1String group(option.group);
        const QCborMap &values = group == QLatin1String("sequence") ? sequence
                                 : group == QLatin1String("model")  ? model
                                                                    : topology;
        line += option.toArgs(parameter(values, option));
    }
    line += args;
    // Without a file FastTree reads its standard input, as its own command
    // line does. A name that begins with '-' would be read as an option.
    if (!file.isEmpty())
        line.append(file.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + file : file);
    return line;
}

} // namespace corvexa::ramulo::fasttree
