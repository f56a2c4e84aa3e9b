// The privilege model of Firebird 4 and later, on that engine: default
// roles, roles held by roles, system privileges of roles, names of 63
// characters. Runs only on the Firebird 4 and 5 engines.
#include "journal/journal.h"
#include "connected.h"
#include "fixtures.h"
#include "grants/grants.h"
#include "grants/sources.h"
#include "privileges/membership.h"
#include "privileges/systemprivileges.h"
#include "report/layout.h"
#include "report/painter.h"
#include "report/reportrows.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

namespace {

// The fixture scripts up to their grants: the same objects, no grants.
QString schemaOnly(const QString &script)
{
    // The script needs the "-- grants" marker: indexOf gives -1 without it, and left(-1) returns
    // the whole text, so the database would hold the grants it is meant to lack. The first
    // occurrence counts, so the marker must not appear earlier in the script.
    const QString text = scriptText(script);
    return text.left(text.indexOf(QStringLiteral("-- grants")));
}

// A database of every earlier kind of grant and those of the newer model.
void createModel(const Place &place, const QString &fileName, bool withGrants = true)
{
    // Both branches run export before model4, so a database made with withGrants false gets its
    // objects in the same order as the full one and can take a replay of its grants.
    place.create(fileName, withGrants ? "export" : QString());
    if (!withGrants)
        run(place, fileName, schemaOnly("export"));
    run(place, fileName, withGrants ? scriptText("model4") : schemaOnly("model4"));
}

// Every call reads the database as it stands at that moment. After a script has changed a database
// a new snapshot is needed; an earlier one still describes the old grants.
grants::Snapshot snapshotOf(const Place &place, const QString &fileName)
{
    return grants::readDatabase({place.connectionString(fileName), place.user(), place.password(), QString()});
}

// System privileges are a column of rdb$roles, so privilegeRows alone would not show a difference
// in them. The set is binary, hence the hex, and the order by name lets the lists of two databases
// be compared directly whatever order their roles were created in.
QStringList roleRows(const Place &place, const QString &fileName)
{
    return selectRows(place, fileName,
                      "select rdb$role_name, rdb$owner_name, hex_encode(rdb$system_privileges) from rdb$roles "
                      "order by 1");
}

// The fixture's names of 63 characters, as its script spells them.
QString longName(const QString &prefix)
{
    // Takes the first quoted name that starts with the prefix, without its quotes. In the text x
    // "Rolle_a" the opening quote is at 2 and the closing one at 10, so 10 - 2 - 1 = 7 characters
    // are taken from 3 on. If nothing matches, at is -1 and the result is the text before the
    // first quote, which the length check in initTestCase would catch.
    const QString text = scriptText("model4");
    const int at = int(text.indexOf(QLatin1Char('"') + prefix));
    return text.mid(at + 1, text.indexOf(QLatin1Char('"'), at + 1) - at - 1);
}

} // namespace

// QtTest runs the private slots in the order of their declaration. Each test makes its own
// databases through a Place or a Connected, so none depends on the rows another one left behind.
class TestNewModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void systemPrivilegesComeFromTheEngine();
    void exportReplaysTheSameRows();
    void driftedCopyComparesEqualOnceAligned();
    void revokesTakeEveryGrantor();
    void compareConvergesOnTheEnginesShapes_data();
    void compareConvergesOnTheEnginesShapes();
    void roleHeldByARoleThatPublicHoldsByDefault();
    void reportShowsWhatTheEngineHolds();
    void membershipsAndSystemPrivilegesAreWritten();
    void membershipWriteIsJournaledAndUndone();
};

void TestNewModel::initTestCase()
{
    // A failure in initTestCase keeps QtTest from running the other tests, so on an older engine
    // there is this one message and not a row of syntax errors.
    QVERIFY2(firebirdMajor() >= 4, "this program is for the Firebird 4 and 5 engines");
    // The names must fill the 63 characters exactly, or the tests that use them would no longer
    // show a name being cut. It also proves that longName found each prefix in the script.
    for (const char *prefix : {"Tabelle", "Spalte", "Prozedur", "Rolle", "Benutzer", "Sicht"})
        QCOMPARE(longName(prefix).size(), 63);
}

