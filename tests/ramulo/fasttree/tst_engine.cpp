// SPDX-License-Identifier: GPL-3.0-or-later
// The compiled-in engine against Debian's fasttree, byte for byte, at every
// thread count. One QtTest class: its tables share the stock runs they compare with.
#include "corvexa/common/error.h"
#include "corvexa/common/param/core/field.h"
#include "corvexa/common/param/core/group.h"
#include "corvexa/common/param/core/noderef.h"
#include "corvexa/ramulo/fasttree/fasttree.h"
#include "corvexa/ramulo/params/params.h"
#include "common/compression.h"
#include "parametergroups.h"

#include <QByteArray>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <random>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <utility>

using namespace corvexa;
namespace fasttree = corvexa::ramulo::fasttree;

namespace {

const QString probe = QStringLiteral(ENGINE_PROBE);
const QString stock = QStringLiteral(STOCK_FASTTREE);
const QString console = QStringLiteral(RAMULO_CONSOLE);
const QString quick = QStringLiteral(RAMULO_QUICK);

struct Finished
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Finished
runProcess(const QString &program, const QStringList &args, const QByteArray &input = {},
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
           const std::function<void()> &inChild = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(program, args);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    Finished done;
    done.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    done.out = process.readAllStandardOutput();
    done.err = process.readAllStandardError();
    return done;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString data(const char *name)
{
    return QStringLiteral(RAMULO_TEST_DATA "/") + QLatin1String(name);
}

// Each sequence copies an earlier one with a few changes: many near-duplicates
// joined by very short branches, where a build that rounds differently takes
// other decisions. A fixed generator and seed keep the set the same everywhere.
QByteArray nearDuplicates(int count, int length, QByteArrayView alphabet, double rate, quint32 seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](quint32 n) { return random() % n; };
    const auto chance = [&] { return random() / double(std::mt19937::max()); };
    QList<QByteArray> sequences;
    QByteArray first(length, Qt::Uninitialized);
    for (char &c : first)
        c = alphabet[pick(alphabet.size())];
    sequences.append(first);
    while (sequences.size() < count) {
        QByteArray next = sequences.at(pick(sequences.size()));
        for (char &c : next)
            if (chance() < rate)
                c = alphabet[pick(alphabet.size())];
        sequences.append(next);
    }
    QByteArray fasta;
    for (qsizetype i = 0; i < sequences.size(); ++i)
        fasta += ">s" + QByteArray::number(i) + '\n' + sequences.at(i) + '\n';
    return fasta;
}

QList<QByteArray> frames(const QByteArray &framed)
{
    QList<QByteArray> result;
    qsizetype at = 0;
    while (at < framed.size()) {
        const qsizetype colon = framed.indexOf(':', at);
        const qsizetype size = framed.mid(at, colon - at).toLongLong();
        result.append(framed.mid(colon + 1, size));
        at = colon + 1 + size;
    }
    return result;
}

// The sequences of a FASTA file.
QList<QByteArray> fastaSequences(const QByteArray &fasta)
{
    QList<QByteArray> sequences;
    for (const QByteArray &line : fasta.split('\n')) {
        if (line.startsWith('>'))
            sequences.append(QByteArray());
        else if (!sequences.isEmpty())
            sequences.last() += line.trimmed();
    }
    return sequences;
}

// `count` alignments in one PHYLIP file, as seqboot writes a global
// bootstrap: the alignment itself, then columns drawn with replacement.
QByteArray phylipReplicates(const QList<QByteArray> &sequences, int count, quint32 seed)
{
    std::mt19937 random(seed);
    const qsizetype length = sequences.first().size();
    QByteArray out;
    for (int replicate = 0; replicate < count; ++replicate) {
        QList<qsizetype> columns(length);
        for (qsizetype i = 0; i < length; ++i)
            columns[i] = replicate == 0 ? i : qsizetype(random() % quint32(length));
        out += ' ' + QByteArray::number(sequences.size()) + ' ' + QByteArray::number(length) + '\n';
        for (qsizetype s = 0; s < sequences.size(); ++s) {
            out += ("t" + QByteArray::number(s)).leftJustified(10, ' ');
            for (qsizetype column : columns)
                out += sequences.at(s).at(column);
            out += '\n';
        }
    }
    return out;
}

// A log or standard error without what differs between any two runs of the
// same analysis: the command's name, times, and the progress lines that
// times decide.
QString untimedLog(const QByteArray &text)
{
    static const QRegularExpression seconds(QStringLiteral("[0-9]+\\.[0-9]+ (seconds|sec)\\b"));
    static const QRegularExpression time(QStringLiteral("Time [0-9]+\\.[0-9]+"));
    QStringList kept;
    for (const QString &line : QString::fromLatin1(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Command:")) || line.contains(QLatin1String("seconds: ")))
            continue;
        kept.append(QString(line)
                        .replace(seconds, QStringLiteral("_"))
                        .replace(time, QStringLiteral("Time _")));
    }
    return kept.join(QLatin1Char('\n'));
}

// Exactly this many threads, even on a machine with fewer processors.
QProcessEnvironment withThreads(int threads)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("OMP_NUM_THREADS"));
    environment.insert(QStringLiteral("RAMULO_ENGINE_THREADS"), QString::number(threads));
    // Every loop in blocks, so that small sets reach the parallel paths.
    environment.insert(QStringLiteral("RAMULO_ENGINE_BLOCK_WORK"), QStringLiteral("1"));
    return environment;
}
} // namespace

