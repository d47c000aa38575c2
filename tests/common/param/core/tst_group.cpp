// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/common/error.h"
#include "corvexa/common/param/core/group.h"

#include <QTest>

#include <functional>

using namespace corvexa;
using namespace corvexa::param;

namespace {

std::unique_ptr<Field> intField(const char *key, qint64 value)
{
    return std::make_unique<Field>(QString::fromLatin1(key),
                                   FieldSettings{.type = Type::Int, .defaultValue = value});
}

// root
//   a (Field, int 1)
//   inner (Group "Inner")
//     b (Field, int 2, >= 0)
//     c (Field, untyped "x")
//   d (Field, int 3)
std::unique_ptr<Group> sample()
{
    auto b = std::make_unique<Field>(
        QStringLiteral("b"), FieldSettings{.type = Type::Int, .range = {0, {}}, .defaultValue = 2});
    auto c = std::make_unique<Field>(QStringLiteral("c"), FieldSettings{.value = "x"});
    auto inner = std::make_unique<Group>(
        QStringLiteral("inner"), GroupSettings{.label = QStringLiteral("Inner"),
                                               .children = nodes(std::move(b), std::move(c))});
    return std::make_unique<Group>(
        QStringLiteral("root"),
        GroupSettings{.children = nodes(intField("a", 1), std::move(inner), intField("d", 3))});
}

QStringList keysOf(const Group &g)
{
    QStringList keys;
    for (const NodeRef &n : g.children())
        keys.append(n.key());
    return keys;
}

// Runs call, which must throw an Error of that kind and message.
void expectError(const std::function<void()> &call, Error::Kind kind, const QString &message)
{
    try {
        call();
    } catch (const Error &e) {
        QCOMPARE(e.kind(), kind);
        QCOMPARE(e.message(), message);
        return;
    }
    QFAIL("no error");
}

} // namespace

class tst_Group : public QObject
{
    Q_OBJECT

private slots:
    void constructionAndOrder();
    void constructionFailures();
    void settingsAsAssignments();
    void lookup();
    void assignment_data();
    void assignment();
    void add_data();
    void add();
    void addReplacesInPlace();
    void addRefusesFreeFormName();
    void remove();
    void dumps();
    void loads_data();
    void loads();
    void loadsDumpsOfSameShape();
    void textForms();
};

void tst_Group::constructionAndOrder()
{
    const auto root = sample();
    QCOMPARE(root->label(), QStringLiteral("root"));
    QCOMPARE(keysOf(*root), (QStringList{"a", "inner", "d"}));
    QCOMPARE(root->childCount(), 3);
    const Group &inner = root->group(QStringLiteral("inner"));
    QCOMPARE(inner.label(), QStringLiteral("Inner"));
    QCOMPARE(inner.parent(), root.get());
    QCOMPARE(inner.field(QStringLiteral("b")).parent(), &inner);
    QCOMPARE(root->indexOf(QStringLiteral("d")), 2);
    QCOMPARE(root->indexOf(NodeRef(&root->field(QStringLiteral("d")))), 2);
    QCOMPARE(root->indexOf(QStringLiteral("zz")), -1);
    QVERIFY(root->childAt(3).isNull());
    QVERIFY(!root->parent());
}

void tst_Group::constructionFailures()
{
    expectError([] { Group g(QStringLiteral("1st")); }, Error::Kind::Type,
                QStringLiteral("key '1st' is not a valid string identifier"));
    expectError(
        [] {
            Group g(QStringLiteral("g"),
                    GroupSettings{.children = nodes(intField("a", 1), intField("dumps", 2))});
        },
        Error::Kind::Value, QStringLiteral("new child key 'dumps' conflicts with Group dir"));
}

void tst_Group::settingsAsAssignments()
{
    // Remaining settings are member-style assignments: a Field child's key sets
    // its value, doc sets the help text, anything else is a free-form property.
    Group g(QStringLiteral("g"),
            GroupSettings{.children = nodes(intField("a", 1)),
                          .doc = QStringLiteral("help"),
                          .properties = {{QStringLiteral("a"), 5},
                                         {QStringLiteral("colour"), QStringLiteral("red")}}});
    QCOMPARE(g.field(QStringLiteral("a")).value(), QVariant(qint64(5)));
    QCOMPARE(g.doc(), QStringLiteral("help"));
    QCOMPARE(g.property(QStringLiteral("colour")), QVariant(QStringLiteral("red")));

    expectError(
        [] {
            Group(QStringLiteral("g"), GroupSettings{.children = nodes(intField("a", 1)),
                                                     .properties = {{QStringLiteral("a"), 1.5}}});
        },
        Error::Kind::Type, QStringLiteral("new value 1.5 for field 'a' not of type int"));
}

