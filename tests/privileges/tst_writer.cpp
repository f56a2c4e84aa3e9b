/*
 * Runs write() against fixture databases and compares the privilege rows it leaves with literal
 * expected lists. A test builds a Written for itself, describes ticked boxes through inputs(),
 * calls write() on the data module and reads the result back with rows(), so no state passes from
 * one test to the next. Within a test the steps do build on each other, because a later write
 * starts from the rows an earlier one left. Around the calls, tests also check the Outcome and
 * whether FIBTransaction2 is still active. Two tests go further and run SQL under the grantee's
 * own name, and one checks rowsToHold() without a database.
 */
#include "connected.h"
#include "privileges/datam.h"
#include "privileges/engine.h"
#include "privileges/writer.h"

#include <QRandomGenerator>
#include <QtTest>

using fixtures::Engine;
using namespace privileges;

namespace {

// The fixture databases after Connect, with a look at the rows written.
// The fixture databases after Connect; rows() shows what a write left.
using Written = Connected;

// Boxes checked and enabled as a display would leave them: "SIUDRXA" letters given are checked.
WriteInputs inputs(const QString &user, int level, const QString &text, const QString &object, const QString &checked,
                   const QString &enabled = "SIUDRXA")
{
    // At level 1 the text names the object itself and the object argument stays empty; at level 2
    // the text is a column and the object its table, as in (2, "CITY", "CUSTOMERS").
    WriteInputs in;
    in.user = user;
    in.node = {level, text, object};
    // A letter's position is its box index, so S is box 0 and G box 7. A new box needs its letter
    // here at the same position. G is missing from the default enabled letters, so that box is
    // disabled unless a caller names it.
    const QString letters = "SIUDRXAG";
    for (int box = 0; box < BoxCount; ++box) {
        in.checked[size_t(box)] = checked.contains(letters[box]);
        in.enabled[size_t(box)] = enabled.contains(letters[box]);
    }
    return in;
}

} // namespace

// Qt Test pairs a slot with its data function by name: objectWrites runs once for each row that
// objectWrites_data adds. Slots without such a partner run once, on the engine they name
// themselves.
class TestWriter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test does not run slots ending in _data as tests, so this one can serve purely as the
    // shared source of engine rows for the wrappers below.
    void engines_data();
    void rowsFromTheBoxes_data();
    void rowsFromTheBoxes();
    void objectWrites_data() { engines_data(); }
    void objectWrites();
    void columnWritesLeaveTheTableAlone_data() { engines_data(); }
    void columnWritesLeaveTheTableAlone();
    void keepsGrantOptionAndOtherGrantors_data() { engines_data(); }
    void keepsGrantOptionAndOtherGrantors();
    void refusedAndNothingToWrite();
    void setAfterPrint();
    void failingWriteRollsBackEverything_data() { engines_data(); }
    void failingWriteRollsBackEverything();
    void namesAreWrittenAsTheyAre_data() { engines_data(); }
    void namesAreWrittenAsTheyAre();
    void privilegeTakesEffectForARealLogin();
    void aColumnRevokeKeepsTheOtherHolders();
};

