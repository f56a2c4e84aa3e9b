// The grants file against real databases: each case a start state made by
// the server, a file, the plan, then apply and a second plan that is empty,
// with the rows of RDB$USER_PRIVILEGES exactly the file's. Besides: a plan
// whose statement the server refuses changes nothing, two applies at once,
// a login that may not run the plan, random states (the server as oracle),
// bad files, and permora-cli's generate, plan and apply.
#include "db/fib.h"
#include "db/errors.h"
#include "privileges/connection.h"
#include "privileges/catalog.h"
#include "impact/impact.h"
#include "fixtures.h"
#include "grants/sources.h"
#include "journal/journal.h"
#include "plan/plan.h"
#include "randomgrants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <future>
#include <mutex>
#include <random>

using fixtures::Engine;
using fixtures::Place;

namespace {

// The users of these tests: real users on the test server, any name on the embedded engine.
const QStringList Users{"PL_ANN", "PL_BOB", "PL_MIG"};

// The names are chosen for the patterns: "SHOP_*" and "SHOP_?" match SHOP_A and SHOP_B but not
// ORDERS, so ORDERS shows what lies outside a pattern or a scope. X stands in the two SHOP tables
// and not in ORDERS, which the column cases rely on. A further table named SHOP_ here would change
// the expected rows of several tests.
const QStringList ShopSchema{"CREATE TABLE SHOP_A (X INTEGER)", "CREATE TABLE SHOP_B (X INTEGER)",
                             "CREATE TABLE ORDERS (TOTAL INTEGER, NOTE VARCHAR(10))"};

// A database of the schema, with the statements run ("[USER] statement" runs as USER).
QString makeDatabase(const Place &place, const QString &file, const QStringList &statements)
{
    // The order is fixed: database, then tables, then the statements one after the other in calls
    // of their own. A later statement may therefore lean on an earlier one, as when PL_ANN passes
    // on a privilege that the statement before gave with grant option.
    fib::createDatabase(place.connectionString(file), place.user(), place.password());
    fixtures::executeEach(place, file, ShopSchema);
    for (const QString &statement : statements) {
        // "[PL_ANN] GRANT SELECT ON SHOP_A TO PL_BOB" splits into the user PL_ANN and the
        // statement after the blank, so the server records PL_ANN as the grantor. Without the
        // bracket the statement runs under the place's own login and the grantor is that login.
        static const QRegularExpression as(QStringLiteral("^\\[([^\\]]+)\\] (.*)$"));
        const QRegularExpressionMatch match = as.match(statement);
        if (match.hasMatch())
            fixtures::executeEach(place, file, {match.captured(2)}, match.captured(1));
        else
            fixtures::executeEach(place, file, {statement});
    }
    return file;
}

// An empty user means the place's own. The password is the place's in both cases, so on a server
// another user can log in here only if that user was made with the same password.
grants::Source sourceOf(const Place &place, const QString &file, const QString &user = QString())
{
    grants::Source source;
    source.title = file;
    source.login = {place.connectionString(file), user.isEmpty() ? place.user() : user, place.password(), {}};
    return source;
}

// The rows of the tests' own grantees (PL_...): grantee, privilege, object, column, grantor, option.
QStringList rows(const Place &place, const QString &file)
{
    // A row becomes text such as "PL_ANN|S|SHOP_A||SYSDBA|0", the form the expected lists are
    // written in. The names are trimmed because the system tables pad them, and a null column name
    // becomes an empty field so that the six fields stay in place. For a role membership the
    // privilege is M, the object is the role, the column field holds D for a default role, and the
    // last field is 2 with admin option.
    QStringList list = fixtures::selectRows(
        place, file,
        "select trim(rdb$user), rdb$privilege, trim(rdb$relation_name), coalesce(trim(rdb$field_name), ''), "
        "trim(rdb$grantor), rdb$grant_option from rdb$user_privileges where rdb$user starting with 'PL_' "
        "order by 1, 2, 3, 4, 5, 6");
    // The system table can hold the same row more than once, which makes no difference to access.
    // A test that must prove each row is there just once has to select the rows itself, as
    // twoAppliesAtOnce does.
    list.removeDuplicates();
    return list;
}

// A role with no grants and no members leaves no trace in rows(), so whether a role was made or
// dropped has to be read from the roles' own table.
QStringList roles(const Place &place, const QString &file)
{
    return fixtures::selectRows(place, file,
                                "select trim(rdb$role_name) from rdb$roles where rdb$role_name starting with 'PL_' "
                                "order by 1");
}

QString writeFile(const QTemporaryDir &folder, const QString &name, const QString &text)
{
    return fixtures::writeText(folder, name, text);
}

// The texts of a plan's rows to grant and to revoke, from its JSON.
QStringList texts(const plan::Plan &made, const char *list)
{
    // The texts are read from the JSON rather than from the plan's fields, so the JSON output is
    // tested along with the plan. The result is sorted, so a caller sorts its expected list too;
    // the order of the plan's own list is not checked here. A list missing from the JSON gives an
    // empty result, the same as a list with no rows.
    QStringList result;
    for (const QJsonValue &row : QJsonDocument::fromJson(plan::planJson(made)).object().value(list).toArray())
        result << row.toObject().value("text").toString();
    result.sort();
    return result;
}

// Warnings are included as well as errors, so text here does not mean the plan is refused;
// anyError tells that.
QString problems(const plan::Plan &made)
{
    QStringList lines;
    for (const plan::Problem &problem : made.problems)
        lines << plan::problemText(made.file, problem);
    return lines.join('\n');
}

// permora-cli as a script runs it, with the place's login.
fixtures::ProgramRun cli(const QStringList &args, const Place &place)
{
    // The tests read the exit status as follows: 0 when the database is in step or the work is
    // done, 1 when plan finds a difference or impact finds a loss, and 2 when the command is
    // refused or its input is in error.
    return fixtures::runProgram(QStringLiteral(PERMORA_CLI), args, place);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// that its _data partner adds. Every test makes its own Place and databases, so none depends on
// what another left behind.
class TestPlan : public QObject
{
    Q_OBJECT

private slots:
    // The name ties the pair together: cases_data must be spelled as cases plus _data, or Qt Test
    // runs cases without rows and its QFETCH calls fail.
    void cases_data();
    void cases();
    void patternCoversATableMadeLater_data() { fixtures::addEngineRows(); }
    void patternCoversATableMadeLater();
    void refusedStatementChangesNothing_data() { fixtures::addEngineRows(); }
    void refusedStatementChangesNothing();
    void twoAppliesAtOnce();
    void loginThatMayNotRunIt_data() { fixtures::addEngineRows(); }
    void loginThatMayNotRunIt();
    void randomStates_data() { fixtures::addEngineRows(); }
    void randomStates();
    void badFiles_data();
    void badFiles();
    void commandLine();
    void workedExample();
    void ownersAreReportedOnly();
    void namesWithBlanks();
    void aPatternThatMatchesNothingRevokesNothing_data();
    void aPatternThatMatchesNothingRevokesNothing();
    void aWriteThatLocksEveryoneOutIsRefused();
    void aCascadeTheFileDoesNotNameIsHeldBack();
    void impactIsWhatTheEngineDoes_data() { fixtures::addEngineRows(); }
    void impactIsWhatTheEngineDoes();
};

void TestPlan::aCascadeTheFileDoesNotNameIsHeldBack()
{
    // PL_ANN passed SELECT on to PL_BOB; the file takes PL_ANN's, and the server's cascade would take
    // PL_BOB's too, whom the file does not name: refused, naming the loss, unless asked for.
    Place place(Engine::Embedded);
    // PL_ANN needs the grant option before the second statement can run as PL_ANN. INSERT is given
    // as well because the file asks for it: what is left for the plan is the revoke of SELECT, and
    // any other change in the output would be an error.
    const QString database =
        makeDatabase(place, "cascade.fdb",
                     {"GRANT SELECT ON SHOP_A TO PL_ANN WITH GRANT OPTION", "[PL_ANN] GRANT SELECT ON SHOP_A TO PL_BOB",
                      "GRANT INSERT ON SHOP_A TO PL_ANN"});
    QTemporaryDir folder;
    const QString path = writeFile(folder, "grants.yaml",
                                   "permora: 1\nmode: scoped\ngrants:\n"
                                   "  - {to: user PL_ANN, privileges: [INSERT], on: {table: SHOP_A}}\n");
    const QString connection = place.connectionString(database);
    // Taken once and compared after impact and again after plan, since both commands try
    // statements on the database and must leave its rows as they were.
    const QStringList before = rows(place, database);
    // A bare revoke, measured and rolled back: the server's cascade takes what PL_ANN passed on.
    const fixtures::ProgramRun measured =
        cli({"impact", writeFile(folder, "revoke.sql", "REVOKE SELECT ON SHOP_A FROM PL_ANN;\nCOMMIT;\n"), connection},
            place);
    // The script revokes from PL_ANN alone, yet two losses are reported: PL_ANN's own and the one
    // the server's cascade causes for PL_BOB, with the grantor through whom PL_BOB held the
    // privilege.
    QCOMPARE(measured.status, 1);
    QVERIFY2(measured.out.contains("USER PL_BOB loses SELECT on TABLE SHOP_A (held: granted by PL_ANN)")
                 && measured.out.contains("USER PL_ANN loses SELECT on TABLE SHOP_A"),
             qPrintable(measured.out + measured.err));
    QCOMPARE(rows(place, database), before);
    // The plan says what it does to access, measured: PL_ANN loses SELECT, PL_BOB nothing.
    const fixtures::ProgramRun planned = cli({"plan", path, connection}, place);
    // The same revoke as in the script above, but the report must be silent about PL_BOB, because
    // the plan adds a statement that the bare script lacks.
    QCOMPARE(planned.status, 1);
    QVERIFY2(planned.out.contains("Access this changes on ")
                 && planned.out.contains("USER PL_ANN loses SELECT on TABLE SHOP_A")
                 && !planned.out.contains("PL_BOB loses"),
             qPrintable(planned.out + planned.err));
    QCOMPARE(rows(place, database), before);
    // The plan gives PL_BOB's back (the file does not name PL_BOB): what it takes is PL_ANN's alone.
    const plan::Applied applied = plan::apply(path, sourceOf(place, database));
    // InStep is the status of an apply that wrote and then found nothing left to do. unnamedLosses
    // being empty shows that the cascade's effect on PL_BOB was made good within the same apply.
    QVERIFY2(applied.status == plan::Applied::InStep, qPrintable(applied.message));
    QVERIFY(applied.unnamedLosses.empty());
    QStringList lost;
    for (const impact::Access &access : applied.impact.lost)
        lost << impact::lossWords(access);
    QCOMPARE(lost, QStringList{"USER PL_ANN loses SELECT on TABLE SHOP_A"});
    // PL_BOB's row still names PL_ANN as the grantor, although PL_ANN holds SELECT no longer. A
    // row given back under SYSDBA would keep the access but would not be the row that stood there
    // before.
    QVERIFY(rows(place, database).contains("PL_BOB|S|SHOP_A||PL_ANN|0"));
    // A script with anything but grant statements is not run at all.
    const fixtures::ProgramRun other =
        cli({"impact", writeFile(folder, "other.sql", "GRANT SELECT ON SHOP_B TO PL_BOB;\nDELETE FROM SHOP_B;\n"),
             connection},
            place);
    // The statement is named by its place in the script, counted from 1. The first one is a valid
    // grant, so the check has to look through the whole script and not just at its start.
    QCOMPARE(other.status, 2);
    QVERIFY2(other.err.contains("Statement 2 is no grant, revoke or role statement: DELETE FROM SHOP_B"),
             qPrintable(other.err));
}

void TestPlan::impactIsWhatTheEngineDoes()
{
    // Random scripts on random states: the rows impact says a script leaves are the rows the server
    // holds once the script has run for real, and before that nothing of it is kept.
    using namespace fixtures::randomgrants;
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    const int states = fixtures::randomStates(5);
    // The offset gives this test another random sequence than randomStates, which uses the plain
    // seed. The seed printed on a failure already has the 7 added, so to repeat a run the base
    // seed must be 7 less than the one shown.
    const unsigned seed = fixtures::randomSeed() + 7;
    std::mt19937 random(seed);
    Place place(engine);
    const Names names = namesFor(engine, "PI");
    const fixtures::ServerUsers users(place, names.users());
    Maker maker(random, names);
    int measured = 0;
    // Each call reads through a connection of its own, so it sees what has been committed and not
    // what another transaction is still trying out. That is what makes it fit to show that
    // measuring keeps nothing.
    auto rowsOf = [&](const QString &file) {
        privileges::Attachment attached({place.connectionString(file), place.user(), place.password(), {}});
        std::vector<vocabulary::Grant> held;
        fib::readingIn(attached.transaction,
                       [&] { held = privileges::privilegeRows(attached.database, attached.transaction, true); });
        // The sort is needed twice: set_difference below requires sorted input, and the vectors
        // are compared element by element, so a mere difference in order would count as a
        // difference in rows.
        std::sort(held.begin(), held.end());
        return held;
    };
    for (int state = 0; state < states; ++state) {
        const QString file = QStringLiteral("i%1.fdb").arg(state);
        createSchema(place, file, names);
        executeSome(place, file, maker.state());
        const std::vector<vocabulary::Grant> before = rowsOf(file);
        // A script of the statements the server takes one after the other; a refused one is measured
        // too: it throws the server's words, and nothing is kept.
        QStringList script;
        // Declared outside the loop so that it outlives the steps. After a refused step it still
        // holds the result of the last accepted one, which is why the finished script is measured
        // again before its result is used.
        impact::Impact impact;
        privileges::Attachment attached({place.connectionString(file), place.user(), place.password(), {}});
        for (const Step &step : maker.state()) {
            // The whole script runs under the one login of this attachment, so a step meant for
            // another user cannot be part of it.
            if (!step.user.isEmpty())
                continue;
            try {
                // The candidate is measured behind the statements accepted so far, because a grant
                // may need an earlier one. Each measurement starts again from the unchanged
                // database: with two statements accepted, the third step is tried as a script of
                // three.
                impact = impact::measure(attached.database, attached.transaction, script + QStringList{step.sql});
                script << step.sql;
            } catch (const EDatabaseError &) {
                // A refused script must leave no part of itself, not even the statements before
                // the refused one. The step is then left out of the script and the loop goes on
                // with the next.
                QCOMPARE(rowsOf(file), before);
            }
        }
        if (script.isEmpty())
            continue;
        impact = impact::measure(attached.database, attached.transaction, script);
        ++measured;
        // Checked before the script runs for real: if measuring had kept something, the comparison
        // with the server's rows below would start from a wrong state.
        QCOMPARE(rowsOf(file), before);
        fixtures::executeEach(place, file, script);
        std::vector<vocabulary::Grant> expected;
        // The rows expected are those before, less the removed, plus the added. With a, b, c
        // before, b removed and d added, that gives a, c, d. set_difference needs impact.removed
        // in the same sorted order as before; the added rows are put at the end, hence the second
        // sort.
        std::set_difference(before.begin(), before.end(), impact.removed.begin(), impact.removed.end(),
                            std::back_inserter(expected));
        expected.insert(expected.end(), impact.added.begin(), impact.added.end());
        std::sort(expected.begin(), expected.end());
        QVERIFY2(rowsOf(file) == expected,
                 qPrintable(QStringLiteral("seed %1, state %2:\n%3").arg(seed).arg(state).arg(script.join(";\n"))));
    }
    // Without this the test could pass having compared nothing. With one or two states it may
    // happen by chance that the server takes no statement, so the check applies from three states
    // on.
    QVERIFY2(measured > 0 || states < 3, "every script was refused");
}

void TestPlan::aWriteThatLocksEveryoneOutIsRefused()
{
    // Measured on 4.0.7 and 5.0.4: with PL_U2 a role and a user holding it as a default role, PUBLIC's
    // default PL_U2 makes every connection fail, SYSDBA's too. Nothing of such a write is kept.
    if (fixtures::firebirdMajor() < 4)
        QSKIP("default roles are Firebird 4's");
    Place place(Engine::Embedded);
    // The start state is still harmless: PL_U2 is a role and also a user who has it as a default
    // role. The file's one new membership, PUBLIC's, completes the combination.
    const QString database =
        makeDatabase(place, "lockout.fdb", {"CREATE ROLE PL_U2", "GRANT DEFAULT PL_U2 TO USER PL_U2"});
    QTemporaryDir folder;
    const QString path = writeFile(folder, "grants.yaml",
                                   "permora: 1\nmode: additive\nroles:\n  PL_U2:\n    members:\n"
                                   "      - {user: PL_U2, default: true}\n      - {user: PUBLIC, default: true}\n");
    // rows() would not do here, since it lists grantees that start with PL_ and the row in
    // question would be PUBLIC's.
    const QStringList before = fixtures::privilegeRows(place, database);
    const fixtures::ProgramRun run = cli({"apply", "--yes", path, place.connectionString(database)}, place);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("the server would refuse every login, SYSDBA's too"), qPrintable(run.out + run.err));
    // The comparison shows two things: the rows are unchanged, and the database can still be
    // opened to read them, which would fail if the write had been kept.
    QCOMPARE(fixtures::privilegeRows(place, database), before);
}

void TestPlan::aPatternThatMatchesNothingRevokesNothing_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("extra"); // more keys of the grant
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("says");
    QTest::newRow("a typo, scoped") << "scoped"
                                    << "SHOPP_*"
                                    << "" << true
                                    << "grants.yaml:4:60: error: \"SHOPP_*\" matches no table today: a scoped file "
                                       "would revoke what it was meant to cover; where it may match nothing, say "
                                       "allow_empty: true [NO_MATCH]";
    // Read as a character class, this pattern would match SHOP_A and SHOP_B. The brackets are
    // taken literally, so it matches nothing, and the message explains why, as a reader used to
    // shell patterns would expect a match.
    QTest::newRow("a character class, authoritative")
        << "authoritative"
        << "SHOP_[AB]*"
        << "" << true << "\"SHOP_[AB]*\" matches no table today ([ and ] are no wildcards here: only * and ? are)";
    // Here the file says openly that the pattern may match nothing, so the error becomes a warning
    // and the scoped file does its work: PL_CLERK is listed with nothing to hold, and both SELECT
    // rows go.
    QTest::newRow("allowed to match nothing")
        << "scoped"
        << "SHOPP_*"
        << ", allow_empty: true" << false << "warning: \"SHOPP_*\" matches no table today [NO_MATCH]";
    QTest::newRow("additive revokes nothing anyway")
        << "additive"
        << "SHOPP_*"
        << "" << false << "warning: \"SHOPP_*\" matches no table today [NO_MATCH]";
}

