// SPDX-License-Identifier: GPL-3.0-or-later
// FastTree's names in the build tree's folder, each called as a pipeline calls
// it: by its bare name with the folder first on PATH. Each must answer as the
// Debian program of its name where a caller can see which build ran (the
// parallel names as Debian's only parallel build, fasttreeMP), and give
// fasttree's tree under every name.
#include "common/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <filesystem>

namespace {

const QString folder = QStringLiteral(RAMULO_BUILD_DIR "/lib/ramulo/fasttree");
const QString console = QStringLiteral(RAMULO_CONSOLE);
const QStringList names{"fasttree",   "FastTree",    "fasttreeMP",
                        "FastTreeMP", "FastTreeDbl", "FastTreeDblMP"};

QString debianProgram(const QString &name)
{
    return name.endsWith(QLatin1String("MP")) ? QStringLiteral("/usr/bin/fasttreeMP")
                                              : QStringLiteral("/usr/bin/fasttree");
}

struct Finished
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// `program` with `path` first on PATH and `assignments` on top of this
// process's environment without OMP_NUM_THREADS.
Finished run(const QString &program, const QStringList &args, const QString &path,
             const QStringList &assignments = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("OMP_NUM_THREADS"));
    environment.insert(QStringLiteral("PATH"),
                       path + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    for (const QString &assignment : assignments)
        environment.insert(assignment.section(QLatin1Char('='), 0, 0),
                           assignment.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    if (!process.waitForStarted())
        return {};
    process.closeWriteChannel();
    process.waitForFinished(-1);
    Finished done;
    done.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    done.out = process.readAllStandardOutput();
    done.err = process.readAllStandardError();
    return done;
}

// QProcess would give the program its full path as argv[0]; env looks the
// bare name up on PATH and keeps it, as a pipeline's exec does.
Finished runNamed(const QString &name, const QStringList &args, const QString &path,
                  const QStringList &assignments = {})
{
    return run(QStringLiteral("/usr/bin/env"), QStringList{name} + args, path, assignments);
}

// The log up to the first tree: the command, the build, the settings.
QByteArray logHead(const QByteArray &log)
{
    const qsizetype tree = log.indexOf("\nNJ\t");
    return tree < 0 ? log : log.left(tree + 1);
}

} // namespace

class tst_FastTreeNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void folderHoldsEveryName();
    void bannerLikeDebian_data();
    void bannerLikeDebian();
    void bindingLeavesProcessors_data();
    void bindingLeavesProcessors();
    void buildFollowsProgramReached_data();
    void buildFollowsProgramReached();
    void logLikeDebian_data();
    void logLikeDebian();
    void pipelineGetsSerialTree_data();
    void pipelineGetsSerialTree();

private:
    QTemporaryDir _dir;
    QString _debian; // links named like the folder's, to Debian's programs
    QByteArray _serialTree;
};

void tst_FastTreeNames::initTestCase()
{
    QVERIFY(_dir.isValid());
    for (const char *program : {"/usr/bin/fasttree", "/usr/bin/fasttreeMP"})
        if (!QFileInfo(QLatin1String(program)).isExecutable())
            QSKIP("Debian's fasttree package is needed to compare with its programs");
    _debian = _dir.filePath(QStringLiteral("debian"));
    QVERIFY(QDir().mkpath(_debian));
    for (const QString &name : names)
        QVERIFY(QFile::link(debianProgram(name), _debian + QLatin1Char('/') + name));
    const Finished serial = run(QStringLiteral("/usr/bin/fasttree"),
                                {"-nt", "-quiet", data("mrbayes-primates.fasta")}, _debian);
    QCOMPARE(serial.exitCode, 0);
    _serialTree = serial.out;
}

// Links, so the program reads the name it was called by.
void tst_FastTreeNames::folderHoldsEveryName()
{
    const QFileInfo program(console);
    QStringList found =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    found.sort();
    QStringList expected = names;
    expected.sort();
    QCOMPARE(found, expected);
    for (const QString &name : names) {
        const QFileInfo entry(folder + QLatin1Char('/') + name);
        QVERIFY2(entry.isSymLink(), qPrintable(name));
        // Relative: the folder moves with the tree it is installed in.
        QVERIFY2(std::filesystem::read_symlink(QFile::encodeName(entry.filePath()).toStdString())
                     .is_relative(),
                 qPrintable(name));
        QCOMPARE(entry.canonicalFilePath(), program.canonicalFilePath());
    }
}