void TestWriter::aColumnRevokeKeepsTheOtherHolders()
{
    // Firebird 3.0.11 refuses UPDATE of a column to every other holder once one holder's is revoked,
    // though their rows stay: Set gives them their rows again (the embedded engine enforces privileges
    // for the name it is given). ZOE's passed on to ZED comes back too.
    Written c(Engine::Embedded);
    // ZED's privilege hangs on ZOE's grant option, so losing ZOE's row or its option would break
    // ZED's too. The rows are recorded before the write and compared whole, grantor and option
    // included.
    fixtures::executeEach(c.place, "target.fdb",
                          {"GRANT UPDATE (CITY) ON CUSTOMERS TO ZOE WITH GRANT OPTION",
                           "GRANT UPDATE (CITY) ON CUSTOMERS TO ZED GRANTED BY ZOE",
                           "GRANT UPDATE (CITY) ON CUSTOMERS TO QUINN"});
    const QStringList zoe = c.rows("ZOE", "CUSTOMERS"), zed = c.rows("ZED", "CUSTOMERS");
    // No box is checked while Update and References are enabled, which takes QUINN's Update on
    // CITY away.
    QCOMPARE(write(c.dm, inputs("QUINN", 2, "CITY", "CUSTOMERS", "", "UR")), Outcome::Written);
    QCOMPARE(c.rows("QUINN", "CUSTOMERS"), QStringList());
    QCOMPARE(c.rows("ZOE", "CUSTOMERS"), zoe);
    QCOMPARE(c.rows("ZED", "CUSTOMERS"), zed);
    // Matching rows alone would not show that the privilege works, so each holder also runs an
    // UPDATE. One statement is sent: 1 means it was accepted, 0 that it was refused.
    for (const char *holder : {"ZOE", "ZED"})
        QCOMPARE(fixtures::executeEach(c.place, "target.fdb", {"UPDATE CUSTOMERS SET CITY = NULL"}, holder, true), 1);
    QCOMPARE(fixtures::executeEach(c.place, "target.fdb", {"UPDATE CUSTOMERS SET CITY = NULL"}, "QUINN", true), 0);
}

void TestWriter::engines_data()
{
    fixtures::addEngineRows();
}

void TestWriter::rowsFromTheBoxes_data()
{
    // The rows column lists the expected privileges in order, each as its letter and object type
    // code: "S0" is Select on a table, "X5" Execute on a procedure.
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("rows");
    // All counts even when the five single boxes are disabled: with only A enabled, the result is
    // still the five table privileges, and Execute is not among them.
    QTest::newRow("all on a table") << 1 << "SIUDRA"
                                    << "A"
                                    << "S0 I0 U0 D0 R0";
    QTest::newRow("single boxes") << 1 << "SU"
                                  << "SIUDRA"
                                  << "S0 U0";
    // S is checked but not enabled and X likewise, so neither yields a row; the enabled boxes are
    // unchecked and yield none either.
    QTest::newRow("checked but disabled") << 1 << "SX"
                                          << "IUDRA"
                                          << "";
    QTest::newRow("execute on a procedure") << 1 << "X"
                                            << "X"
                                            << "X5";
    QTest::newRow("column") << 2 << "UR"
                            << "UR"
                            << "U0 R0";
    QTest::newRow("execute never for a column") << 2 << "X"
                                                << "X"
                                                << "";
    // Here All and the single boxes ask for the same privileges, which must not produce ten rows.
    QTest::newRow("all with five enabled: each once") << 1 << "SIUDRA"
                                                      << "SIUDRA"
                                                      << "S0 I0 U0 D0 R0";
    QTest::newRow("nothing") << 1 << ""
                             << "SIUDRXA"
                             << "";
}

void TestWriter::rowsFromTheBoxes()
{
    QFETCH(int, level);
    QFETCH(QString, checked);
    QFETCH(QString, enabled);
    QFETCH(QString, rows);
    QStringList got;
    // The grantee and the names "N" and "O" are arbitrary, since only letter and type code are
    // compared. Joining keeps the order, so a changed order fails as well.
    for (const Row &row : rowsToHold(inputs("ANN", level, "N", "O", checked, enabled)))
        got << row.letter + QString::number(vocabulary::code(row.objectType));
    QCOMPARE(got.join(' '), rows);
}

