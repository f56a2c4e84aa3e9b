#include "fixtures.h"
#include "db/fib.h"
#include "grants/grants.h"
#include "grants/sources.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

namespace {

// The fixture up to its grants: the same objects, no grants.
QString schemaOnly(const QString &script)
{
    // If the marker is absent, indexOf gives -1 and left(-1) returns the whole text, grants
    // included. A fixture script therefore has to keep its "-- grants" line for this to mean
    // anything.
    const QString text = scriptText(script);
    return text.left(text.indexOf(QStringLiteral("-- grants")));
}

// Reads the engine again on each call and returns a value that doesn't follow later changes. A
// test that runs SQL on a database must call this once more to see the result.
grants::Snapshot snapshotOf(const Place &place, const QString &fileName)
{
    return grants::readDatabase({place.connectionString(fileName), place.user(), place.password(), QString()});
}

// Runs as the Place's own user. Where a statement must come from someone else, as in
// roleOwnedByAnotherSaysSo, the test calls executeEach directly with that user's name.
void execute(const Place &place, const QString &fileName, const QStringList &statements)
{
    fixtures::executeEach(place, fileName, statements);
}

// Leaves just the statements, so a test can compare them exactly without fixing the wording of the
// comments. It works by physical line, so it suits only exports whose names hold no line feed. The
// joined text has no line feed at its end, which is why the expected text in oneGrantee stops at
// "COMMIT;".
QString grantLines(const QString &script)
{
    QStringList lines;
    for (const QString &line : script.split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("--")) && !line.isEmpty())
            lines << line;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestGrants : public QObject
{
    Q_OBJECT
private slots:
    void quoting_data();
    void quoting();
    void exportReplaysTheSameRows_data() { addEngineRows(); }
    void exportReplaysTheSameRows();
    void oneGrantee();
    void scriptReadsBack();
    void foreignScriptsAreRefused_data();
    void foreignScriptsAreRefused();
    void alignTurnsOneIntoTheOther_data() { addEngineRows(); }
    void alignTurnsOneIntoTheOther();
    void hostileNamesReplayExactly_data() { addEngineRows(); }
    void hostileNamesReplayExactly();
    void compareIsLinear();
    void roleOwnedByAnotherSaysSo();
    void measuredCases_data();
    void measuredCases();
    void aColumnRevokeKeepsTheOtherHolders();
    void rowsOnVanishedObjects();
    void endMarkerInsideANameIsNoEnd();
};

// A name may stand bare only if the engine would read it back unchanged: upper-case ASCII letters,
// digits and $, beginning with a letter, and no reserved word. Firebird folds unquoted names to
// upper case, so a bare joe would grant to JOE. Inside quotes a quote is doubled: QTY"S is written
// "QTY""S".
void TestGrants::quoting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("regular") << "ACCOUNTS"
                             << "ACCOUNTS";
    QTest::newRow("dollar and digits") << "RDB$RELATIONS2"
                                       << "RDB$RELATIONS2";
    QTest::newRow("lower case") << "joe"
                                << "\"joe\"";
    QTest::newRow("mixed case") << "Note"
                                << "\"Note\"";
    QTest::newRow("blank inside") << "Order Lines"
                                  << "\"Order Lines\"";
    QTest::newRow("leading blank") << " LEAD"
                                   << "\" LEAD\"";
    QTest::newRow("quote inside") << "QTY\"S"
                                  << "\"QTY\"\"S\"";
    // The letter is upper case, yet it lies outside ASCII, so a test for upper case alone would
    // wrongly leave this name bare.
    QTest::newRow("non-ASCII") << "ÄNDERUNG"
                               << "\"ÄNDERUNG\"";
    // The characters alone would pass as a regular name. Only a look in the list of reserved words
    // shows that it needs quotes.
    QTest::newRow("reserved word") << "SELECT"
                                   << "\"SELECT\"";
    QTest::newRow("reserved, lower case") << "select"
                                          << "\"select\"";
    // Digits are fine later in a name, as in RDB$RELATIONS2 above, but not as its first character.
    QTest::newRow("digit first") << "1TABLE"
                                 << "\"1TABLE\"";
    // An empty name still gives a pair of quotes, so the statement around it keeps a visible name
    // in that place.
    QTest::newRow("empty") << ""
                           << "\"\"";
}

void TestGrants::quoting()
{
    QFETCH(QString, name);
    QFETCH(QString, written);
    QCOMPARE(grants::quoted(name), written);
}