void tst_FastTreeNames::bannerLikeDebian_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("environment");

    // libgomp reads the first number of a list (each as strtoul reads it, a
    // sign included), counts the processors when the variable is unset, and
    // warns about a value it cannot read.
    const QList<std::pair<const char *, QStringList>> environments{
        {"20 threads", {"OMP_NUM_THREADS=20"}},
        {"a list", {"OMP_NUM_THREADS=4,2"}},
        {"a signed list with blanks", {"OMP_NUM_THREADS= +3 , 2 "}},
        {"unset", {}},
        {"unreadable", {"OMP_NUM_THREADS=0"}},
        {"unreadable list", {"OMP_NUM_THREADS=3,"}},
        // libgomp's other variables, as batch scripts set them: the serial
        // build links no libgomp and says nothing, the parallel build's
        // libgomp shows or refuses them, and the binding leaves the count
        // it prints as it was.
        {"places", {"OMP_PLACES=cores"}},
        {"binding", {"OMP_PROC_BIND=true"}},
        {"GNU binding", {"GOMP_CPU_AFFINITY=0"}},
        {"shown", {"OMP_DISPLAY_ENV=true"}},
        {"unreadable places", {"OMP_PLACES=nowhere"}},
        {"unreadable binding", {"OMP_PROC_BIND=maybe"}},
        {"unreadable stack size", {"OMP_STACKSIZE=lots"}},
    };
    for (const QString &name : names)
        for (const auto &[label, environment] : environments)
            QTest::addRow("%s, %s", qPrintable(name), label) << name << environment;
}

// All of the usage text, on both streams.
void tst_FastTreeNames::bannerLikeDebian()
{
    QFETCH(QString, name);
    QFETCH(QStringList, environment);
    const QStringList args{"-quote", "-nt", "-expert"};

    const Finished ours = runNamed(name, args, folder, environment);
    const Finished theirs = runNamed(name, args, _debian, environment);
    QCOMPARE(ours.exitCode, theirs.exitCode);
    QCOMPARE(ours.err, theirs.err);
    QCOMPARE(ours.out, theirs.out);
}

void tst_FastTreeNames::bindingLeavesProcessors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("assignment");
    for (const QString &name : {QStringLiteral("fasttree"), QStringLiteral("fasttreeMP")})
        for (const char *assignment : {"OMP_PLACES=cores", "OMP_PROC_BIND=true",
                                       "OMP_PROC_BIND=close", "GOMP_CPU_AFFINITY=0"})
            QTest::addRow("%s, %s", qPrintable(name), assignment) << name << assignment;
}

// The processors the program may use, which its threads, -n workers and
// children inherit from its first thread, stay those it was started with:
// Debian's serial build never binds, and the engine's threads are not
// libgomp's, which the parallel build spreads over the places.
void tst_FastTreeNames::bindingLeavesProcessors()
{
    QFETCH(QString, name);
    QFETCH(QString, assignment);
    if (QThread::idealThreadCount() < 2)
        QSKIP("one processor: there is nothing to bind away");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       folder + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    environment.insert(assignment.section(QLatin1Char('='), 0, 0),
                       assignment.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    // Waits for its alignment on standard input, past every initialiser.
    process.start(QStringLiteral("/usr/bin/env"), {name, QStringLiteral("-nt")});
    QVERIFY(process.waitForStarted());
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    QTRY_VERIFY_WITH_TIMEOUT(readAll(proc + QStringLiteral("comm")).trimmed() == name.toLatin1() &&
                                 readAll(proc + QStringLiteral("stat")).contains(") S "),
                             20000);
    const auto allowed = [](const QString &status) {
        for (const QByteArray &line : readAll(status).split('\n'))
            if (line.startsWith("Cpus_allowed_list:"))
                return line.mid(line.indexOf(':') + 1).trimmed();
        return QByteArray();
    };
    const QByteArray ours = allowed(proc + QStringLiteral("status"));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(ours, allowed(QStringLiteral("/proc/self/status")));
}

void tst_FastTreeNames::buildFollowsProgramReached_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("argv0");
    QTest::addColumn<bool>("parallel");
    QTest::newRow("another name for fasttreeMP") << "mytree"
                                                 << "mytree" << true;
    QTest::newRow("fasttreeMP with an empty argv[0]") << "fasttreeMP"
                                                      << "" << true;
    QTest::newRow("fasttree called fasttreeMP") << "fasttree"
                                                << "fasttreeMP" << false;
    QTest::newRow("another name for fasttree") << "mytreeMP"
                                               << "mytreeMP" << false;
}