void TestPlan::aPatternThatMatchesNothingRevokesNothing()
{
    // The role holds SELECT on the shop's tables; the file's pattern for them matches nothing: in a
    // file that revokes, that is refused with its line, and apply --yes takes nothing.
    QFETCH(QString, mode);
    QFETCH(QString, pattern);
    QFETCH(QString, extra);
    QFETCH(bool, refused);
    QFETCH(QString, says);
    Place place(Engine::Embedded);
    const QString database = makeDatabase(
        place, "typo.fdb",
        {"CREATE ROLE PL_CLERK", "GRANT SELECT ON SHOP_A TO ROLE PL_CLERK", "GRANT SELECT ON SHOP_B TO ROLE PL_CLERK"});
    QTemporaryDir folder;
    const QString path =
        writeFile(folder, "grants.yaml",
                  QStringLiteral("permora: 1\nmode: %1\ngrants:\n  - {to: role PL_CLERK, privileges: [SELECT], "
                                 "on: {tables: \"%2\"}%3}\n")
                      .arg(mode, pattern, extra));
    const QStringList before = rows(place, database);
    const fixtures::ProgramRun run = cli({"apply", "--yes", path, place.connectionString(database)}, place);
    // Errors and warnings are looked for in both streams together, because this table mixes
    // refused runs with runs that go through.
    QVERIFY2((run.out + run.err).contains(says), qPrintable(run.out + run.err));
    if (refused)
        QCOMPARE(run.status, 2);
    // Two rows exist before. A refused file and an additive one leave 2; the scoped file with
    // allow_empty leaves 0. The condition before the question mark is the whole "refused or
    // additive", since || binds tighter than the conditional.
    QCOMPARE(rows(place, database).size(), refused || mode == "additive" ? before.size() : 0);
}

