// permora-cli check on a fixture with one planted case per rule and a near
// miss beside each: each rule finds exactly its case; the mending SQL, run
// with isql, leaves nothing to find; a baseline leaves out what it lists.
#include "fixtures.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using fixtures::Engine;
using fixtures::Place;

namespace {

fixtures::ProgramRun cli(const Place &place, const QStringList &args)
{
    return fixtures::runProgram(PERMORA_CLI, args, place);
}

// The finding lines of a text report: severity, rule, grantee, object.
QStringList findings(const QString &out)
{
    QStringList list;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith("--") && line.count('\t') == 4 && !line.startsWith("REVOKE"))
            list << line.section('\t', 0, 3);
    return list;
}

// check's mending SQL (all that follows "-- The SQL" in its text), run with isql on the target: what
// isql said.
QString runMending(const Place &place, const QString &checkOutput, int *exitCode)
{
    QTemporaryDir folder;
    const QString sql = checkOutput.mid(checkOutput.indexOf("-- The SQL"));
    return fixtures::isql(place, "target.fdb", fixtures::writeText(folder, "mend.sql", sql), exitCode);
}

const QStringList Users{"CHK_ANN", "CHK_BOB", "CHK_BOSS", "CHK_CLASH", "CHK_LOGIN"};

} // namespace

class TestChecks : public QObject
{
    Q_OBJECT
private slots:
    void eachRuleFindsItsCase_data() { fixtures::addEngineRows(); }
    void eachRuleFindsItsCase();
    void baselineLeavesOutWhatItLists();
    void rowsOnVanishedObjects();
    void localUsersOnlyFromANamedList();
    void mendsKeepWhatTheyDoNotName_data();
    void mendsKeepWhatTheyDoNotName();
};

void TestChecks::mendsKeepWhatTheyDoNotName_data()
{
    QTest::addColumn<QStringList>("grants");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("statement");
    // "[USER] statement" runs as USER.
    QTest::newRow("a default role PUBLIC holds, which its own mend takes")
        << QStringList{"CREATE ROLE R4", "GRANT EXECUTE ON PROCEDURE P1 TO ROLE R4", "GRANT DEFAULT R4 TO PUBLIC",
                       "GRANT EXECUTE ON PROCEDURE P1 TO USER U1"}
        << "U1"
        << "EXECUTE PROCEDURE P1";
    QTest::newRow("what the user passed on")
        << QStringList{"CREATE ROLE R4", "GRANT SELECT ON T TO ROLE R4 WITH GRANT OPTION",
                       "GRANT DEFAULT R4 TO USER U1", "GRANT SELECT ON T TO USER U1 WITH GRANT OPTION",
                       "[U1] GRANT SELECT ON T TO U2"}
        << "U2"
        << "SELECT * FROM T";
    QTest::newRow("an owner's own row, which the owner granted on")
        << QStringList{"GRANT CREATE TABLE TO USER OWN",
                       "[OWN] CREATE TABLE OT (A INTEGER)",
                       "CREATE ROLE R5",
                       "[OWN] GRANT SELECT ON OT TO ROLE R5",
                       "GRANT DEFAULT R5 TO USER OWN",
                       "GRANT DEFAULT R5 TO USER X"}
        << "X"
        << "SELECT * FROM OT";
}

void TestChecks::mendsKeepWhatTheyDoNotName()
{
    // The mending script, run whole: the login keeps what no finding names (Firebird 4 and later, where
    // default roles are; the embedded engine enforces privileges for the name it is given).
    if (fixtures::firebirdMajor() < 4)
        QSKIP("default roles are Firebird 4's");
    QFETCH(QStringList, grants);
    QFETCH(QString, login);
    QFETCH(QString, statement);
    Place place(Engine::Embedded);
    place.create("target.fdb", QString());
    fixtures::executeEach(place, "target.fdb", {"CREATE TABLE T (A INTEGER)", "CREATE PROCEDURE P1 AS BEGIN END"});
    for (const QString &grant : grants) {
        const bool as = grant.startsWith('[');
        fixtures::executeEach(place, "target.fdb", {as ? grant.section("] ", 1) : grant},
                              as ? grant.mid(1, grant.indexOf(']') - 1) : QString());
    }
    QCOMPARE(fixtures::executeEach(place, "target.fdb", {statement}, login, true), 1);
    const fixtures::ProgramRun found = cli(place, {"check", place.path("target.fdb")});
    int exitCode = -1;
    const QString output = runMending(place, found.out, &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(output));
    QVERIFY2(fixtures::executeEach(place, "target.fdb", {statement}, login, true) == 1, qPrintable(found.out));
}