class tst_Engine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameTreeAsDebian_data();
    void sameTreeAsDebian();
    void mainSameTreeAsDebian_data();
    void mainSameTreeAsDebian();
    void commandLine_data();
    void commandLine();
    void commandLineRefuses_data();
    void commandLineRefuses();
    void everyParameterReachesTheEngine_data();
    void everyParameterReachesTheEngine();
    void engineErrorEndsProcess_data();
    void engineErrorEndsProcess();
    void everyWriteGoesThroughSlots();
    void latin1NamesUnchanged();
    void engineRunsWithCleanUpperRegisters();
    void buildForThisProcessor();
    void rawLikeStock_data();
    void rawLikeStock();
    void consolesInAnyLocale_data();
    void consolesInAnyLocale();
    void failedSlotWriteIsReported();
    void runsOncePerProcess();
    void sameTreeAtEveryThreadCount_data();
    void sameTreeAtEveryThreadCount();
    void manyAlignmentsAsSerial_data();
    void manyAlignmentsAsSerial();
    void manyAlignmentsWhateverTheCaller_data();
    void manyAlignmentsWhateverTheCaller();
    void defaultThreadCount_data();
    void defaultThreadCount();
    void compressedSameTree_data();
    void compressedSameTree();
    void damagedStreamEndsTheRun_data();
    void damagedStreamEndsTheRun();

private:
    QString path(const QString &name) const { return _dir.filePath(name); }
    QString write(const QString &name, const QByteArray &content) const;
    // Debian's fasttree on one input, run once for all thread counts.
    const Finished &stockRun(const QStringList &args);
    QHash<QStringList, Finished> _stockRuns;

    QTemporaryDir _dir;
};

QString tst_Engine::write(const QString &name, const QByteArray &content) const
{
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return file.fileName();
}

void tst_Engine::initTestCase()
{
    QVERIFY2(QFileInfo(stock).isExecutable(), "Debian's fasttree package is needed");
    QVERIFY(QFileInfo(probe).isExecutable());
    QVERIFY(_dir.isValid());
    QVERIFY(!write(QStringLiteral("lowsignal.fasta"), nearDuplicates(1000, 200, "ACGT", 0.01, 1))
                 .isEmpty());
    QVERIFY(!write(QStringLiteral("protein.fasta"),
                   nearDuplicates(200, 120, "ACDEFGHIKLMNPQRSTVWY", 0.02, 2))
                 .isEmpty());
}

void tst_Engine::sameTreeAsDebian_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("baseline");

    const struct
    {
        const char *name;
        QString file;
        QStringList args;
    } cases[] = {
        {"DNA, GTR", data("phyml-nucleic.phy"), {"-nt", "-gtr"}},
        {"protein, LG, no CAT", data("phyml-proteic.phy"), {"-lg", "-nocat"}},
        {"protein, defaults", data("fasttree-test.fasta"), {}},
        {"near-duplicates, GTR", path("lowsignal.fasta"), {"-nt", "-gtr"}},
        {"near-duplicates, JC", path("lowsignal.fasta"), {"-nt"}},
        {"protein near-duplicates, WAG", path("protein.fasta"), {"-wag", "-pseudo", "1.0"}},
        // A combination the optimized engine's training set leaves out.
        {"protein near-duplicates, LG, no CAT", path("protein.fasta"), {"-lg", "-nocat"}},
    };
    // Both builds of the engine where this processor runs the x86-64-v3 one.
    const bool twoBuilds = fasttree::level() > 1;
    for (const auto &row : cases) {
        QTest::newRow(row.name) << row.file << row.args << false;
        if (twoBuilds)
            QTest::addRow("%s, baseline build", row.name) << row.file << row.args << true;
    }
}

void tst_Engine::sameTreeAsDebian()
{
    QFETCH(QString, file);
    QFETCH(QStringList, args);
    QFETCH(bool, baseline);
    args << QStringLiteral("-quiet") << file;

    const QString tree = path(QStringLiteral("tree"));
    const QStringList options =
        baseline ? QStringList{"--baseline", "--out", tree} : QStringList{"--out", tree};
    const Finished ours = runProcess(probe, options + QStringList{"raw"} + args);
    QCOMPARE(ours.exitCode, 0);
    const Finished theirs = runProcess(stock, args);
    QCOMPARE(theirs.exitCode, 0);
    QVERIFY(!theirs.out.isEmpty());
    QCOMPARE(readFile(tree), theirs.out);
}

void tst_Engine::mainSameTreeAsDebian_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QStringList>("extra");

    // The one-call interface hands the defaults over as they are: a protein
    // model with a nucleotide alignment.
    QTest::newRow("DNA, defaults") << data("phyml-nucleic.phy") << QStringList{} << QStringList{};
    QTest::newRow("protein, WAG, no CAT, exhaustive, slow joins")
        << data("phyml-proteic.phy")
        << QStringList{"ncodes=20", "ml_model=wag", "ncat=1", "exhaustive=true", "fastest=false"}
        << QStringList{};
    QTest::newRow("no ML NNIs, no SPR, pseudocounts, quoted, extra args")
        << data("mrbayes-primates.fasta")
        << QStringList{"mlnni=0", "spr=0", "pseudo=true", "quote=true", "second=false"}
        << QStringList{"-seed", "7"};
}

void tst_Engine::mainSameTreeAsDebian()
{
    QFETCH(QString, file);
    QFETCH(QStringList, assignments);
    QFETCH(QStringList, extra);
    const ParameterGroups groups = ParameterGroups::with(assignments);

    const QString tree = path(QStringLiteral("tree"));
    const QString log = path(QStringLiteral("log"));
    const Finished ours = runProcess(probe, QStringList{"--out", tree, "--err", log, "main", file} +
                                                assignments + QStringList{"--"} + extra);
    QCOMPARE(ours.exitCode, 0);
    QVERIFY(readFile(log).contains("Total time"));
    const Finished theirs = runProcess(
        stock, fasttree::commandLine(file, extra, groups.sequence, groups.model, groups.topology));
    QCOMPARE(theirs.exitCode, 0);
    QVERIFY(!theirs.out.isEmpty());
    QCOMPARE(readFile(tree), theirs.out);
}