void tst_Group::lookup()
{
    const auto root = sample();
    const NodeRef bySubscript = (*root)[QStringLiteral("inner")];
    QVERIFY(bySubscript.isGroup());
    QCOMPARE(bySubscript, root->attr(QStringLiteral("inner")));
    QCOMPARE(bySubscript, root->child(QStringLiteral("inner")));
    QCOMPARE(bySubscript.group()->attr(QStringLiteral("b")).field()->value(), QVariant(qint64(2)));

    expectError([&] { (*root)[QStringLiteral("x")]; }, Error::Kind::Key, QStringLiteral("'x'"));
    expectError([&] { root->attr(QStringLiteral("x")); }, Error::Kind::Attribute,
                QStringLiteral("Group has no attribute or child x"));
    expectError([&] { root->field(QStringLiteral("inner")); }, Error::Kind::Type,
                QStringLiteral("Group 'root' has no Field 'inner'"));
    expectError([&] { root->group(QStringLiteral("a")); }, Error::Kind::Type,
                QStringLiteral("Group 'root' has no Group 'a'"));
}

void tst_Group::assignment_data()
{
    QTest::addColumn<bool>("memberStyle");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("kind"); // -1: accepted
    QTest::addColumn<QString>("message");

    for (const bool member : {false, true}) {
        const char *form = member ? "member" : "subscript";
        QTest::addRow("%s, field", form) << member << "a" << QVariant(7) << -1 << "";
        QTest::addRow("%s, field refuses", form)
            << member << "a" << QVariant(QStringLiteral("7")) << int(Error::Kind::Type)
            << "new value '7' for field 'a' not of type int";
        QTest::addRow("%s, group", form)
            << member << "inner" << QVariant(7) << int(Error::Kind::Type)
            << "Group 'root' has no Field 'inner'";
    }
    QTest::newRow("subscript, no child")
        << false << "nothing" << QVariant(7) << int(Error::Kind::Type)
        << "Group 'root' has no Field 'nothing'";
    QTest::newRow("member, no child is free-form") << true << "nothing" << QVariant(7) << -1 << "";
}

void tst_Group::assignment()
{
    QFETCH(bool, memberStyle);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(int, kind);
    QFETCH(QString, message);

    const auto root = sample();
    const QCborMap before = root->dumps();
    const auto assign = [&] {
        if (memberStyle)
            root->setAttr(key, value);
        else
            root->set(key, value);
    };
    if (kind >= 0) {
        expectError(assign, Error::Kind(kind), message);
        QCOMPARE(root->dumps(), before);
        return;
    }
    assign();
    if (root->contains(key))
        QCOMPARE(root->field(key).value(), normalized(value));
    else
        QCOMPARE(root->property(key), value);
}

void tst_Group::add_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message"); // empty: accepted

    for (const char *reserved :
         {"key", "doc", "label", "add", "dumps", "loads", "_label", "_children", "_parent"}) {
        QTest::newRow(reserved) << QString::fromLatin1(reserved)
                                << QStringLiteral("new child key '%1' conflicts with Group dir")
                                       .arg(QLatin1String(reserved));
    }
    // Names of Field members are no Group members.
    QTest::newRow("value") << QStringLiteral("value") << QString();
    QTest::newRow("type") << QStringLiteral("type") << QString();
}

void tst_Group::add()
{
    QFETCH(QString, key);
    QFETCH(QString, message);
    const auto root = sample();
    auto f = std::make_unique<Field>(key);
    Field *raw = f.get();
    if (message.isEmpty()) {
        const NodeRef added = root->add(std::move(f));
        QCOMPARE(added.field(), raw);
        QCOMPARE(raw->parent(), root.get());
        QCOMPARE(keysOf(*root), (QStringList{"a", "inner", "d", key}));
        return;
    }
    expectError([&] { root->add(std::move(f)); }, Error::Kind::Value, message);
    QCOMPARE(keysOf(*root), (QStringList{"a", "inner", "d"}));
    QVERIFY(f); // a refused child stays with the caller
    QVERIFY(!f->parent());
}

