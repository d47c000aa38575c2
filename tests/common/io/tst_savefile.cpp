// SPDX-License-Identifier: GPL-3.0-or-later
// Saving never destroys what the path names: files are replaced whole, and
// everything else, descriptors named by path included, is written in place.
// A save that did not deliver everything fails, and says what is left.
#include "corvexa/common/error.h"
#include "corvexa/common/io/savefile.h"

#include "common/files.h"
#include "common/smalltmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace corvexa;

namespace {

const QByteArray tree("(a:0.1,b:0.2,c:0.3);\n\n");

// A user that is neither root nor the test's.
constexpr uid_t otherUser = 65534;

QByteArray treeOfSize(qsizetype size)
{
    QByteArray text = QByteArray("(a:0.1,b:0.2,c:0.3);").repeated(size / 20 + 1);
    text.truncate(size - 1);
    return text + '\n';
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Turns this thread's power to write any file on or off (root's
// CAP_DAC_OVERRIDE).
bool setOverride(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (::syscall(SYS_capget, &header, caps) != 0)
        return false;
    const unsigned bit = 1U << CAP_DAC_OVERRIDE;
    caps[0].effective = on ? caps[0].effective | bit : caps[0].effective & ~bit;
    return ::syscall(SYS_capset, &header, caps) == 0;
}

QByteArray readNow(int fd)
{
    QByteArray data(4096, '\0');
    const ssize_t n = ::read(fd, data.data(), size_t(data.size()));
    data.truncate(n > 0 ? n : 0);
    return data;
}

} // namespace

class tst_SaveFile : public QObject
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
        // With nothing to end the wait for a reader, none is waited for.
        const QString unread = dir.filePath(QStringLiteral("unread fifo"));
        QFile::remove(unread);
        QCOMPARE(::mkfifo(QFile::encodeName(unread).constData(), 0600), 0);
        QTest::newRow("FIFO that nobody reads")
            << unread << QStringLiteral("No program reads from this FIFO: '%1'").arg(unread);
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