// As Debian's builds are files of their own, the build that answers is the
// one the exec reached, through any links and whatever argv[0] says.
void tst_FastTreeNames::buildFollowsProgramReached()
{
    QFETCH(QString, link);
    QFETCH(QString, argv0);
    QFETCH(bool, parallel);
    const QString target = parallel ? QStringLiteral("fasttreeMP") : QStringLiteral("fasttree");
    const QString ours = _dir.filePath(QStringLiteral("ours"));
    const QString theirs = _dir.filePath(QStringLiteral("theirs"));
    for (const QString &where : {ours, theirs}) {
        QDir(where).removeRecursively();
        QVERIFY(QDir().mkpath(where));
    }
    // A user's own link to the folder's name, and the same to Debian's program.
    QVERIFY(QFile::link(folder + QLatin1Char('/') + target, ours + QLatin1Char('/') + link));
    QVERIFY(QFile::link(debianProgram(target), theirs + QLatin1Char('/') + link));
    // exec -a gives the program any argv[0], the empty one too.
    const auto banner = [&](const QString &where) {
        return run(QStringLiteral("/bin/bash"),
                   {QStringLiteral("-c"), QStringLiteral("exec -a \"$1\" \"$2\" -expert"),
                    QStringLiteral("bash"), argv0, where + QLatin1Char('/') + link},
                   where)
            .err;
    };
    const QByteArray ourBanner = banner(ours);
    QCOMPARE(ourBanner, banner(theirs));
    QCOMPARE(ourBanner.contains("OpenMP ("), parallel);
}

void tst_FastTreeNames::logLikeDebian_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << name;
}

// The log's head names the program and its build, and the tree is the serial
// build's; Debian's parallel build finds another one.
void tst_FastTreeNames::logLikeDebian()
{
    QFETCH(QString, name);
    const QString log = _dir.filePath(QStringLiteral("run.log"));
    const QStringList args{"-nt", "-quiet", "-log", log, data("mrbayes-primates.fasta")};
    const QStringList environment{"OMP_NUM_THREADS=2"};

    const Finished ours = runNamed(name, args, folder, environment);
    const QByteArray ourLog = readAll(log);
    const Finished theirs = runNamed(name, args, _debian, environment);
    QCOMPARE(ours.exitCode, 0);
    QCOMPARE(theirs.exitCode, 0);
    QCOMPARE(logHead(ourLog), logHead(readAll(log)));
    QVERIFY(ourLog.startsWith("Command: " + name.toLatin1() + ' '));
    QCOMPARE(ours.err, theirs.err);
    QCOMPARE(ours.out, _serialTree);
}

void tst_FastTreeNames::pipelineGetsSerialTree_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("the wrapper's own name") << QString();
    QTest::newRow("a parallel name") << QStringLiteral("fasttreeMP");
}

// Biopython's FastTree wrapper, as a script uses it, with the folder first on
// PATH and two threads.
void tst_FastTreeNames::pipelineGetsSerialTree()
{
    QFETCH(QString, command);
    const QString python = QStringLiteral("/usr/bin/python3");
    if (run(python, {"-c", "import Bio.Phylo.Applications"}, folder).exitCode != 0)
        QSKIP("Biopython is not installed (scripts/setup.sh --tests installs it)");
    const char *script = R"(import sys
from Bio.Phylo.Applications import FastTreeCommandline
kwargs = {"cmd": sys.argv[2]} if sys.argv[2] else {}
tree, _ = FastTreeCommandline(input=sys.argv[1], nt=True, quiet=True, **kwargs)()
sys.stdout.write(tree)
)";
    const Finished client =
        run(python, {"-c", QLatin1String(script), data("mrbayes-primates.fasta"), command}, folder,
            {"OMP_NUM_THREADS=2"});
    QVERIFY2(client.exitCode == 0, client.err.constData());
    QCOMPARE(client.out, _serialTree);
}

QTEST_GUILESS_MAIN(tst_FastTreeNames)
#include "tst_fasttreenames.moc"