void TestWriter::objectWrites()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Written c(engine);
    // All on a table: exactly the five rows; the column privileges survive.
    QCOMPARE(write(c.dm, inputs("BOB", 1, "CUSTOMERS", "", "SIUDRA", "A")), Outcome::Written);
    // A row reads: privilege letter, column or "-" for the object itself, grantor, grant option,
    // grantee type, object type. "R CITY SYSDBA 0 8 0" is References on column CITY, granted by
    // SYSDBA without grant option to a user (8) on a table (0).
    QCOMPARE(c.rows("BOB", "CUSTOMERS"),
             (QStringList{"D - SYSDBA 0 8 0", "I - SYSDBA 0 8 0", "R - SYSDBA 0 8 0", "R CITY SYSDBA 0 8 0",
                          "S - SYSDBA 0 8 0", "U - SYSDBA 0 8 0", "U NAME SYSDBA 0 8 0"}));
    QVERIFY(!c.dm.FIBTransaction2.Active());

    // No box: the object-level rows go, ANN's column row stays.
    QCOMPARE(write(c.dm, inputs("ANN", 1, "CUSTOMERS", "", "")), Outcome::Written);
    QCOMPARE(c.rows("ANN", "CUSTOMERS"), QStringList{"U CITY SYSDBA 0 8 0"});

    // Execute on a procedure, then taken away.
    QCOMPARE(write(c.dm, inputs("CAROL", 1, "ADD_ORDER", "", "X", "X")), Outcome::Written);
    QCOMPARE(c.rows("CAROL", "ADD_ORDER"), QStringList{"X - SYSDBA 0 8 5"});
    QCOMPARE(write(c.dm, inputs("CAROL", 1, "ADD_ORDER", "", "", "X")), Outcome::Written);
    QCOMPARE(c.rows("CAROL", "ADD_ORDER"), QStringList());
    // Unlike CAROL's, ANN's Execute comes from the fixture, so this revokes a privilege that no
    // write here has made.
    QCOMPARE(write(c.dm, inputs("ANN", 1, "ADD_ORDER", "", "", "X")), Outcome::Written);
    QCOMPARE(c.rows("ANN", "ADD_ORDER"), QStringList());
}

void TestWriter::columnWritesLeaveTheTableAlone()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Written c(engine);
    // ANN already holds Update on CITY, so only "R CITY" is new: her six rows become seven.
    QCOMPARE(write(c.dm, inputs("ANN", 2, "CITY", "CUSTOMERS", "UR", "UR")), Outcome::Written);
    QCOMPARE(c.rows("ANN", "CUSTOMERS"),
             (QStringList{"D - SYSDBA 0 8 0", "I - SYSDBA 0 8 0", "R - SYSDBA 0 8 0", "R CITY SYSDBA 0 8 0",
                          "S - SYSDBA 0 8 0", "U - SYSDBA 0 8 0", "U CITY SYSDBA 0 8 0"}));
    // With R checked and U not, "U NAME" goes and "R NAME" comes, while BOB's row on the other
    // column, CITY, is left as it was.
    QCOMPARE(write(c.dm, inputs("BOB", 2, "NAME", "CUSTOMERS", "R", "UR")), Outcome::Written);
    QCOMPARE(c.rows("BOB", "CUSTOMERS"), (QStringList{"R CITY SYSDBA 0 8 0", "R NAME SYSDBA 0 8 0"}));
}

void TestWriter::keepsGrantOptionAndOtherGrantors()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Written c(engine);
    // These two rows are what a careless rewrite would lose: ANN's has grant option 1, and CAROL's
    // names ANN as grantor. Revoking and granting afresh would turn them into "S - SYSDBA 0 8 0".
    QCOMPARE(c.rows("ANN", "ORDERS"), QStringList{"S - SYSDBA 1 8 0"});
    QCOMPARE(c.rows("CAROL", "ORDERS"), QStringList{"S - ANN 0 8 0"});
    // Adding Insert leaves CAROL's Select as ANN granted it.
    QCOMPARE(write(c.dm, inputs("CAROL", 1, "ORDERS", "", "SI")), Outcome::Written);
    QCOMPARE(c.rows("CAROL", "ORDERS"), (QStringList{"I - SYSDBA 0 8 0", "S - ANN 0 8 0"}));
    // Nothing changed for ANN: her Select keeps its grant option.
    QCOMPARE(write(c.dm, inputs("ANN", 1, "ORDERS", "", "S")), Outcome::Written);
    QCOMPARE(c.rows("ANN", "ORDERS"), QStringList{"S - SYSDBA 1 8 0"});
    // Unticking removes exactly that privilege, another grantor's too.
    QCOMPARE(write(c.dm, inputs("CAROL", 1, "ORDERS", "", "I")), Outcome::Written);
    QCOMPARE(c.rows("CAROL", "ORDERS"), QStringList{"I - SYSDBA 0 8 0"});
}