void tst_Group::addReplacesInPlace()
{
    const auto root = sample();
    auto g = std::make_unique<Group>(QStringLiteral("a"));
    Group *raw = g.get();
    root->add(std::move(g));
    QCOMPARE(keysOf(*root), (QStringList{"a", "inner", "d"}));
    QCOMPARE(root->child(QStringLiteral("a")).group(), raw);
    QCOMPARE(raw->parent(), root.get());

    expectError([&] { root->add(std::unique_ptr<Field>()); }, Error::Kind::Type,
                QStringLiteral("new child None is not a Field or Group"));
    QCOMPARE(root->childCount(), 3);
}

void tst_Group::addRefusesFreeFormName()
{
    Group g(QStringLiteral("g"));
    g.setAttr(QStringLiteral("colour"), QStringLiteral("red"));
    expectError([&] { g.add(std::make_unique<Field>(QStringLiteral("colour"))); },
                Error::Kind::Value,
                QStringLiteral("new child key 'colour' conflicts with Group dir"));
    g.removeAttr(QStringLiteral("colour"));
    g.add(std::make_unique<Field>(QStringLiteral("colour")));
    QVERIFY(g.contains(QStringLiteral("colour")));
}

void tst_Group::remove()
{
    const auto root = sample();
    OwnedNode taken = root->remove(QStringLiteral("inner"));
    Group *inner = std::get<std::unique_ptr<Group>>(taken).get();
    QVERIFY(!inner->parent());
    QCOMPARE(inner->childCount(), 2);
    QCOMPARE(keysOf(*root), (QStringList{"a", "d"}));
    expectError([&] { root->remove(QStringLiteral("inner")); }, Error::Kind::Key,
                QStringLiteral("'inner'"));
    root->removeAttr(QStringLiteral("d"));
    QCOMPARE(keysOf(*root), (QStringList{"a"}));
    expectError([&] { root->removeAttr(QStringLiteral("d")); }, Error::Kind::Attribute,
                QStringLiteral("Group has no attribute or child d"));
}

