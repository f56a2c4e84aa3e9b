// Who may do what, against the server itself: logins (real users on the
// test server; the embedded engine trusts the name it is given and enforces
// its privileges) try each privilege inside a transaction that is rolled
// back, and the model must answer as the server did. Fixed cases, then
// seeded random states.
//   PERMORA_RANDOM_STATES=50 PERMORA_RANDOM_SEED=3 build/tests/effective/tst_effective
#include "db/fib.h"
#include "db/script.h"
#include "effective/access.h"
#include "fixtures.h"
#include "privileges/connection.h"

#include <QRegularExpression>
#include <QtTest>

#include <random>

using effective::Kind;
using fixtures::Engine;
using fixtures::Place;

namespace {

struct Login
{
    QString user, role;
};

// The logins tried: each user without a role and with the roles it might name.
const QList<Login> Logins{{"WHO_ANN", ""},           {"WHO_ANN", "WHO_CLERK"},
                          {"WHO_ANN", "WHO_AUDIT"},  {"WHO_BOB", ""},
                          {"WHO_BOB", "WHO_CLERK"},  {"WHO_CAT", ""},
                          {"WHO_CAT", "WHO_AUDIT"},  {"WHO_DAN", ""},
                          {"WHO_DAN", "WHO_CLERK"},  {"WHO_BOSS", ""},
                          {"WHO_BOSS", "RDB$ADMIN"}, {"WHO_ZED", ""},
                          {"WHO_EVE", "WHO_CLERK"},  {"SYSDBA", ""}};

// One privilege on one object, and the statement that uses it.
struct Case
{
    QChar privilege;
    effective::Target target;
    QString sql;
};

const QList<Case> &cases()
{
    using namespace vocabulary::Letter;
    static const QList<Case> list{
        {Select, {Kind::Relation, "ORDERS", {}}, "select count(*) from ORDERS"},
        {Insert, {Kind::Relation, "ORDERS", {}}, "insert into ORDERS (ID) values (-1)"},
        {Update, {Kind::Relation, "ORDERS", "TOTAL"}, "update ORDERS set TOTAL = NULL"},
        {Update, {Kind::Relation, "ORDERS", "NOTE"}, "update ORDERS set NOTE = NULL"},
        {Delete, {Kind::Relation, "ORDERS", {}}, "delete from ORDERS"},
        {Select, {Kind::Relation, "SALARIES", {}}, "select count(*) from SALARIES"},
        {Select, {Kind::Relation, "BIG_ORDERS", {}}, "select count(*) from BIG_ORDERS"},
        {Select, {Kind::Relation, "ZED_NOTES", {}}, "select count(*) from ZED_NOTES"},
        {Delete, {Kind::Relation, "ZED_NOTES", {}}, "delete from ZED_NOTES"},
        {Execute, {Kind::Procedure, "ADD_ORDER", {}}, "execute procedure ADD_ORDER"},
        {Execute, {Kind::Procedure, "READ_SALARIES", {}}, "select * from READ_SALARIES"},
        {Execute, {Kind::Function, "DOUBLED", {}}, "select DOUBLED(1) from rdb$database"},
        {Execute, {Kind::Package, "TOOLS", {}}, "select TOOLS.TRIPLED(1) from rdb$database"},
        {Usage, {Kind::Sequence, "ORDER_NO", {}}, "select next value for ORDER_NO from rdb$database"},
        {Usage, {Kind::Exception, "NOT_ALLOWED", {}}, "execute block as begin exception NOT_ALLOWED; end"},
    };
    return list;
}

QStringList loginNames()
{
    QStringList names;
    for (const Login &login : Logins)
        if (!names.contains(login.user) && login.user != "SYSDBA")
            names << login.user;
    return names;
}

// What the server says of a login using a privilege on an object: it
// refuses with "no permission for SELECT access to TABLE ORDERS" (or COLUMN
// ORDERS.NOTE); a refusal that names something else leaves the question open.
enum class Said { Allows, Refuses, Elsewhere };
Said serverSays(const Place &place, const QString &file, const Login &login, const QString &sql,
                const effective::Target &target, QString *message)
{
    TFIBDatabase database;
    database.DBName = place.connectionString(file);
    database.DBParams = QStringList{"user_name=" + login.user, "password=" + place.password(), "lc_ctype=UTF8"};
    if (!login.role.isEmpty())
        database.DBParams << "sql_role_name=" + login.role;
    database.Open();
    TFIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    TFIBQuery query;
    query.SetDatabase(&database);
    query.SetTransaction(&transaction);
    query.SetParamCheck(false);
    query.SetSQL({sql});
    transaction.StartTransaction();
    Said said = Said::Allows;
    try {
        query.ExecQuery();
    } catch (const EDatabaseError &error) {
        // Anything but a missing privilege (the exception raised on purpose) is a use of it.
        static const QRegularExpression refused("no permission for \\w+ access to \\w+ ([^\\n]+?)\\.?$",
                                                QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = refused.match(error.message());
        *message = error.message();
        if (match.hasMatch())
            said = match.captured(1) == target.name || match.captured(1) == target.name + "." + target.column
                       ? Said::Refuses
                       : Said::Elsewhere;
    }
    transaction.Rollback();
    database.Close();
    return said;
}

effective::Model modelOf(const Place &place, const QString &file)
{
    privileges::Attachment attached({place.connectionString(file), place.user(), place.password(), QString()});
    return effective::Model::read(attached.database, attached.transaction);
}

// Makes the fixture's database: the objects, a table of another user's, the grants of the state.
void build(const Place &place, const QString &file, const QStringList &grants)
{
    place.create(file, QString());
    const QString text = fixtures::scriptText("access");
    fixtures::run(place, file, text.left(text.indexOf("-- grants")));
    fixtures::executeEach(place, file, {"GRANT CREATE TABLE TO USER WHO_ZED"});
    fixtures::executeEach(place, file, {"CREATE TABLE ZED_NOTES (A INTEGER)"}, "WHO_ZED");
    fixtures::executeEach(place, file, grants, QString(), true);
}

QStringList fixtureGrants()
{
    QStringList grants;
    const QString text = fixtures::scriptText("access");
    for (const QString &statement : fib::splitScript(text.mid(text.indexOf("-- grants"))))
        grants << statement;
    // Firebird 4 and later: a default role, and a role held by a role.
    // Firebird 4 and later: a default role, a role held by a role, a routine that runs with its owner's rights.
    if (fixtures::firebirdMajor() >= 4)
        grants << "GRANT DEFAULT WHO_CLERK TO USER WHO_DAN"
               << "GRANT WHO_AUDIT TO ROLE WHO_CLERK"
               << "GRANT WHO_CLERK TO USER WHO_EVE"
               << "CREATE PROCEDURE OWNERS_SALARIES RETURNS (N INTEGER) SQL SECURITY DEFINER AS BEGIN "
                  "SELECT COUNT(*) FROM SALARIES INTO :N; SUSPEND; END"
               << "GRANT EXECUTE ON PROCEDURE OWNERS_SALARIES TO USER WHO_BOB";
    return grants;
}

// Each login against each case: the differences between the server and the model, in words.
QStringList differences(const Place &place, const QString &file)
{
    const effective::Model model = modelOf(place, file);
    QStringList found;
    for (const Login &login : Logins)
        for (const Case &each : cases()) {
            QString message;
            const Said said = serverSays(place, file, login, each.sql, each.target, &message);
            const effective::Answer answer = model.can(login.user, login.role, each.privilege, each.target);
            const QString asked = QStringLiteral("%1%2: %3 %4%5")
                                      .arg(login.user, login.role.isEmpty() ? QString() : " with " + login.role,
                                           vocabulary::privilegeWord(each.privilege), each.target.name,
                                           each.target.column.isEmpty() ? QString() : "." + each.target.column);
            // A way through a view or routine the model tells of: the login gets through it.
            for (const effective::Path &path : answer.paths) {
                if (path.how != effective::How::View && path.how != effective::How::Procedure)
                    continue;
                const QString through =
                    path.how == effective::How::View ? "select count(*) from " + path.via : "select * from " + path.via;
                QString why;
                if (path.via != "ADD_ORDER" && serverSays(place, file, login, through, {}, &why) != Said::Allows)
                    found << asked + ": the model tells of a way through " + path.via
                                 + ", the server refuses it: " + why.trimmed();
            }
            if (said == Said::Elsewhere) {
                found << asked + ": the server refused something else: " + message.trimmed();
            } else if ((said == Said::Allows) != answer.allowed) {
                QStringList why;
                for (const effective::Path &path : answer.paths)
                    why << path.words;
                found << QStringLiteral("%1: the server %2, the model %3 (%4)")
                             .arg(asked, said == Said::Allows ? "allows" : "refuses",
                                  answer.allowed ? "allows" : "refuses", why.join(" "));
            }
        }
    return found;
}

// Random grants on the fixture's objects, in Firebird's words.
QStringList randomGrants(std::mt19937 &random)
{
    auto pick = [&](const QStringList &list) {
        return list[std::uniform_int_distribution<int>(0, int(list.size()) - 1)(random)];
    };
    const QStringList users{"WHO_ANN", "WHO_BOB", "WHO_CAT", "WHO_DAN", "WHO_EVE"};
    const QStringList roles{"WHO_CLERK", "WHO_AUDIT"};
    auto grantee = [&] {
        return pick({"USER " + pick(users), "USER " + pick(users), "ROLE " + pick(roles), "PUBLIC"});
    };
    // The procedure may read what it reads: whether a login may execute it is the question.
    QStringList list{"CREATE ROLE WHO_CLERK", "CREATE ROLE WHO_AUDIT",
                     "GRANT SELECT ON SALARIES TO PROCEDURE READ_SALARIES"};
    const bool newer = fixtures::firebirdMajor() >= 4;
    const int count = std::uniform_int_distribution<int>(3, 14)(random);
    for (int k = 0; k < count; ++k) {
        switch (std::uniform_int_distribution<int>(0, newer ? 8 : 6)(random)) {
        case 0:
        case 1:
            list << "GRANT " + pick({"SELECT", "INSERT", "DELETE", "UPDATE", "UPDATE (TOTAL)", "ALL"}) + " ON "
                        + pick({"ORDERS", "SALARIES", "BIG_ORDERS"}) + " TO " + grantee();
            break;
        case 2:
            list << "GRANT EXECUTE ON "
                        + pick({"PROCEDURE ADD_ORDER", "PROCEDURE READ_SALARIES", "FUNCTION DOUBLED", "PACKAGE TOOLS"})
                        + " TO " + grantee();
            break;
        case 3:
            list << "GRANT USAGE ON " + pick({"SEQUENCE ORDER_NO", "EXCEPTION NOT_ALLOWED"}) + " TO " + grantee();
            break;
        case 4:
        case 5: list << "GRANT " + pick(roles) + " TO " + pick({"USER " + pick(users), "PUBLIC"}); break;
        case 6: list << "GRANT RDB$ADMIN TO USER " + pick(users); break;
        case 7:
            list << "GRANT DEFAULT " + pick({pick(roles), QString("RDB$ADMIN")}) + " TO "
                        + pick({"USER " + pick(users), "PUBLIC"});
            break;
        default: list << "GRANT " + pick(roles) + " TO ROLE " + pick(roles); break;
        }
    }
    return list;
}

fixtures::ProgramRun cli(const Place &place, const QStringList &args)
{
    return fixtures::runProgram(PERMORA_CLI, args, place);
}

} // namespace

class TestEffective : public QObject
{
    Q_OBJECT
private slots:
    void serverAnswersAsTheModel_data() { fixtures::addEngineRows(); }
    void serverAnswersAsTheModel();
    void randomStates();
    void whoListsEveryPathOnce();
    void oddNamesStayOneLine();
    void canOnTheCommandLine_data();
    void canOnTheCommandLine();
};

void TestEffective::serverAnswersAsTheModel()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Place place(engine);
    // On the server the logins are real users, made for the test and dropped after it.
    const fixtures::ServerUsers users(place, loginNames());
    build(place, "target.fdb", fixtureGrants());
    const QStringList found = differences(place, "target.fdb");
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));

    // The fixture's ways, as the model says them.
    const effective::Model model = modelOf(place, "target.fdb");
    using namespace vocabulary::Letter;
    QVERIFY(model.can("WHO_ANN", "", Select, {Kind::Relation, "ORDERS", {}}).paths.front().how
            == effective::How::Granted);
    const effective::Answer clerk = model.can("WHO_ANN", "", Update, {Kind::Relation, "ORDERS", "TOTAL"});
    QVERIFY(!clerk.allowed);
    QCOMPARE(clerk.wouldGive, QStringList{"connect with role WHO_CLERK"});
    const effective::Answer cat = model.can("WHO_CAT", "", Select, {Kind::Relation, "SALARIES", {}});
    QVERIFY(!cat.allowed);
    QCOMPARE(cat.paths.size(), size_t(1));
    QCOMPARE(cat.paths.front().how, effective::How::Procedure);
    QCOMPARE(cat.paths.front().via, QStringLiteral("READ_SALARIES"));
    const effective::Answer bob = model.can("WHO_BOB", "", Update, {Kind::Relation, "ORDERS", "TOTAL"});
    QVERIFY(bob.allowed && bob.paths.front().passOn);
}