void TestChecks::localUsersOnlyFromANamedList()
{
    // A Local database: without a named security database no grantee is an orphan, and it says so;
    // with one, its users count, and reading it changes nothing in the file.
    Place place(Engine::Embedded);
    place.create("security.fdb", "security");
    place.create("target.fdb", QString());
    fixtures::executeEach(
        place, "target.fdb",
        {"CREATE TABLE T (A INTEGER)", "GRANT SELECT ON T TO USER ANN", "GRANT SELECT ON T TO USER GHOST"});
    auto sum = [&] {
        QFile file(place.path("security.fdb"));
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                              : QByteArray();
    };
    const QByteArray before = sum();
    const fixtures::ProgramRun unnamed = cli(place, {"check", place.path("target.fdb")});
    QVERIFY2(!unnamed.out.contains("ORPHAN_GRANTEE\t"), qPrintable(unnamed.out));
    QVERIFY2(unnamed.out.contains("-- ORPHAN_GRANTEE was not checked: the users of a Local database are those of the "
                                  "server that serves it"),
             qPrintable(unnamed.out));
    const fixtures::ProgramRun named =
        cli(place, {"check", "--security-database", place.path("security.fdb"), place.path("target.fdb")});
    QCOMPARE(named.status, 1);
    QCOMPARE(findings(named.out), QStringList{"high\tORPHAN_GRANTEE\tGHOST\t"});
    QCOMPARE(sum(), before);
    // A security database that is not a regular file is said so, and nothing is checked.
    const fixtures::ProgramRun folder =
        cli(place, {"check", "--security-database", place.path(""), place.path("target.fdb")});
    QCOMPARE(folder.status, 2);
    QVERIFY2(folder.err.contains("is not a file that can be read"), qPrintable(folder.err));
}

void TestChecks::eachRuleFindsItsCase()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Place place(engine);
    // On the server the logins are real users, made for the test and dropped after it.
    // On the embedded engine, in the security database its configuration names, where it has one.
    const fixtures::ServerUsers users(place, Users, true);
    place.create("target.fdb", "checks");
    QStringList expected{"high\tNAME_CLASH\tCHK_CLASH\tCHK_CLASH", "high\tPUBLIC_PASS_ON\tPUBLIC\tCHK_READERS",
                         "warning\tEMPTY_ROLE\t\tCHK_NOBODY",      "warning\tEMPTY_ROLE\t\tCHK_VOID",
                         "warning\tPUBLIC_ACCESS\tPUBLIC\tORDERS", "info\tADMIN_ROLE\tCHK_BOSS\tRDB$ADMIN",
                         "info\tUNUSED_ROLE\t\tCHK_IDLE",          "info\tUNUSED_ROLE\t\tCHK_VOID"};
    // What SQL cannot mend stays: a user of the server named like a role.
    QStringList unmended;
    // The users a server knows are read as its users; a Local database's only from a security database
    // named for it (the embedded engine's own list is not the list of the server that serves the file).
    const bool listed = users.made() && engine == Engine::Server;
    if (listed) {
        expected.insert(1, "high\tNAME_CLASH\tCHK_LOGIN\tCHK_LOGIN");
        expected.insert(2, "high\tORPHAN_GRANTEE\tCHK_GONE\t");
        // CHK_CLASH, a user of the server too, keeps the role's name when its grants are gone.
        unmended << "high\tNAME_CLASH\tCHK_CLASH\tCHK_CLASH"
                 << "high\tNAME_CLASH\tCHK_LOGIN\tCHK_LOGIN";
    }
    // Firebird 4 and later: system privileges of a role, a default role for PUBLIC.
    if (fixtures::firebirdMajor() >= 4) {
        fixtures::executeEach(
            place, "target.fdb",
            {"CREATE ROLE CHK_SYS SET SYSTEM PRIVILEGES TO USER_MANAGEMENT", "GRANT CHK_SYS TO USER CHK_BOB",
             "CREATE ROLE CHK_DEFAULT", "GRANT SELECT ON NOTES TO ROLE CHK_DEFAULT",
             "GRANT DEFAULT CHK_DEFAULT TO PUBLIC",
             // A direct grant a default role gives too; near miss: with a grant option the role lacks.
             "GRANT DEFAULT CHK_ONE TO USER CHK_ANN", "GRANT DELETE ON ORDERS TO USER CHK_ANN",
             "GRANT DEFAULT CHK_ONE TO USER CHK_BOSS", "GRANT DELETE ON ORDERS TO USER CHK_BOSS WITH GRANT OPTION"});
        expected.insert(expected.indexOf("warning\tPUBLIC_ACCESS\tPUBLIC\tORDERS") + 1,
                        "warning\tPUBLIC_DEFAULT_ROLE\tPUBLIC\tCHK_DEFAULT");
        // CHK_DEFAULT, PUBLIC's default role, gives CHK_ANN's SELECT on NOTES too; but PUBLIC_DEFAULT_ROLE's
        // mend takes that default away, so it is no ground for revoking CHK_ANN's own.
        expected.insert(expected.indexOf("info\tUNUSED_ROLE\t\tCHK_IDLE"), "info\tREDUNDANT_DIRECT\tCHK_ANN\tORDERS");
        expected.insert(expected.indexOf("info\tUNUSED_ROLE\t\tCHK_IDLE"), "info\tSYSTEM_PRIVILEGES\t\tCHK_SYS");
    }
    const QString database = place.connectionString("target.fdb");
    const fixtures::ProgramRun found = cli(place, {"check", database});
    QCOMPARE(found.status, 1);
    // Compared whole, so that a difference shows which findings.
    QCOMPARE(findings(found.out).join('\n'), expected.join('\n'));
    QVERIFY2(found.out.contains("-- The SQL that would mend them"), qPrintable(found.out));
    QCOMPARE(found.out.contains("-- ORPHAN_GRANTEE was not checked"), !listed);

    // JSON: an array of the same findings with their SQL.
    const fixtures::ProgramRun json = cli(place, {"check", "--format", "json", database});
    QCOMPARE(json.status, 1);
    QTemporaryDir folder;
    QFile file(folder.filePath("findings.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json.out.toUtf8());
    file.close();
    QProcess tool;
    tool.start("python3", {"-c",
                           "import json,sys; a=json.load(open(sys.argv[1])); "
                           "print('\\n'.join('\\t'.join([f['severity'],f['rule'],f['grantee'],f['object']])"
                           " for f in a)); s=[q for f in a for q in f['sql']]; assert s and len(s)==len(set(s))",
                           file.fileName()});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), expected);

    // The mending SQL, run with isql: nothing is left to find.
    int exitCode = -1;
    const QString output = runMending(place, found.out, &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output));
    const fixtures::ProgramRun again = cli(place, {"check", database});
    QCOMPARE(findings(again.out), unmended);
    QCOMPARE(again.status, unmended.isEmpty() ? 0 : 1);
}