// a.fdb gets the fixture with its grants, b.fdb the same objects without them. The export of a,
// run on b, has to bring b's privilege rows to exactly those of a. The lines looked for in between
// pin the spelling of each kind of grant, which the comparison of rows alone would not show.
void TestGrants::exportReplaysTheSameRows()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Place place(engine);
    place.create("a.fdb", "export");
    place.create("b.fdb", QString());
    run(place, "b.fdb", schemaOnly("export"));
    // What b holds before the replay. It is kept to prove further down that the replay changed
    // something, so that the final equality can't come from two databases that were the same from
    // the start.
    const QStringList before = privilegeRows(place, "b.fdb");

    const QString text = grants::script(snapshotOf(place, "a.fdb"), "a.fdb");
    // Two exports of one database are the same text.
    QCOMPARE(grants::script(snapshotOf(place, "a.fdb"), "a.fdb"), text);
    // What an administrator granted, names quoted where they must be.
    for (const char *line :
         {"    EXECUTE STATEMENT 'CREATE ROLE \"Night Shift\"';",
          "GRANT UPDATE (\"QTY\"\"S\", \"ÄNDERUNG\") ON TABLE \"Order Lines\" TO USER \"Zoë\";",
          "GRANT SELECT ON TABLE ACCOUNTS TO USER CAROL GRANTED BY ANN;",
          "GRANT UPDATE (\"Note\", OWNER_NAME) ON TABLE ACCOUNTS TO USER CAROL;",
          "GRANT REFERENCES (\"Note\") ON TABLE ACCOUNTS TO USER CAROL WITH GRANT OPTION;",
          "GRANT CLERK TO USER ANN WITH ADMIN OPTION;", "GRANT CLERK TO PUBLIC;",
          "GRANT SELECT ON TABLE ACCOUNTS TO PUBLIC;", "GRANT SELECT ON TABLE \"select\" TO USER \"joe\";",
          "GRANT SELECT ON TABLE ACCOUNTS TO TRIGGER ACCOUNTS_BI;",
          "GRANT SELECT ON TABLE ACCOUNTS TO VIEW BIG_ACCOUNTS;", "GRANT SELECT ON TABLE ACCOUNTS TO FUNCTION DOUBLED;",
          "GRANT SELECT ON TABLE PLAIN TO PACKAGE TOOLS;",
          "GRANT INSERT ON TABLE \"Order Lines\" TO PROCEDURE \"Tidy Up\";",
          "GRANT EXECUTE ON PACKAGE TOOLS TO USER ANN;", "GRANT USAGE ON EXCEPTION NOT_ALLOWED TO PUBLIC;",
          "GRANT CREATE TABLE TO USER BOB;", "GRANT ALTER ANY PROCEDURE TO ROLE CLERK WITH GRANT OPTION;",
          "GRANT SELECT ON TABLE RDB$RELATIONS TO USER BOB;"})
        QVERIFY2(text.contains(QString::fromUtf8(line) + QLatin1Char('\n')), line);
    // The engine's own rows and the owner's implicit rights stay out.
    QVERIFY(!text.contains(QLatin1String("TO USER SYSDBA")));
    QVERIFY(!text.contains(QLatin1String("RDB$PAGES")));
    QVERIFY(!text.contains(QLatin1String("CONNECT")));

    // Replayed with isql on the same objects, it makes the same rows.
    QTemporaryDir folder;
    // Starts at a value that the check below refuses, so the test can't pass on an exit code that
    // was never set.
    int exitCode = -1;
    const QString output = isql(place, "b.fdb", writeText(folder, "export.sql", text), &exitCode);
    // Any text from isql counts as a failure, even with exit code 0, because the script is
    // expected to run without a message.
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output));
    const QStringList replayed = privilegeRows(place, "b.fdb");
    QVERIFY(replayed != before);
    QCOMPARE(replayed, privilegeRows(place, "a.fdb"));
}

// onlyGrantee narrows a snapshot that was already read, so one reading serves the three filters
// here. The names are compared as stored, with case, and a role's name works just like a user's.
void TestGrants::oneGrantee()
{
    Place place(Engine::Embedded);
    place.create("a.fdb", "export");
    const grants::Snapshot all = snapshotOf(place, "a.fdb");
    // The name as stored: "joe" is not JOE.
    QVERIFY(grants::onlyGrantee(all, "JOE").grants.empty());
    const QString text = grants::script(grants::onlyGrantee(all, "joe"), "a.fdb", false);
    // The text is compared whole, so the order counts too: the DDL privilege, then the rows on
    // tables, then the role, then the COMMIT. GRANTED BY appears only on the row that CAROL
    // granted; the other rows are written without it.
    QCOMPARE(grantLines(text),
             QStringLiteral("GRANT DROP ANY VIEW TO USER \"joe\";\n"
                            "GRANT DELETE ON TABLE \"Order Lines\" TO USER \"joe\" GRANTED BY CAROL;\n"
                            "GRANT SELECT ON TABLE \"select\" TO USER \"joe\";\n"
                            "GRANT \"Night Shift\" TO USER \"joe\";\n"
                            "COMMIT;"));
    // A role is a grantee too: what it holds, no creation of roles.
    const QString role = grants::script(grants::onlyGrantee(all, "CLERK"), "a.fdb", false);
    // CLERK is here as a holder of rights. A script for one grantee must not try to make the role
    // it is about.
    QVERIFY(!role.contains(QLatin1String("CREATE ROLE")));
    QVERIFY(role.contains(QLatin1String("GRANT INSERT ON TABLE ACCOUNTS TO ROLE CLERK;\n")));
}

