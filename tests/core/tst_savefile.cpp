// SPDX-License-Identifier: GPL-3.0-or-later
// Saving never destroys what the path names: files are replaced whole, and
// everything else, descriptors named by path included, is written in place.
#include "corvexa/common/error.h"
#include "corvexa/common/io/savefile.h"

#include "common/files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvexa;

namespace {

const QByteArray tree("(a:0.1,b:0.2,c:0.3);\n\n");

QByteArray readNow(int fd)
{
    QByteArray data(4096, '\0');
    const ssize_t n = ::read(fd, data.data(), size_t(data.size()));
    data.truncate(n > 0 ? n : 0);
    return data;
}

} // namespace

class TestSaveFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void plainFileIsReplacedWhole_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("new file") << QByteArray();
        QTest::newRow("longer old content leaves no tail") << QByteArray(10000, 'x');
    }
    void plainFileIsReplacedWhole()
    {
        QFETCH(QByteArray, before);
        const QString path = dir.filePath(QStringLiteral("out.tre"));
        QFile::remove(path);
        if (!before.isEmpty())
            QVERIFY(writeFile(path, before));
        io::saveFile(path, tree);
        QCOMPARE(readAll(path), tree);
    }

    // A path that names one of this process's descriptors is written through
    // it: a pipe gets the data, a file opened for appending keeps its content.
    void descriptorNamedByPath_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("/proc/self/fd/N") << QStringLiteral("/proc/self/fd/%1");
        QTest::newRow("/proc/thread-self/fd/N") << QStringLiteral("/proc/thread-self/fd/%1");
        QTest::newRow("/dev/fd/N") << QStringLiteral("/dev/fd/%1");
    }
    void descriptorNamedByPath()
    {
        QFETCH(QString, pattern);

        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        io::saveFile(pattern.arg(ends[1]), tree);
        QCOMPARE(readNow(ends[0]), tree);
        ::close(ends[0]);
        ::close(ends[1]);

        const QString log = dir.filePath(QStringLiteral("log"));
        QVERIFY(writeFile(log, "earlier line\n"));
        const int appending =
            ::open(QFile::encodeName(log).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        QVERIFY(appending >= 0);
        io::saveFile(pattern.arg(appending), tree);
        ::close(appending);
        QCOMPARE(readAll(log), "earlier line\n" + tree);
    }

    void fifoIsWrittenInPlace()
    {
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Open for reading and writing: the save need not wait for a reader.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(reader >= 0);
        io::saveFile(fifo, tree);
        QCOMPARE(readNow(reader), tree);
        ::close(reader);
        struct stat status;
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
    }

    void failureNamesReasonAndPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        const QString missing = dir.filePath(QStringLiteral("no folder/out.tre"));
        QTest::newRow("missing folder")
            << missing << QStringLiteral("No such file or directory: '%1'").arg(missing);
        QTest::newRow("folder") << dir.path()
                                << QStringLiteral("Is a directory: '%1'").arg(dir.path());
        QTest::newRow("closed descriptor")
            << QStringLiteral("/proc/self/fd/987654")
            << QStringLiteral("Bad file descriptor: '/proc/self/fd/987654'");
    }
    void failureNamesReasonAndPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        try {
            io::saveFile(path, tree);
            QFAIL("the save must fail");
        } catch (const Error &e) {
            QCOMPARE(e.kind(), Error::Kind::OS);
            QCOMPARE(e.message(), message);
        }
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