void tst_Group::dumps()
{
    const auto root = sample();
    const QCborMap data = root->dumps();
    QCOMPARE(data.keys(), (QList<QCborValue>{QStringLiteral("a"), QStringLiteral("inner"),
                                             QStringLiteral("d")}));
    QCOMPARE(data.value(QStringLiteral("a")), QCborValue(1));
    const QCborMap inner = data.value(QStringLiteral("inner")).toMap();
    QCOMPARE(inner.keys(), (QList<QCborValue>{QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(inner.value(QStringLiteral("c")), QCborValue(QStringLiteral("x")));
}

void tst_Group::loads_data()
{
    QTest::addColumn<QCborMap>("data");
    QTest::addColumn<int>("kind"); // -1: accepted
    QTest::addColumn<QString>("message");
    QTest::addColumn<QCborMap>("after");

    const auto map = [](std::initializer_list<std::pair<QCborValue, QCborValue>> entries) {
        return QCborMap(entries);
    };
    const auto state = [&](qint64 a, qint64 b, const QCborValue &c, qint64 d) {
        return map(
            {{QStringLiteral("a"), a},
             {QStringLiteral("inner"), map({{QStringLiteral("b"), b}, {QStringLiteral("c"), c}})},
             {QStringLiteral("d"), d}});
    };
    const QCborValue x(QStringLiteral("x"));

    QTest::newRow("empty") << QCborMap() << -1 << "" << state(1, 2, x, 3);
    QTest::newRow("nested only") << map({{QStringLiteral("inner"),
                                          map({{QStringLiteral("b"), 5}})}})
                                 << -1 << "" << state(1, 5, x, 3);
    QTest::newRow("data's order, not the tree's")
        << map({{QStringLiteral("d"), 9}, {QStringLiteral("a"), 8}}) << -1 << ""
        << state(8, 2, x, 9);
    QTest::newRow("untyped takes a real")
        << map({{QStringLiteral("inner"), map({{QStringLiteral("c"), 2.0}})}}) << -1 << ""
        << state(1, 2, QCborValue(2.0), 3);
    QTest::newRow("no child, after a valid one")
        << map({{QStringLiteral("a"), 8}, {QStringLiteral("x"), 1}, {QStringLiteral("d"), 9}})
        << int(Error::Kind::Key) << "no child for key 'x'" << state(8, 2, x, 3);
    QTest::newRow("no child, nested")
        << map({{QStringLiteral("inner"),
                 map({{QStringLiteral("b"), 4}, {QStringLiteral("q"), 1}})},
                {QStringLiteral("d"), 9}})
        << int(Error::Kind::Key) << "no child for key 'q'" << state(1, 4, x, 3);
    QTest::newRow("non-text key") << map({{7, 1}}) << int(Error::Kind::Key) << "no child for key 7"
                                  << state(1, 2, x, 3);
    QTest::newRow("field refuses midway")
        << map({{QStringLiteral("a"), 8},
                {QStringLiteral("inner"), map({{QStringLiteral("b"), -1}})},
                {QStringLiteral("d"), 9}})
        << int(Error::Kind::Value) << "new value -1 for field 'b' is less than 0"
        << state(8, 2, x, 3);
    QTest::newRow("bool is no int")
        << map({{QStringLiteral("a"), true}}) << int(Error::Kind::Type)
        << "new value True for field 'a' not of type int" << state(1, 2, x, 3);
    QTest::newRow("real is no int")
        << map({{QStringLiteral("a"), 2.0}}) << int(Error::Kind::Type)
        << "new value 2.0 for field 'a' not of type int" << state(1, 2, x, 3);
    QTest::newRow("group given a value")
        << map({{QStringLiteral("inner"), 5}}) << int(Error::Kind::Type)
        << "data for Group 'inner' is not a mapping" << state(1, 2, x, 3);
}

void tst_Group::loads()
{
    QFETCH(QCborMap, data);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(QCborMap, after);
    const auto root = sample();
    if (kind >= 0)
        expectError([&] { root->loads(data); }, Error::Kind(kind), message);
    else
        root->loads(data);
    QCOMPARE(root->dumps(), after);
}

void tst_Group::loadsDumpsOfSameShape()
{
    // A dumps of one tree loads into another of the same shape.
    const auto source = sample();
    source->set(QStringLiteral("a"), 10);
    source->group(QStringLiteral("inner")).set(QStringLiteral("c"), true);
    const auto target = sample();
    target->loads(source->dumps());
    QCOMPARE(target->dumps(), source->dumps());
    QCOMPARE(target->group(QStringLiteral("inner")).field(QStringLiteral("c")).value().typeId(),
             int(QMetaType::Bool));
}

void tst_Group::textForms()
{
    const auto root = sample();
    QCOMPARE(root->toString(), QStringLiteral("Group('root': ['a', 'inner', 'd'])"));
    QCOMPARE(root->group(QStringLiteral("inner")).toString(),
             QStringLiteral("Group('Inner': ['b', 'c'])"));
    const QString detailed = root->group(QStringLiteral("inner")).toDetailedString();
    for (const char *part :
         {"key='inner'", "label='Inner'", "doc=None", "<Field 'b' at 0x", "<Group 'root' at 0x"}) {
        QVERIFY2(detailed.contains(QLatin1String(part)), qPrintable(detailed));
    }

    // A Field names its parent by key and identity while it has one.
    Group &inner = root->group(QStringLiteral("inner"));
    const QString parent =
        QStringLiteral("parent=<Group 'inner' at 0x%1>").arg(quintptr(&inner), 0, 16);
    const QString field = inner.field(QStringLiteral("b")).toDetailedString();
    QVERIFY2(field.contains(parent), qPrintable(field));
    const OwnedNode taken = inner.remove(QStringLiteral("b"));
    const QString alone = std::get<std::unique_ptr<Field>>(taken)->toDetailedString();
    QVERIFY2(alone.contains(QLatin1String("parent=None")), qPrintable(alone));
}

QTEST_GUILESS_MAIN(tst_Group)
#include "tst_group.moc"