// parseScript has to undo script without loss: owner, roles and grants come back equal and in the
// same order, since whole lists are compared. The tests that use an export in place of a database
// rest on this.
void TestGrants::scriptReadsBack()
{
    Place place(Engine::Embedded);
    place.create("a.fdb", "export");
    const grants::Snapshot snapshot = snapshotOf(place, "a.fdb");
    grants::Snapshot back;
    QString error;
    QVERIFY2(grants::parseScript(grants::script(snapshot, "a.fdb"), &back, &error), qPrintable(error));
    QCOMPARE(back.owner, snapshot.owner);
    QCOMPARE(back.roles, snapshot.roles);
    // Checked before the contents, because a difference in size is reported with both numbers,
    // while the QVERIFY after it can only say that the lists differ.
    QCOMPARE(back.grants.size(), snapshot.grants.size());
    QVERIFY(back.grants == snapshot.grants);
    QVERIFY(grants::compare(snapshot, back, "SYSDBA").equal());
}

// Each row pairs a text with the start of the message it must be refused with. The line number in
// the message is part of the check, so a change in how the parser counts lines shows up here.
void TestGrants::foreignScriptsAreRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    const QString head = QStringLiteral("-- Grants of x.fdb, written by Permora\n-- Database owner: SYSDBA\n");
    QTest::newRow("no header") << "GRANT SELECT ON TABLE T TO USER ANN;\n"
                               << "line 1: not an export of Permora";
    QTest::newRow("another statement") << head + "DROP TABLE T;\n"
                                       << "line 3: not a statement of a Permora export";
    // The statement breaks off after USER, with neither a name nor a semicolon, as in a file that
    // was not copied whole.
    QTest::newRow("cut short") << head + "GRANT SELECT ON TABLE T TO USER\n"
                               << "line 3: not a statement";
    QTest::newRow("open quote") << head + "GRANT SELECT ON TABLE \"T TO USER ANN;\n"
                                << "line 3: a quoted name is not closed";
    // One line may hold one statement. The first half is a valid grant, so a parser that stopped
    // at the first semicolon would accept the line and silently drop the rest.
    QTest::newRow("two statements") << head + "GRANT SELECT ON TABLE T TO USER ANN; DROP TABLE T;\n"
                                    << "line 3: not a statement";
    // With no text there is no line to point to, so this message carries no number.
    QTest::newRow("empty") << ""
                           << "not an export of Permora";
    // A whole export ends with its marker: without it, it was cut short.
    QTest::newRow("no end marker") << head + "GRANT SELECT ON TABLE T TO USER ANN;\n\nCOMMIT;\n"
                                   << "line 6: the export stops here without its last line";
    QTest::newRow("after the end marker")
        << head + "COMMIT;\n" + grants::EndMarker + "\nGRANT SELECT ON TABLE T TO USER ANN;\n"
        << "line 5: a statement after the export's last line";
}

// Only the start of the message is compared, so the parser may add detail after it. What the
// snapshot holds after a refusal isn't checked, and callers shouldn't read it.
void TestGrants::foreignScriptsAreRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    grants::Snapshot snapshot;
    QString why;
    QVERIFY(!grants::parseScript(text, &snapshot, &why));
    QVERIFY2(why.startsWith(error), qPrintable(why));
}