void TestWriter::refusedAndNothingToWrite()
{
    Written c(Engine::Embedded);
    // The transaction is started beforehand to show that a refused or empty write leaves it
    // running, whereas a write that is carried out or fails ends it.
    c.dm.FIBTransaction2.SetActive(true);
    const QStringList before = c.rows("SYSDBA", "CUSTOMERS");
    // Levels -1 and 0 have nothing to write for other users, yet SYSDBA is refused there too, so
    // the name is checked before the level.
    for (int level : {-1, 0, 1, 2})
        QCOMPARE(write(c.dm, inputs("SYSDBA", level, "CUSTOMERS", "", "")), Outcome::RefusedSysdba);
    QVERIFY(c.dm.FIBTransaction2.Active());
    QCOMPARE(c.rows("SYSDBA", "CUSTOMERS"), before);
    // The comparison is exact: another spelling is no SYSDBA.
    QCOMPARE(write(c.dm, inputs("sysdba", 0, "Tables", "", "")), Outcome::NothingToWrite);
    QCOMPARE(write(c.dm, inputs("ANN", -1, "", "", "S")), Outcome::NothingToWrite);
    QVERIFY(c.dm.FIBTransaction2.Active());
}

void TestWriter::setAfterPrint()
{
    Written c(Engine::Embedded);
    c.dm.FIBTransaction2.SetActive(true);
    // An open report reads within FIBTransaction2, which the write has to end; both must be closed
    // afterwards. The second write below meets an active transaction without an open report.
    c.dm.RepGrants.Open();
    QCOMPARE(write(c.dm, inputs("BOB", 2, "CITY", "CUSTOMERS", "U", "UR")), Outcome::Written);
    QVERIFY(!c.dm.RepGrants.Active());
    QVERIFY(!c.dm.FIBTransaction2.Active());
    QCOMPARE(c.rows("BOB", "CUSTOMERS"), (QStringList{"U CITY SYSDBA 0 8 0", "U NAME SYSDBA 0 8 0"}));
    c.dm.FIBTransaction2.SetActive(true);
    QCOMPARE(write(c.dm, inputs("BOB", 1, "ORDERS", "", "D")), Outcome::Written);
    QCOMPARE(c.rows("BOB", "ORDERS"), (QStringList{"D - SYSDBA 0 8 0", "U AMOUNT SYSDBA 0 8 0"}));
}

void TestWriter::failingWriteRollsBackEverything()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Written c(engine);
    const QStringList before = c.rows("ANN", "CUSTOMERS");
    // Makes sure there is something to lose; comparing two empty lists would pass without proving
    // a rollback.
    QCOMPARE(before.size(), 6);
    // Execute on a table cannot be granted: the revokes before it are undone too.
    QCOMPARE(write(c.dm, inputs("ANN", 1, "CUSTOMERS", "", "SX", "SX")), Outcome::Failed);
    QCOMPARE(c.rows("ANN", "CUSTOMERS"), before);
    QVERIFY(!c.dm.FIBTransaction2.Active());
    // The direct writer on a current server: refused by the server, nothing changed.
    QCOMPARE(write(c.dm, inputs("ANN", 1, "CUSTOMERS", "", "S"), Writer::Direct), Outcome::Failed);
    QCOMPARE(c.rows("ANN", "CUSTOMERS"), before);
    QVERIFY(!c.dm.FIBTransaction2.Active());
}