void TestPlan::cases_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("toGrant");
    QTest::addColumn<QStringList>("toRevoke");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("newModelOnly");
    // A plain struct keeps each case readable as name, start, file, grants, revokes, rows. The
    // last member has a default, so a case names it only where it differs.
    struct Case
    {
        const char *name;
        QStringList start;
        QString file;
        // toGrant and toRevoke are the plan's own wording, while after is in the form that rows()
        // gives. They need not add up line by line: a row the cascade takes and the plan gives
        // back shows in after alone.
        QStringList toGrant, toRevoke, after;
        // True for the case with default roles and system privileges, which Firebird has from
        // version 4 on.
        bool newModelOnly = false;
    };
    // The cascade case shows how a weaker option is reached. PL_ANN holds SELECT with option 1 and
    // the file asks for 0, so the plan revokes and grants again. The revoke also takes the row
    // PL_ANN gave to PL_BOB, which must be back at the end with PL_ANN as grantor, though it is in
    // neither list because the file did not change it. Cases with no mode line also revoke, so
    // leaving the mode out does not mean additive.
    const Case cases[] = {
        {"additive never revokes",
         {"GRANT SELECT ON SHOP_A TO PL_ANN", "GRANT DELETE ON SHOP_A TO PL_BOB"},
         "permora: 1\nmode: additive\ngrants:\n"
         "  - {to: user PL_ANN, privileges: [INSERT], on: {table: SHOP_A}}\n"
         "  - {to: user PL_BOB, privileges: [SELECT], on: {table: SHOP_A}}\n",
         {"INSERT on TABLE SHOP_A to USER PL_ANN, granted by SYSDBA",
          "SELECT on TABLE SHOP_A to USER PL_BOB, granted by SYSDBA"},
         {},
         {"PL_ANN|I|SHOP_A||SYSDBA|0", "PL_ANN|S|SHOP_A||SYSDBA|0", "PL_BOB|D|SHOP_A||SYSDBA|0",
          "PL_BOB|S|SHOP_A||SYSDBA|0"}},
        {"scoped leaves a grantee the file does not list",
         {"GRANT SELECT ON SHOP_A TO PL_ANN", "GRANT SELECT ON SHOP_A TO PL_BOB"},
         "permora: 1\nmode: scoped\ngrants:\n  - {to: user PL_ANN, privileges: [INSERT], on: {table: SHOP_A}}\n",
         {"INSERT on TABLE SHOP_A to USER PL_ANN, granted by SYSDBA"},
         {"SELECT on TABLE SHOP_A to USER PL_ANN, granted by SYSDBA"},
         {"PL_ANN|I|SHOP_A||SYSDBA|0", "PL_BOB|S|SHOP_A||SYSDBA|0"}},
        {"authoritative revokes it",
         {"GRANT SELECT ON SHOP_A TO PL_ANN", "GRANT SELECT ON SHOP_A TO PL_BOB"},
         "permora: 1\nmode: authoritative\nmanage: {grantees: [\"PL_*\"]}\ngrants:\n"
         "  - {to: user PL_ANN, privileges: [INSERT], on: {table: SHOP_A}}\n",
         {"INSERT on TABLE SHOP_A to USER PL_ANN, granted by SYSDBA"},
         {"SELECT on TABLE SHOP_A to USER PL_ANN, granted by SYSDBA",
          "SELECT on TABLE SHOP_A to USER PL_BOB, granted by SYSDBA"},
         {"PL_ANN|I|SHOP_A||SYSDBA|0"}},
        {"nothing outside the scope is touched",
         {"GRANT SELECT ON ORDERS TO PL_ANN", "GRANT SELECT ON SHOP_B TO PL_ANN", "GRANT SELECT ON SHOP_A TO PL_BOB"},
         "permora: 1\nmode: authoritative\nmanage: {grantees: [PL_ANN], objects: [\"SHOP_*\"]}\ngrants:\n"
         "  - {to: user PL_ANN, privileges: [INSERT], on: {table: SHOP_A}}\n",
         {"INSERT on TABLE SHOP_A to USER PL_ANN, granted by SYSDBA"},
         {"SELECT on TABLE SHOP_B to USER PL_ANN, granted by SYSDBA"},
         {"PL_ANN|I|SHOP_A||SYSDBA|0", "PL_ANN|S|ORDERS||SYSDBA|0", "PL_BOB|S|SHOP_A||SYSDBA|0"}},
        {"a revoke that cascades is granted again",
         {"GRANT SELECT ON SHOP_A TO PL_ANN WITH GRANT OPTION", "[PL_ANN] GRANT SELECT ON SHOP_A TO PL_BOB"},
         "permora: 1\ngrants:\n"
         "  - {to: user PL_ANN, privileges: [SELECT], on: {table: SHOP_A}}\n"
         "  - {to: user PL_BOB, privileges: [SELECT], on: {table: SHOP_A}, granted_by: PL_ANN}\n",
         {"SELECT on TABLE SHOP_A to USER PL_ANN, granted by SYSDBA"},
         {"SELECT on TABLE SHOP_A to USER PL_ANN, with grant option, granted by SYSDBA"},
         {"PL_ANN|S|SHOP_A||SYSDBA|0", "PL_BOB|S|SHOP_A||PL_ANN|0"}},
        {"a role made, its members, a pattern and columns, in one transaction",
         {},
         "permora: 1\nroles:\n  PL_CLERK:\n    members: [PL_ANN]\ngrants:\n"
         "  - to: role PL_CLERK\n    privileges: [SELECT]\n    on: {tables: \"SHOP_*\"}\n"
         "  - to: user PL_BOB\n    privileges: [UPDATE]\n    on: {table: ORDERS, columns: [TOTAL]}\n"
         "    grant_option: true\n",
         {"SELECT on TABLE SHOP_A to ROLE PL_CLERK, granted by SYSDBA",
          "SELECT on TABLE SHOP_B to ROLE PL_CLERK, granted by SYSDBA",
          "UPDATE (TOTAL) on TABLE ORDERS to USER PL_BOB, with grant option, granted by SYSDBA",
          "role PL_CLERK to USER PL_ANN, granted by SYSDBA"},
         {},
         {"PL_ANN|M|PL_CLERK||SYSDBA|0", "PL_BOB|U|ORDERS|TOTAL|SYSDBA|1", "PL_CLERK|S|SHOP_A||SYSDBA|0",
          "PL_CLERK|S|SHOP_B||SYSDBA|0"}},
        {"the columns of the tables a pattern names",
         {},
         "permora: 1\ngrants:\n  - {to: user PL_ANN, privileges: [UPDATE], on: {tables: \"SHOP_?\", columns: [X]}}\n",
         {"UPDATE (X) on TABLE SHOP_A to USER PL_ANN, granted by SYSDBA",
          "UPDATE (X) on TABLE SHOP_B to USER PL_ANN, granted by SYSDBA"},
         {},
         {"PL_ANN|U|SHOP_A|X|SYSDBA|0", "PL_ANN|U|SHOP_B|X|SYSDBA|0"}},
        {"authoritative drops a role the file does not name and makes a new one",
         {"CREATE ROLE PL_OLD", "GRANT PL_OLD TO PL_ANN", "GRANT SELECT ON SHOP_A TO ROLE PL_OLD"},
         "permora: 1\nmode: authoritative\nmanage: {grantees: [\"PL_*\"]}\n"
         "roles:\n  PL_NEW: {members: [PL_ANN]}\n"
         "grants:\n  - {to: role PL_NEW, privileges: [SELECT], on: {table: SHOP_A}}\n",
         {"SELECT on TABLE SHOP_A to ROLE PL_NEW, granted by SYSDBA", "role PL_NEW to USER PL_ANN, granted by SYSDBA"},
         {"SELECT on TABLE SHOP_A to ROLE PL_OLD, granted by SYSDBA", "role PL_OLD to USER PL_ANN, granted by SYSDBA"},
         {"PL_ANN|M|PL_NEW||SYSDBA|0", "PL_NEW|S|SHOP_A||SYSDBA|0"}},
        {"default roles, roles in roles, system privileges",
         {"CREATE ROLE PL_R2", "GRANT PL_R2 TO PL_BOB"},
         "permora: 1\nroles:\n"
         "  PL_R1:\n    members: [{user: PL_ANN, admin: true, default: true}, {role: PL_R2}]\n"
         "    system_privileges: [USER_MANAGEMENT]\n"
         "  PL_R2: {members: []}\n",
         {"role PL_R1 to ROLE PL_R2, granted by SYSDBA",
          "role PL_R1 to USER PL_ANN as a default role, with admin option, granted by SYSDBA"},
         {"role PL_R2 to USER PL_BOB, granted by SYSDBA"},
         {"PL_ANN|M|PL_R1|D|SYSDBA|2", "PL_R2|M|PL_R1||SYSDBA|0"},
         true},
    };
    // Each case runs on both engines. The engine's name in front keeps the row names distinct, and
    // it lets one engine's case be picked on the command line.
    for (const Engine engine : {Engine::Embedded, Engine::Server})
        for (const Case &c : cases)
            QTest::newRow(qPrintable(fixtures::engineName(engine) + ": " + c.name))
                << engine << c.start << c.file << c.toGrant << c.toRevoke << c.after << c.newModelOnly;
}

