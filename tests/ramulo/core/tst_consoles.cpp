// SPDX-License-Identifier: GPL-3.0-or-later
// The two console programs as a shell runs them: where their output goes when
// it is not a plain file, how they fail, and how ramulo-quick ends on a
// termination signal. After every case no run folder and no process of the
// programs may be left. One QtTest class: the cases share the programs'
// fixtures and their check that nothing is left.
#include "common/files.h"
#include "common/smalltmpfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <ctime>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include <dirent.h>
#include <linux/capability.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const QString quickProgram = QStringLiteral(RAMULO_QUICK);
const QString consoleProgram = QStringLiteral(RAMULO_CONSOLE);
// The engine's progress would hide the programs' own messages.
const QStringList quiet{QStringLiteral("--"), QStringLiteral("-quiet")};

mode_t fileType(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// Pids of running processes whose executable is `program` and whose
// environment holds `marker`: other suites run the same programs at the same
// time, each with a temporary location of its own.
QList<qint64> processesOf(const QString &program, const QByteArray &marker)
{
    const QString wanted = QFileInfo(program).canonicalFilePath();
    QList<qint64> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid &&
            QFile::symLinkTarget(proc.filePath(entry + QStringLiteral("/exe"))) == wanted &&
            readAll(proc.filePath(entry + QStringLiteral("/environ"))).split('\0').contains(marker))
            found.append(pid);
    }
    return found;
}

// Pids of the children of `parent`, from the parent field of /proc/N/stat.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QByteArray stat = readAll(proc.filePath(entry + QStringLiteral("/stat")));
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent)
            found.append(pid);
    }
    return found;
}

// Whether `pid` is a process that still runs: neither gone nor a zombie
// (where no one reaps orphans, an ended child stays one).
bool isAlive(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// Whether `pid` waits to write: in write() itself, or in a poll for room.
bool waitsToWrite(qint64 pid)
{
    bool ok = false;
    const long number =
        readAll(QStringLiteral("/proc/%1/syscall").arg(pid)).split(' ').first().toLong(&ok);
    if (!ok)
        return false;
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_write || number == SYS_ppoll;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// ramulo-quick saving the primates' tree to SAVE with the fault shim acting
// as FAULT (see tests/common/faultshim.c).
void startQuickWithFault(QProcess &process, const QString &input, const QString &save,
                         const QStringList &extra, const QString &fault)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(RAMULO_FAULTSHIM));
    environment.insert(QStringLiteral("RAMULO_FAULT"), fault);
    process.setProcessEnvironment(environment);
    process.start(quickProgram, QStringList{input, save} + extra);
}

// Many near-duplicate sequences: a run long enough to be interrupted.
QByteArray longAlignment()
{
    std::mt19937 random(20261216);
    const char bases[] = "ACGT";
    QList<QByteArray> sequences{QByteArray(1500, 'A')};
    for (char &c : sequences.first())
        c = bases[random() % 4];
    while (sequences.size() < 400) {
        QByteArray next = sequences.at(qsizetype(random() % quint32(sequences.size())));
        for (char &c : next)
            if (random() % 20 == 0)
                c = bases[random() % 4];
        sequences.append(next);
    }
    QByteArray fasta;
    for (qsizetype i = 0; i < sequences.size(); ++i)
        fasta += ">s" + QByteArray::number(i) + '\n' + sequences.at(i) + '\n';
    return fasta;
}

// How a program is started beyond its arguments, where QProcess cannot say
// it: arguments as bytes, standard error closed or broken, a descriptor limit.
struct Launch
{
    enum class Err { Pipe, Closed, Full, Broken };
    QList<QByteArray> arguments;
    // Unset when absent.
    std::optional<QByteArray> tmpdir;
    Err err = Err::Pipe;
    rlim_t files = 0; // RLIMIT_NOFILE; 0 leaves it
    std::optional<rlim_t> fileSize; // RLIMIT_FSIZE
    QByteArray workingFolder;
    // Runs while the program does, before its output is read.
    std::function<void(pid_t)> meanwhile;
};

struct Ran
{
    int exitCode = -1;
    int signal = 0;
    QByteArray out;
    QByteArray err;
};