void TestNewModel::systemPrivilegesComeFromTheEngine()
{
    Place place(Engine::Embedded);
    place.create("a.fdb", QString());
    // The attachment must live as long as its database and transaction are in use; here it stays
    // open to the end of the test.
    privileges::Attachment attached({place.connectionString("a.fdb"), place.user(), place.password(), QString()});
    const privileges::SystemPrivilegeNames names =
        privileges::systemPrivilegeNames(attached.database, attached.transaction);
    // Firebird 4 has 26, Firebird 5 one more (measured, and in the release notes).
    QCOMPARE(int(names.size()), firebirdMajor() >= 5 ? 27 : 26);
    QCOMPARE(names.at(1), QStringLiteral("USER_MANAGEMENT"));
    QCOMPARE(names.count(27) == 1, firebirdMajor() >= 5);
    // Bit n of the set is privilege n: RDB$ADMIN holds every one.
    QStringList all;
    // The names are gathered in the order the container yields them, and namesOfBits has to return
    // them in that same order for the comparison to hold.
    for (const auto &[number, name] : names)
        all << name;
    // Eight bytes of 0xFF set all 64 bits, far more than there are names. Bits without a name must
    // be left out silently, not reported as blanks.
    QCOMPARE(privileges::namesOfBits(QByteArray(8, char(0xFF)), names), all);
    // Bits count from the lowest one of the first byte. 0x06 sets bits 1 and 2, and 0x08 in the
    // fourth byte sets bit 3 * 8 + 3 = 27. Firebird 4 has no name for 27, so the same bytes give
    // two names there and three on Firebird 5.
    QCOMPARE(privileges::namesOfBits(QByteArray::fromHex("0600000800000000"), names).join(' '),
             QStringLiteral("USER_MANAGEMENT READ_RAW_PAGES")
                 + (firebirdMajor() >= 5 ? " PROFILE_ANY_ATTACHMENT" : ""));
}

void TestNewModel::exportReplaysTheSameRows()
{
    Place place(Engine::Embedded);
    createModel(place, "a.fdb");
    // The second database has the objects but not the grants, so whatever rows it holds after the
    // replay beyond its own come from the exported script.
    createModel(place, "b.fdb", false);
    const grants::Snapshot a = snapshotOf(place, "a.fdb");
    const QString text = grants::script(a, "a.fdb");
    const QString table = grants::quoted(longName("Tabelle")), column = grants::quoted(longName("Spalte")),
                  role = grants::quoted(longName("Rolle")), user = grants::quoted(longName("Benutzer"));
    // Each line is looked for together with its line break, so a statement that goes on with a
    // further clause after the expected text does not pass.
    for (const QString &line : {
             // Granted with admin option before, a default role since: one row.
             QStringLiteral("GRANT DEFAULT CLERK TO USER ANN WITH ADMIN OPTION;"),
             QStringLiteral("GRANT DEFAULT AUDITOR TO USER BOB WITH ADMIN OPTION;"),
             QStringLiteral("GRANT CLERK TO ROLE AUDITOR;"),
             QStringLiteral("GRANT DEFAULT %1 TO ROLE CLERK;").arg(role),
             QStringLiteral("ALTER ROLE AUDITOR SET SYSTEM PRIVILEGES TO MONITOR_ANY_ATTACHMENT, "
                            "SELECT_ANY_OBJECT_IN_DATABASE;"),
             QStringLiteral("ALTER ROLE CLERK SET SYSTEM PRIVILEGES TO USER_MANAGEMENT;"),
             QStringLiteral("GRANT UPDATE (%1) ON TABLE %2 TO USER %3 WITH GRANT OPTION;").arg(column, table, user),
             QStringLiteral("GRANT CLERK TO PUBLIC;"),
         })
        QVERIFY2(text.contains(line + '\n'), qPrintable(line));
    // The engine's own role stays out of the script altogether, although the report test expects a
    // membership in RDB$ADMIN from the same fixtures.
    QVERIFY(!text.contains("RDB$ADMIN"));

    // Replayed on the same objects, it makes the same rows and roles.
    QTemporaryDir folder;
    // Starting at -1, the exit code can only pass if isql really set it to 0. The output has to be
    // empty as well, so any message isql prints fails the test even when the exit code is 0.
    int exitCode = -1;
    const QString output = isql(place, "b.fdb", writeText(folder, "export.sql", text), &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output));
    QCOMPARE(privilegeRows(place, "b.fdb"), privilegeRows(place, "a.fdb"));
    QCOMPARE(roleRows(place, "b.fdb"), roleRows(place, "a.fdb"));

    // Read back, the export stands for its database.
    grants::Snapshot readBack;
    QString error;
    // The text is parsed back without a database, so what compare sees in readBack is only what
    // the script itself says. The system privileges are then compared on their own too.
    QVERIFY2(grants::parseScript(text, &readBack, &error), qPrintable(error));
    QVERIFY(grants::compare(a, readBack, "SYSDBA").equal());
    QCOMPARE(readBack.systemPrivileges, a.systemPrivileges);
    // A system privilege must be one word of the engine's.
    QString forged = text;
    // The replacement relies on CLERK's line, checked above. It becomes ALTER ROLE CLERK SET
    // SYSTEM PRIVILEGES TO USER_MANAGEMENT; DROP TABLE ACCOUNTS; and the parser has to refuse the
    // whole script for it.
    forged.replace("TO USER_MANAGEMENT;", "TO USER_MANAGEMENT; DROP TABLE ACCOUNTS;");
    QVERIFY(!grants::parseScript(forged, &readBack, &error));
}