// Builds two databases that differ in many ways and aligns them in both directions. Each
// difference is thus met once as a row to take and once as a row to give. The proof is a second
// compare, which must find nothing left.
void TestGrants::alignTurnsOneIntoTheOther()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Place place(engine);
    place.create("a.fdb", "export");
    // B: some rows taken, some added, an option taken (which takes what ANN
    // passed on), a table-level UPDATE over column rows, another grantor, a
    // role of its own and one role fewer.
    const QString changes = QStringLiteral("REVOKE GRANT OPTION FOR SELECT ON ACCOUNTS FROM USER ANN;\n"
                                           "REVOKE USAGE ON SEQUENCE INVOICE_NO FROM USER ANN;\n"
                                           "REVOKE \"Night Shift\" FROM USER \"joe\";\n"
                                           "GRANT UPDATE ON ACCOUNTS TO USER CAROL;\n"
                                           "GRANT DELETE ON ACCOUNTS TO USER \"Zoë\" WITH GRANT OPTION;\n"
                                           "GRANT AUDIT_ONLY TO USER BOB;\n"
                                           "REVOKE SELECT ON BIG_ACCOUNTS FROM USER BOB;\n"
                                           "GRANT SELECT ON BIG_ACCOUNTS TO USER BOB GRANTED BY ANN;\n"
                                           "GRANT CREATE VIEW TO USER BOB;\n");
    // Makes a fresh copy of B under the given name. It is a function because the first pass of the
    // loop changes its B, and the second pass needs an untouched one.
    auto makeB = [&](const QString &name) {
        place.create(name, "export");
        // AUDIT_ONLY has to exist before the changes run, since one of them grants it to BOB.
        run(place, name, QStringLiteral("CREATE ROLE AUDIT_ONLY;\n") + changes);
        // The role goes last: the changes still name it when they revoke it from joe, which needs
        // the role to be there.
        run(place, name, QStringLiteral("DROP ROLE \"Night Shift\";\n"));
    };
    makeB("b.fdb");
    QTemporaryDir folder;
    for (const bool forward : {true, false}) {
        // Forward: B into A. Backward: a fresh copy of A into B.
        const QString target = forward ? QStringLiteral("b.fdb") : QStringLiteral("a2.fdb");
        // The model is the side that stays as it is, the target the side that the SQL runs on. In
        // the first pass b.fdb is made like a.fdb, in the second a2.fdb like b2.fdb.
        const QString model = forward ? QStringLiteral("a.fdb") : QStringLiteral("b2.fdb");
        // After the first pass b.fdb equals a.fdb and can no longer serve as the differing side,
        // so the second pass makes new copies of both.
        if (!forward) {
            place.create(target, "export");
            makeB(model);
        }
        // The model's snapshot is kept for the check after isql has run, because nothing writes to
        // the model. The target's is out of date by then and is read again.
        const grants::Snapshot a = snapshotOf(place, model), b = snapshotOf(place, target);
        const grants::Comparison comparison = grants::compare(a, b, place.user());
        QVERIFY(!comparison.equal());
        QVERIFY(!comparison.statements.isEmpty());
        const QString told = grants::describe(comparison, model, target);
        // ANN's grant option and her USAGE on the sequence differ in both directions, so both
        // passes must mention them.
        QVERIFY2(told.contains(QLatin1String("USER ANN")) && told.contains(QLatin1String("USAGE")), qPrintable(told));
        int exitCode = -1;
        const QString sql = grants::alignScript(comparison, model, target);
        const QString output = isql(place, target, writeText(folder, target + ".sql", sql), &exitCode);
        QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output + "\n" + sql));
        // This must be empty after a single run. On failure the message lists the remaining
        // differences together with the SQL that left them.
        const grants::Comparison again = grants::compare(a, snapshotOf(place, target), place.user());
        QVERIFY2(again.equal(), qPrintable(grants::describe(again, model, target) + "\n" + sql));
    }
}

// Names with line feeds, semicolons, comment signs and a control character go through the whole
// path: export, parse, compare, and replay with isql. Statements must carry such names exactly,
// comments must carry them escaped, and the engine's rows decide whether that worked.
void TestGrants::hostileNamesReplayExactly()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Place place(engine);
    // The column and the first role hold a real line feed, and the role a semicolon as well, which
    // isql would take for the end of the statement if the name were not properly quoted.
    const QStringList schema{"CREATE TABLE T (A INTEGER, \"B\nC\" INTEGER)", "CREATE ROLE \"R;\nX\"",
                             "CREATE ROLE ANNS"};
    place.create("a.fdb", QString());
    place.create("b.fdb", QString());
    execute(place, "a.fdb", schema);
    execute(place, "b.fdb", schema);
    // A name that would end a comment line and run a statement of its own,
    // a name ending in a line feed, and others that need their quotes.
    const QString sneaky = "\nGRANT RDB$ADMIN TO ANN;\n";
    // The order matters: ANN needs the grant option from the first statement before the second can
    // be granted by ANN.
    execute(place, "a.fdb",
            {"GRANT SELECT ON T TO USER ANN WITH GRANT OPTION",
             "GRANT SELECT ON T TO USER \"" + sneaky + "\" GRANTED BY ANN",
             "GRANT UPDATE (\"B\nC\") ON T TO USER \"BOB\n\"", "GRANT \"R;\nX\" TO USER \"-- x\"",
             "GRANT INSERT ON T TO ROLE \"R;\nX\"", "GRANT DELETE ON T TO USER \" LEAD\"",
             "GRANT ANNS TO USER \"*/ \x01\""});
    const grants::Snapshot snapshot = snapshotOf(place, "a.fdb");
    // The file's name also goes into the script's comments, so it gets a line feed of its own
    // here. Unescaped, "-- forged" would begin a line.
    const QString text = grants::script(snapshot, "a.fdb\n-- forged");
    // Comments show names escaped: none starts a line of its own.
    for (const QString &line : text.split('\n'))
        QVERIFY2(!line.startsWith("-- forged"), qPrintable(line));
    // In the comment the line feeds show as a backslash and an n, so the name stays on a single
    // line.
    QVERIFY(text.contains("-- USER \"\\nGRANT RDB$ADMIN TO ANN;\\n\"\n"));
    grants::Snapshot back;
    QString error;
    // The statements keep the names unescaped inside their quotes, so the parser has to follow a
    // quoted name over several lines to give back the same grantees.
    QVERIFY2(grants::parseScript(text, &back, &error), qPrintable(error));
    QVERIFY(grants::compare(snapshot, back, "SYSDBA").equal());

    // The compare's SQL carries them as safely: run on b, it makes b's rows a's.
    const grants::Comparison comparison = grants::compare(snapshot, snapshotOf(place, "b.fdb"), "SYSDBA");
    // Here too the file's name holds a line feed followed by a grant. The check below wants it
    // shown as \n, which keeps the grant inside the comment.
    const QString align = grants::comparisonScript(comparison, "a.fdb\nGRANT RDB$ADMIN TO ANN;", "b.fdb");
    QVERIFY(align.startsWith("-- Role \"R;\\nX\": only in a.fdb\\nGRANT RDB$ADMIN TO ANN;\n")
            || align.contains("only in a.fdb\\nGRANT RDB$ADMIN TO ANN;\n"));
    QTemporaryDir folder;
    int exitCode = -1;
    QString output = isql(place, "b.fdb", writeText(folder, "align.sql", align), &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output));
    QCOMPARE(privilegeRows(place, "b.fdb"), privilegeRows(place, "a.fdb"));

    // Replayed with isql on the same objects, the export makes exactly the same rows.
    place.create("c.fdb", QString());
    // Only the table is made, so this replay also proves that the export can create both roles
    // itself. In measuredCases the roles exist beforehand, and the same kind of script must then
    // leave them alone.
    execute(place, "c.fdb", {schema.front()}); // the roles come with the export
    output = isql(place, "c.fdb", writeText(folder, "export.sql", text), &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output));
    QCOMPARE(privilegeRows(place, "c.fdb"), privilegeRows(place, "a.fdb"));
}