void TestWriter::namesAreWrittenAsTheyAre()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Written c(engine);
    // A double quote ends a quoted identifier in SQL unless it is doubled. These names check that
    // the quotes reach the catalogue as part of the name, and that the words after them are not
    // read as SQL.
    const QString odd = "Odd \"Quoted\" Table";
    const QString injected = "T\" ON CUSTOMERS FROM PUBLIC; --";
    QCOMPARE(c.rows("mixed Case user", odd), QStringList{"S - SYSDBA 0 8 0"});
    QCOMPARE(write(c.dm, inputs("mixed Case user", 1, odd, "", "SIUDRA", "A")), Outcome::Written);
    QCOMPARE(c.rows("mixed Case user", odd).size(), 5);
    QCOMPARE(write(c.dm, inputs("mixed Case user", 2, "low col", odd, "U", "UR")), Outcome::Written);
    QCOMPARE(write(c.dm, inputs("mixed Case user", 2, "X\" ON CUSTOMERS FROM PUBLIC; --", odd, "R", "UR")),
             Outcome::Written);
    QVERIFY(c.rows("mixed Case user", odd).contains("U low col SYSDBA 0 8 0"));
    QVERIFY(c.rows("mixed Case user", odd).contains("R X\" ON CUSTOMERS FROM PUBLIC; -- SYSDBA 0 8 0"));
    QCOMPARE(write(c.dm, inputs("ANN", 1, injected, "", "")), Outcome::Written);
    QCOMPARE(c.rows("ANN", injected), QStringList());
    QCOMPARE(write(c.dm, inputs("A\" ON CUSTOMERS FROM PUBLIC; --", 1, "ORDERS", "", "S")), Outcome::Written);
    QCOMPARE(c.rows("A\" ON CUSTOMERS FROM PUBLIC; --", "ORDERS"), QStringList{"S - SYSDBA 0 8 0"});
    // Nothing else changed.
    QCOMPARE(c.rows("PUBLIC", "CUSTOMERS"), QStringList{"S - SYSDBA 0 8 0"});
    QCOMPARE(c.rows("ANN", "CUSTOMERS").size(), 6);
}

void TestWriter::privilegeTakesEffectForARealLogin()
{
    FIXTURE_REQUIRE(Engine::Server);
    Written c(Engine::Server);
    // Users belong to the server's security database and not to target.fdb, so a random number
    // from 0 to 999999 keeps the name apart from other logins. It is upper case because the
    // unquoted CREATE USER folds it, while write() takes the name exactly as given.
    const QString login = QStringLiteral("PERMORA_T%1").arg(QRandomGenerator::global()->bounded(1000000));
    const QString password = QStringLiteral("p%1").arg(QRandomGenerator::global()->bounded(1000000));
    fixtures::run(c.place, "target.fdb", QStringLiteral("CREATE USER %1 PASSWORD '%2';").arg(login, password));
    // A failing QVERIFY or QCOMPARE returns from the function at once; the guard drops the login
    // on that path too. It is declared after c, so it runs while c.place still exists.
    const auto dropLogin = qScopeGuard([&] { fixtures::run(c.place, "target.fdb", "DROP USER " + login + ";"); });

    // Every call makes a new connection as the login and returns either the row count or the error
    // text. A failed login also ends up as text, and then matches neither expected answer.
    auto selectAs = [&]() -> QString {
        TFIBDatabase database;
        TFIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        database.DBName = c.place.connectionString("target.fdb");
        database.DBParams = QStringList{"user_name=" + login, "password=" + password};
        try {
            database.Open();
            transaction.StartTransaction();
            TFIBDataSet read;
            read.SetDatabase(&database);
            read.SetTransaction(&transaction);
            read.SetSQL({"select count(*) as n from orders"});
            read.Open();
            return "rows " + read.FieldByName("n").AsString();
        } catch (const EDatabaseError &error) {
            return error.message();
        }
    };
    QVERIFY(selectAs().contains("no permission for SELECT access to TABLE ORDERS"));
    QCOMPARE(write(c.dm, inputs(login, 1, "ORDERS", "", "S")), Outcome::Written);
    // The fixture's ORDERS is empty, so "rows 0" means the SELECT was allowed, not that it found
    // nothing by mistake.
    QCOMPARE(selectAs(), QStringLiteral("rows 0"));
    QCOMPARE(write(c.dm, inputs(login, 1, "ORDERS", "", "")), Outcome::Written);
    QVERIFY(selectAs().contains("no permission for SELECT access to TABLE ORDERS"));
}

// No test here needs a GUI, so a core application is enough. The moc file is included because the
// Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestWriter)
#include "tst_writer.moc"