void TestNewModel::driftedCopyComparesEqualOnceAligned()
{
    Place place(Engine::Embedded);
    createModel(place, "a.fdb");
    createModel(place, "b.fdb");
    const QString role = grants::quoted(longName("Rolle")), user = grants::quoted(longName("Benutzer")),
                  table = grants::quoted(longName("Tabelle"));
    // The drift goes both ways: b.fdb loses memberships, a default and an admin option, gains a
    // role and grants that a.fdb lacks, and holds other system privileges for roles that both
    // have. Aligning therefore has to grant, revoke, alter and drop in one script.
    executeEach(place, "b.fdb",
                {"REVOKE DEFAULT CLERK FROM USER ANN", "GRANT DEFAULT \"Night Shift\" TO USER \"joe\"",
                 "REVOKE CLERK FROM ROLE AUDITOR", "ALTER ROLE AUDITOR DROP SYSTEM PRIVILEGES",
                 "ALTER ROLE CLERK SET SYSTEM PRIVILEGES TO USER_MANAGEMENT, TRACE_ANY_ATTACHMENT",
                 "CREATE ROLE EXTRA SET SYSTEM PRIVILEGES TO CREATE_DATABASE", "GRANT DEFAULT EXTRA TO ROLE CLERK",
                 "REVOKE ADMIN OPTION FOR AUDITOR FROM USER BOB", "REVOKE " + role + " FROM USER " + user,
                 "GRANT SELECT ON " + table + " TO USER " + user + " GRANTED BY ANN",
                 "GRANT DELETE ON ACCOUNTS TO ROLE " + role});
    // The order of the snapshots matters: the first is the model and the second the one to change,
    // so the statements are meant to be run on b.fdb.
    const grants::Comparison comparison =
        grants::compare(snapshotOf(place, "a.fdb"), snapshotOf(place, "b.fdb"), "SYSDBA");
    QVERIFY(!comparison.equal());
    const QString described = grants::describe(comparison, "a.fdb", "b.fdb");
    QVERIFY2(described.contains("Role AUDITOR: system privileges MONITOR_ANY_ATTACHMENT, "
                                "SELECT_ANY_OBJECT_IN_DATABASE in a.fdb; none in b.fdb"),
             qPrintable(described));
    QVERIFY2(described.contains("default member with admin option, granted by SYSDBA: only in a.fdb"),
             qPrintable(described));
    // A default taken away: the membership goes and comes back without it (REVOKE DEFAULT would store
    // every grantor's row again under one).
    for (const QString &statement : {QStringLiteral("REVOKE \"Night Shift\" FROM USER \"joe\";"),
                                     QStringLiteral("GRANT \"Night Shift\" TO USER \"joe\";"),
                                     // Granted with admin option before, a default role since: one row.
                                     QStringLiteral("GRANT DEFAULT CLERK TO USER ANN WITH ADMIN OPTION;"),
                                     QStringLiteral("ALTER ROLE AUDITOR SET SYSTEM PRIVILEGES TO "
                                                    "MONITOR_ANY_ATTACHMENT, SELECT_ANY_OBJECT_IN_DATABASE;"),
                                     QStringLiteral("DROP ROLE EXTRA;")})
        QVERIFY2(comparison.statements.contains(statement), qPrintable(comparison.statements.join('\n')));

    // Its SQL, run once, makes B what A is.
    QTemporaryDir folder;
    // The script is run a single time. If an early statement disturbed a row that a later one
    // relies on, the comparisons below would show it.
    int exitCode = -1;
    const QString align = grants::comparisonScript(comparison, "a.fdb", "b.fdb");
    const QString output = isql(place, "b.fdb", writeText(folder, "align.sql", align), &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output + align));
    // Compare's own verdict is not enough, since a difference it overlooks would also count as
    // equal. The rows and roles read straight from the system tables confirm it independently.
    QVERIFY(grants::compare(snapshotOf(place, "a.fdb"), snapshotOf(place, "b.fdb"), "SYSDBA").equal());
    QCOMPARE(privilegeRows(place, "b.fdb"), privilegeRows(place, "a.fdb"));
    QCOMPARE(roleRows(place, "b.fdb"), roleRows(place, "a.fdb"));
}