void TestGrants::roleOwnedByAnotherSaysSo()
{
    // A CREATE ROLE makes whoever runs it the owner: where the role is another user's, the export says so.
    Place place(Engine::Embedded);
    place.create("a.fdb", QString());
    // U1 must hold this privilege first, or the engine would refuse the CREATE ROLE that follows.
    execute(place, "a.fdb", {"GRANT CREATE ROLE TO USER U1"});
    // The last argument is the user who runs the statement. That makes U1 the owner of R3 while
    // SYSDBA owns the database, which is the difference the export must point out.
    fixtures::executeEach(place, "a.fdb", {"CREATE ROLE R3"}, "U1");
    const QString text = grants::script(snapshotOf(place, "a.fdb"), "a.fdb");
    // The note has to stand directly above the block it warns about. SET TERM gives isql another
    // terminator, so that the semicolons inside the block don't cut it apart.
    QVERIFY2(text.contains("-- R3 is owned by U1: run as the database owner, this CREATE ROLE makes the role SYSDBA's "
                           "instead\nSET TERM ^ ;\n"),
             qPrintable(text));
}

void TestGrants::measuredCases_data()
{
    // Each: SQL that makes database A, SQL that makes B, on the same schema
    // (owner SYSDBA, table T(A, B), function F, roles R1 and R2).
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::newRow("DDL on the database") << QStringList{"GRANT ALTER DATABASE TO USER U5",
                                                        "GRANT DROP DATABASE TO USER U6"}
                                         << QStringList{};
    QTest::newRow("owner's own extra rows")
        << QStringList{"GRANT R1 TO USER SYSDBA", "GRANT UPDATE (A) ON T TO SYSDBA"} << QStringList{};
    QTest::newRow("owner gave rights up")
        << QStringList{"REVOKE INSERT ON T FROM SYSDBA", "REVOKE GRANT OPTION FOR DELETE ON T FROM SYSDBA"}
        << QStringList{};
    QTest::newRow("owner gave up what the other gave back")
        << QStringList{"REVOKE GRANT OPTION FOR SELECT ON T FROM SYSDBA", "REVOKE UPDATE ON T FROM SYSDBA"}
        << QStringList{"REVOKE SELECT ON T FROM SYSDBA", "REVOKE GRANT OPTION FOR UPDATE ON T FROM SYSDBA",
                       "REVOKE EXECUTE ON FUNCTION F FROM SYSDBA"};
    QTest::newRow("no cascade without grant option")
        << QStringList{} << QStringList{"GRANT INSERT ON T TO U1, U3 GRANTED BY U3"};
    QTest::newRow("a grant option taken cascades")
        << QStringList{"GRANT EXECUTE ON FUNCTION F TO U2, U1 GRANTED BY U1"}
        << QStringList{"GRANT EXECUTE ON FUNCTION F TO U2, U1 WITH GRANT OPTION GRANTED BY U1"};
    QTest::newRow("an admin option taken cascades")
        << QStringList{"GRANT R1 TO L WITH ADMIN OPTION GRANTED BY U3"}
        << QStringList{"GRANT R1 TO L WITH ADMIN OPTION GRANTED BY U3", "GRANT R1 TO U3 WITH ADMIN OPTION"};
    QTest::newRow("a grantee's own grants")
        << QStringList{} << QStringList{"GRANT UPDATE (A, B) ON T TO X GRANTED BY X"};
    QTest::newRow("a role whose name a grantor frees")
        << QStringList{"CREATE ROLE U1"} << QStringList{"GRANT DELETE ON T TO X GRANTED BY U1"};
    // Firebird 3 takes what a DDL privilege's grant option passed on, as on a table.
    QTest::newRow("a DDL grant option taken cascades")
        << QStringList{"GRANT CREATE FILTER TO U1, G GRANTED BY G"}
        << QStringList{"GRANT CREATE FILTER TO U1, G WITH GRANT OPTION GRANTED BY G"};
    QTest::newRow("a DDL grant option of the owner's row")
        << QStringList{"GRANT DROP ANY FUNCTION TO G", "GRANT DROP ANY FUNCTION TO U1 GRANTED BY G"}
        << QStringList{"GRANT DROP ANY FUNCTION TO G WITH GRANT OPTION", "GRANT DROP ANY FUNCTION TO U1 GRANTED BY G"};
    // No cascade while the grantee holds the privilege from another grantor.
    QTest::newRow("no cascade while another grantor's row stays")
        << QStringList{"GRANT DELETE ON T TO U4, U2 WITH GRANT OPTION"}
        << QStringList{"GRANT DELETE ON T TO U4, U2 WITH GRANT OPTION GRANTED BY U2", "GRANT DELETE ON T TO U2"};
    // Firebird 4 and later: a revoke of the option by an administrator stores every grantor's row again.
    QTest::newRow("an option taken from one of two grantors")
        << QStringList{"GRANT DELETE ON T TO Q GRANTED BY U4", "GRANT DELETE ON T TO Q"}
        << QStringList{"GRANT DELETE ON T TO Q GRANTED BY U4", "GRANT DELETE ON T TO Q WITH GRANT OPTION"};
    QTest::newRow("a role made where a user of its name holds rows")
        << QStringList{"CREATE ROLE U7", "GRANT SELECT ON T TO USER U7", "GRANT INSERT ON T TO X GRANTED BY U7"}
        << QStringList{"GRANT SELECT ON T TO USER U7", "GRANT INSERT ON T TO X GRANTED BY U7"};
    QTest::newRow("owner lost a right only in B") << QStringList{} << QStringList{"REVOKE INSERT ON T FROM SYSDBA"};
    // A user whose name a role takes keeps no row for the while, not even one that only loses its option.
    QTest::newRow("a role made where a user of its name only loses an option")
        << QStringList{"CREATE ROLE U8", "GRANT SELECT ON T TO USER U8"}
        << QStringList{"GRANT SELECT ON T TO USER U8 WITH GRANT OPTION"};
    // What is given back to the owner goes with the grantor's row: it is revoked first.
    QTest::newRow("a right given back to the owner")
        << QStringList{}
        << QStringList{"GRANT SELECT ON T TO U1 WITH GRANT OPTION", "GRANT SELECT ON T TO SYSDBA GRANTED BY U1"};
    // A column's revoke takes the row of the grantor it names only.
    QTest::newRow("column rows of two grantors")
        << QStringList{} << QStringList{"GRANT UPDATE (A) ON T TO U4", "GRANT UPDATE (A) ON T TO U4 GRANTED BY U3"};
    if (fixtures::firebirdMajor() >= 4)
        QTest::newRow("a default taken from one of two grantors")
            << QStringList{"GRANT R1 TO G", "GRANT R1 TO G GRANTED BY U1"}
            << QStringList{"GRANT R1 TO G", "GRANT DEFAULT R1 TO G GRANTED BY U1"};
}