void tst_Engine::commandLine_data()
{
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");

    const QStringList head{"-nt"};
    const QStringList model{"-cat", "20", "-fastest", "-2nd"};
    const QStringList topology{"-spr", "2", "-mlnni", "-1"};
    const QString file = QStringLiteral("aln.fasta");
    const auto row = [&](const char *name, const QStringList &assignments,
                         const QStringList &expected, const QStringList &extra = {}) {
        QTest::newRow(name) << assignments << extra << file << expected + QStringList{file};
    };

    row("defaults", {}, head + model + topology);
    row("protein alignment", {"ncodes=20"}, model + topology);
    row("pseudocounts with weight 1", {"pseudo=true"},
        head + QStringList{"-pseudo", "1.0"} + model + topology);
    row("quoted names", {"quote=true"}, head + QStringList{"-quote"} + model + topology);
    row("JC is the nucleotide default", {"ml_model=jc"}, head + model + topology);
    row("GTR", {"ml_model=gtr"}, head + QStringList{"-gtr"} + model + topology);
    row("WAG", {"ncodes=20", "ml_model=wag"}, QStringList{"-wag"} + model + topology);
    row("LG", {"ncodes=20", "ml_model=lg"}, QStringList{"-lg"} + model + topology);
    row("no CAT model", {"ncat=1"}, head + QStringList{"-nocat", "-fastest", "-2nd"} + topology);
    row("four categories", {"ncat=4"},
        head + QStringList{"-cat", "4", "-fastest", "-2nd"} + topology);
    row("not fastest", {"fastest=false"}, head + QStringList{"-cat", "20", "-2nd"} + topology);
    row("no 2nd-level hits comes after fastest", {"second=false"},
        head + QStringList{"-cat", "20", "-fastest", "-no2nd"} + topology);
    row("negative SPR rounds passed on", {"spr=-3"},
        head + model + QStringList{"-spr", "-3", "-mlnni", "-1"});
    row("no NNIs or SPRs at all, -nome after -spr", {"mlnni=0"},
        head + model + QStringList{"-spr", "2", "-mlnni", "0", "-nome"});
    row("no support", {"support=false"}, head + model + topology + QStringList{"-nosupport"});
    row("exhaustive NNIs", {"exhaustive=true"},
        head + model + topology + QStringList{"-slownni", "-mlacc", "2"});
    row("extra args before the file", {},
        head + model + topology + QStringList{"-gamma", "-seed", "7"}, {"-gamma", "-seed", "7"});
    QTest::newRow("file that looks like an option")
        << QStringList{} << QStringList{} << QStringLiteral("-x.fasta")
        << head + model + topology + QStringList{"./-x.fasta"};
    QTest::newRow("no file: standard input")
        << QStringList{} << QStringList{} << QString() << head + model + topology;
}

void tst_Engine::commandLine()
{
    QFETCH(QStringList, assignments);
    QFETCH(QStringList, extra);
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    const ParameterGroups groups = ParameterGroups::with(assignments);
    QCOMPARE(fasttree::commandLine(file, extra, groups.sequence, groups.model, groups.topology),
             expected);
}

// A field of the parameter set without a row of the engine's options would be
// dropped silently: some other value of each field must change the command
// line (JTT and JC both give the engine's default, so every listed value is
// tried).
void tst_Engine::everyParameterReachesTheEngine_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<QCborValue>>("others");

    const auto tree = ramulo::params::params();
    for (const param::NodeRef &groupNode : tree->children()) {
        for (const param::NodeRef &node : groupNode.group()->children()) {
            const param::Field *field = node.field();
            QVERIFY(field != nullptr);
            const QCborValue current = QCborValue::fromVariant(field->defaultValue());
            QList<QCborValue> others;
            for (const QVariant &value : field->list().values())
                if (QCborValue::fromVariant(value) != current)
                    others.append(QCborValue::fromVariant(value));
            if (current.isBool())
                others.append(QCborValue(!current.toBool()));
            else if (others.isEmpty() && current.isInteger())
                others << QCborValue(current.toInteger() + 1)
                       << QCborValue(current.toInteger() - 1);
            const QString name = groupNode.key() + QLatin1Char('.') + field->key();
            QTest::newRow(qPrintable(name)) << groupNode.key() << field->key() << others;
        }
    }
}

void tst_Engine::everyParameterReachesTheEngine()
{
    QFETCH(QString, group);
    QFETCH(QString, key);
    QFETCH(QList<QCborValue>, others);
    QVERIFY2(!others.isEmpty(), "no other value to try");
    const ParameterGroups defaults;
    const QString file = QStringLiteral("aln.fasta");
    const QStringList base =
        fasttree::commandLine(file, {}, defaults.sequence, defaults.model, defaults.topology);
    bool reached = false;
    for (const QCborValue &value : others) {
        ParameterGroups groups;
        QCborMap *target = group == QLatin1String("sequence") ? &groups.sequence
                           : group == QLatin1String("model")  ? &groups.model
                                                              : &groups.topology;
        QVERIFY(target->contains(key));
        target->insert(key, value);
        if (fasttree::commandLine(file, {}, groups.sequence, groups.model, groups.topology) != base)
            reached = true;
    }
    QVERIFY2(reached, qPrintable(key + QStringLiteral(" changes no engine option")));
}

void tst_Engine::commandLineRefuses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QCborValue>("value");
    QTest::addColumn<int>("kind");

    const auto kind = [](Error::Kind k) { return int(k); };
    QTest::newRow("missing key") << "ncodes" << QCborValue() << kind(Error::Kind::Key);
    QTest::newRow("ncodes as text") << "ncodes" << QCborValue("4") << kind(Error::Kind::Type);
    QTest::newRow("ncat as float") << "ncat" << QCborValue(2.0) << kind(Error::Kind::Type);
    QTest::newRow("support as int") << "support" << QCborValue(1) << kind(Error::Kind::Type);
    QTest::newRow("ncodes 5") << "ncodes" << QCborValue(5) << kind(Error::Kind::Value);
    QTest::newRow("model in capitals")
        << "ml_model" << QCborValue("JTT") << kind(Error::Kind::Value);
}

void tst_Engine::commandLineRefuses()
{
    QFETCH(QString, key);
    QFETCH(QCborValue, value);
    QFETCH(int, kind);
    ParameterGroups groups;
    for (QCborMap *group : {&groups.sequence, &groups.model, &groups.topology}) {
        if (!group->contains(key))
            continue;
        if (value.isUndefined())
            group->remove(key);
        else
            group->insert(key, value);
    }
    try {
        fasttree::commandLine(QStringLiteral("aln.fasta"), {}, groups.sequence, groups.model,
                              groups.topology);
        QFAIL("no error");
    } catch (const Error &error) {
        QCOMPARE(int(error.kind()), kind);
        QVERIFY(error.message().contains(key));
    }
}