void TestEffective::randomStates()
{
    const int states = fixtures::randomStates(3);
    const unsigned seed = fixtures::randomSeed();
    std::mt19937 random(seed);
    for (int state = 0; state < states; ++state) {
        Place place(Engine::Embedded);
        const QStringList grants = randomGrants(random);
        build(place, "target.fdb", grants);
        const QStringList found = differences(place, "target.fdb");
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("seed %1, state %2:\n%3\n\n%4")
                                                 .arg(seed)
                                                 .arg(state)
                                                 .arg(grants.join(";\n"), found.join('\n'))));
    }
}

void TestEffective::whoListsEveryPathOnce()
{
    if (fixtures::firebirdMajor() >= 4)
        QSKIP("the fixed list is Firebird 3's; the newer model's paths are checked against the server");
    Place place(Engine::Embedded);
    build(place, "target.fdb", fixtureGrants());
    const fixtures::ProgramRun who = cli(place, {"who", place.path("target.fdb"), "ORDERS"});
    QCOMPARE(who.status, 0);
    const QStringList lines = who.out.split('\n', Qt::SkipEmptyParts);
    QStringList sorted = lines;
    sorted.sort();
    sorted.removeDuplicates();
    QCOMPARE(lines, sorted);
    // Each path once: administrators, the owner, grants, roles and PUBLIC's roles, a view.
    const QStringList expected{
        "DELETE\tPUBLIC\tPUBLIC\tROLE\tWHO_AUDIT\tNO",
        "DELETE\tROLE\tWHO_AUDIT\tGRANTED\t\tNO",
        "DELETE\tUSER\tSYSDBA\tADMIN\t\tYES",
        "DELETE\tUSER\tSYSDBA\tOWNER\t\tYES",
        "DELETE\tUSER\tWHO_BOSS\tADMIN\tRDB$ADMIN\tYES",
        "INSERT\tPUBLIC\tPUBLIC\tGRANTED\t\tNO",
        "INSERT\tUSER\tSYSDBA\tADMIN\t\tYES",
        "INSERT\tUSER\tSYSDBA\tOWNER\t\tYES",
        "INSERT\tUSER\tWHO_BOSS\tADMIN\tRDB$ADMIN\tYES",
        "REFERENCES\tUSER\tSYSDBA\tADMIN\t\tYES",
        "REFERENCES\tUSER\tSYSDBA\tOWNER\t\tYES",
        "REFERENCES\tUSER\tWHO_BOSS\tADMIN\tRDB$ADMIN\tYES",
        "SELECT\tUSER\tSYSDBA\tADMIN\t\tYES",
        "SELECT\tUSER\tSYSDBA\tOWNER\t\tYES",
        "SELECT\tUSER\tWHO_ANN\tGRANTED\t\tNO",
        "SELECT\tUSER\tWHO_BOSS\tADMIN\tRDB$ADMIN\tYES",
        "SELECT\tUSER\tWHO_CAT\tVIEW\tBIG_ORDERS\tNO",
        "UPDATE\tROLE\tWHO_CLERK\tGRANTED\t\tNO",
        "UPDATE\tUSER\tSYSDBA\tADMIN\t\tYES",
        "UPDATE\tUSER\tSYSDBA\tOWNER\t\tYES",
        "UPDATE\tUSER\tWHO_ANN\tROLE\tWHO_CLERK\tNO",
        "UPDATE\tUSER\tWHO_BOSS\tADMIN\tRDB$ADMIN\tYES",
    };
    QCOMPARE(lines, expected);
}