// Puts each pair through the two promises of the code: an export replayed on the same schema gives
// the same rows, and compare's SQL, run once, makes B like A. It also checks that an export can
// stand in for its database on either side of a compare.
void TestGrants::measuredCases()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    Place place(Engine::Embedded);
    const QStringList schema{"CREATE TABLE T (A INTEGER, B INTEGER)",
                             "CREATE FUNCTION F RETURNS INTEGER AS BEGIN RETURN 1; END", "CREATE ROLE R1",
                             "CREATE ROLE R2"};
    // The three databases start equal. Only a.fdb and b.fdb get the statements of the row, while
    // replay.fdb stays with the bare schema to receive the export of A.
    for (const char *name : {"a.fdb", "b.fdb", "replay.fdb"}) {
        place.create(name, QString());
        execute(place, name, schema);
    }
    execute(place, "a.fdb", a);
    execute(place, "b.fdb", b);
    QTemporaryDir folder;
    int exitCode = -1;

    // The export of A, replayed on the same schema, makes A's rows.
    const grants::Snapshot snapshotA = snapshotOf(place, "a.fdb");
    // Its roles are there already (the schema made them): it makes none and applies its grants.
    const QString text = grants::script(snapshotA, "a.fdb");
    QString output = isql(place, "replay.fdb", writeText(folder, "export.sql", text), &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output + "\n" + text));
    QCOMPARE(privilegeRows(place, "replay.fdb"), privilegeRows(place, "a.fdb"));
    // It stands for A as a side of compare.
    grants::Snapshot fromScript;
    QString error;
    QVERIFY2(grants::parseScript(grants::script(snapshotA, "a.fdb"), &fromScript, &error), qPrintable(error));
    QVERIFY(grants::compare(snapshotA, fromScript, "SYSDBA").equal());
    // From the export, compare writes what it writes from the database.
    const grants::Snapshot snapshotB = snapshotOf(place, "b.fdb");
    grants::Snapshot fromScriptB;
    QVERIFY2(grants::parseScript(grants::script(snapshotB, "b.fdb"), &fromScriptB, &error), qPrintable(error));
    // The lists must be equal in order as well as in content, because the order of revokes and
    // grants decides whether a cascade takes a row that was just given.
    QCOMPARE(grants::compare(fromScript, fromScriptB, "SYSDBA").statements,
             grants::compare(snapshotA, snapshotB, "SYSDBA").statements);

    // Compare's SQL, run once on B as its header says, makes B's rows A's.
    const grants::Comparison comparison = grants::compare(snapshotA, snapshotOf(place, "b.fdb"), "SYSDBA");
    const QString align = grants::comparisonScript(comparison, "a.fdb", "b.fdb");
    QVERIFY(align.contains("-- Run on b.fdb as SYSDBA"));
    // Run a single time. A script that needed a second run to restore rows lost to a cascade would
    // fail in the next checks.
    output = isql(place, "b.fdb", writeText(folder, "align.sql", align), &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output + "\n" + align));
    QCOMPARE(privilegeRows(place, "b.fdb"), privilegeRows(place, "a.fdb"));
    // The engine's rows are already known to be equal, so this checks compare itself: it must not
    // report a difference where there is none.
    const grants::Comparison again = grants::compare(snapshotA, snapshotOf(place, "b.fdb"), "SYSDBA");
    QVERIFY2(again.equal(), qPrintable(grants::describe(again, "a.fdb", "b.fdb")));
}