void TestPlan::cases()
{
    QFETCH(Engine, engine);
    QFETCH(QStringList, start);
    QFETCH(QString, file);
    QFETCH(QStringList, toGrant);
    QFETCH(QStringList, toRevoke);
    QFETCH(QStringList, after);
    QFETCH(bool, newModelOnly);
    FIXTURE_REQUIRE(engine);
    if (newModelOnly && fixtures::firebirdMajor() < 4)
        QSKIP("Firebird 4 and later");
    Place place(engine);
    // Made before the database, since the start statements name these users or run as them. It is
    // declared after place and so is destroyed before it, while the place still exists.
    const fixtures::ServerUsers users(place, Users);
    const QString database = makeDatabase(place, "case.fdb", start);
    QTemporaryDir folder;
    const QString path = writeFile(folder, "grants.yaml", file);
    const grants::Source source = sourceOf(place, database);

    const plan::Plan made = plan::plan(path, source);
    QVERIFY2(!plan::anyError(made.problems), qPrintable(problems(made)));
    // The fetched lists are copies, so they can be sorted in place to match texts(), which returns
    // its list sorted.
    toGrant.sort();
    toRevoke.sort();
    QCOMPARE(texts(made, "grant"), toGrant);
    QCOMPARE(texts(made, "revoke"), toRevoke);
    const plan::Applied applied = plan::apply(path, source);
    QVERIFY2(applied.status == plan::Applied::InStep, qPrintable(applied.message + "\n" + planText(applied.plan)));
    // after is the plan that apply makes once it has written. Its empty list is the tool's own
    // word that nothing remains; the rows read from the server below check that word
    // independently.
    QVERIFY(applied.after.statements.isEmpty());
    after.sort();
    QCOMPARE(rows(place, database), after);
    // A separate plan from a new reading of the database, so being in step does not rest on
    // anything the apply kept in memory.
    QVERIFY(plan::plan(path, source).inStep());
    // The system privileges the file gives are the role's.
    if (file.contains("system_privileges"))
        QCOMPARE(plan::plan(path, source).systemPrivileges.size(), size_t(0));
    // rows() would look the same whether PL_OLD was dropped or just emptied of its grants, so the
    // roles are listed too: the old one gone, the new one there.
    if (file.contains("PL_OLD"))
        QCOMPARE(roles(place, database), QStringList{"PL_NEW"});
}

void TestPlan::patternCoversATableMadeLater()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Place place(engine);
    const QString database = makeDatabase(place, "later.fdb", {"CREATE ROLE PL_CLERK"});
    QTemporaryDir folder;
    const grants::Source source = sourceOf(place, database);
    const QString path = writeFile(folder, "grants.yaml",
                                   "permora: 1\ngrants:\n"
                                   "  - {to: role PL_CLERK, privileges: [SELECT], on: {tables: \"SHOP_*\"}}\n");
    QCOMPARE(plan::apply(path, source).status, plan::Applied::InStep);
    // The file generated now says the same as the one written by hand.
    const QString generated = writeFile(folder, "generated.yaml", plan::generate(source));
    // Whether generate writes the pattern or the two tables by name does not matter here; what
    // counts is that the generated text, read back, asks for what the database holds.
    QVERIFY(plan::plan(generated, source).inStep());
    fixtures::executeEach(place, database, {"CREATE TABLE SHOP_C (X INTEGER)"});
    const plan::Plan next = plan::plan(path, source);
    // The file is the same as before and still gives a new statement, because the pattern is
    // matched against the tables present at each plan. SHOP_A and SHOP_B are already granted and
    // so are not listed.
    QCOMPARE(texts(next, "grant"), QStringList{"SELECT on TABLE SHOP_C to ROLE PL_CLERK, granted by SYSDBA"});
    QCOMPARE(plan::apply(path, source).status, plan::Applied::InStep);
    QCOMPARE(rows(place, database), QStringList({"PL_CLERK|S|SHOP_A||SYSDBA|0", "PL_CLERK|S|SHOP_B||SYSDBA|0",
                                                 "PL_CLERK|S|SHOP_C||SYSDBA|0"}));
}