void tst_Engine::engineErrorEndsProcess_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("unaligned") << data("bad/clustalo-example.fa")
                               << QByteArray("Wrong number of characters for CALM_HUMAN");
    QTest::newRow("Stockholm") << data("bad/hmmer-doc-globins4.sto")
                               << QByteArray("Error parsing header line");
    QTest::newRow("empty") << data("bad/emboss-test-dna.aln")
                           << QByteArray("Error reading header line");
    QTest::newRow("duplicate names")
        << data("bad/phyx-ND6_aa.fa") << QByteArray("Non-unique name 'Aythya_americana'");
    QTest::newRow("missing file") << path("missing.fasta") << QByteArray("Cannot read");
}

// The engine's exit(1) ends the process with 1 before the call returns, and
// what it wrote still went through the slots.
void tst_Engine::engineErrorEndsProcess()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, message);
    const QString tree = path(QStringLiteral("tree"));
    const QString log = path(QStringLiteral("log"));

    const Finished ours =
        runProcess(probe, {"--out", tree, "--err", log, "--marker", "main", file});
    QCOMPARE(ours.exitCode, 1);
    QCOMPARE(ours.out, QByteArray());
    QCOMPARE(ours.err, QByteArray());
    QVERIFY(readFile(log).contains(message));
    QCOMPARE(readFile(tree), QByteArray());

    const ParameterGroups groups;
    const Finished theirs = runProcess(
        stock, fasttree::commandLine(file, {}, groups.sequence, groups.model, groups.topology));
    QCOMPARE(theirs.exitCode, 1);
    QCOMPARE(readFile(log), theirs.err);
}

// exit(0) returns control; each engine write arrives once and whole, and
// nothing reaches the real descriptors while the slots are redirected.
void tst_Engine::everyWriteGoesThroughSlots()
{
    const QString file = data("mrbayes-primates.fasta");
    const QString tree = path(QStringLiteral("tree"));
    const QString log = path(QStringLiteral("log"));

    const Finished ours = runProcess(
        probe, {"--frames", "--out", tree, "--err", log, "--marker", "raw", "-nt", file});
    QCOMPARE(ours.exitCode, 0);
    QCOMPARE(ours.out, QByteArray("returned 0\n"));
    QCOMPARE(ours.err, QByteArray());

    const QList<QByteArray> progress = frames(readFile(log));
    QVERIFY(progress.contains("FastTree Version 2.1.11 Double precision (No SSE3)\nAlignment: " +
                              QFile::encodeName(file)));
    QVERIFY(std::any_of(progress.cbegin(), progress.cend(),
                        [](const QByteArray &frame) { return frame.startsWith("Total time: "); }));
    QVERIFY(!progress.contains(QByteArray()));

    const QList<QByteArray> output = frames(readFile(tree));
    QVERIFY(output.size() > 1);
    const Finished theirs = runProcess(stock, {"-nt", file});
    QCOMPARE(output.join(), theirs.out);
}

// The engine's legacy SSE code pays a false dependency on every instruction
// when the upper halves of the AVX registers are left in use by code that ran
// before it or inside a write. The probe leaves them in use before the run and
// after every write, and reads the state the engine's code ran with: the
// processor's in-use flag where it reports one (XGETBV with ECX=1), and the
// upper halves themselves.
void tst_Engine::engineRunsWithCleanUpperRegisters()
{
    const Finished ours =
        runProcess(probe, {"--avx-probe", "raw", "-nt", data("mrbayes-primates.fasta")});
    QCOMPARE(ours.exitCode, 0);
    if (ours.out == "no avx\n")
        QSKIP("This processor has no AVX registers.");
    const QRegularExpression counts(QStringLiteral("^upper in use at (\\d+) of (\\d+) writes\n$"));
    const QRegularExpressionMatch match = counts.match(QString::fromLatin1(ours.out));
    QVERIFY2(match.hasMatch(), ours.out.constData());
    QVERIFY(match.captured(2).toInt() > 10);
    QCOMPARE(match.captured(1).toInt(), 0);
}

// The x86-64-v3 build runs wherever the processor has it; the baseline one
// elsewhere, and on request.
void tst_Engine::buildForThisProcessor()
{
#if defined(RAMULO_ENGINE_X86_64_V3) && defined(__x86_64__)
    QCOMPARE(fasttree::level(), __builtin_cpu_supports("x86-64-v3") ? 3 : 1);
#else
    QCOMPARE(fasttree::level(), 1);
#endif
    fasttree::useBaselineBuild();
    QCOMPARE(fasttree::level(), 1);
    fasttree::useBaselineBuild(false);
}

void tst_Engine::latin1NamesUnchanged()
{
    const QList<QByteArray> names{"Gorilla_\xe9t\xe9",
                                  "\xc5ngstr\xf6m",
                                  "na\xefve",
                                  "Stra\xdf"
                                  "e",
                                  "\xa9_\xb5_\xff",
                                  "plain"};
    const QByteArray sequences = nearDuplicates(int(names.size()), 80, "ACGT", 0.1, 3);
    QByteArray fasta;
    int i = 0;
    for (const QByteArray &line : sequences.split('\n')) {
        if (line.startsWith('>'))
            fasta += '>' + names.at(i++) + '\n';
        else if (!line.isEmpty())
            fasta += line + '\n';
    }
    const QString file = write(QStringLiteral("latin1.fasta"), fasta);
    const QString tree = path(QStringLiteral("tree"));

    const Finished ours = runProcess(probe, {"--out", tree, "raw", "-nt", "-quiet", file});
    QCOMPARE(ours.exitCode, 0);
    const Finished theirs = runProcess(stock, {"-nt", "-quiet", file});
    QCOMPARE(readFile(tree), theirs.out);
    for (const QByteArray &name : names)
        QVERIFY(theirs.out.contains(name));
}