void TestNewModel::revokesTakeEveryGrantor()
{
    // Measured on 4.0.7 and 5.0.4: the owner's REVOKE takes the row of every grantor, GRANTED BY or
    // not, and a table-level UPDATE every grantor's column rows (Firebird 3 takes only its own).
    Place place(Engine::Embedded);
    place.create("a.fdb", QString());
    // The grants give U2 a SELECT from the owner and one from U3, and U4 an UPDATE of column X
    // from U3 and a table-level UPDATE from the owner. One REVOKE for each user must clear them
    // all.
    executeEach(place, "a.fdb",
                {"CREATE TABLE T (X INTEGER, Y INTEGER)", "GRANT SELECT ON T TO U2",
                 "GRANT SELECT ON T TO U2 GRANTED BY U3", "GRANT UPDATE (X) ON T TO U4 GRANTED BY U3",
                 "GRANT UPDATE ON T TO U4", "REVOKE SELECT ON T FROM U2 GRANTED BY U3", "REVOKE UPDATE ON T FROM U4"},
                QString(), true);
    // The count covers every privilege of U2 and U4, so a column row left over would show as well.
    // U3 is only a grantor here and does not need counting.
    QCOMPARE(selectRows(place, "a.fdb", "select count(*) from rdb$user_privileges where rdb$user in ('U2', 'U4')"),
             QStringList{"0"});
}

void TestNewModel::compareConvergesOnTheEnginesShapes_data()
{
    // The names and types of the columns must match the QFETCH lines of the test, which look them
    // up by name at run time. The lists a and b are the statements that build the two databases.
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<QString>("told"); // what compare's text says, or nothing
    // Both sides begin with the same table, so a row differs only in its grants and roles, which
    // is all that compare's script can put right.
    const QStringList table{"CREATE TABLE T (X INTEGER, Y INTEGER)"};
    // A column's revoke takes only the row of the grantor it names, unlike a table's.
    QTest::newRow("column rows of two grantors")
        << table << (table + QStringList{"GRANT UPDATE (X) ON T TO U4", "GRANT UPDATE (X) ON T TO U4 GRANTED BY U3"})
        << QString();
    // An administrator's REVOKE GRANT OPTION FOR stores every grantor's row again under one: twice.
    QTest::newRow("a row held twice") << (table
                                          + QStringList{"GRANT SELECT ON T TO U2 WITH GRANT OPTION",
                                                        "GRANT SELECT ON T TO U2 WITH GRANT OPTION GRANTED BY U3",
                                                        "REVOKE GRANT OPTION FOR SELECT ON T FROM U2"})
                                      << (table + QStringList{"GRANT SELECT ON T TO U2"}) << "holds this row twice";
    // The system privileges of a role are refused while rows name a user of the role's name.
    QTest::newRow("a role's system privileges, a user of its name")
        << (table
            + QStringList{"CREATE ROLE GHOST", "ALTER ROLE GHOST SET SYSTEM PRIVILEGES TO USER_MANAGEMENT",
                          "GRANT SELECT ON T TO USER GHOST WITH GRANT OPTION"})
        << (table + QStringList{"CREATE ROLE GHOST", "GRANT SELECT ON T TO USER GHOST"}) << QString();
}