void TestGrants::aColumnRevokeKeepsTheOtherHolders()
{
    // Firebird 3.0.11: REVOKE UPDATE (A) from one holder leaves the others refused by the engine though
    // their rows stay. Compare's SQL takes U4's and keeps U3 able to update A (the embedded engine
    // enforces privileges for the name it is given).
    Place place(Engine::Embedded);
    for (const char *name : {"a.fdb", "b.fdb"}) {
        place.create(name, QString());
        execute(place, name, {"CREATE TABLE T (A INTEGER, B INTEGER)", "GRANT UPDATE (A) ON T TO U3"});
    }
    execute(place, "b.fdb", {"GRANT UPDATE (A) ON T TO U4"});
    const grants::Comparison comparison =
        grants::compare(snapshotOf(place, "a.fdb"), snapshotOf(place, "b.fdb"), "SYSDBA");
    QTemporaryDir folder;
    int exitCode = -1;
    const QString align = grants::comparisonScript(comparison, "a.fdb", "b.fdb");
    const QString output = isql(place, "b.fdb", writeText(folder, "align.sql", align), &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output + align));
    QCOMPARE(privilegeRows(place, "b.fdb"), privilegeRows(place, "a.fdb"));
    // How many ran: U3's update, not U4's.
    QCOMPARE(fixtures::executeEach(place, "b.fdb", {"UPDATE T SET A = 1"}, "U3", true), 1);
    QCOMPARE(fixtures::executeEach(place, "b.fdb", {"UPDATE T SET A = 1"}, "U4", true), 0);
}

void TestGrants::compareIsLinear()
{
    // 40,000 rows only one side holds, on one object: each a revoke or a grant
    // of its own (the benchmark times it; quadratic work here froze the window).
    grants::Snapshot a, b;
    // Odd numbers go to a and even ones to b, so each side gets 20,000 rows and no row is on both.
    for (int k = 0; k < 40000; ++k) {
        grants::Grant row;
        row.grantee = QStringLiteral("U%1").arg(k);
        row.object = QStringLiteral("T");
        row.privilege = QChar('S');
        row.grantor = QStringLiteral("SYSDBA");
        (k % 2 ? a : b).grants.push_back(row);
    }
    // The rows were added in numeric order, but names sort as text: U10 comes before U2, and U9999
    // comes last of them all. The expected first and last statements depend on this order.
    std::sort(a.grants.begin(), a.grants.end());
    std::sort(b.grants.begin(), b.grants.end());
    const grants::Comparison comparison = grants::compare(a, b, "SYSDBA");
    // 20,000 revokes for the rows only b has, and 20,000 grants for those only a has. The revokes
    // come first, so the list begins with U0, an even number, and ends with U9999, an odd one.
    QCOMPARE(int(comparison.statements.size()), 40000);
    QCOMPARE(comparison.statements.front(), QStringLiteral("REVOKE SELECT ON TABLE T FROM USER U0;"));
    QCOMPARE(comparison.statements.back(), QStringLiteral("GRANT SELECT ON TABLE T TO USER U9999;"));
}