void TestPlan::refusedStatementChangesNothing()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Place place(engine);
    const fixtures::ServerUsers users(place, Users);
    // Both grants are ones the file does not ask for, so the plan holds revokes as well as grants.
    // If the statements ahead of the refused one were kept, these rows would be gone and the
    // comparison at the end would show it.
    const QString database =
        makeDatabase(place, "refused.fdb", {"GRANT SELECT ON SHOP_A TO PL_BOB", "GRANT DELETE ON ORDERS TO PL_ANN"});
    QTemporaryDir folder;
    const grants::Source source = sourceOf(place, database);
    const QString path = writeFile(folder, "grants.yaml",
                                   "permora: 1\nmode: authoritative\nmanage: {grantees: [\"PL_*\"]}\ngrants:\n"
                                   "  - {to: user PL_ANN, privileges: [SELECT, INSERT], on: {tables: \"SHOP_*\"}}\n");
    // Between the plan and its run another session drops SHOP_B: the server refuses the last grant.
    QStringList before;
    plan::ApplyOptions options;
    // apply calls confirm after it has planned and before it runs anything, and goes on only if
    // the answer is true. That makes it the place to change the database behind a finished plan.
    options.confirm = [&](const plan::Plan &made) {
        // The test needs the refused statement to come last, with the others already executed. If
        // the order of statements changed, the answer false would stop here and the status check
        // below would fail, instead of the test passing on an easier case.
        if (!made.statements.last().contains("SHOP_B"))
            return false;
        fixtures::executeEach(place, database, {"DROP TABLE SHOP_B"});
        // Taken after the drop and not at the start: dropping a table removes its privilege rows
        // too, and that was committed by another session, so the rollback of the apply does not
        // bring them back.
        before = fixtures::privilegeRows(place, database);
        return true;
    };
    const plan::Applied applied = plan::apply(path, source, options);
    QCOMPARE(applied.status, plan::Applied::Failed);
    QVERIFY2(applied.message.contains("SHOP_B") && applied.message.contains("Statement: GRANT"),
             qPrintable(applied.message));
    QCOMPARE(fixtures::privilegeRows(place, database), before);
}

void TestPlan::twoAppliesAtOnce()
{
    if (!fixtures::Server::available())
        QSKIP("no test server: run ./test");
    Place place(Engine::Server);
    const fixtures::ServerUsers users(place, Users);
    const QString database = makeDatabase(place, "twice.fdb", {"GRANT SELECT ON SHOP_A TO PL_BOB WITH GRANT OPTION"});
    QTemporaryDir folder;
    const grants::Source source = sourceOf(place, database);
    const QString path = writeFile(folder, "grants.yaml",
                                   "permora: 1\nmode: authoritative\nmanage: {grantees: [\"PL_*\"]}\ngrants:\n"
                                   "  - {to: user PL_ANN, privileges: [SELECT, INSERT], on: {tables: \"SHOP_*\"}}\n"
                                   "  - {to: user PL_BOB, privileges: [SELECT], on: {table: SHOP_A}}\n");
    // Both plan, then both run: the second to commit meets the first's rows.
    std::mutex mutex;
    std::condition_variable planned;
    int ready = 0;
    plan::ApplyOptions options;
    // Called once in each thread with the same options object, so what it captures is shared
    // between the two applies.
    options.confirm = [&](const plan::Plan &) {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        planned.notify_all();
        // The first to arrive finds ready at 1 and waits, giving up the lock; the second makes it
        // 2, finds the condition met at once and does not wait. If the other apply never gets this
        // far, the wait ends after 300 seconds with false, so the test fails rather than hangs.
        return planned.wait_for(lock, std::chrono::seconds(300), [&] { return ready == 2; });
    };
    // The async policy is needed. With the default one the call might be put off until get(), and
    // then the apply below would wait at the meeting point for a partner that had not started.
    auto one = std::async(std::launch::async, [&] { return plan::apply(path, source, options); });
    const plan::Applied second = plan::apply(path, source, options);
    const plan::Applied first = one.get();
    // Each comparison counts as 0 or 1, so landed is the number of applies that ended in step. 0
    // would mean the two stopped each other, which must not happen.
    const int landed = (first.status == plan::Applied::InStep) + (second.status == plan::Applied::InStep);
    QVERIFY2(landed >= 1, qPrintable(first.message + "\n---\n" + second.message));
    // Where they overlapped, the second to write fails on the first's rows and changes nothing; where
    // the first had committed before the second began, the second finds its statements done already.
    if (landed == 1) {
        const plan::Applied &other = first.status == plan::Applied::InStep ? second : first;
        QCOMPARE(other.status, plan::Applied::Failed);
        // The server's wording for a lost race depends on where the two meet, so either word is
        // accepted.
        QVERIFY2(other.message.contains("conflict", Qt::CaseInsensitive)
                     || other.message.contains("deadlock", Qt::CaseInsensitive),
                 qPrintable(other.message));
    }
    // Either way the rows are the file's, each once.
    QCOMPARE(
        fixtures::selectRows(place, database,
                             "select trim(rdb$user), rdb$privilege, trim(rdb$relation_name), "
                             "coalesce(trim(rdb$field_name), ''), trim(rdb$grantor), rdb$grant_option "
                             "from rdb$user_privileges where rdb$user starting with 'PL_' order by 1, 2, 3, 4, 5, 6"),
        QStringList({"PL_ANN|I|SHOP_A||SYSDBA|0", "PL_ANN|I|SHOP_B||SYSDBA|0", "PL_ANN|S|SHOP_A||SYSDBA|0",
                     "PL_ANN|S|SHOP_B||SYSDBA|0", "PL_BOB|S|SHOP_A||SYSDBA|0"}));
    QVERIFY(plan::plan(path, source).inStep());
}

void TestPlan::loginThatMayNotRunIt()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Place place(engine);
    const fixtures::ServerUsers users(place, Users);
    const QString database = makeDatabase(
        place, "login.fdb", {"GRANT SELECT ON SHOP_A TO PL_BOB WITH GRANT OPTION", "GRANT INSERT ON SHOP_A TO PL_BOB"});
    QTemporaryDir folder;
    const QString path = writeFile(folder, "grants.yaml",
                                   "permora: 1\nmode: additive\ngrants:\n"
                                   "  - {to: user PL_ANN, privileges: [SELECT, INSERT], on: {table: SHOP_A}}\n");
    const QStringList before = fixtures::privilegeRows(place, database);
    // PL_BOB may pass SELECT on, not INSERT: the plan is refused whole, naming the statement.
    const plan::Applied applied = plan::apply(path, sourceOf(place, database, "PL_BOB"));
    // Refused differs from Failed: the plan was turned down for its statements, not broken off by
    // the server while running.
    QCOMPARE(applied.status, plan::Applied::Refused);
    // The SELECT grant is not listed, since PL_BOB could give it, but it is not run either: one
    // statement that is not allowed holds back the whole plan, as the unchanged rows show.
    QVERIFY2(applied.notAllowed.size() == 1
                 && applied.notAllowed[0].startsWith("GRANT INSERT ON TABLE SHOP_A TO USER PL_ANN"),
             qPrintable(applied.notAllowed.join('\n')));
    QCOMPARE(fixtures::privilegeRows(place, database), before);
    // What PL_BOB may pass on, PL_BOB may apply.
    const QString select = writeFile(folder, "select.yaml",
                                     "permora: 1\nmode: additive\ngrants:\n"
                                     "  - {to: user PL_ANN, privileges: [SELECT], on: {table: SHOP_A}}\n");
    const plan::Applied allowed = plan::apply(select, sourceOf(place, database, "PL_BOB"));
    QVERIFY2(allowed.status == plan::Applied::InStep, qPrintable(allowed.message + allowed.notAllowed.join('\n')));
    // The file names no grantor, so the row carries the login that applied it, PL_BOB, and not
    // SYSDBA.
    QVERIFY(rows(place, database).contains("PL_ANN|S|SHOP_A||PL_BOB|0"));
}