void TestNewModel::compareConvergesOnTheEnginesShapes()
{
    // Compare's SQL, run once, makes B what A is (each row once), and then nothing differs.
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(QString, told);
    Place place(Engine::Embedded);
    place.create("a.fdb", QString());
    place.create("b.fdb", QString());
    // The statements run in the order listed, which matters: a REVOKE GRANT OPTION FOR needs the
    // grants before it to have any effect.
    executeEach(place, "a.fdb", a);
    executeEach(place, "b.fdb", b);
    const grants::Comparison comparison =
        grants::compare(snapshotOf(place, "a.fdb"), snapshotOf(place, "b.fdb"), "SYSDBA");
    const QString align = grants::comparisonScript(comparison, "a.fdb", "b.fdb");
    // An empty told means that the row checks only the convergence. Otherwise the remark has to
    // stand in the script, which must still run without error with it.
    QVERIFY2(told.isEmpty() || align.contains(told), qPrintable(align));
    QTemporaryDir folder;
    int exitCode = -1;
    const QString output = isql(place, "b.fdb", writeText(folder, "align.sql", align), &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output + align));
    // The model may hold a row twice where the aligned copy has it once, as in the second data
    // row. With the repeats removed from both lists, [r, r] and [r] compare equal, while a row
    // missing on either side still fails.
    QStringList rowsA = privilegeRows(place, "a.fdb"), rowsB = privilegeRows(place, "b.fdb");
    rowsA.removeDuplicates();
    rowsB.removeDuplicates();
    QCOMPARE(rowsB, rowsA);
    QCOMPARE(roleRows(place, "b.fdb"), roleRows(place, "a.fdb"));
    // Both conditions are needed: a comparison that found no difference but still offered
    // statements would never come to rest.
    const grants::Comparison again = grants::compare(snapshotOf(place, "a.fdb"), snapshotOf(place, "b.fdb"), "SYSDBA");
    QVERIFY2(again.equal() && again.statements.isEmpty(), qPrintable(grants::describe(again, "a.fdb", "b.fdb")));
}

void TestNewModel::roleHeldByARoleThatPublicHoldsByDefault()
{
    // Measured: GRANT C TO ROLE D is refused once PUBLIC holds D as a default role, accepted before.
    Place place(Engine::Embedded);
    // Each database has its part: a.fdb is the wanted state, b.fdb the one to align, measured.fdb
    // shows what the engine refuses, and replay.fdb takes the export.
    for (const char *name : {"a.fdb", "b.fdb", "measured.fdb", "replay.fdb"})
        place.create(name, QString());
    // replay.fdb gets no roles here, so its replay passes only if the exported script brings C and
    // D along itself.
    for (const char *name : {"a.fdb", "b.fdb", "measured.fdb"})
        executeEach(place, name, {"CREATE ROLE C", "CREATE ROLE D"});
    // The order is the only one the engine accepts: C goes to D while PUBLIC does not yet hold D
    // by default.
    executeEach(place, "a.fdb", {"GRANT C TO ROLE D", "GRANT DEFAULT D TO PUBLIC"});
    executeEach(place, "b.fdb", {"GRANT DEFAULT D TO PUBLIC"});
    // The same two statements the other way round: the first succeeds and the second is refused,
    // hence the 1. If an engine came to accept it, this line would tell that the ordering work
    // below is no longer needed.
    QCOMPARE(executeEach(place, "measured.fdb", {"GRANT DEFAULT D TO PUBLIC", "GRANT C TO ROLE D"}, QString(), true),
             1);

    // The export grants roles to roles first; compare takes PUBLIC's default for the while.
    QTemporaryDir folder;
    int exitCode = -1;
    const QString text = grants::script(snapshotOf(place, "a.fdb"), "a.fdb");
    QString output = isql(place, "replay.fdb", writeText(folder, "export.sql", text), &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output + text));
    QCOMPARE(privilegeRows(place, "replay.fdb"), privilegeRows(place, "a.fdb"));
    const grants::Comparison comparison =
        grants::compare(snapshotOf(place, "a.fdb"), snapshotOf(place, "b.fdb"), "SYSDBA");
    const QString align = grants::comparisonScript(comparison, "a.fdb", "b.fdb");
    output = isql(place, "b.fdb", writeText(folder, "align.sql", align), &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output + align));
    // Equal rows also prove that PUBLIC has its default back, not just that C reached D.
    QCOMPARE(privilegeRows(place, "b.fdb"), privilegeRows(place, "a.fdb"));
}