// Such rows name an object that no statement can address any more. Compare must still count them,
// must write no SQL that would fail on them, and must get the same result from an export.
void TestGrants::rowsOnVanishedObjects()
{
    // Firebird 3 and 4 leave the owner's rows on a dropped table's implicit domains (RDB$1, ...); 5 does not.
    Place place(Engine::Embedded);
    place.create("a.fdb", QString());
    place.create("b.fdb", QString());
    execute(place, "a.fdb", {"CREATE TABLE GONE (A INTEGER, B VARCHAR(10))", "DROP TABLE GONE"});
    // Asks the engine directly for privileges whose name is no longer found in rdb$fields. The
    // number of these rows is what compare has to arrive at by its own way.
    const QStringList left =
        fixtures::selectRows(place, "a.fdb",
                             "select rdb$relation_name from rdb$user_privileges p where rdb$object_type = 9 and "
                             "not exists (select * from rdb$fields f where f.rdb$field_name = p.rdb$relation_name)");
    // Holds in both directions: leftovers are required below Firebird 5 and forbidden from 5 on.
    // If an engine behaved otherwise, the test would say so instead of passing with nothing to
    // check.
    QCOMPARE(!left.isEmpty(), fixtures::firebirdMajor() < 5);
    const grants::Snapshot a = snapshotOf(place, "a.fdb"), b = snapshotOf(place, "b.fdb");
    // b.fdb never had the table, so the leftovers are the only difference there can be, and they
    // are on the side of a.
    const grants::Comparison comparison = grants::compare(a, b, "SYSDBA");
    // Compare counts them, and says that no statement makes them.
    QCOMPARE(int(comparison.onlyInA.size()), int(left.size()));
    QVERIFY(comparison.statements.isEmpty());
    const QString script = grants::comparisonScript(comparison, "a.fdb", "b.fdb");
    // One comparison covers both cases: the sentence must be there when rows were left over, and
    // absent when there were none.
    QCOMPARE(script.contains("No statement makes or takes the rows on objects that no longer exist"), !left.isEmpty());
    if (!left.isEmpty())
        QVERIFY2(script.contains("which no longer exists"), qPrintable(script));
    // The export carries them, and read back stands for the database.
    const QString text = grants::script(a, "a.fdb");
    grants::Snapshot fromScript;
    QString error;
    QVERIFY2(grants::parseScript(text, &fromScript, &error), qPrintable(error + "\n" + text));
    QVERIFY(grants::compare(a, fromScript, "SYSDBA").equal());
    // The export must carry these rows well enough for a compare made from it to list exactly the
    // ones found from the database.
    QCOMPARE(grants::compare(fromScript, b, "SYSDBA").onlyInA, comparison.onlyInA);
}

// Built by hand, because the test is about the text alone. The marker stands once inside a quoted
// name and once as the real last line, and only the second may count as the end.
void TestGrants::endMarkerInsideANameIsNoEnd()
{
    // A name holding the export's last line between line feeds: an export cut anywhere after it is
    // still refused as cut short, however the marker lines up.
    grants::Snapshot snapshot;
    snapshot.owner = "SYSDBA";
    grants::Grant row;
    // The line feeds put the marker on a line of its own inside the name, so a parser that looked
    // at single lines would take it for the end.
    row.grantee = "X\n" + grants::EndMarker + "\n";
    row.object = "T";
    row.privilege = 'S';
    row.grantor = "SYSDBA";
    snapshot.grants.push_back(row);
    // push_back copied the first row, so the same variable can be changed for the second. Y comes
    // after the name with the marker, so a script cut in between would lose a grant.
    row.grantee = "Y";
    snapshot.grants.push_back(row);
    const QString text = grants::script(snapshot, "x.fdb");
    grants::Snapshot back;
    QString error;
    // The whole text has to parse first. Otherwise the refusals in the loop would prove nothing
    // about where it was cut.
    QVERIFY2(grants::parseScript(text, &back, &error), qPrintable(error));
    QCOMPARE(back.grants.size(), size_t(2));
    const int from = int(text.indexOf(grants::EndMarker));
    const int end = int(text.lastIndexOf(grants::EndMarker));
    // Shows that the marker really occurs twice. If both searches found the same place, the loop
    // below would not run at all and the test would pass without checking anything.
    QVERIFY(from > 0 && end > from);
    // Tries each cut from the start of the first marker up to the start of the last one. The added
    // line feed completes the last line, so one of the cuts ends in what looks exactly like a
    // finished export, with only the open quote to tell it apart.
    for (int cut = from; cut < end; ++cut)
        QVERIFY2(!grants::parseScript(text.left(cut) + "\n", &back, &error), qPrintable(text.left(cut)));
}

// Creates a QCoreApplication only, since nothing here draws or opens a window. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestGrants)
#include "tst_grants.moc"