void TestPlan::randomStates()
{
    using namespace fixtures::randomgrants;
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    const int states = fixtures::randomStates(5);
    const unsigned seed = fixtures::randomSeed();
    std::mt19937 random(seed);
    Place place(engine);
    const Names names = namesFor(engine, "PR");
    const fixtures::ServerUsers users(place, names.users());
    Maker maker(random, names);
    QTemporaryDir folder;
    for (int state = 0; state < states; ++state) {
        const QString prefix = QStringLiteral("r%1_").arg(state);
        // Three databases of one schema: a and b get random grants of their own, fresh gets none.
        // The file comes from b and is applied to a, where it must both add and remove, and to
        // fresh, where it can only add.
        for (const QString name : {"a.fdb", "b.fdb", "fresh.fdb"})
            createSchema(place, prefix + name, names);
        // The two initialisers run in the order written, so a given seed yields the same A and the
        // same B on each run. Swapping or merging them would change the states a known seed stands
        // for.
        const std::vector<Step> madeA = maker.state(), madeB = maker.state();
        executeSome(place, prefix + "a.fdb", madeA);
        executeSome(place, prefix + "b.fdb", madeB);
        const QString where = QStringLiteral("seed %1, state %2 (%3)\nA:\n%4\nB:\n%5\n")
                                  .arg(seed)
                                  .arg(state)
                                  .arg(fixtures::engineName(engine), shown(madeA), shown(madeB));
        const grants::Source a = sourceOf(place, prefix + "a.fdb"), b = sourceOf(place, prefix + "b.fdb"),
                             fresh = sourceOf(place, prefix + "fresh.fdb");
        // generate, then plan: nothing to do.
        const QString generated = plan::generate(b);
        const QString path = writeFile(folder, prefix + "b.yaml", generated);
        const plan::Plan same = plan::plan(path, b);
        // QVERIFY leaves the function when it fails, so the details needed to repeat the case are
        // printed first. The other checks in this test follow the same pattern.
        if (!same.inStep() || plan::anyError(same.problems))
            qWarning().noquote() << where + generated + planText(same);
        QVERIFY(same.inStep() && !plan::anyError(same.problems));

        // Random edits, made authoritative: applied to A and to a database with no grants, both end
        // with the file's rows, and plan finds nothing more.
        QStringList edited;
        // The edit works on the lines of the text and so depends on generate's layout: a grant
        // starts with "  - to:" and its further lines are indented by four blanks. While leaving
        // is set, those further lines go too; a line indented less ends it. Half an entry left
        // behind would make the file malformed.
        bool leaving = false; // the lines of an entry left out
        for (const QString &line : generated.split('\n')) {
            // The mode is replaced so that what the edits leave out is revoked; in an additive
            // file a dropped entry would have no effect.
            if (line.startsWith("mode:")) {
                edited << "mode: authoritative";
                continue;
            }
            if (line.startsWith("  - to:"))
                leaving = random() % 5 == 0; // an entry of grants left out now and then
            else if (!line.startsWith("    "))
                leaving = false;
            // Or its grant option dropped.
            if (leaving || (line.startsWith("    grant_option: true") && random() % 3 == 0))
                continue;
            edited << line;
        }
        // A state without grants gives a file without that section, and the entry added below
        // needs its heading. The entry is put at the very end, so grants has to be the last
        // section that generate writes.
        if (!generated.contains("\ngrants:"))
            edited << "grants:";
        // And one added.
        edited << "  - to: user " + vocabulary::loginName(names.u3) << "    privileges: [SELECT, DELETE]"
               << "    on: {table: T1}";
        const QString editedPath = writeFile(folder, prefix + "edited.yaml", edited.join('\n'));
        const QStringList beforeApply = fixtures::privilegeRows(place, prefix + "a.fdb");
        // The count before the apply tells later whether that apply made an entry, since an apply
        // with nothing to do has nothing to undo.
        const size_t writesBefore = journal::writesOf(a.login.connection).size();
        for (const grants::Source *target : {&a, &fresh}) {
            const plan::Applied applied = plan::apply(editedPath, *target);
            // NothingToDo is right as well: the random state may by chance already be what the
            // edited file asks for.
            const bool ok = applied.status == plan::Applied::InStep || applied.status == plan::Applied::NothingToDo;
            if (!ok) // the whole story: a failure message of its own is cut short
                qWarning().noquote() << where + edited.join('\n') + "\n" + applied.message + "\n"
                                            + planText(applied.plan) + problems(applied.plan);
            QVERIFY(ok);
        }
        // The subqueries look up the owner of the object by its kind: 0 is a table or view, 5 a
        // procedure, 15 a function, 14 a generator and 7 an exception. Routines in packages are
        // left out of the lookup. The coalesce ends in a constant because with no owner found the
        // comparison would be null, and the where clause would then drop the row instead of
        // keeping it.
        auto granted = [&](const QString &file) {
            // The rows a grantor made, each once, without the owners' own rows on what they own: those are
            // no grants of the file's (it neither lists nor takes them).
            QStringList list = fixtures::selectRows(
                place, file,
                "select trim(rdb$user), rdb$user_type, rdb$privilege, trim(rdb$relation_name), rdb$object_type, "
                "coalesce(trim(rdb$field_name), ''), trim(rdb$grantor), rdb$grant_option from rdb$user_privileges p "
                "where rdb$grantor is not null and not (p.rdb$user = p.rdb$grantor and p.rdb$field_name is null "
                "and p.rdb$user = coalesce("
                "(select rdb$owner_name from rdb$relations x where x.rdb$relation_name = p.rdb$relation_name "
                "and p.rdb$object_type = 0), "
                "(select rdb$owner_name from rdb$procedures x where x.rdb$procedure_name = p.rdb$relation_name "
                "and x.rdb$package_name is null and p.rdb$object_type = 5), "
                "(select rdb$owner_name from rdb$functions x where x.rdb$function_name = p.rdb$relation_name "
                "and x.rdb$package_name is null and p.rdb$object_type = 15), "
                "(select rdb$owner_name from rdb$generators x where x.rdb$generator_name = p.rdb$relation_name "
                "and p.rdb$object_type = 14), "
                "(select rdb$owner_name from rdb$exceptions x where x.rdb$exception_name = p.rdb$relation_name "
                "and p.rdb$object_type = 7), '')) order by 1, 2, 3, 4, 5, 6, 7, 8");
            list.removeDuplicates();
            return list;
        };
        // The database with no grants before holds the file's rows exactly: a row with the grantor the file
        // names, or, where it names none, from SYSDBA, who applied it. A holds the same, save that where the
        // file names no grantor a row from anyone will do (and one that gives less may stay beside it).
        const QStringList inA = granted(prefix + "a.fdb"), inFresh = granted(prefix + "fresh.fdb");
        // A row has eight fields. In "PL_ANN|8|S|SHOP_A|0||SYSDBA|1" the first six, up to the
        // empty column name, say who holds what on which object; then come the grantor SYSDBA and
        // the option 1. These three helpers depend on the order of the columns selected above.
        auto holding = [](const QString &row) { return row.section('|', 0, 5); };
        auto grantor = [](const QString &row) { return row.section('|', 6, 6); };
        auto option = [](const QString &row) { return row.section('|', 7, 7).toInt(); };
        QMap<QString, int> anyone; // holding: the option the file asks
        // In the fresh database a row from SYSDBA comes from an entry that leaves the grantor open
        // or names SYSDBA. The map keeps, for such a holding, the option asked, which both
        // comparisons below use.
        for (const QString &row : inFresh)
            if (grantor(row) == "SYSDBA")
                anyone[holding(row)] = option(row);
        // The rows are compared in both directions. A row missing in A means the apply granted too
        // little; a row found just in A means it revoked too little. For a holding from SYSDBA any
        // grantor in A will do if the option is equal, otherwise the whole row must match.
        QStringList wrong;
        for (const QString &row : inFresh)
            if (grantor(row) == "SYSDBA" ? std::none_of(
                    inA.begin(), inA.end(),
                    [&](const QString &held) { return holding(held) == holding(row) && option(held) == option(row); })
                                         : !inA.contains(row))
                wrong << "missing in A: " + row;
        // An extra row in A is accepted if it gives a holding the file asks for with no more
        // option than asked. If the file asks for option 1, a second row from another grantor with
        // 0 may stay; if it asks for 0, a row with 1 is an error.
        for (const QString &row : inA)
            if (!inFresh.contains(row) && !(anyone.contains(holding(row)) && option(row) <= anyone[holding(row)]))
                wrong << "only in A: " + row;
        if (!wrong.isEmpty())
            qWarning().noquote() << where + edited.join('\n') + "\n" + wrong.join('\n');
        QVERIFY(wrong.isEmpty());

        // The journal's undo of that apply gives A's rows before it back, exactly.
        const std::vector<journal::Entry> writes = journal::writesOf(a.login.connection);
        // Undo only where the apply added an entry. The entry used is front(), so writesOf has to
        // return the newest first.
        if (writes.size() > writesBefore) {
            privileges::Attachment attached(a.login);
            const journal::Undone undone =
                journal::undo(attached.database, attached.transaction, a.login.connection, writes.front());
            if (undone.status != journal::Undone::Done)
                qWarning().noquote() << where + edited.join('\n') + "\nundo: " + undone.message;
            QCOMPARE(int(undone.status), int(journal::Undone::Done));
        }
        // Read after the block above has closed, so the undo's own attachment is gone by then. If
        // the apply wrote nothing, there was no undo and the rows must be equal all the same.
        const QStringList afterUndo = fixtures::privilegeRows(place, prefix + "a.fdb");
        if (afterUndo != beforeApply) {
            // The two lists are long, so just the difference is printed: "gone" for a row the undo
            // failed to bring back, "new" for one it left behind.
            QStringList differ;
            for (const QString &row : beforeApply)
                if (!afterUndo.contains(row))
                    differ << "gone: " + row;
            for (const QString &row : afterUndo)
                if (!beforeApply.contains(row))
                    differ << "new: " + row;
            qWarning().noquote() << where + edited.join('\n') + "\ninverse:\n"
                                        + (writes.empty() ? QString() : writes.front().inverse.join('\n')) + "\n"
                                        + differ.join('\n');
        }
        QCOMPARE(afterUndo, beforeApply);
    }
}