void TestNewModel::reportShowsWhatTheEngineHolds()
{
    Connected c(Engine::Embedded, "export", {"model4"});
    const std::vector<ReportRow> rows = report::readRows(c.dm);
    // Line by line, the memberships are the engine's rows: admin option and default as stored.
    QMap<QString, QString> held;
    // A membership may have several rows, one for each grantor or for a default granted later,
    // while the report shows one. The marks of all rows with the same user, user type and role are
    // therefore joined: a row with admin option and another with D in rdb$field_name give both
    // marks. A grant option other than 0 means admin option.
    for (const QString &row : selectRows(c.place, "target.fdb",
                                         "select rdb$user, rdb$user_type, rdb$relation_name, rdb$grant_option, "
                                         "rdb$field_name from rdb$user_privileges where rdb$privilege = 'M'")) {
        const QStringList cells = row.split('|');
        QString &marks = held[cells[0] + ' ' + cells[1] + ' ' + cells[2]];
        if (cells[3] != "0" && !marks.contains("admin"))
            marks += " admin";
        if (cells[4] == "D" && !marks.contains("default"))
            marks += " default";
    }
    QMap<QString, QString> reported;
    QMap<QString, QStringList> systemPrivileges;
    for (const ReportRow &row : rows) {
        // The key is built just like the one in held, with the user type as the engine's number,
        // or nothing would match.
        if (row.membership)
            reported[row.user + ' ' + QString::number(vocabulary::code(row.userType)) + ' ' + row.relation] =
                QString(row.admin ? " admin" : "") + (row.defaultRole ? " default" : "");
        if (!row.systemPrivileges.isEmpty())
            systemPrivileges[row.user] = row.systemPrivileges;
    }
    // The marks were appended in the order the rows came, so " default admin" is possible; it is
    // brought to the order used for the reported ones. The key is part of both strings so that a
    // failure names the membership.
    for (auto it = held.begin(); it != held.end(); ++it) {
        const QString sorted =
            it.value().contains("default") && it.value().contains("admin") ? " admin default" : it.value();
        QCOMPARE(reported.value(it.key(), "missing") + " " + it.key(), sorted + " " + it.key());
    }
    // The loop above only finds memberships that the report lacks. Equal sizes also rule out ones
    // that the report has and the engine does not.
    QCOMPARE(reported.size(), held.size());
    QCOMPARE(systemPrivileges.value("AUDITOR"),
             (QStringList{"MONITOR_ANY_ATTACHMENT", "SELECT_ANY_OBJECT_IN_DATABASE"}));
    QCOMPARE(systemPrivileges.value("CLERK"), QStringList{"USER_MANAGEMENT"});
    // The one-pass reader and the row-by-row one agree.
    const std::vector<ReportRow> again = report::readRowsRowByRow(c.dm);
    // QCOMPARE leaves the test on failure, so the indexing below never runs past the shorter list.
    // The two readers must also agree on the order of the rows.
    QCOMPARE(again.size(), rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        QCOMPARE(again[k].user, rows[k].user);
        QCOMPARE(again[k].relation, rows[k].relation);
        QCOMPARE(again[k].defaultRole, rows[k].defaultRole);
        QCOMPARE(again[k].admin, rows[k].admin);
        QCOMPARE(again[k].systemPrivileges, rows[k].systemPrivileges);
    }

    // Printed: the words, and every long name whole where a reader searches for it.
    QTemporaryDir folder;
    const QString pdf = folder.filePath("report.pdf");
    QVERIFY(report::writePdf(pdf, report::Document("target.fdb", QDateTime::currentDateTime(), rows)));
    QProcess pdftotext;
    // This needs pdftotext on the path: if it can't be started, waitForFinished returns false and
    // the test fails. The -raw option keeps the text in the order it was drawn, and the dash sends
    // it to standard output.
    pdftotext.start("pdftotext", {"-raw", pdf, "-"});
    QVERIFY(pdftotext.waitForFinished(60000));
    const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput());
    for (const QString &text :
         {QStringLiteral("Member of CLERK (default, admin option)"), QStringLiteral("Member of CLERK"),
          QStringLiteral("Member of AUDITOR (default, admin option)"),
          QStringLiteral("System privileges: MONITOR_ANY_ATTACHMENT, SELECT_ANY_OBJECT_IN_DATABASE"),
          QStringLiteral("Member of RDB$ADMIN (default, admin option)")})
        QVERIFY2(printed.contains(text), qPrintable(text));
    // A name of 63 characters may be wrapped in a narrow column. With the line breaks removed its
    // pieces meet again, provided that nothing else was printed between them.
    QString joined = printed;
    joined.remove('\n');
    for (const char *prefix : {"Tabelle", "Spalte", "Prozedur", "Rolle", "Benutzer", "Sicht"})
        QVERIFY2(joined.contains(longName(prefix)), prefix);
}