    // A side file that a killed save left beside the same file goes with the
    // next save; one that a save still writes (it holds the lock), another
    // user's, and one beside another file stay.
    void staleSideFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("otherUsers");
        QTest::addColumn<bool>("removed");
        QTest::newRow("left by a killed save")
            << ".out.tre.ramulo-1x2y3z" << false << false << true;
        QTest::newRow("a save still writing it")
            << ".out.tre.ramulo-1x2y3z" << true << false << false;
        QTest::newRow("another user's") << ".out.tre.ramulo-1x2y3z" << false << true << false;
        QTest::newRow("beside another file")
            << ".other.tre.ramulo-1x2y3z" << false << false << false;
        QTest::newRow("not a name of ours") << ".out.tre.ramulo-1x2y3z~" << false << false << false;
    }
    void staleSideFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, held);
        QFETCH(bool, otherUsers);
        QFETCH(bool, removed);
        if (otherUsers && ::geteuid() != 0)
            QSKIP("a file of another user needs root to make");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString side = folder.filePath(name);
        QVERIFY(writeFile(side, "PART OF AN OLD TREE"));
        if (otherUsers)
            QCOMPARE(::chown(QFile::encodeName(side).constData(), otherUser, otherUser), 0);
        const int holder = ::open(QFile::encodeName(side).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        const auto release = qScopeGuard([holder] { ::close(holder); });
        if (held)
            QCOMPARE(::flock(holder, LOCK_EX), 0);

        io::saveFile(folder.filePath(QStringLiteral("out.tre")), tree);
        QCOMPARE(readAll(folder.filePath(QStringLiteral("out.tre"))), tree);
        QStringList left{QStringLiteral("out.tre")};
        if (!removed)
            left.prepend(name);
        QCOMPARE(entries(folder.path()), left);
    }

    // A plain file that this user may not write: replaced where the caller
    // asked the user first, refused (and left as it was) otherwise.
    void readOnlyFile_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("replaced") << false;
        QTest::newRow("refused") << true;
    }
    void readOnlyFile()
    {
        QFETCH(bool, refuse);
        const QString path = dir.filePath(QStringLiteral("read-only.tre"));
        QFile::remove(path);
        QVERIFY(writeFile(path, "OLD"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        // Root may write any file; without that power it is bound like anyone.
        const bool root = ::geteuid() == 0;
        if (root)
            QVERIFY(setOverride(false));
        const auto restore = qScopeGuard([root] {
            if (root)
                setOverride(true);
        });

        QString message;
        try {
            io::saveFile(path, tree, -1,
                         refuse ? io::ReadOnlyFile::Refuse : io::ReadOnlyFile::Replace);
        } catch (const Error &e) {
            message = e.message();
        }
        if (refuse) {
            QCOMPARE(message, QStringLiteral("Permission denied: '%1'").arg(path));
            QCOMPARE(readAll(path), QByteArray("OLD"));
        } else {
            QCOMPARE(message, QString());
            QCOMPARE(readAll(path), tree);
            QCOMPARE(QFileInfo(path).permissions() & QFile::WriteOwner, QFile::Permissions());
        }
    }

    // On a full disk the old file stays whole, no temporary file is left
    // beside it, and the failure is reported. Written in place (a file of
    // the user's in a folder that takes no new file), room for the whole tree
    // is claimed before the file is touched.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("size");
        // Qt 6.4's QSaveFile kept up to 16 KiB in its buffer and committed
        // an empty file when their flush failed.
        QTest::newRow("replacing, tree under 16 KiB") << true << false << 100;
        QTest::newRow("replacing, tree over 16 KiB") << true << false << 20000;
        QTest::newRow("new file") << false << false << 100;
        QTest::newRow("in place, 7 KB tree") << true << true << 7000;
        QTest::newRow("in place, 20 KB tree") << true << true << 20000;
    }
    void fullDisk()
    {
        QFETCH(bool, existing);
        QFETCH(bool, inPlace);
        QFETCH(int, size);
        SmallTmpfs disk;
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.skipReason()));
        const QString folder = disk.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + QStringLiteral("/keep.tre");
        if (existing)
            QVERIFY(writeFile(path, "OLD"));
        QVERIFY(disk.fill());
        if (inPlace) {
            // The folder stays root's; the file is the other user's, who saves.
            QCOMPARE(::chown(QFile::encodeName(path).constData(), otherUser, otherUser), 0);
            QCOMPARE(::seteuid(otherUser), 0);
        }
        const auto restore = qScopeGuard([inPlace] {
            if (inPlace)
                ::seteuid(0);
        });

        QString message;
        try {
            io::saveFile(path, treeOfSize(size));
        } catch (const Error &e) {
            message = e.message();
        }
        QString expected = QStringLiteral("No space left on device: '%1'").arg(path);
        if (inPlace)
            expected += QStringLiteral(" (the file is unchanged)");
        QCOMPARE(message, expected);
        QCOMPARE(readAll(path), existing ? QByteArray("OLD") : QByteArray("<missing>"));
        QCOMPARE(entries(folder), existing ? QStringList{"keep.tre"} : QStringList());
    }

    // Written in place, a write cut short says how much went out: here a
    // pipe that nobody reads takes its 64 KiB and no more.
    void shortWriteSaysHowMuch()
    {
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        const auto closeEnds = qScopeGuard([&] {
            ::close(ends[0]);
            ::close(ends[1]);
        });
        QCOMPARE(::fcntl(ends[1], F_SETPIPE_SZ, 65536), 65536);
        const QString path = QStringLiteral("/dev/fd/%1").arg(ends[1]);
        try {
            io::saveFile(path, treeOfSize(100000));
            QFAIL("the save must fail");
        } catch (const Error &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("Resource temporarily unavailable: '%1' (only the first "
                                    "65536 of 100000 bytes were written)")
                         .arg(path));
        }
    }

    // A link in a sticky, world-writable folder (the system's temporary
    // folder is one) is followed only as the kernel's protected_symlinks
    // would: when it is the saver's own or the folder owner's. This test saves
    // as root, whom that rule binds too.
    void linkInSharedFolder_data()
    {
        QTest::addColumn<uint>("folderMode");
        QTest::addColumn<uint>("folderOwner");
        QTest::addColumn<uint>("linkOwner");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<bool>("toFolder");
        // The rule covers every component of the path: a link there to a
        // folder of the saver's is as dangerous as one to a file.
        for (const bool toFolder : {false, true}) {
            const char *form = toFolder ? "link to a folder" : "link to a file";
            QTest::addRow("%s: another user's, sticky shared folder", form)
                << 01777u << 0u << uint(otherUser) << false << toFolder;
            QTest::addRow("%s: another user's, folder of a third", form)
                << 01777u << uint(otherUser) + 1 << uint(otherUser) << false << toFolder;
            QTest::addRow("%s: own, sticky shared folder", form)
                << 01777u << uint(otherUser) << 0u << true << toFolder;
            QTest::addRow("%s: folder owner's", form)
                << 01777u << uint(otherUser) << uint(otherUser) << true << toFolder;
            QTest::addRow("%s: shared folder, not sticky", form)
                << 0777u << 0u << uint(otherUser) << true << toFolder;
            QTest::addRow("%s: sticky folder, not world-writable", form)
                << 01775u << 0u << uint(otherUser) << true << toFolder;
        }
    }
    void linkInSharedFolder()
    {
        QFETCH(uint, folderMode);
        QFETCH(uint, folderOwner);
        QFETCH(uint, linkOwner);
        QFETCH(bool, followed);
        QFETCH(bool, toFolder);
        if (::geteuid() != 0)
            QSKIP("links of other users need root to make");
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString shared = place.filePath(QStringLiteral("shared"));
        const QString privateFolder = place.filePath(QStringLiteral("mine"));
        const QString privateFile = privateFolder + QStringLiteral("/private");
        const QString link =
            shared + (toFolder ? QStringLiteral("/results") : QStringLiteral("/out.tre"));
        // Through the link and back out of it, as a path may be written.
        const QString save = toFolder ? link + QStringLiteral("/../mine/private") : link;
        QVERIFY(QDir().mkdir(shared));
        QVERIFY(QDir().mkdir(privateFolder));
        QVERIFY(writeFile(privateFile, "PRIVATE"));
        QVERIFY(QFile::link(toFolder ? privateFolder : privateFile, link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), linkOwner, linkOwner), 0);
        QCOMPARE(::chown(QFile::encodeName(shared).constData(), folderOwner, folderOwner), 0);
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), folderMode), 0);

        QString message;
        try {
            io::saveFile(save, tree);
        } catch (const Error &e) {
            message = e.message();
        }
        if (followed) {
            QCOMPARE(message, QString());
            QCOMPARE(readAll(privateFile), tree);
        } else {
            QCOMPARE(message, QStringLiteral("Not following a link that another user placed in a "
                                             "shared folder: '%1'")
                                  .arg(save));
            QCOMPARE(readAll(privateFile), QByteArray("PRIVATE"));
        }
        QCOMPARE(QFileInfo(link).symLinkTarget(), toFolder ? privateFolder : privateFile);
        QCOMPARE(entries(shared), QStringList{QFileInfo(link).fileName()});
        QCOMPARE(entries(privateFolder), QStringList{"private"});
    }
};

QTEST_GUILESS_MAIN(tst_SaveFile)
#include "tst_savefile.moc"