void TestPlan::badFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("code");
    QTest::newRow("malformed YAML") << "permora: 1\ngrants: [\n  - to: x\n" << 3 << 3 << "SYNTAX";
    QTest::newRow("a tab where YAML takes none") << "permora: 1\nroles:\n\tR: {}\n" << 3 << 3 << "SYNTAX";
    // A key that is missing has no place of its own, so the start of the file, 1:1, is reported,
    // for an empty file too.
    QTest::newRow("no version") << "grants: []\n" << 1 << 1 << "VERSION";
    // The place is that of the value and not of the key: "permora: " takes nine columns, so the 2
    // is in column 10. For an unknown or repeated key it is the key itself.
    QTest::newRow("another version") << "permora: 2\n" << 1 << 10 << "VERSION";
    QTest::newRow("an empty file") << "" << 1 << 1 << "VERSION";
    QTest::newRow("unknown key at the top") << "permora: 1\ngrant:\n  - {}\n" << 2 << 1 << "UNKNOWN_KEY";
    QTest::newRow("unknown key in a grant")
        << "permora: 1\ngrants:\n  - to: user ANN\n    privilege: [SELECT]\n    on: {table: T}\n"
        << 4 << 5 << "UNKNOWN_KEY";
    QTest::newRow("a key given twice") << "permora: 1\nmode: scoped\nmode: additive\n" << 3 << 1 << "DUPLICATE_KEY";
    QTest::newRow("grants not a list") << "permora: 1\ngrants: {to: user ANN}\n" << 2 << 9 << "TYPE";
    QTest::newRow("grant_option not a boolean")
        << "permora: 1\ngrants:\n  - {to: user ANN, privileges: [SELECT], on: {table: T}, grant_option: maybe}\n"
        << 3 << 72 << "TYPE";
    QTest::newRow("a misspelt privilege")
        << "permora: 1\ngrants:\n  - {to: user ANN, privileges: [SELCT], on: {table: T}}\n"
        << 3 << 33 << "UNKNOWN_PRIVILEGE";
    // EXECUTE is spelled correctly but does not exist for tables, so the check needs the kind of
    // object from the same entry. The place is still that of the privilege, column 33.
    QTest::newRow("a privilege the kind does not take")
        << "permora: 1\ngrants:\n  - {to: user ANN, privileges: [EXECUTE], on: {tables: \"*\"}}\n"
        << 3 << 33 << "UNKNOWN_PRIVILEGE";
    QTest::newRow("a misspelt kind of object")
        << "permora: 1\ngrants:\n  - {to: user ANN, privileges: [SELECT], on: {tabel: T}}\n"
        << 3 << 47 << "UNKNOWN_KEY";
    QTest::newRow("a grantee without its kind")
        << "permora: 1\ngrants:\n  - {to: ANN, privileges: [SELECT], on: {table: T}}\n"
        << 3 << 10 << "UNKNOWN_KIND";
    QTest::newRow("a misspelt mode") << "permora: 1\nmode: scopped\n" << 2 << 7 << "UNKNOWN_MODE";
    // Both keys are valid alone, so neither is pointed at: the place is the opening brace of the
    // member, column 15.
    QTest::newRow("a member naming both") << "permora: 1\nroles:\n  R:\n    members: [{user: A, role: B}]\n"
                                          << 4 << 15 << "SHAPE";
    // Two things do not fit a procedure here, UPDATE and the columns. The test looks at the first
    // problem reported, which is the privilege.
    QTest::newRow("columns on a procedure")
        << "permora: 1\ngrants:\n  - {to: user ANN, privileges: [UPDATE], on: {procedure: P, columns: [A]}}\n"
        << 3 << 33 << "UNKNOWN_PRIVILEGE";
}

void TestPlan::badFiles()
{
    QFETCH(QString, file);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, code);
    std::vector<plan::Problem> problems;
    // The text is parsed without any database, so these are the errors a file shows by itself.
    // Those that need the catalog, such as an unknown role or column, are tested in commandLine.
    plan::parseFile(file.toUtf8(), "bad.yaml", problems);
    QVERIFY(plan::anyError(problems));
    QStringList all;
    for (const plan::Problem &problem : problems)
        all << plan::problemText("bad.yaml", problem);
    // front() may be used because anyError has just shown that the list is not empty. One mistake
    // can lead to further problems; the first must be the one at its source, and the others are
    // printed if the check fails.
    const plan::Problem &first = problems.front();
    QVERIFY2(first.code == code && first.at.line == line && first.at.column == column, qPrintable(all.join('\n')));
}

void TestPlan::commandLine()
{
    Place place(Engine::Embedded);
    const QString database =
        makeDatabase(place, "cli.fdb",
                     {"CREATE ROLE PL_CLERK", "GRANT PL_CLERK TO PL_ANN", "GRANT SELECT ON SHOP_A TO ROLE PL_CLERK"});
    const QString connection = place.connectionString(database);
    QTemporaryDir folder;
    // generate, then plan: in step, status 0.
    const fixtures::ProgramRun generated = cli({"generate", connection}, place);
    QCOMPARE(generated.status, 0);
    const QString path = writeFile(folder, "grants.yaml", generated.out);
    fixtures::ProgramRun run = cli({"plan", path, connection}, place);
    QVERIFY2(run.status == 0 && run.out.contains("In step."), qPrintable(run.out + run.err));

    // An edit: drift, status 1; the JSON parses and says the same; --out saves it.
    const QString edited = writeFile(folder, "edited.yaml",
                                     QString(generated.out).replace("on: {table: SHOP_A}", "on: {tables: \"SHOP_*\"}"));
    const QString saved = folder.filePath("plan.json");
    // With --out the plan goes to the file and still appears on standard output; both are used,
    // the output right below and the saved file in the applies further on.
    run = cli({"plan", "--format", "json", "--out", saved, edited, connection}, place);
    QCOMPARE(run.status, 1);
    const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(json.value("status").toString(), QString("drift"));
    QCOMPARE(json.value("statements").toArray().size(), 1);
    QCOMPARE(json.value("statements").toArray()[0].toString(),
             QString("GRANT SELECT ON TABLE SHOP_B TO ROLE PL_CLERK;"));
    run = cli({"plan", "--format", "sql", edited, connection}, place);
    // The SQL form ends with COMMIT, so that it can be run as a script and keeps its effect.
    QVERIFY2(run.status == 1 && run.out.contains("GRANT SELECT ON TABLE SHOP_B TO ROLE PL_CLERK;\nCOMMIT;\n"),
             qPrintable(run.out));

    // No terminal and no --yes: nothing runs.
    run = cli({"apply", edited, connection}, place);
    QVERIFY2(run.status == 2 && run.err.contains("--yes"), qPrintable(run.err));
    // A saved plan of a database that changed since is refused.
    fixtures::executeEach(place, database, {"GRANT DELETE ON ORDERS TO PL_BOB"});
    run = cli({"apply", "--yes", "--plan", saved, edited, connection}, place);
    QVERIFY2(run.status == 2 && run.err.contains("changed since the plan was made"), qPrintable(run.err));
    fixtures::executeEach(place, database, {"REVOKE DELETE ON ORDERS FROM PL_BOB"});
    // The revoke has brought the old state back and the same saved plan is accepted again. So it
    // is what the database holds that is compared, not whether something happened in between.
    run = cli({"apply", "--yes", "--plan", saved, edited, connection}, place);
    QVERIFY2(run.status == 0 && run.out.contains("nothing remains"), qPrintable(run.out + run.err));
    // The same file once more: the grant made by the run before is found, and an apply with no
    // work ends with status 0.
    run = cli({"apply", "--yes", edited, connection}, place);
    QVERIFY2(run.status == 0 && run.out.contains("Nothing to do"), qPrintable(run.out + run.err));

    // A bad file: its line and column on standard error, status 2, nothing on standard output.
    const QString bad =
        writeFile(folder, "bad.yaml",
                  "permora: 1\ngrants:\n  - {to: role PL_CLERK, privileges: [SELEKT], on: {table: SHOP_A}}\n");
    run = cli({"plan", bad, connection}, place);
    QVERIFY2(run.status == 2 && run.err.contains("bad.yaml:3:38: error:") && run.out.isEmpty(), qPrintable(run.err));
    run = cli({"apply", "--yes", bad, connection}, place);
    QCOMPARE(run.status, 2);
    // A role nobody defines is the file's error too, known only against the database.
    const QString unknownRole =
        writeFile(folder, "role.yaml",
                  "permora: 1\ngrants:\n  - {to: role PL_NOBODY, privileges: [SELECT], on: {table: SHOP_A}}\n");
    // The file is well formed and a role of that name could exist, so it takes the database to
    // tell. The place, 3:10, is the grantee's, where the word role begins.
    run = cli({"plan", unknownRole, connection}, place);
    QVERIFY2(run.status == 2 && run.err.contains("role.yaml:3:10: error:") && run.err.contains("UNKNOWN_ROLE"),
             qPrintable(run.err));
    // A column a table does not have.
    const QString noColumn = writeFile(folder, "column.yaml",
                                       "permora: 1\ngrants:\n  - {to: user PL_ANN, privileges: [UPDATE], on: {tables: "
                                       "[SHOP_A, ORDERS], columns: [X]}}\n");
    run = cli({"plan", noColumn, connection}, place);
    // SHOP_A has the column X and ORDERS has not. The error must name the one table that lacks it,
    // and the good table in the same list must not be mentioned.
    QVERIFY2(run.status == 2 && run.err.contains("ORDERS has no column X [NO_COLUMN]")
                 && !run.err.contains("SHOP_A has"),
             qPrintable(run.err));
    // A folder given as the file.
    run = cli({"plan", folder.path(), connection}, place);
    QVERIFY2(run.status == 2 && run.err.contains("not a regular file"), qPrintable(run.err));
}