void TestChecks::baselineLeavesOutWhatItLists()
{
    Place place(Engine::Embedded);
    place.create("target.fdb", "checks");
    const QString database = place.path("target.fdb");
    QTemporaryDir folder;
    const QString baseline = folder.filePath("baseline.txt");
    // Writing a baseline accepts what was found: a success.
    QCOMPARE(cli(place, {"check", "--write-baseline", baseline, database}).status, 0);
    QFile file(baseline);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(lines.front().startsWith("# Permora check baseline"));
    QVERIFY(lines.contains("PUBLIC_ACCESS\tPUBLIC\tORDERS\tSELECT"));
    QStringList sorted = lines.mid(1);
    sorted.sort();
    QCOMPARE(lines.mid(1), sorted);

    // Nothing new: nothing reported, status 0, and it says how many it left out.
    fixtures::ProgramRun run = cli(place, {"check", "--baseline", baseline, database});
    QCOMPARE(run.status, 0);
    QCOMPARE(findings(run.out), QStringList());
    QVERIFY2(run.out.contains(QStringLiteral("-- %1 findings of the baseline were left out.").arg(lines.size() - 1)),
             qPrintable(run.out));
    // A new case: only that one.
    fixtures::executeEach(place, "target.fdb", {"GRANT INSERT ON NOTES TO PUBLIC"});
    run = cli(place, {"check", "--baseline", baseline, database});
    QCOMPARE(run.status, 1);
    QCOMPARE(findings(run.out), QStringList{"warning\tPUBLIC_ACCESS\tPUBLIC\tNOTES"});
    // More than was accepted is new: PUBLIC gaining DELETE where its SELECT was accepted.
    fixtures::executeEach(place, "target.fdb",
                          {"REVOKE INSERT ON NOTES FROM PUBLIC", "GRANT DELETE ON ORDERS TO PUBLIC"});
    run = cli(place, {"check", "--baseline", baseline, database});
    QCOMPARE(run.status, 1);
    QCOMPARE(findings(run.out), QStringList{"warning\tPUBLIC_ACCESS\tPUBLIC\tORDERS"});
    QVERIFY2(run.out.contains("PUBLIC holds DELETE, SELECT on ORDERS"), qPrintable(run.out));
    // A file that is no baseline, and a format that is none.
    QFile other(folder.filePath("other.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("PUBLIC_ACCESS\tPUBLIC\tORDERS\n");
    other.close();
    run = cli(place, {"check", "--baseline", other.fileName(), database});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("not a baseline of permora-cli check"), qPrintable(run.err));
    QCOMPARE(cli(place, {"check", "--format", "xml", database}).status, 2);
}

void TestChecks::rowsOnVanishedObjects()
{
    // Firebird 3 and 4 leave the owner's rows on a dropped table's implicit domains: check names them.
    Place place(Engine::Embedded);
    place.create("target.fdb", QString());
    fixtures::executeEach(place, "target.fdb", {"CREATE TABLE GONE (A INTEGER)", "DROP TABLE GONE"});
    const fixtures::ProgramRun found = cli(place, {"check", place.connectionString("target.fdb")});
    QVERIFY2(found.status == (fixtures::firebirdMajor() < 5 ? 1 : 0), qPrintable(found.out + found.err));
    QCOMPARE(found.out.contains("info\tVANISHED_OBJECT\tSYSDBA\tRDB$1\t"), fixtures::firebirdMajor() < 5);
    if (fixtures::firebirdMajor() < 5)
        QVERIFY2(found.out.contains("a domain that no longer exists; no statement removes such a row"),
                 qPrintable(found.out));
}

QTEST_MAIN(TestChecks)
#include "tst_checks.moc"
