// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/core/phylogenyapproximation.h"

#include "corvexa/common/error.h"
#include "corvexa/common/io/filename.h"
#include "corvexa/common/io/lockedtemporarydir.h"
#include "corvexa/common/io/redirect.h"
#include "corvexa/common/io/runfolders.h"
#include "corvexa/common/param/core/group.h"
#include "corvexa/common/threading/child.h"
#include "corvexa/ramulo/fasttree/fasttree.h"
#include "corvexa/ramulo/params/params.h"

#include <QCborArray>
#include <QCborValue>

#include <QCoreApplication>
#include <QLocale>

#include <csignal>
#include <cstring>

#include <sys/stat.h>

namespace corvexa::ramulo::core {

namespace {

const QString runWorkName = QStringLiteral("corvexa.ramulo.core.run");

// The child's side of launch: rebuild the record and run it. An error thrown
// here ends the child with a report on its standard error and exit code 1.
QCborValue runInChild(const QCborValue &arguments)
{
    // A standard error whose reader went away costs progress, not the tree.
    std::signal(SIGPIPE, SIG_IGN);
    PhylogenyApproximation record = PhylogenyApproximation::fromCbor(arguments.toMap());
    record.run();
    return {};
}

const threading::WorkRegistrar runRegistrar(runWorkName.toUtf8().constData(), &runInChild);

// A CBOR text must be UTF-8: a file name that holds other bytes crosses as
// those bytes.
QCborValue pathValue(const QString &path)
{
    return io::hasEscapedBytes(path) ? QCborValue(io::encodeName(path)) : QCborValue(path);
}

QCborValue optionalText(const std::optional<QString> &text)
{
    return text ? pathValue(*text) : QCborValue(QCborValue::Null);
}

std::optional<QString> optionalText(const QCborValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isByteArray())
        return io::decodeName(value.toByteArray());
    return std::nullopt;
}

} // namespace

PhylogenyApproximation::PhylogenyApproximation(std::optional<QString> file)
    : file(std::move(file)), param(ramulo::params::params())
{}

PhylogenyApproximation::~PhylogenyApproximation() = default;
PhylogenyApproximation::PhylogenyApproximation(PhylogenyApproximation &&) noexcept = default;
PhylogenyApproximation &
PhylogenyApproximation::operator=(PhylogenyApproximation &&) noexcept = default;

std::optional<QString> PhylogenyApproximation::fetch() const
{
    if (!target)
        return std::nullopt;
    return *target + QStringLiteral("/tree");
}

void PhylogenyApproximation::run()
{
    const QCborMap values = param->dumps();
    const std::optional<QString> tree = fetch();
    // Every caller sets a target first; without one there is nowhere to write.
    if (!tree)
        throw runtimeError(QStringLiteral("The analysis has no target directory."));

    io::StreamSlots &engine = fasttree::streamSlots();
    {
        io::Redirect out(engine, QStringLiteral("stdout"), *tree, QStringLiteral("w"));
        io::Redirect err(engine, QStringLiteral("stderr"), log, QStringLiteral("a"));
        fasttree::main(file.value_or(QString()), args,
                       values.value(QStringLiteral("sequence")).toMap(),
                       values.value(QStringLiteral("model")).toMap(),
                       values.value(QStringLiteral("topology")).toMap());
    }
    results = target;
}

void PhylogenyApproximation::launch(int interruptFd)
{
    results.reset();
    // Removed through its own descriptor: nothing outside it is ever touched.
    // Named like the window's, so that whichever program starts next sweeps
    // it when this one is killed.
    _temporaryDirectory = io::makeRunFolder();
    target = _temporaryDirectory->path();

    // A daemon child: killed with this process even by SIGKILL, which leaves
    // no chance to kill it on the way out. This thread waits for it, so the
    // death signal, tied to the starting thread, cannot come early.
    threading::ChildOptions options;
    options.daemon = true;
    threading::Child child = threading::startChild(runWorkName, toCbor(), options);
    const std::optional<int> exitCode = child.waitUnless(interruptFd);
    if (!exitCode)
        throw threading::Interrupted(); // the child's destructor kills and reaps it
    _exitCode = *exitCode;
    if (*exitCode != 0)
        throw runtimeError(QStringLiteral("FastTree internal error, please check logs."));
    results = target;
}

QCborMap PhylogenyApproximation::toCbor() const
{
    QCborValue logValue(QCborValue::Null);
    if (const auto *path = std::get_if<QString>(&log))
        logValue = pathValue(*path);
    else if (std::holds_alternative<io::TextStream *>(log))
        throw typeError(QStringLiteral("an analysis whose log is a stream cannot be handed over"));

    QCborMap map;
    map.insert(QStringLiteral("file"), optionalText(file));
    map.insert(QStringLiteral("target"), optionalText(target));
    map.insert(QStringLiteral("results"), optionalText(results));
    map.insert(QStringLiteral("log"), logValue);
    map.insert(QStringLiteral("param"), param->dumps());
    QCborArray arguments;
    for (const QString &arg : args)
        arguments.append(pathValue(arg));
    map.insert(QStringLiteral("args"), arguments);
    return map;
}

PhylogenyApproximation PhylogenyApproximation::fromCbor(const QCborMap &map)
{
    PhylogenyApproximation record(optionalText(map.value(QStringLiteral("file"))));
    record.target = optionalText(map.value(QStringLiteral("target")));
    record.results = optionalText(map.value(QStringLiteral("results")));
    if (const auto path = optionalText(map.value(QStringLiteral("log"))))
        record.log = *path;
    record.param->loads(map.value(QStringLiteral("param")).toMap());
    for (const QCborValue &arg : map.value(QStringLiteral("args")).toArray())
        record.args.append(optionalText(arg).value_or(QString()));
    return record;
}

// The engine's own size figures are out of reach once it is dead, and this
// program never reads an alignment, so the file's size is the one honest
// measure of what was asked of it.
QString signalNote(int exitCode, const QString &alignment)
{
    if (exitCode >= 0)
        return {};
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("corvexa::ramulo::gui::RunSession", text);
    };
    const int number = -exitCode;
    QString name = QStringLiteral("%1").arg(number);
#ifdef __GLIBC__
    if (const char *abbreviation = sigabbrev_np(number))
        name = QStringLiteral("SIG%1 (%2)").arg(QLatin1String(abbreviation)).arg(number);
#endif
    QString note = tr("The engine was ended by signal %1.").arg(name);
    if (number == SIGKILL) {
        // The kernel's out-of-memory killer sends SIGKILL and nothing else does
        // on its own; the user may still have sent it, so "may".
        struct stat info;
        const bool isFile =
            ::stat(io::encodeName(alignment).constData(), &info) == 0 && S_ISREG(info.st_mode);
        note += isFile ? tr(" The system may have ended it for lack of memory; the alignment "
                            "file is %1.")
                             .arg(QLocale::c().formattedDataSize(qint64(info.st_size), 1,
                                                                 QLocale::DataSizeSIFormat))
                       : tr(" The system may have ended it for lack of memory.");
    }
    return note;
}

} // namespace corvexa::ramulo::core