Ran launch(const QString &program, const Launch &how)
{
    Ran ran;
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> arguments{path};
    arguments += how.arguments;
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QList<QByteArray> environment;
    for (char **entry = environ; *entry; ++entry) {
        if (!QByteArray(*entry).startsWith("TMPDIR="))
            environment.append(*entry);
    }
    if (how.tmpdir)
        environment.append("TMPDIR=" + *how.tmpdir);
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2], err[2], broken[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        ::pipe2(broken, O_CLOEXEC) != 0)
        return ran;
    ::close(broken[0]); // a reader gone before the program starts
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    const char *folder = how.workingFolder.isEmpty() ? nullptr : how.workingFolder.constData();
    const rlimit limit{how.files, how.files};
    const rlimit sizeLimit{how.fileSize.value_or(0), how.fileSize.value_or(0)};

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(out[1], 1);
        switch (how.err) {
        case Launch::Err::Pipe:
            ::dup2(err[1], 2);
            break;
        case Launch::Err::Closed:
            ::close(2);
            break;
        case Launch::Err::Full:
            ::dup2(full, 2);
            break;
        case Launch::Err::Broken:
            ::dup2(broken[1], 2);
            break;
        }
        ::close_range(3, ~0U, 0);
        if ((folder && ::chdir(folder) != 0) ||
            (how.files && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ||
            (how.fileSize && ::setrlimit(RLIMIT_FSIZE, &sizeLimit) != 0))
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    for (const int fd : {out[1], err[1], broken[1], full})
        ::close(fd);
    if (pid > 0 && how.meanwhile)
        how.meanwhile(pid);
    pollfd reading[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    QByteArray *into[] = {&ran.out, &ran.err};
    int open = 2;
    while (pid > 0 && open > 0) {
        if (::poll(reading, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (reading[i].fd < 0 || reading[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(reading[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                reading[i].fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ran.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return ran;
}

// The target of a descriptor of `pid` whose path ends with `suffix`, or empty.
QByteArray openFileOf(qint64 pid, const QByteArray &suffix)
{
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *listing = ::opendir(folder.constData());
    if (!listing)
        return {};
    QByteArray found;
    while (const dirent *entry = ::readdir(listing)) {
        char target[PATH_MAX];
        const ssize_t n =
            ::readlink((folder + '/' + entry->d_name).constData(), target, sizeof target);
        if (n > 0 && QByteArray(target, n).endsWith(suffix))
            found = QByteArray(target, n);
    }
    ::closedir(listing);
    return found;
}

// Removes `path` and all it holds, name by name as bytes.
void removeByBytes(const QByteArray &path)
{
    if (DIR *listing = ::opendir(path.constData())) {
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                removeByBytes(path + '/' + name);
        }
        ::closedir(listing);
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

bool exists(const QByteArray &path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0;
}

} // namespace

class tst_Consoles : public QObject
{
    Q_OBJECT

    // The programs' temporary location, private to this test.
    QTemporaryDir temporaryLocation;
    QTemporaryDir scratch;
    QString longInput;
    // What ramulo-quick prints for mrbayes-primates.fasta.
    QByteArray tree;

    QProcess *startQuick(const QStringList &arguments)
    {
        auto *process = new QProcess(this);
        process->start(quickProgram, arguments);
        return process;
    }

    // This suite's processes of `program`.
    QList<qint64> running(const QString &program) const
    {
        return processesOf(program, "TMPDIR=" + QFile::encodeName(temporaryLocation.path()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(temporaryLocation.isValid());
        QVERIFY(scratch.isValid());
        qputenv("TMPDIR", QFile::encodeName(temporaryLocation.path()));
        // A test started as a background job inherits SIGINT ignored, and the
        // programs rightly keep an ignored signal ignored.
        for (const int signal : {SIGINT, SIGHUP, SIGTERM})
            std::signal(signal, SIG_DFL);

        longInput = scratch.filePath(QStringLiteral("long.fasta"));
        QVERIFY(writeFile(longInput, longAlignment()));

        QProcess plain;
        plain.start(quickProgram, QStringList{data("mrbayes-primates.fasta")} + quiet);
        QVERIFY(plain.waitForFinished(-1));
        QCOMPARE(plain.exitCode(), 0);
        tree = plain.readAllStandardOutput();
        QVERIFY(tree.startsWith('('));
    }

    // Every case, passing or failing, leaves nothing behind.
    void cleanup()
    {
        QCOMPARE(QDir(temporaryLocation.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(running(quickProgram), QList<qint64>());
        QCOMPARE(running(consoleProgram), QList<qint64>());
    }

    void writeFailureEndsWithOneLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("standardOutput");
        QTest::addColumn<QByteArray>("message");

        const QString primates = data("mrbayes-primates.fasta");
        QTest::newRow("ramulo-fasttree, tree to a full device")
            << consoleProgram << QStringList{"-nt", "-quiet", primates} << "/dev/full"
            << QByteArray("ramulo-fasttree: cannot write the output: No space left on device\n");
        QTest::newRow("ramulo-quick, tree to a full device")
            << quickProgram << QStringList{primates} + quiet << "/dev/full"
            << QByteArray("ramulo-quick: No space left on device: 'standard output'\n");
        const QString missing = scratch.filePath(QStringLiteral("no such folder/out.tre"));
        QTest::newRow("ramulo-quick, SAVE in a missing folder")
            << quickProgram << QStringList{primates, missing} + quiet << QString()
            << "ramulo-quick: No such file or directory: '" + missing.toUtf8() + "'\n";
        const QString folder = scratch.filePath(QStringLiteral("a folder"));
        QVERIFY(QDir().mkpath(folder));
        QTest::newRow("ramulo-quick, SAVE names a folder")
            << quickProgram << QStringList{primates, folder} + quiet << QString()
            << "ramulo-quick: Is a directory: '" + folder.toUtf8() + "'\n";
        // The engine's own file: Debian's fasttree ends with status 0 and no
        // tree there.
        QTest::newRow("ramulo-fasttree, -out to a full device")
            << consoleProgram << QStringList{"-nt", "-quiet", "-out", "/dev/full", primates}
            << QString() << QByteArray("Cannot write to /dev/full: No space left on device\n");
        QTest::newRow("ramulo-fasttree, -log to a full device")
            << consoleProgram << QStringList{"-nt", "-quiet", "-log", "/dev/full", primates}
            << "/dev/null" << QByteArray("Cannot write to /dev/full: No space left on device\n");
        // Saved over its alignment, the tree would replace it; refused before
        // the run, as cp refuses.
        const QString input = scratch.filePath(QStringLiteral("same.fasta"));
        const QString link = scratch.filePath(QStringLiteral("same-link.fasta"));
        const QString hardLink = scratch.filePath(QStringLiteral("same-hard.fasta"));
        QFile::remove(input);
        QFile::remove(link);
        QFile::remove(hardLink);
        QVERIFY(QFile::copy(primates, input));
        QVERIFY(QFile::link(input, link));
        QCOMPARE(
            ::link(QFile::encodeName(input).constData(), QFile::encodeName(hardLink).constData()),
            0);
        for (const QString &save :
             {input, scratch.filePath(QStringLiteral("./same.fasta")), link, hardLink})
            QTest::addRow("ramulo-quick, SAVE is INPUT as %s",
                          qPrintable(QFileInfo(save).fileName()))
                << quickProgram << QStringList{input, save} + quiet << QString()
                << "ramulo-quick: '" + input.toUtf8() + "' and '" + save.toUtf8() +
                       "' are the same file\n";
    }
    void writeFailureEndsWithOneLine()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, standardOutput);
        QFETCH(QByteArray, message);

        QProcess process;
        if (!standardOutput.isEmpty())
            process.setStandardOutputFile(standardOutput);
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.readAllStandardError(), message);
        QCOMPARE(process.exitCode(), 1);
        if (arguments.size() > 1 && QFileInfo(arguments.at(0)).fileName() == "same.fasta")
            QCOMPARE(readAll(arguments.at(0)), readAll(data("mrbayes-primates.fasta")));
    }

    // An engine child that a signal ended leaves no words of its own, so the
    // program names the signal, as the window does.
    void killedChildNamed()
    {
        Launch how;
        how.arguments = {QFile::encodeName(data("mrbayes-primates.fasta")), "--", "-quiet"};
        // The engine's first write to its tree file exceeds the limit.
        how.fileSize = 0;
        const Ran ran = launch(quickProgram, how);
        QCOMPARE(ran.signal, 0);
        QCOMPARE(ran.err, QByteArray("ramulo-quick: FastTree internal error, please check logs. "
                                     "The engine was ended by signal SIGXFSZ (25).\n"));
        QCOMPARE(ran.exitCode, 1);
        QVERIFY(ran.out.isEmpty());
    }

    // The FIFO stays a FIFO and its reader gets the tree. The test holds the
    // FIFO open for reading and writing, so a writer never waits for it.
    void saveIntoFifo_data()
    {
        QTest::addColumn<bool>("throughSymlink");
        QTest::newRow("FIFO") << false;
        QTest::newRow("symbolic link to a FIFO") << true;
    }
    void saveIntoFifo()
    {
        QFETCH(bool, throughSymlink);
        const QString fifo = scratch.filePath(QStringLiteral("fifo"));
        const QString save = throughSymlink ? scratch.filePath(QStringLiteral("link")) : fifo;
        QFile::remove(fifo);
        QFile::remove(save);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (throughSymlink)
            QVERIFY(QFile::link(fifo, save));
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(reader >= 0);

        QProcess process;
        process.start(quickProgram, QStringList{data("mrbayes-primates.fasta"), save} + quiet);
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.exitCode(), 0);

        QByteArray received(tree.size() + 1, '\0');
        const ssize_t n = ::read(reader, received.data(), size_t(received.size()));
        ::close(reader);
        received.truncate(qMax<ssize_t>(n, 0));
        QCOMPARE(received, tree);
        QCOMPARE(fileType(fifo), mode_t(S_IFIFO));
    }

    // /dev/stdout and its kin reach the descriptor the program was given: a
    // pipe (no false "No such file or directory"), or a log opened for
    // appending, whose earlier content stays.
    void saveThroughStandardOutput_data()
    {
        QTest::addColumn<QString>("save");
        QTest::addColumn<bool>("appendToLog");
        for (const char *path : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
            QTest::addRow("%s into a pipe", path) << QString::fromLatin1(path) << false;
            QTest::addRow("%s appended to a log", path) << QString::fromLatin1(path) << true;
        }
    }
    void saveThroughStandardOutput()
    {
        QFETCH(QString, save);
        QFETCH(bool, appendToLog);
        const QString log = scratch.filePath(QStringLiteral("log"));
        const QByteArray earlier("earlier line\n");
        QVERIFY(writeFile(log, earlier));

        QProcess process;
        if (appendToLog)
            process.setStandardOutputFile(log, QIODevice::Append);
        process.start(quickProgram, QStringList{data("mrbayes-primates.fasta"), save} + quiet);
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.exitCode(), 0);
        if (appendToLog) {
            QCOMPARE(readAll(log), earlier + tree);
        } else {
            QCOMPARE(process.readAllStandardOutput(), tree);
            QCOMPARE(readAll(log), earlier);
        }
    }

    void saveIntoSocket()
    {
        const QString path = scratch.filePath(QStringLiteral("socket"));
        QFile::remove(path);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        QVERIFY(size_t(native.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(server >= 0);
        const auto closeServer = qScopeGuard([server] { ::close(server); });
        QCOMPARE(::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::listen(server, 1), 0);

        QProcess process;
        process.start(quickProgram, QStringList{data("mrbayes-primates.fasta"), path} + quiet);
        pollfd waiting{server, POLLIN, 0};
        QVERIFY2(::poll(&waiting, 1, 60000) == 1, "ramulo-quick never connected");
        const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(peer >= 0);
        QByteArray received;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(peer, buffer, sizeof buffer)) > 0)
            received.append(buffer, n);
        ::close(peer);
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(received, tree);
        QCOMPARE(fileType(path), mode_t(S_IFSOCK));
    }

    // A plain file is replaced whole: a longer old content leaves no tail.
    void saveReplacesRegularFile()
    {
        const QString save = scratch.filePath(QStringLiteral("old.tre"));
        QVERIFY(writeFile(save, QByteArray(100000, 'x')));
        QProcess process;
        process.start(quickProgram, QStringList{data("mrbayes-primates.fasta"), save} + quiet);
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(readAll(save), tree);
    }

    // During the run: the child ends, its folder goes, SAVE is not written and
    // the program ends by the same signal.
    void signalEndsTheRun_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalEndsTheRun()
    {
        QFETCH(int, signal);
        const QString save = scratch.filePath(QStringLiteral("interrupted.tre"));
        QProcess process;
        process.start(quickProgram, QStringList{longInput, save} + quiet);
        QVERIFY(process.waitForStarted());
        QList<qint64> engine;
        QTRY_VERIFY_WITH_TIMEOUT(!(engine = childrenOf(process.processId())).isEmpty(), 60000);
        QCOMPARE(QDir(temporaryLocation.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
                 1);
        QCOMPARE(running(quickProgram).size(), 2); // the program and its engine child

        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), signal);
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QVERIFY(!QFileInfo::exists(save));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(engine.first())));
    }

    // A signal that the caller ignores (nohup's SIGHUP, a background job's
    // SIGINT and SIGQUIT) stays ignored in the engine child as well: the
    // whole group's signal, a closed terminal, costs no tree.
    void ignoredSignalKeepsTheRun_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGQUIT") << int(SIGQUIT);
    }
    void ignoredSignalKeepsTheRun()
    {
        QFETCH(int, signal);
        const QString save = scratch.filePath(QStringLiteral("nohup.tre"));
        QFile::remove(save);
        QProcess process;
        process.setChildProcessModifier([signal] {
            ::setsid();
            std::signal(signal, SIG_IGN);
        });
        process.start(quickProgram, QStringList{longInput, save} + quiet);
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!childrenOf(process.processId()).isEmpty(), 60000);

        QCOMPARE(::kill(-pid_t(process.processId()), signal), 0);
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(readAll(save).startsWith('('));
    }

    // A plain file that the user may not write is refused, as cp and the
    // shell's `>` refuse it, and stays as it was.
    void readOnlySaveRefused()
    {
        const QString save = scratch.filePath(QStringLiteral("read-only.tre"));
        QFile::remove(save);
        QVERIFY(writeFile(save, "OLD"));
        QCOMPARE(::chmod(QFile::encodeName(save).constData(), 0444), 0);
        QProcess process;
        // Root may write any file; without that power it is bound like anyone.
        process.setChildProcessModifier(
            [] { ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0); });
        process.start(quickProgram, QStringList{data("mrbayes-primates.fasta"), save} + quiet);
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.readAllStandardError(),
                 "ramulo-quick: Permission denied: '" + save.toUtf8() + "'\n");
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(readAll(save), QByteArray("OLD"));
    }

    // A save killed before its file is whole leaves the old tree and nothing
    // beside it; killed between naming its file and the rename, it leaves a
    // hidden file that the next save of the same tree removes.
    void killedSaveLeavesNoSideFile_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("killed at the sync") << QByteArray("kill-at-sync");
        QTest::newRow("killed at the rename") << QByteArray("kill-at-rename");
    }
    void killedSaveLeavesNoSideFile()
    {
        QFETCH(QByteArray, fault);
#ifdef RAMULO_SANITIZE
        QSKIP("the sanitizers' runtime must be the first library a program loads");
#endif
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString save = folder.filePath(QStringLiteral("q.tre"));
        QVERIFY(writeFile(save, "OLD"));
        const auto removeRunFolder = qScopeGuard([&] {
            for (const QString &left : entries(temporaryLocation.path()))
                QDir(temporaryLocation.filePath(left)).removeRecursively();
        });

        QProcess killed;
        startQuickWithFault(killed, data("mrbayes-primates.fasta"), save, quiet,
                            QString::fromLatin1(fault));
        QVERIFY(killed.waitForFinished(-1));
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        QCOMPARE(killed.exitCode(), int(SIGKILL));
        QCOMPARE(readAll(save), QByteArray("OLD"));
        const int unnamed = ::open(QFile::encodeName(folder.path()).constData(),
                                   O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (unnamed >= 0) {
            ::close(unnamed);
            if (fault == "kill-at-sync")
                QCOMPARE(entries(folder.path()), QStringList{"q.tre"});
        }

        QProcess next;
        next.start(quickProgram, QStringList{data("mrbayes-primates.fasta"), save} + quiet);
        QVERIFY(next.waitForFinished(-1));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(readAll(save), tree);
        QCOMPARE(entries(folder.path()), QStringList{"q.tre"});
    }

    // Where the file system has no unnamed files (FUSE, NFS), a second save
    // of the same file sweeps its folder in the instant after the first has
    // made its named side file: that file is not taken for one abandoned, and
    // both saves succeed.
    void sweepSparesBirthOfSideFile()
    {
#ifdef RAMULO_SANITIZE
        QSKIP("the sanitizers' runtime must be the first library a program loads");
#endif
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString save = folder.filePath(QStringLiteral("q.tre"));
        QVERIFY(writeFile(save, "OLD"));
        const auto removeRunFolder = qScopeGuard([&] {
            for (const QString &left : entries(temporaryLocation.path()))
                QDir(temporaryLocation.filePath(left)).removeRecursively();
        });

        QProcess first;
        startQuickWithFault(first, data("mrbayes-primates.fasta"), save, quiet,
                            QStringLiteral("sweep-at-birth"));
        QVERIFY(first.waitForFinished(-1));
        QCOMPARE(first.readAllStandardError(), QByteArray());
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(readAll(save), tree);
        QCOMPARE(entries(folder.path()), QStringList{"q.tre"});
    }

    // libgomp, which Qt's libraries load, would speak for the variables a
    // batch script sets, in the program and again in its engine child.
    void libgompSaysNothing()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *assignment : {"OMP_DISPLAY_ENV=true", "OMP_PLACES=nowhere",
                                       "OMP_PROC_BIND=maybe", "OMP_STACKSIZE=lots"}) {
            const QString text = QLatin1String(assignment);
            environment.insert(text.section(QLatin1Char('='), 0, 0),
                               text.section(QLatin1Char('='), 1));
        }
        process.setProcessEnvironment(environment);
        process.start(quickProgram, QStringList{data("mrbayes-primates.fasta")} + quiet);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), tree);
    }

    // An ordinary user's save through a folder link that another user placed
    // in a sticky shared folder (`ln -s ~victim/dir /tmp/shared/results`):
    // refused, and the victim's file stays as it was.
    void sharedFolderLinkRefusedForUser()
    {
        const passwd *nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || !nobody || !QFileInfo::exists(QStringLiteral("/usr/bin/setpriv")))
            QSKIP("needs root, the user nobody and setpriv to save as another user");
        const uid_t victim = nobody->pw_uid;
        const uid_t planter = 1; // daemon: neither the victim nor the folder's owner
        // Not in this suite's own temporary location, which only root may enter.
        QTemporaryDir place(QStringLiteral("/tmp/tst_consoles-user-XXXXXX"));
        QVERIFY(place.isValid());
        const auto own = [](const QString &path, uid_t user, mode_t mode) {
            const QByteArray native = QFile::encodeName(path);
            return ::lchown(native.constData(), user, user) == 0 &&
                   ::chmod(native.constData(), mode) == 0;
        };
        QVERIFY(own(place.path(), 0, 0755));
        const QString shared = place.filePath(QStringLiteral("shared"));
        const QString home = place.filePath(QStringLiteral("victim"));
        const QString precious = home + QStringLiteral("/precious");
        const QString runs = place.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkdir(shared) && own(shared, 0, 01777));
        QVERIFY(QDir().mkdir(home) && own(home, victim, 0755));
        QVERIFY(QDir().mkdir(runs) && own(runs, victim, 0700));
        QVERIFY(writeFile(precious, "PRECIOUS") && own(precious, victim, 0644));
        const QString link = shared + QStringLiteral("/results");
        QVERIFY(QFile::link(home, link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), planter, planter), 0);

        const QString save = link + QStringLiteral("/precious");
        const QString user = QString::number(victim);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), runs);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/usr/bin/setpriv"),
                      QStringList{"--reuid=" + user, "--regid=" + QString::number(nobody->pw_gid),
                                  "--clear-groups", quickProgram, data("mrbayes-primates.fasta"),
                                  save} +
                          quiet);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.readAllStandardError(),
                 "ramulo-quick: Not following a link that another user placed in a shared "
                 "folder: '" +
                     save.toUtf8() + "'\n");
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(readAll(precious), QByteArray("PRECIOUS"));
        QCOMPARE(entries(home), QStringList{"precious"});
        QCOMPARE(entries(runs), QStringList());
    }

    // Behind a slow first alignment, the -n reader reads on only while few
    // finished alignments wait to be written out, not through the whole
    // input into memory.
    void alignmentsBehindSlowOneBounded()
    {
        std::mt19937 random(7);
        const auto alignment = [&](int sequences, int columns) {
            QByteArray text =
                ' ' + QByteArray::number(sequences) + ' ' + QByteArray::number(columns) + '\n';
            for (int i = 0; i < sequences; ++i) {
                text += QByteArray("s") + QByteArray::number(i).leftJustified(9, ' ');
                for (int j = 0; j < columns; ++j)
                    text += "ACGT"[random() % 4];
                text += '\n';
            }
            return text;
        };
        QByteArray input = alignment(400, 1500);
        const qsizetype slow = input.size();
        for (int i = 0; i < 1000; ++i)
            input += alignment(5, 60);
        const QString path = scratch.filePath(QStringLiteral("skewed.phy"));
        QVERIFY(writeFile(path, input));

        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RAMULO_ENGINE_THREADS"), QStringLiteral("2"));
        run.setProcessEnvironment(environment);
        run.setStandardOutputFile(QProcess::nullDevice());
        run.start(consoleProgram, {"-nt", "-quiet", "-n", "1001", path});
        QVERIFY(run.waitForStarted());
        const auto stop = qScopeGuard([&] {
            run.kill();
            run.waitForFinished(-1);
            // The workers end with the reader, a moment later.
            for (int waited = 0; !running(consoleProgram).isEmpty() && waited < 100; ++waited)
                QTest::qWait(100);
        });
        const auto offset = [&]() -> qint64 {
            const QString fds = QStringLiteral("/proc/%1/fd").arg(run.processId());
            for (const QString &fd :
                 QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                if (QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget() != path)
                    continue;
                const QByteArray info = readAll(fds + QStringLiteral("info/") + fd);
                return info.mid(info.indexOf("pos:") + 4, info.indexOf('\n') - 4)
                    .trimmed()
                    .toLongLong();
            }
            return -1;
        };
        // The small ones take a few milliseconds each: unbounded, the reader
        // is far beyond these few in that time.
        QTest::qWait(2500);
        QCOMPARE(run.state(), QProcess::Running);
        const qint64 read = offset();
        QVERIFY(read >= slow);
        QVERIFY2(read < slow + 32 * 1024, qPrintable(QString::number(read - slow)));
    }

    // After the run, blocked until a FIFO gets a reader that never comes: the
    // signal still ends the program, and the FIFO stays as it was.
    void signalWhileWaitingForReader()
    {
        const QString fifo = scratch.filePath(QStringLiteral("unread"));
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess process;
        process.start(quickProgram, QStringList{data("mrbayes-primates.fasta"), fifo} + quiet);
        QVERIFY(process.waitForStarted());
        const QString wchan = QStringLiteral("/proc/%1/wchan").arg(process.processId());
        QTRY_COMPARE_WITH_TIMEOUT(readAll(wchan), QByteArray("wait_for_partner"), 60000);

        QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), int(SIGTERM));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(fileType(fifo), mode_t(S_IFIFO));
    }

    // A reader that goes away ends the program as it ends console tools, by
    // SIGPIPE and silently, but only after its run folder is gone.
    void readerGoneEndsQuietly_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::addColumn<QString>("save");
        QTest::newRow("standard output, pipe") << false << QString();
        QTest::newRow("standard output, socket") << true << QString();
        QTest::newRow("SAVE /dev/stdout, pipe") << false << QStringLiteral("/dev/stdout");
        QTest::newRow("SAVE /dev/stdout, socket") << true << QStringLiteral("/dev/stdout");
    }
    void readerGoneEndsQuietly()
    {
        QFETCH(bool, socket);
        QFETCH(QString, save);
        int ends[2];
        QCOMPARE(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                        : ::pipe2(ends, O_CLOEXEC),
                 0);
        ::close(ends[0]); // the reader, gone before the tree is ready
        const int writeEnd = ends[1];
        const auto closeWriteEnd = qScopeGuard([writeEnd] { ::close(writeEnd); });

        QProcess process;
        process.setChildProcessModifier([writeEnd] {
            std::signal(SIGPIPE, SIG_DFL); // as a shell starts it
            ::dup2(writeEnd, 1);
        });
        QStringList arguments{data("mrbayes-primates.fasta")};
        if (!save.isEmpty())
            arguments << save;
        process.start(quickProgram, arguments + quiet);
        QVERIFY(process.waitForFinished(-1));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), int(SIGPIPE));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(entries(temporaryLocation.path()), QStringList());
    }

    // Killed, or ended by a signal it does not handle, the program takes its
    // engine child with it. The run folder it leaves then is accepted.
    void childEndsWithProgram_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGUSR1") << int(SIGUSR1);
    }
    void childEndsWithProgram()
    {
        QFETCH(int, signal);
        QProcess process;
        process.start(quickProgram, QStringList{longInput} + quiet);
        QVERIFY(process.waitForStarted());
        QList<qint64> engine;
        QTRY_VERIFY_WITH_TIMEOUT(!(engine = childrenOf(process.processId())).isEmpty(), 60000);
        const auto cleanUp = qScopeGuard([&] {
            if (isAlive(engine.first()))
                ::kill(pid_t(engine.first()), SIGKILL);
            for (const QString &left : entries(temporaryLocation.path()))
                QDir(temporaryLocation.filePath(left)).removeRecursively();
        });

        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), signal);
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(engine.first()), 10000);
    }

    // SAVE may name a descriptor the program was given, never one it opened
    // for itself; with standard input and output closed, its own would take
    // their numbers.
    void ownDescriptorRefused_data()
    {
        QTest::addColumn<QString>("save");
        QTest::addColumn<bool>("closeStandard");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("/dev/fd/3") << "/dev/fd/3" << false
                                   << QByteArray("ramulo-quick: Not a descriptor the program was "
                                                 "given: '/dev/fd/3'\n");
        QTest::newRow("/proc/self/fd/4") << "/proc/self/fd/4" << false
                                         << QByteArray("ramulo-quick: Not a descriptor the program "
                                                       "was given: '/proc/self/fd/4'\n");
        QTest::newRow("/dev/fd/4, <&- >&-") << "/dev/fd/4" << true
                                            << QByteArray("ramulo-quick: Not a descriptor the "
                                                          "program was given: '/dev/fd/4'\n");
        QTest::newRow("/dev/stdout, <&- >&-") << "/dev/stdout" << true
                                              << QByteArray("ramulo-quick: Not a descriptor the "
                                                            "program was given: '/dev/stdout'\n");
        QTest::newRow("standard output, <&- >&-")
            << QString() << true
            << QByteArray("ramulo-quick: Bad file descriptor: 'standard output'\n");
    }
    void ownDescriptorRefused()
    {
        QFETCH(QString, save);
        QFETCH(bool, closeStandard);
        QFETCH(QByteArray, message);
        QProcess process;
        process.setChildProcessModifier([closeStandard] {
            // Only the standard three given, as a shell gives them.
            ::close_range(3, ~0U, 0);
            if (closeStandard) {
                ::close(0);
                ::close(1);
            }
        });
        QStringList arguments{data("mrbayes-primates.fasta")};
        if (!save.isEmpty())
            arguments << save;
        process.start(quickProgram, arguments + quiet);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.readAllStandardError(), message);
        QCOMPARE(process.exitCode(), 1);
    }

    // Blocked on a full pipe that nobody reads, the program ends at once on
    // SIGTERM and writes nothing more.
    void signalWhileWriteBlocks()
    {
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        const auto closeEnds = qScopeGuard([&] {
            ::close(ends[0]);
            ::close(ends[1]);
        });
        // One page: the tree's first 4096 bytes fit, the rest of its 7 KB not.
        QCOMPARE(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
        const int writeEnd = ends[1];

        QProcess process;
        process.setChildProcessModifier([writeEnd] {
            ::dup2(writeEnd, 1);
            ::fcntl(1, F_SETFL, 0); // blocking, as a shell's pipe is
        });
        process.start(quickProgram, QStringList{data("fasttree-test.fasta")} + quiet);
        QVERIFY(process.waitForStarted());
        const qint64 pid = process.processId();
        const auto stop = qScopeGuard([&] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        });
        int queued = 0;
        QTRY_VERIFY_WITH_TIMEOUT(childrenOf(pid).isEmpty() && waitsToWrite(pid) &&
                                     ::ioctl(ends[0], FIONREAD, &queued) == 0 && queued == 4096,
                                 60000);

        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QVERIFY2(process.waitForFinished(20000), "still waiting for the reader");
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), int(SIGTERM));
        // The engine's own warnings about this alignment may stand there.
        QVERIFY(!process.readAllStandardError().contains("ramulo-quick"));
        QByteArray received(8192, '\0');
        const ssize_t n = ::read(ends[0], received.data(), size_t(received.size()));
        received.truncate(qMax<ssize_t>(n, 0));
        QCOMPARE(received.size(), 4096);
        QVERIFY(received.startsWith('('));
    }

    // On a full disk the old tree stays, nothing is left beside it, and the
    // program says so in one line and ends non-zero.
    void fullDiskKeepsOldTree()
    {
        SmallTmpfs disk;
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.skipReason()));
        const QString folder = disk.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkdir(folder));
        const QString save = folder + QStringLiteral("/keep.tre");
        QVERIFY(writeFile(save, "OLD"));
        QVERIFY(disk.fill());

        QProcess process;
        process.start(quickProgram, QStringList{data("mrbayes-primates.fasta"), save} + quiet);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.readAllStandardError(),
                 "ramulo-quick: No space left on device: '" + save.toUtf8() + "'\n");
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(readAll(save), QByteArray("OLD"));
        QCOMPARE(entries(folder), QStringList{"keep.tre"});
    }

    // A file name is bytes: one that is not UTF-8 names the very file read
    // and the very file saved.
    void namesThatAreNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("save"); // empty: the tree is printed
        QTest::newRow("INPUT") << QByteArray() << QByteArray("in\xff.fasta") << QByteArray();
        QTest::newRow("SAVE") << QByteArray() << QByteArray("in.fasta")
                              << QByteArray("out\xff.tre");
        QTest::newRow("both, in a Latin-1 folder")
            << QByteArray("Pr\xe9paration") << QByteArray("in\xff.fasta")
            << QByteArray("out\xff.tre");
    }
    void namesThatAreNotUtf8()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, save);
        // Qt's own removal would miss these names: they go by their bytes.
        const QByteArray top = QFile::encodeName(scratch.path()) + "/names";
        QCOMPARE(::mkdir(top.constData(), 0700), 0);
        QByteArray where = top + '/';
        if (!folder.isEmpty()) {
            where += folder + '/';
            QCOMPARE(::mkdir(where.constData(), 0700), 0);
        }
        const auto removeAll = qScopeGuard([&] { removeByBytes(top); });
        const QByteArray alignment = readAll(data("mrbayes-primates.fasta"));
        const int fd = ::open((where + input).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, alignment.constData(), size_t(alignment.size())),
                 ssize_t(alignment.size()));
        ::close(fd);

        Launch how;
        how.tmpdir = QFile::encodeName(temporaryLocation.path());
        how.arguments = {where + input};
        if (!save.isEmpty())
            how.arguments << where + save;
        how.arguments << "--"
                      << "-quiet";
        const Ran ran = launch(quickProgram, how);
        QCOMPARE(ran.err, QByteArray());
        QCOMPARE(ran.exitCode, 0);
        if (save.isEmpty()) {
            QCOMPARE(ran.out, tree);
            return;
        }
        QCOMPARE(ran.out, QByteArray());
        QVERIFY(exists(where + save));
        QFile saved;
        const int savedFd = ::open((where + save).constData(), O_RDONLY);
        QVERIFY(savedFd >= 0);
        QVERIFY(saved.open(savedFd, QIODevice::ReadOnly, QFile::AutoCloseHandle));
        QCOMPARE(saved.readAll(), tree);
        // Nothing under the name Qt would have made of it.
        QVERIFY(!exists(QFile::encodeName(QFile::decodeName(where + save))));
    }

    // Progress that cannot be shown costs no tree: with standard error
    // closed, full or without a reader, the tree comes out whole, and the
    // exit status is the one Debian's fasttree gives in the same case.
    void standardErrorLost_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("err");
        for (const auto &[name, err] :
             {std::pair{"closed", Launch::Err::Closed}, std::pair{"full", Launch::Err::Full},
              std::pair{"without a reader", Launch::Err::Broken}}) {
            QTest::addRow("ramulo-quick, %s", name) << quickProgram << int(err);
            // Debian's fasttree dies of SIGPIPE there, and so does the
            // console entry, which is the engine's own command line.
            if (err != Launch::Err::Broken)
                QTest::addRow("ramulo-fasttree, %s", name) << consoleProgram << int(err);
        }
    }
    void standardErrorLost()
    {
        QFETCH(QString, program);
        QFETCH(int, err);
        Launch how;
        how.tmpdir = QFile::encodeName(temporaryLocation.path());
        how.err = Launch::Err(err);
        how.arguments = {QFile::encodeName(data("mrbayes-primates.fasta"))};
        if (program == consoleProgram)
            how.arguments.prepend("-nt");
        const Ran ran = launch(program, how);
        QCOMPARE(ran.signal, 0);
        if (program == quickProgram) {
            QCOMPARE(ran.out, tree);
        } else {
            if (!QFileInfo::exists(QStringLiteral("/usr/bin/fasttree")))
                QSKIP("Debian's fasttree package is needed to compare");
            const Ran stock = launch(QStringLiteral("/usr/bin/fasttree"), how);
            QCOMPARE(ran.out, stock.out);
            QCOMPARE(ran.exitCode, stock.exitCode);
            QVERIFY(ran.out.startsWith('('));
        }
        QCOMPARE(ran.exitCode, 0);
    }

    // A TMPDIR that names no folder to make run folders in: the run folder
    // is made in /tmp, never in / or the working folder, and the run works.
    void unusableTemporaryLocation_data()
    {
        QTest::addColumn<QString>("tmpdir"); // null: unset
        QTest::newRow("unset") << QString();
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("missing") << scratch.filePath(QStringLiteral("no such folder"));
        const QString file = scratch.filePath(QStringLiteral("a file"));
        QVERIFY(writeFile(file, "x"));
        QTest::newRow("a file") << file;
        QTest::newRow("relative, the working folder") << QStringLiteral(".");
        QTest::newRow("read-only") << QStringLiteral("<read-only>");
        QTest::newRow("the root folder") << QStringLiteral("/");
        // Root passes the access check there, but nothing can be made.
        QTest::newRow("the kernel's processes") << QStringLiteral("/proc");
        QTest::newRow("the kernel's objects") << QStringLiteral("/sys/kernel");
    }
    void unusableTemporaryLocation()
    {
        QFETCH(QString, tmpdir);
        QTemporaryDir working;
        QTemporaryDir readOnly;
        QVERIFY(working.isValid() && readOnly.isValid());
        const QByteArray readOnlyPath = QFile::encodeName(readOnly.path());
        if (tmpdir == QLatin1String("<read-only>")) {
            // A bind mount made read-only: root, too, may make nothing there.
            if (::mount(readOnlyPath.constData(), readOnlyPath.constData(), nullptr, MS_BIND,
                        nullptr) != 0)
                QSKIP("a read-only folder needs a mount, which needs root");
            if (::mount(nullptr, readOnlyPath.constData(), nullptr,
                        MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                ::umount(readOnlyPath.constData());
                QSKIP("cannot make the mount read-only");
            }
            tmpdir = readOnly.path();
        }
        const auto unmount = qScopeGuard([&] {
            if (tmpdir == readOnly.path())
                ::umount(readOnlyPath.constData());
        });
        const QString fifo = scratch.filePath(QStringLiteral("alignment-fifo"));
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        Launch how;
        if (!tmpdir.isNull())
            how.tmpdir = QFile::encodeName(tmpdir);
        how.workingFolder = QFile::encodeName(working.path());
        how.arguments = {QFile::encodeName(fifo), "--", "-quiet"};
        // The engine waits for its input, the run's tree file open.
        QByteArray treeFile;
        how.meanwhile = [&](pid_t pid) {
            QElapsedTimer timer;
            timer.start();
            int writer = -1;
            // Until the engine opens its input; a program that failed
            // earlier never does.
            while (writer < 0 && isAlive(pid) && timer.elapsed() < 60000) {
                writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (writer < 0)
                    QTest::qWait(20);
            }
            if (writer >= 0) {
                // Opened before the input, and open until the input has come.
                for (const qint64 child : childrenOf(pid)) {
                    if (treeFile.isEmpty())
                        treeFile = openFileOf(child, "/tree");
                }
                ::fcntl(writer, F_SETFL, 0);
                const QByteArray alignment = readAll(data("mrbayes-primates.fasta"));
                [[maybe_unused]] const ssize_t n =
                    ::write(writer, alignment.constData(), size_t(alignment.size()));
                ::close(writer);
            }
        };
        const Ran ran = launch(quickProgram, how);
        QCOMPARE(ran.err, QByteArray());
        QCOMPARE(ran.exitCode, 0);
        QCOMPARE(ran.out, tree);
        QVERIFY2(treeFile.startsWith("/tmp/ramulo_"), treeFile.constData());
        QVERIFY(!exists(treeFile.left(treeFile.lastIndexOf('/'))));
        QCOMPARE(entries(working.path()), QStringList());
        QCOMPARE(entries(readOnly.path()), QStringList());
    }

    // Short of descriptors, a run either works or says why it cannot; no
    // run folder stays (cleanup checks), even when removing one could not
    // open a single descriptor more.
    void fewDescriptors_data()
    {
        QTest::addColumn<int>("files");
        for (int files = 4; files <= 12; ++files)
            QTest::addRow("%d descriptors", files) << files;
    }
    void fewDescriptors()
    {
        QFETCH(int, files);
#ifdef RAMULO_SANITIZE
        // Their runtime needs descriptors of its own: short of them, it takes
        // readable memory for unreadable and reports what is not there.
        QSKIP("the sanitizers cannot work with so few descriptors");
#endif
        Launch how;
        how.tmpdir = QFile::encodeName(temporaryLocation.path());
        how.files = rlim_t(files);
        how.arguments = {QFile::encodeName(data("mrbayes-primates.fasta")), "--", "-quiet"};
        const Ran ran = launch(quickProgram, how);
        QCOMPARE(ran.signal, 0);
        if (ran.exitCode == 0) {
            QCOMPARE(ran.out, tree);
        } else {
            QCOMPARE(ran.exitCode, 1);
            QCOMPARE(ran.out, QByteArray());
            // The child may say first what it could not do.
            QVERIFY2(ran.err.contains("ramulo-quick: ") && ran.err.endsWith('\n'),
                     ran.err.constData());
        }
    }

    // The run folder that a killed ramulo-quick leaves is removed by the
    // next start, once it is old enough not to be one still being made.
    void killedRunIsSweptAtNextStart()
    {
        QProcess process;
        process.start(quickProgram, QStringList{longInput} + quiet);
        QVERIFY(process.waitForStarted());
        QList<qint64> engine;
        QTRY_VERIFY_WITH_TIMEOUT(!(engine = childrenOf(process.processId())).isEmpty(), 60000);
        QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
        QVERIFY(process.waitForFinished(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(engine.first()), 10000);
        const QStringList left = entries(temporaryLocation.path());
        QCOMPARE(left.size(), 1);
        const struct timespec old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
        QCOMPARE(
            ::utimensat(AT_FDCWD,
                        QFile::encodeName(temporaryLocation.filePath(left.first())).constData(),
                        old, 0),
            0);

        QProcess next;
        next.start(quickProgram, QStringList{data("mrbayes-primates.fasta")} + quiet);
        QVERIFY(next.waitForFinished(60000));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(entries(temporaryLocation.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_Consoles)
#include "tst_consoles.moc"