void tst_Engine::rawLikeStock_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");

    const QByteArray alignment = readFile(data("mrbayes-primates.fasta"));
    QTest::newRow("expert help") << QStringList{"-expert"} << QByteArray();
    QTest::newRow("help") << QStringList{"-help"} << QByteArray();
    QTest::newRow("no arguments, empty input") << QStringList{} << QByteArray();
    QTest::newRow("unknown option") << QStringList{"-bogus"} << QByteArray();
    QTest::newRow("alignment on standard input") << QStringList{"-nt", "-quiet"} << alignment;
    QTest::newRow("log file") << QStringList{"-nt", "-quiet", "-log", "LOG"} << alignment;
}

// Without redirection the engine writes to the process's standard streams,
// exactly as the stock binary does.
void tst_Engine::rawLikeStock()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    const QString log = path(QStringLiteral("engine.log"));
    args.replaceInStrings(QStringLiteral("LOG"), log);

    const Finished ours = runProcess(probe, QStringList{"raw"} + args, input);
    QByteArray ourLog = readFile(log);
    const Finished theirs = runProcess(stock, args, input);
    QCOMPARE(ours.exitCode, theirs.exitCode);
    QCOMPARE(ours.out, theirs.out);
    QCOMPARE(ours.err, theirs.err);
    // The log tells times, and the stock binary's own name.
    const auto untimed = [](const QByteArray &text) {
        static const QRegularExpression seconds(QStringLiteral("[0-9.]+ sec"));
        return QString::fromLatin1(text).replace(seconds, QStringLiteral("_ sec"));
    };
    ourLog.replace("Command: fasttree", "Command: " + QFile::encodeName(stock));
    QCOMPARE(untimed(ourLog), untimed(readFile(log)));
}

void tst_Engine::consolesInAnyLocale_data()
{
    // Set on top of an environment without any locale variable.
    QTest::addColumn<QStringList>("locale");
    // As under cron, in containers and in CI; Qt 6.8 warns there once it
    // sets its locale up.
    QTest::newRow("none") << QStringList{};
    QTest::newRow("C") << QStringList{"LC_ALL=C"};
    QTest::newRow("POSIX") << QStringList{"LANG=POSIX"};
    QTest::newRow("C.UTF-8") << QStringList{"LANG=C.UTF-8"};
}

// The console programs print the engine's bytes and nothing of their own.
void tst_Engine::consolesInAnyLocale()
{
    QFETCH(QStringList, locale);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList names = environment.keys();
    for (const QString &name : names)
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") ||
            name.startsWith(QLatin1String("LC_")))
            environment.remove(name);
    for (const QString &assignment : std::as_const(locale))
        environment.insert(assignment.section(QLatin1Char('='), 0, 0),
                           assignment.section(QLatin1Char('='), 1));

    const QByteArray alignment = readFile(data("mrbayes-primates.fasta"));
    for (const QStringList &args : {QStringList{"-expert"}, QStringList{"-nt", "-quiet"}}) {
        const Finished ours = runProcess(console, args, alignment, environment);
        const Finished theirs = runProcess(stock, args, alignment, environment);
        QCOMPARE(ours.exitCode, theirs.exitCode);
        QCOMPARE(ours.out, theirs.out);
        QCOMPARE(ours.err, theirs.err);
    }

    // The tree comes from a child; told to be quiet, the engine writes no log.
    const Finished ours =
        runProcess(quick, {data("mrbayes-primates.fasta"), "--", "-nt", "-quiet"}, {}, environment);
    QCOMPARE(ours.exitCode, 0);
    QCOMPARE(ours.err, QByteArray());
    QVERIFY(ours.out.trimmed().endsWith(';'));
}

// A slot's stream that fails does not pass for success: the call fails once
// the engine is done.
void tst_Engine::failedSlotWriteIsReported()
{
    const Finished ours = runProcess(probe, {"--failing-out", "--marker", "raw", "-nt", "-quiet",
                                             data("mrbayes-primates.fasta")});
    QCOMPARE(ours.exitCode, 3);
    QCOMPARE(ours.out, QByteArray());
    QVERIFY(ours.err.contains("No space left on device"));
}

void tst_Engine::runsOncePerProcess()
{
    const QString log = path(QStringLiteral("log"));
    const Finished ours = runProcess(probe, {"--twice", "--err", log, "raw", "-expert"});
    QCOMPARE(ours.exitCode, 3);
    QVERIFY(readFile(log).startsWith("Detailed usage for FastTree 2.1.11"));
    QVERIFY(ours.err.contains("once per process"));
}

const Finished &tst_Engine::stockRun(const QStringList &args)
{
    auto found = _stockRuns.find(args);
    if (found == _stockRuns.end())
        found = _stockRuns.insert(args, runProcess(stock, args));
    return *found;
}

void tst_Engine::sameTreeAtEveryThreadCount_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("threads");

    const struct
    {
        const char *name;
        QString file;
        QStringList args;
    } cases[] = {
        {"near-duplicates, GTR", path("lowsignal.fasta"), {"-nt", "-gtr"}},
        {"near-duplicates, JC", path("lowsignal.fasta"), {"-nt"}},
        {"near-duplicates, fastest", path("lowsignal.fasta"), {"-nt", "-fastest"}},
        {"protein near-duplicates, defaults", path("protein.fasta"), {}},
        {"protein near-duplicates, LG", path("protein.fasta"), {"-lg"}},
        {"protein near-duplicates, WAG", path("protein.fasta"), {"-wag"}},
        {"DNA, GTR, gamma", data("phyml-nucleic.phy"), {"-nt", "-gtr", "-gamma"}},
        {"protein, LG, gamma", data("phyml-proteic.phy"), {"-lg", "-gamma"}},
        {"DNA, default local supports", data("phyml-nucleic.phy"), {"-nt"}},
        // The joins' exhaustive search: a node against every other.
        {"DNA, no top hits", data("phyml-nucleic.phy"), {"-nt", "-notop"}},
        {"protein, 100 resamples", data("fasttree-test.fasta"), {"-boot", "100"}},
        {"DNA, minimum evolution, 100 resamples",
         data("phyml-nucleic.phy"),
         {"-nt", "-noml", "-boot", "100"}},
    };
    for (const auto &row : cases) {
        for (int threads : {1, 2, 3, 4})
            QTest::addRow("%s, %d thread%s", row.name, threads, threads > 1 ? "s" : "")
                << row.file << row.args << threads;
    }
}