void TestNewModel::membershipsAndSystemPrivilegesAreWritten()
{
    Connected c(Engine::Embedded, "export", {"model4"});
    QVERIFY(privileges::hasRoleModel(c.dm));
    // ANN: CLERK stays, no longer a default role; "Night Shift" becomes one, with admin option.
    const privileges::Grantee ann{"ANN", privileges::UserGrantee};
    // The list also offers roles that the grantee does not hold, so granting one means changing
    // its entry, not adding one.
    std::vector<privileges::Membership> roles = privileges::memberships(c.dm, ann);
    for (privileges::Membership &role : roles) {
        if (role.role == "CLERK") {
            QVERIFY(role.member && role.isDefault && role.admin);
            role.isDefault = false;
        }
        // The values after the name are member, admin and isDefault, in that order. All are true
        // here, but the entry for AUDITOR below depends on it.
        if (role.role == "Night Shift")
            role = {role.role, true, true, true};
    }
    QString reason;
    QCOMPARE(privileges::writeMemberships(c.dm, ann, roles, &reason), privileges::Outcome::Written);
    // Each row reads privilege, D for a default or a dash, grantor, grant option, user type and
    // object type. The 2 is the admin option, 8 a user and 13 a role. The list has exactly one
    // entry, so no older row of CLERK with its D may remain.
    QCOMPARE(c.rows("ANN", "CLERK"), (QStringList{"M - SYSDBA 2 8 13"}));
    QCOMPARE(c.rows("ANN", "Night Shift"), (QStringList{"M D SYSDBA 2 8 13"}));

    // A role holds roles, and its system privileges are set with them, in one transaction.
    const QString longRole = longName("Rolle");
    const privileges::Grantee auditor{"AUDITOR", privileges::RoleGrantee};
    roles = privileges::memberships(c.dm, auditor);
    // A role can't be granted to itself, so it must not be offered as a choice for its own
    // membership.
    for (const privileges::Membership &role : roles)
        QVERIFY(role.role != "AUDITOR");
    // Member without admin option but by default, which gives the D and the 0 in the row expected
    // below.
    for (privileges::Membership &role : roles)
        if (role.role == longRole)
            role = {role.role, true, false, true};
    const QStringList wanted{"USER_MANAGEMENT", "CREATE_DATABASE"};
    // The wanted list replaces the role's system privileges and is not added to them: the two that
    // the fixture gave AUDITOR are gone when they are read back.
    QCOMPARE(privileges::writeMemberships(c.dm, auditor, roles, &reason, &wanted), privileges::Outcome::Written);
    QCOMPARE(c.rows("AUDITOR", longRole), (QStringList{"M D SYSDBA 0 13 13"}));
    c.dm.FIBTransaction2.SetActive(true);
    QCOMPARE(privileges::roleSystemPrivileges(c.dm.FIBDatabase2, c.dm.FIBTransaction2)["AUDITOR"],
             (QStringList{"USER_MANAGEMENT", "CREATE_DATABASE"}));
    c.dm.FIBTransaction2.SetActive(false);
    // A refused statement writes nothing of the rest.
    const QStringList unknown{"NO_SUCH_PRIVILEGE"};
    // Every membership is switched off so that a partly done write would show. If the revokes were
    // kept despite the refused system privilege, the row of the long role would be missing
    // afterwards.
    for (privileges::Membership &role : roles)
        role.member = false;
    QCOMPARE(privileges::writeMemberships(c.dm, auditor, roles, &reason, &unknown), privileges::Outcome::Failed);
    QCOMPARE(c.rows("AUDITOR", longRole), (QStringList{"M D SYSDBA 0 13 13"}));
}