void TestEffective::oddNamesStayOneLine()
{
    // A tab or a line break in a name cannot break a line of who; a column may hold a dot.
    Place place(Engine::Embedded);
    place.create("target.fdb", QString());
    fixtures::executeEach(place, "target.fdb",
                          {"CREATE TABLE \"Tab\tX\" (\"Col.1\" INTEGER)", "CREATE ROLE \"R\nX\"",
                           "GRANT UPDATE (\"Col.1\") ON \"Tab\tX\" TO ROLE \"R\nX\"", "GRANT \"R\nX\" TO \"a b\""});
    const fixtures::ProgramRun who = cli(place, {"who", place.path("target.fdb"), "Tab\tX.Col.1"});
    QCOMPARE(who.status, 0);
    const QStringList lines = who.out.split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        QCOMPARE(line.count('\t'), 5);
    QVERIFY(lines.contains("UPDATE\tUSER\ta b\tROLE\tR\\nX\tNO"));
    QVERIFY(lines.contains("UPDATE\tROLE\tR\\nX\tGRANTED\t\tNO"));
}

void TestEffective::canOnTheCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("granted") << QStringList{"WHO_ANN", "SELECT", "ORDERS"} << 0
                             << "WHO_ANN was granted SELECT on ORDERS by SYSDBA.";
    QTest::newRow("a role, named") << QStringList{"--as-role", "WHO_CLERK", "WHO_ANN", "UPDATE", "ORDERS.TOTAL"} << 0
                                   << "when connecting with role WHO_CLERK";
    QTest::newRow("a role, not named") << QStringList{"WHO_ANN", "update", "ORDERS.TOTAL"} << 1
                                       << "What would give it: connect with role WHO_CLERK";
    QTest::newRow("no grant") << QStringList{"WHO_EVE", "USAGE", "ORDER_NO"} << 1 << "What would give it: no grant";
    QTest::newRow("through a routine") << QStringList{"WHO_CAT", "SELECT", "SALARIES"} << 1
                                       << "Not a privilege on SALARIES: WHO_CAT may execute READ_SALARIES";
    QTest::newRow("owner") << QStringList{"WHO_ZED", "DELETE", "ZED_NOTES"} << 0 << "WHO_ZED owns ZED_NOTES.";
    QTest::newRow("no such object") << QStringList{"WHO_ANN", "SELECT", "NOTHING"} << 2 << "There is no object NOTHING";
    QTest::newRow("no such privilege") << QStringList{"WHO_ANN", "FLY", "ORDERS"} << 2 << "FLY is no privilege";
    QTest::newRow("not on a sequence") << QStringList{"WHO_ANN", "SELECT", "ORDER_NO"} << 2
                                       << "SELECT is not a privilege on ORDER_NO";
    QTest::newRow("two kinds of one name")
        << QStringList{"WHO_ANN", "USAGE", "TWIN"} << 2 << "TWIN names a table and a sequence: say which with --kind.";
    QTest::newRow("the kind picked") << QStringList{"--kind", "sequence", "WHO_ANN", "USAGE", "TWIN"} << 1
                                     << "What would give it: no grant";
}

void TestEffective::canOnTheCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);
    Place place(Engine::Embedded);
    build(place, "target.fdb", fixtureGrants());
    fixtures::executeEach(place, "target.fdb", {"CREATE TABLE TWIN (A INTEGER)", "CREATE SEQUENCE TWIN"});
    // The options first, then the database, then the operands.
    QStringList command{"can"};
    while (!args.isEmpty() && args.front().startsWith("--")) {
        command << args.takeFirst();
        command << args.takeFirst();
    }
    command << place.path("target.fdb") << args;
    const fixtures::ProgramRun run = cli(place, command);
    const QString &out = run.out, &err = run.err;
    QCOMPARE(run.status, status);
    QVERIFY2((status == 2 ? err : out).contains(says), qPrintable(out + err));
}

QTEST_MAIN(TestEffective)
#include "tst_effective.moc"
