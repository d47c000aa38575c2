// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/widgets/widgets/texteditlogger.h"
#include "corvexa/common/widgets/widgets/texteditloggerio.h"

#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <memory>

using corvexa::widgets::TextEditLogger;
using corvexa::widgets::TextEditLoggerIO;

namespace {

// Runs work on a fresh thread and joins it, without running the GUI event loop.
void onWorker(const std::function<void()> &work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    thread->wait();
}

} // namespace

class TestTextEditLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streamWrites_data();
    void streamWrites();
    void readOnlyButSelectable();
    void workerAppendsArriveInOrderOnceLoopRuns();
    void resetFromWorker();
    void appendScrollsToEnd();
};

void TestTextEditLogger::streamWrites_data()
{
    // Operations: "w:<text>" write, "l:<text>" writeline, "L:<a>|<b>" writelines,
    // "b:<hex>" raw bytes, "close", "append:<text>" straight to the view.
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QString>("shown");

    QTest::newRow("pieces join until a line feed")
        << QStringList{"w:a", "w:b\n", "w:c"} << QStringLiteral("ab\nc");
    QTest::newRow("writelines ends every item") << QStringList{"L:x|y"} << QStringLiteral("x\ny\n");
    QTest::newRow("writeline") << QStringList{"l:> Now working", "w:tail"}
                               << QStringLiteral("> Now working\ntail");
    QTest::newRow("write after close still appends")
        << QStringList{"w:a\n", "close", "w:b\n"} << QStringLiteral("a\nb\n");
    QTest::newRow("view appends mix with stream writes")
        << QStringList{"w:engine ", "append:> own line\n", "w:more"}
        << QStringLiteral("engine > own line\nmore");
    QTest::newRow("UTF-8 decoded")
        << QStringList{QStringLiteral("w:Ångström μ\n")} << QStringLiteral("Ångström μ\n");
    QTest::newRow("character split across two writes")
        << QStringList{"w:caf", "b:c3", "b:a90a"} << QStringLiteral("café\n");
    QTest::newRow("four-byte character in three writes")
        << QStringList{"b:f09f", "b:8c", "b:b3"} << QStringLiteral("\U0001F333");
    QTest::newRow("Latin-1 byte read as Latin-1")
        << QStringList{"b:53e9712c"} << QStringLiteral("S\u00e9q,");
    QTest::newRow("Latin-1 byte at a write's end")
        << QStringList{"b:53e9", "b:712c"} << QStringLiteral("S\u00e9q,");
    QTest::newRow("incomplete character shown at close")
        << QStringList{"w:a", "b:c3", "close"} << QStringLiteral("a\u00c3");
}

void TestTextEditLogger::streamWrites()
{
    QFETCH(QStringList, operations);
    QFETCH(QString, shown);

    TextEditLogger view;
    TextEditLoggerIO stream(&view);
    for (const QString &op : operations) {
        const QString arg = op.section(QLatin1Char(':'), 1);
        if (op.startsWith(QLatin1String("w:")))
            stream.write(arg.toUtf8());
        else if (op.startsWith(QLatin1String("b:")))
            stream.write(QByteArray::fromHex(arg.toLatin1()));
        else if (op.startsWith(QLatin1String("l:")))
            stream.writeline(arg.toUtf8());
        else if (op.startsWith(QLatin1String("L:"))) {
            QList<QByteArray> lines;
            for (const QString &line : arg.split(QLatin1Char('|')))
                lines.append(line.toUtf8());
            stream.writelines(lines);
        } else if (op == QLatin1String("close"))
            stream.close();
        else
            view.append(arg);
    }
    QVERIFY(!stream.closed());
    QVERIFY(!stream.readable());
    QVERIFY(stream.writable());
    QCOMPARE(view.toPlainText(), shown);
}

void TestTextEditLogger::readOnlyButSelectable()
{
    TextEditLogger view;
    view.show();
    view.append(QStringLiteral("tree"));
    QTest::keyClicks(&view, QStringLiteral("typed"));
    QCOMPARE(view.toPlainText(), QStringLiteral("tree"));
    QVERIFY(view.textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(view.maximumBlockCount(), 0);
}

void TestTextEditLogger::workerAppendsArriveInOrderOnceLoopRuns()
{
    TextEditLogger view;
    TextEditLoggerIO stream(&view);
    QString expected;
    for (int i = 0; i < 200; ++i)
        expected += QStringLiteral("line %1\n").arg(i);

    onWorker([&stream] {
        for (int i = 0; i < 200; ++i)
            stream.write(QStringLiteral("line %1\n").arg(i).toUtf8());
    });
    // Nothing shows before the GUI thread's loop runs ...
    QCOMPARE(view.toPlainText(), QString());
    // ... while the GUI thread's own append goes in at once, ahead of them.
    view.append(QStringLiteral("> gui\n"));
    QCOMPARE(view.toPlainText(), QStringLiteral("> gui\n"));

    QTRY_COMPARE(view.toPlainText(), QStringLiteral("> gui\n") + expected);
}

void TestTextEditLogger::resetFromWorker()
{
    TextEditLogger view;
    view.append(QStringLiteral("before\n"));
    onWorker([&view] {
        view.append(QStringLiteral("gone\n"));
        view.reset();
        view.append(QStringLiteral("kept\n"));
    });
    QCOMPARE(view.toPlainText(), QStringLiteral("before\n"));
    QTRY_COMPARE(view.toPlainText(), QStringLiteral("kept\n"));
}

void TestTextEditLogger::appendScrollsToEnd()
{
    TextEditLogger view;
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 100; ++i)
        view.append(QStringLiteral("line %1\n").arg(i));
    QScrollBar *bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);

    // The user scrolls up and selects text.
    bar->setValue(0);
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(0);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    QVERIFY(view.textCursor().hasSelection());

    onWorker([&view] { view.append(QStringLiteral("last")); });
    QTRY_VERIFY(view.toPlainText().endsWith(QLatin1String("last")));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(!view.textCursor().hasSelection());
    QVERIFY(view.textCursor().atEnd());
}

QTEST_MAIN(TestTextEditLogger)
#include "tst_texteditlogger.moc"