// The manual's worked example: the demo's grants, in step with the demo's shop, and its staging
// copy's drift found and mended.
void TestPlan::workedExample()
{
    Place place(Engine::Embedded);
    // A script that cannot be opened gives an empty text and no error here, so a wrong path shows
    // up only in the later steps.
    auto script = [](const QString &name) {
        QFile file(QStringLiteral(PERMORA_SOURCE_DIR "/tools/demo/") + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Both databases are built by the same script, so that what staging differs in comes from the
    // second script alone, run after this loop.
    for (const QString name : {"shop.fdb", "staging.fdb"}) {
        fib::createDatabase(place.connectionString(name), place.user(), place.password());
        fixtures::run(place, name, script("demo-target.sql"));
    }
    fixtures::run(place, "staging.fdb", script("demo-staging.sql"));
    const QString example = QStringLiteral(PERMORA_SOURCE_DIR "/docs/examples/demo-shop.grants.yaml");
    const plan::Plan shop = plan::plan(example, sourceOf(place, "shop.fdb"));
    QVERIFY2(!plan::anyError(shop.problems) && shop.inStep(), qPrintable(problems(shop) + planText(shop)));
    const grants::Source staging = sourceOf(place, "staging.fdb");
    const plan::Plan drift = plan::plan(example, staging);
    // The drift has to include statements: a plan can also be out of step through an owner alone,
    // and then the apply below would have nothing to mend.
    QVERIFY2(!drift.inStep() && !drift.statements.isEmpty(), qPrintable(planText(drift)));
    QCOMPARE(plan::apply(example, staging).status, plan::Applied::InStep);
    // The two databases are compared directly, without the file, so that a difference the file
    // does not mention would show as well.
    QVERIFY(grants::compare(grants::readDatabase(sourceOf(place, "shop.fdb").login),
                            grants::readDatabase(staging.login), "SYSDBA")
                .equal());
}

// No statement changes an owner: one that differs from the file's is reported, the plan is not in
// step, and nothing runs for it.
void TestPlan::ownersAreReportedOnly()
{
    Place place(Engine::Embedded);
    const QString database = makeDatabase(place, "owners.fdb", {});
    QTemporaryDir folder;
    // The three entries cover the outcomes: SHOP_* matches two tables with another owner, ORDERS
    // already has the owner named and so is not reported, and NOPE_* matches nothing.
    const QString path = writeFile(
        folder, "owners.yaml", "permora: 1\nowners:\n  \"SHOP_*\": PL_MIG\n  ORDERS: SYSDBA\n  \"NOPE_*\": SYSDBA\n");
    const grants::Source source = sourceOf(place, database);
    const plan::Plan made = plan::plan(path, source);
    QStringList owners;
    for (const plan::Owner &owner : made.owners)
        owners << plan::ownerWords(owner);
    QCOMPARE(owners, (QStringList{"TABLE SHOP_A is owned by SYSDBA; the file says PL_MIG",
                                  "TABLE SHOP_B is owned by SYSDBA; the file says PL_MIG"}));
    // No statements and yet not in step: whoever asks whether a database matches its file must use
    // inStep() and not judge by an empty list of statements.
    QVERIFY(made.statements.isEmpty() && !made.inStep());
    QVERIFY2(problems(made).contains("owners.yaml:5:3: warning: \"NOPE_*\" matches nothing owned today [NO_MATCH]"),
             qPrintable(problems(made)));
    const QStringList before = fixtures::privilegeRows(place, database);
    // The status says that there was nothing to run, not that the database is in step; the owners
    // still differ after it.
    QCOMPARE(plan::apply(path, source).status, plan::Applied::NothingToDo);
    QCOMPARE(fixtures::privilegeRows(place, database), before);
    const fixtures::ProgramRun run = cli({"plan", path, place.connectionString(database)}, place);
    QVERIFY2(run.status == 1 && run.out.contains("Owners that differ (no statement changes an owner):"),
             qPrintable(run.out));
}

// Names that differ only by a blank at their start, as objects and as grantees: generate writes them
// so that plan reads them back the same.
void TestPlan::namesWithBlanks()
{
    Place place(Engine::Embedded);
    place.create("names.fdb", "names");
    // The user " ANN" holds SELECT on LEAD2 directly and SELECT on " lead" through the role " R",
    // so blanks at the start occur in a grantee, a role, a member and an object.
    fixtures::executeEach(place, "names.fdb",
                          {"GRANT SELECT ON \"LEAD2\" TO USER \" ANN\"", "CREATE ROLE \" R\"",
                           "GRANT \" R\" TO USER \" ANN\"", "GRANT SELECT ON \" lead\" TO ROLE \" R\""});
    const grants::Source source = sourceOf(place, "names.fdb");
    QTemporaryDir folder;
    const QString generated = plan::generate(source);
    // A grantee is normally written as its kind and name in one text, where a blank at the start
    // of the name would be lost. For such a name the map form is used, and in the list of members
    // quotes keep the blank.
    QVERIFY2(generated.contains("  - to: {user: \" ANN\"}\n") && generated.contains("members: [\" ANN\"]"),
             qPrintable(generated));
    const plan::Plan made = plan::plan(writeFile(folder, "names.yaml", generated), source);
    QVERIFY2(made.inStep() && !plan::anyError(made.problems), qPrintable(generated + planText(made)));
    // A plain "user  ANN" is the user ANN: only the map keeps a blank.
    const plan::Plan plain = plan::plan(writeFile(folder, "plain.yaml",
                                                  "permora: 1\nmode: additive\ngrants:\n  - {to: \"user  ANN\", "
                                                  "privileges: [SELECT], on: {table: \" lead\"}}\n"),
                                        source);
    // If the two blanks were read as part of the name, the grantee would be another one than ANN.
    // The empty list means that the plan finds nothing to grant to the grantee it read.
    QCOMPARE(texts(plain, "grant"), QStringList());
}

// The class with Q_OBJECT is declared in this source and not in a header, so the code that moc
// generates for it has to be included after it; without that include the program does not link.
QTEST_MAIN(TestPlan)
#include "tst_plan.moc"