// The membership dialog's write, journaled: its inverse, run by undo, gives back the rows and the role's
// system privileges as they were, default roles and admin options too.
void TestNewModel::membershipWriteIsJournaledAndUndone()
{
    // The journal goes to a temporary folder and not to the user's own data. The guard puts the
    // variable back even when a check leaves the test early, and being declared after the folder
    // it does so before the folder is deleted.
    QTemporaryDir home;
    const QByteArray kept = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const auto restore = qScopeGuard([kept] { qputenv("XDG_DATA_HOME", kept); });
    Connected c(Engine::Embedded, "export", {"model4"});
    // The state before the write is taken in both its parts, the rows and the system privileges,
    // since undo has to restore the two together.
    const QStringList rowsBefore = fixtures::privilegeRows(c.place, "target.fdb");
    c.dm.FIBTransaction2.SetActive(true);
    const QStringList systemBefore =
        privileges::roleSystemPrivileges(c.dm.FIBDatabase2, c.dm.FIBTransaction2)["AUDITOR"];
    c.dm.FIBTransaction2.SetActive(false);
    const privileges::Grantee auditor{"AUDITOR", privileges::RoleGrantee};
    std::vector<privileges::Membership> roles = privileges::memberships(c.dm, auditor);
    // Every membership is turned round, so that undo has grants as well as revokes to reverse. The
    // braces are evaluated from the old values before the assignment: a role not held becomes a
    // default one without admin option, and a held one is marked for removal.
    for (privileges::Membership &role : roles)
        role = {role.role, !role.member, role.member, !role.isDefault};
    const QStringList wanted{"USER_MANAGEMENT", "TRACE_ANY_ATTACHMENT"};
    // If the wanted set were already in place, the check after undo would pass without undo having
    // restored anything.
    QVERIFY(wanted != systemBefore);
    privileges::RowsChange change;
    QString reason;
    // The last argument receives the rows that the write changed. The journal entry and its
    // inverse are built from it, so it has to come from this very write.
    QCOMPARE(privileges::writeMemberships(c.dm, auditor, roles, &reason, &wanted, &change),
             privileges::Outcome::Written);
    QVERIFY(fixtures::privilegeRows(c.place, "target.fdb") != rowsBefore);
    const journal::Entry write = journal::writeEntry("SYSDBA", QString(), change, c.dm.FIBDatabase2.OdsMajor());
    QVERIFY(!write.added.empty() || !write.removed.empty());
    QVERIFY2(write.inverse.join('\n').contains("AUDITOR"), qPrintable(write.inverse.join('\n')));
    // The same connection string is used to record the entry and to undo it.
    const QString connection = c.dm.FIBDatabase2.DBName;
    QVERIFY(!journal::recordWrite(connection, write));
    const journal::Undone undone = journal::undo(c.dm.FIBDatabase2, c.dm.FIBTransaction2, connection, write);
    QVERIFY2(undone.status == journal::Undone::Done, qPrintable(undone.message));
    QCOMPARE(fixtures::privilegeRows(c.place, "target.fdb"), rowsBefore);
    c.dm.FIBTransaction2.SetActive(true);
    QCOMPARE(privileges::roleSystemPrivileges(c.dm.FIBDatabase2, c.dm.FIBTransaction2)["AUDITOR"], systemBefore);
    c.dm.FIBTransaction2.SetActive(false);
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below; without it the program would not link.
QTEST_MAIN(TestNewModel)
#include "tst_newmodel.moc"