// Every loop split into blocks, on more threads than this machine may have:
// the trees stay those of Debian's single-threaded build, byte for byte, and
// so does the log, down to the counts of likelihoods, posteriors and star
// tests, which a job done that the serial engine skips would change.
void tst_Engine::sameTreeAtEveryThreadCount()
{
    QFETCH(QString, file);
    QFETCH(QStringList, args);
    QFETCH(int, threads);
    // One stock log per set; the stock run is shared by the thread counts.
    const QString stockLog =
        path(QStringLiteral("stock-%1.log").arg(qHash(args.join(QLatin1Char(' ')) + file)));
    const QString ourLog = path(QStringLiteral("ramulo.log"));
    args << QStringLiteral("-quiet");

    const Finished &theirs = stockRun(args + QStringList{"-log", stockLog, file});
    QCOMPARE(theirs.exitCode, 0);
    QVERIFY(!theirs.out.isEmpty());
    const Finished ours =
        runProcess(console, args + QStringList{"-log", ourLog, file}, {}, withThreads(threads));
    QCOMPARE(ours.exitCode, 0);
    QCOMPARE(ours.out, theirs.out);
    QCOMPARE(untimedLog(readFile(ourLog)), untimedLog(readFile(stockLog)));
}

void tst_Engine::manyAlignmentsAsSerial_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("threads");

    QFile primates(data("mrbayes-primates.fasta"));
    QFile protein(data("fasttree-test.fasta"));
    QVERIFY(primates.open(QIODevice::ReadOnly) && protein.open(QIODevice::ReadOnly));
    const QString dna = write(QStringLiteral("primates-6.phy"),
                              phylipReplicates(fastaSequences(primates.readAll()), 6, 11));
    const QString aa = write(QStringLiteral("protein-4.phy"),
                             phylipReplicates(fastaSequences(protein.readAll()), 4, 12));
    QVERIFY(!dna.isEmpty() && !aa.isEmpty());

    const struct
    {
        const char *name;
        QString file;
        QStringList args;
    } cases[] = {
        {"DNA, GTR, default supports", dna, {"-n", "6", "-nt", "-gtr"}},
        {"DNA, minimum evolution, 100 resamples", dna, {"-n", "6", "-nt", "-noml", "-boot", "100"}},
        {"DNA, fewer alignments than threads", dna, {"-n", "2", "-nt"}},
        {"protein, 100 resamples", aa, {"-n", "4", "-boot", "100"}},
        // The serial run writes three trees, then fails on the missing fourth.
        {"protein, one alignment missing", aa, {"-n", "5", "-wag"}},
    };
    for (const auto &row : cases) {
        for (int threads : {1, 2, 3})
            QTest::addRow("%s, %d thread%s", row.name, threads, threads > 1 ? "s" : "")
                << row.file << row.args << threads;
    }
}

// -n spreads the alignments over worker processes: trees, log and messages
// come out as the serial run writes them, and the random numbers of each
// alignment's resampled columns are the serial run's.
void tst_Engine::manyAlignmentsAsSerial()
{
    QFETCH(QString, file);
    QFETCH(QStringList, args);
    QFETCH(int, threads);
    const QString stockLog = path(QStringLiteral("stock.log"));
    const QString ourLog = path(QStringLiteral("ramulo.log"));

    const Finished theirs = runProcess(stock, args + QStringList{"-log", stockLog, file});
    const Finished ours =
        runProcess(console, args + QStringList{"-log", ourLog, file}, {}, withThreads(threads));
    QCOMPARE(ours.exitCode, theirs.exitCode);
    QVERIFY(theirs.out.count('\n') >= 2);
    QCOMPARE(ours.out, theirs.out);
    QCOMPARE(untimedLog(readFile(ourLog)), untimedLog(readFile(stockLog)));
    QCOMPARE(untimedLog(ours.err), untimedLog(theirs.err));
}

// What a caller leaves to the process it starts.
enum class Caller { Plain, IgnoresChildren, LimitsFileSize };
Q_DECLARE_METATYPE(Caller)

void tst_Engine::manyAlignmentsWhateverTheCaller_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("threads"); // 0: the default count
    QTest::addColumn<QString>("ompNumThreads");
    QTest::addColumn<Caller>("caller");

    QFile primates(data("mrbayes-primates.fasta"));
    QVERIFY(primates.open(QIODevice::ReadOnly));
    const QString dna = write(QStringLiteral("primates-8.phy"),
                              phylipReplicates(fastaSequences(primates.readAll()), 8, 13));
    QVERIFY(!dna.isEmpty());
    // A starting tree that takes many reads: every worker seeks back to its
    // start and reads it through while the others do the same.
    const Finished first = runProcess(stock, {"-nt", "-quiet", dna});
    QCOMPARE(first.exitCode, 0);
    QByteArray padded = first.out;
    padded.replace(",", ",\n" + QByteArray(20000, ' '));
    const QString tree = write(QStringLiteral("padded.tre"), padded);
    QVERIFY(!tree.isEmpty() && padded.size() > 200000);

    const QStringList eight{"-n", "8", "-nt", dna};
    QTest::newRow("SIGCHLD ignored") << eight << 3 << QString() << Caller::IgnoresChildren;
    QTest::newRow("one starting tree for all, 8 threads")
        << QStringList{"-n", "8", "-nt", "-intree1", tree, dna} << 8 << QString() << Caller::Plain;
    // Standard output and error are pipes, which no file size limit holds.
    QTest::newRow("file size limit") << eight << 3 << QString() << Caller::LimitsFileSize;
    for (const char *value : {"", "0", "-1", "abc"})
        QTest::addRow("OMP_NUM_THREADS \"%s\"", value)
            << eight << 0 << QString::fromLatin1(value) << Caller::Plain;
}

