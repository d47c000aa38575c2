// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/io/filename.h"
#include "corvexa/common/io/paths.h"

#include <QTest>

namespace io = corvexa::io;

class tst_Paths : public QObject
{
    Q_OBJECT

private slots:
    void nativePath_data();
    void nativePath();
    void proposedTreeName_data();
    void proposedTreeName();
    void commandLineKeepsBytes_data();
    void commandLineKeepsBytes();
};

void tst_Paths::nativePath_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("a/b.fasta") << QStringLiteral("a/b.fasta");
    QTest::newRow("repeated separators")
        << QStringLiteral("/data//run1///x.phy") << QStringLiteral("/data/run1/x.phy");
    QTest::newRow("dot components")
        << QStringLiteral("./a/./b/x.phy") << QStringLiteral("a/b/x.phy");
    QTest::newRow("trailing separator") << QStringLiteral("a/b/") << QStringLiteral("a/b");
    QTest::newRow("dot-dot stays") << QStringLiteral("a/../b.phy") << QStringLiteral("a/../b.phy");
    QTest::newRow("only a dot") << QStringLiteral("./") << QStringLiteral(".");
    QTest::newRow("root") << QStringLiteral("//") << QStringLiteral("/");
}

void tst_Paths::nativePath()
{
    QFETCH(QString, argument);
    QFETCH(QString, path);
    QCOMPARE(io::nativePath(argument), path);
}

void tst_Paths::proposedTreeName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("extension") << QStringLiteral("/data/run1/sample.fasta")
                               << QStringLiteral("sample.tre");
    QTest::newRow("two dots") << QStringLiteral("a.b.phy") << QStringLiteral("a.b.tre");
    QTest::newRow("no dot") << QStringLiteral("alignment") << QStringLiteral("alignment.tre");
    QTest::newRow("leading dot only") << QStringLiteral(".phy") << QStringLiteral(".phy.tre");
    QTest::newRow("trailing dot") << QStringLiteral("x.") << QStringLiteral("x..tre");
    // What a compressed file holds names the tree.
    QTest::newRow("gzip") << QStringLiteral("/data/aln.fasta.gz") << QStringLiteral("aln.tre");
    QTest::newRow("bzip2") << QStringLiteral("aln.phy.bz2") << QStringLiteral("aln.tre");
    QTest::newRow("xz in capitals") << QStringLiteral("ALN.FA.XZ") << QStringLiteral("ALN.tre");
    QTest::newRow("compressed, no other ending")
        << QStringLiteral("alignment.gz") << QStringLiteral("alignment.tre");
    QTest::newRow("only the compression ending")
        << QStringLiteral(".gz") << QStringLiteral(".gz.tre");
}

void tst_Paths::proposedTreeName()
{
    QFETCH(QString, file);
    QFETCH(QString, proposed);
    QCOMPARE(io::proposedTreeName(file), proposed);
}

void tst_Paths::commandLineKeepsBytes_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::newRow("ascii") << QByteArray("/data/x.phy");
    QTest::newRow("utf-8") << QByteArray("/data/\xc3\xa9t\xc3\xa9.phy");
    QTest::newRow("latin-1") << QByteArray("/data/\xe9t\xe9.phy");
    QTest::newRow("lone continuation byte") << QByteArray("/data/primates\xff.fasta");
}

// The name given back to the file system names the file the user gave.
void tst_Paths::commandLineKeepsBytes()
{
    QFETCH(QByteArray, argument);
    QByteArray program("ramulo");
    char *argv[] = {program.data(), argument.data(), nullptr};
    const QStringList arguments = io::commandLine(2, argv);
    QCOMPARE(arguments.size(), 2);
    QCOMPARE(arguments.first(), QStringLiteral("ramulo"));
    QCOMPARE(io::encodeName(arguments.last()), argument);
}

QTEST_GUILESS_MAIN(tst_Paths)
#include "tst_paths.moc"