// -n with worker processes, started the way batch systems, wrappers and
// users start programs: it ends as Debian's fasttree ends, with the same
// trees and messages.
void tst_Engine::manyAlignmentsWhateverTheCaller()
{
    QFETCH(QStringList, args);
    QFETCH(int, threads);
    QFETCH(QString, ompNumThreads);
    QFETCH(Caller, caller);

    QProcessEnvironment environment =
        threads > 0 ? withThreads(threads) : QProcessEnvironment::systemEnvironment();
    if (threads == 0)
        environment.remove(QStringLiteral("RAMULO_ENGINE_THREADS"));
    if (!ompNumThreads.isNull())
        environment.insert(QStringLiteral("OMP_NUM_THREADS"), ompNumThreads);
    std::function<void()> inChild;
    if (caller == Caller::IgnoresChildren)
        inChild = [] { ::signal(SIGCHLD, SIG_IGN); };
    if (caller == Caller::LimitsFileSize)
        inChild = [] {
            // Below one alignment's progress and tree, which a capture in a
            // file would hold.
            const rlimit limit{512, 512};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };

    const Finished theirs = runProcess(stock, args, {}, environment, inChild);
    const Finished ours = runProcess(console, args, {}, environment, inChild);
    QCOMPARE(theirs.exitCode, 0);
    QCOMPARE(ours.exitCode, theirs.exitCode);
    QVERIFY(theirs.out.count('\n') == 8);
    QCOMPARE(ours.out, theirs.out);
    QCOMPARE(untimedLog(ours.err), untimedLog(theirs.err));
}

void tst_Engine::defaultThreadCount_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<int>("expected");

    cpu_set_t set;
    CPU_ZERO(&set);
    QVERIFY(sched_getaffinity(0, sizeof set, &set) == 0);
    const int allowed = CPU_COUNT(&set);
    int first = 0;
    while (!CPU_ISSET(first, &set))
        ++first;
    const QStringList oneProcessor{"taskset", "-c", QString::number(first)};

    QTest::newRow("affinity mask") << QStringList{} << QString() << allowed;
    QTest::newRow("narrowed affinity mask") << oneProcessor << QString() << 1;
    QTest::newRow("OMP_NUM_THREADS") << QStringList{} << QStringLiteral("OMP_NUM_THREADS=1") << 1;
    // More threads than processors would only take turns.
    QTest::newRow("OMP_NUM_THREADS beyond the mask")
        << oneProcessor << QStringLiteral("OMP_NUM_THREADS=4") << 1;
    QTest::newRow("OMP_NUM_THREADS far beyond the processors")
        << QStringList{} << QStringLiteral("OMP_NUM_THREADS=2560") << allowed;
    QTest::newRow("OMP_NUM_THREADS as a list")
        << QStringList{} << QStringLiteral("OMP_NUM_THREADS=1,4") << 1;
    QTest::newRow("OMP_NUM_THREADS not a number")
        << oneProcessor << QStringLiteral("OMP_NUM_THREADS=many") << 1;
    QTest::newRow("OMP_NUM_THREADS zero")
        << oneProcessor << QStringLiteral("OMP_NUM_THREADS=0") << 1;
    QTest::newRow("exact count beyond the mask")
        << oneProcessor << QStringLiteral("RAMULO_ENGINE_THREADS=4") << 4;
}

void tst_Engine::defaultThreadCount()
{
    QFETCH(QStringList, command);
    QFETCH(QString, assignment);
    QFETCH(int, expected);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("OMP_NUM_THREADS"));
    environment.remove(QStringLiteral("RAMULO_ENGINE_THREADS"));
    if (!assignment.isEmpty())
        environment.insert(assignment.section(QLatin1Char('='), 0, 0),
                           assignment.section(QLatin1Char('='), 1));
    command << probe << QStringLiteral("--threads");
    const Finished done = runProcess(command.takeFirst(), command, {}, environment);
    QCOMPARE(done.exitCode, 0);
    QCOMPARE(done.out.trimmed().toInt(), expected);
}

// How a compressed alignment reaches the program.
enum class Given { Named, StandardInput };
Q_DECLARE_METATYPE(Given)

void tst_Engine::compressedSameTree_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<Compression>("format");
    QTest::addColumn<QString>("name"); // of the compressed copy
    QTest::addColumn<Given>("given");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("threads");

    QFile primates(data("mrbayes-primates.fasta"));
    QVERIFY(primates.open(QIODevice::ReadOnly));
    const QString replicates = write(QStringLiteral("primates-6-plain.phy"),
                                     phylipReplicates(fastaSequences(primates.readAll()), 6, 21));
    QVERIFY(!replicates.isEmpty());
    const QStringList six{"-n", "6", "-nt"};
    // A starting tree for every alignment, which each worker reads again from
    // its start: compressed, that is a seek back through the decompression.
    const Finished start = runProcess(stock, {"-nt", "-quiet", replicates});
    QCOMPARE(start.exitCode, 0);
    QVERIFY(!write(QStringLiteral("start.tre"), start.out).isEmpty());

    const struct
    {
        Compression format;
        const char *name;
    } formats[] = {
        {Compression::Gzip, "gzip"}, {Compression::Bzip2, "bzip2"}, {Compression::Xz, "xz"}};
    for (const auto &f : formats) {
        const QString ending = compressionEnding(f.format);
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::addRow("%s, %s", f.name, what);
        };
        row("FASTA with its ending")
            << console << data("mrbayes-primates.fasta") << f.format << "primates.fasta" + ending
            << Given::Named << QStringList{"-nt"} << 1;
        row("PHYLIP without an ending")
            << console << data("phyml-proteic.phy") << f.format << QStringLiteral("proteic")
            << Given::Named << QStringList{"-lg", "-nocat"} << 1;
        row("standard input") << console << data("phyml-nucleic.phy") << f.format << QString()
                              << Given::StandardInput << QStringList{"-nt", "-gtr"} << 1;
        // The alignments are read on while worker processes analyse them.
        row("-n, 3 threads") << console << replicates << f.format << "replicates.phy" + ending
                             << Given::Named << six << 3;
        row("-n on standard input, 2 threads")
            << console << replicates << f.format << QString() << Given::StandardInput << six << 2;
        row("compressed starting tree, -intree1, 3 threads")
            << console << replicates << f.format << "replicates.phy" + ending << Given::Named
            << six + QStringList{"-intree1", "STARTING TREE"} << 3;
        row("ramulo-quick") << quick << data("mrbayes-primates.fasta") << f.format
                            << "quick.fa" + ending << Given::Named << QStringList{} << 1;
    }
}

// A compressed alignment gives the tree that Debian's fasttree gives for the
// alignment itself, byte for byte, whatever its name and however it comes.
void tst_Engine::compressedSameTree()
{
    QFETCH(QString, program);
    QFETCH(QString, plain);
    QFETCH(Compression, format);
    QFETCH(QString, name);
    QFETCH(Given, given);
    QFETCH(QStringList, args);
    QFETCH(int, threads);

    const QByteArray packed = compressed(readFile(plain), format);
    QVERIFY(!packed.isEmpty());
    const QString file = given == Given::Named ? write(name, packed) : QString();
    QVERIFY(given != Given::Named || !file.isEmpty());
    const QByteArray input = given == Given::StandardInput ? packed : QByteArray();

    Finished theirs;
    Finished ours;
    if (program == quick) {
        const ParameterGroups groups;
        theirs = runProcess(stock, fasttree::commandLine(plain, {"-quiet"}, groups.sequence,
                                                         groups.model, groups.topology));
        ours = runProcess(quick, {file, "--", "-quiet"}, {}, withThreads(threads));
        // The tree, then one line break.
        QCOMPARE(ours.out.trimmed(), theirs.out.trimmed());
    } else {
        args << QStringLiteral("-quiet");
        const qsizetype tree = args.indexOf(QStringLiteral("STARTING TREE"));
        if (tree >= 0)
            args[tree] = path(QStringLiteral("start.tre"));
        theirs = runProcess(stock, args + QStringList{plain});
        if (tree >= 0) {
            args[tree] = write(QStringLiteral("start.tre") + compressionEnding(format),
                               compressed(readFile(args.at(tree)), format));
            QVERIFY(!args.at(tree).isEmpty());
        }
        ours = runProcess(console, given == Given::Named ? args + QStringList{file} : args, input,
                          withThreads(threads));
        QCOMPARE(ours.out, theirs.out);
    }
    QCOMPARE(theirs.exitCode, 0);
    QVERIFY(theirs.out.trimmed().endsWith(';'));
    QCOMPARE(ours.exitCode, 0);
    QCOMPARE(ours.err, theirs.err);
}

enum class Damage { CutInHalf, LastByteMissing, Checksum, TrailingGarbage };
Q_DECLARE_METATYPE(Damage)

void tst_Engine::damagedStreamEndsTheRun_data()
{
    QTest::addColumn<Compression>("format");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<Given>("given");
    QTest::addColumn<QString>("says");

    const struct
    {
        Compression format;
        const char *name;
    } formats[] = {
        {Compression::Gzip, "gzip"}, {Compression::Bzip2, "bzip2"}, {Compression::Xz, "xz"}};
    const struct
    {
        Damage damage;
        const char *name;
        const char *says;
    } damages[] = {
        {Damage::CutInHalf, "cut in half", "the %1 data are cut short"},
        {Damage::LastByteMissing, "last byte missing", "the %1 data are cut short"},
        {Damage::Checksum, "checksum byte changed", "the %1 data are damaged ("},
        {Damage::TrailingGarbage, "trailing garbage",
         "unexpected data after the end of the %1 data"},
    };
    for (const auto &f : formats) {
        for (const auto &d : damages) {
            const QString says = QString::fromLatin1(d.says).arg(QLatin1String(f.name));
            QTest::addRow("%s, %s", f.name, d.name) << f.format << d.damage << Given::Named << says;
            QTest::addRow("%s, %s, standard input", f.name, d.name)
                << f.format << d.damage << Given::StandardInput << says;
        }
    }
}

// A damaged stream ends the run with 1 and a message that names the input and
// the damage, before any tree: a PHYLIP file is read only up to its last row,
// and -n writes the earlier alignments' trees before reading the next.
void tst_Engine::damagedStreamEndsTheRun()
{
    QFETCH(Compression, format);
    QFETCH(Damage, damage);
    QFETCH(Given, given);
    QFETCH(QString, says);

    QFile primates(data("mrbayes-primates.fasta"));
    QVERIFY(primates.open(QIODevice::ReadOnly));
    const QByteArray alignments = phylipReplicates(fastaSequences(primates.readAll()), 4, 22);
    QByteArray packed = compressed(alignments, format);
    QVERIFY(!packed.isEmpty());
    switch (damage) {
    case Damage::CutInHalf:
        packed.truncate(packed.size() / 2);
        break;
    case Damage::LastByteMissing:
        packed.chop(1);
        break;
    case Damage::Checksum: {
        const qsizetype at = checksumOffset(packed, format);
        QVERIFY(at > 0 && at < packed.size());
        packed[at] = char(packed.at(at) ^ 0xff);
        break;
    }
    case Damage::TrailingGarbage:
        packed += "garbage\n";
        break;
    }
    const QString file = write(QStringLiteral("damaged") + compressionEnding(format), packed);
    QVERIFY(!file.isEmpty());

    // One alignment named, or four on standard input with workers.
    const Finished ours =
        given == Given::Named
            ? runProcess(console, {"-nt", "-quiet", file}, {}, withThreads(2))
            : runProcess(console, {"-n", "4", "-nt", "-quiet"}, packed, withThreads(2));
    QCOMPARE(ours.exitCode, 1);
    QCOMPARE(ours.out, QByteArray());
    const QString named = given == Given::Named ? file : QStringLiteral("standard input");
    const QString message = QStringLiteral("Cannot read ") + named + QStringLiteral(": ") + says;
    QVERIFY2(QString::fromLocal8Bit(ours.err).startsWith(message), ours.err.constData());
    QCOMPARE(ours.err.count('\n'), 1);
}

QTEST_GUILESS_MAIN(tst_Engine)
#include "tst_engine.moc"
