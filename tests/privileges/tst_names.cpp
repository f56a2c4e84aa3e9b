/*
 * Checks that names which look alike stay apart in the tree, the display, the write and the
 * report. Each test builds a Names, which arrives connected to the "names" fixture with its tree
 * loaded in c.tree. The display test compares ticked boxes, while the write tests compare the
 * privilege rows themselves with fixtureRows before and after. Those rows are handled as sorted
 * lines of text, so a change to a neighbouring object or grantee shows up as well as the intended
 * one.
 */
#include "connected.h"
#include "privileges/datam.h"
#include "privileges/engine.h"
#include "privileges/writer.h"
#include "report/reportrows.h"

#include <QtTest>

using fixtures::Engine;
using namespace privileges;

// Each node acts on exactly its own object and column: " LEAD2" is not
// "LEAD2", " lead" is a name of its own, and a procedure or role that carries
// a user's name is another grantee.
namespace {

// Takes dm and tree from Connected. rows() reads the privilege table directly, so a write is
// checked against what the database holds and not against what display makes of it.
struct Names : Connected
{
    explicit Names(Engine engine) : Connected(engine, QStringLiteral("names")) {}

    // Every row of the fixture's own objects: "user type letter [relation] field".
    QStringList rows()
    {
        // Remembers whether the caller had the transaction active. It is ended below only if it
        // was started here, so rows() leaves its state as it found it.
        const bool wasActive = dm.FIBTransaction2.Active();
        dm.FIBTransaction2.SetActive(true);
        TFIBDataSet read;
        read.SetDatabase(&dm.FIBDatabase2);
        read.SetTransaction(&dm.FIBTransaction2);
        // The strings are the lines of one statement. Object types 0 and 5 are relations and
        // procedures. System relations and the rows of SYSDBA are left out, so that what remains
        // is the fixture's own grants and those a test writes.
        read.SetSQL({"select * from rdb$user_privileges where rdb$object_type in (0, 5)",
                     "and rdb$relation_name not starting 'RDB$' and rdb$relation_name not starting 'MON$'",
                     "and rdb$relation_name not starting 'SEC$' and rdb$user <> 'SYSDBA'"});
        read.Open();
        QStringList list;
        for (; !read.Eof(); read.Next()) {
            // unpadded keeps leading blanks, which are part of names such as " X". The privilege
            // letter below can be trimmed on both sides, since blanks mean nothing there.
            const QString field = unpadded(read.FieldByName("rdb$field_name").AsString());
            // The brackets make a leading blank visible, as in "ANN 8 U [ LEAD2] [ X]". A row for
            // the whole object has no field name and ends in "-".
            list << QStringLiteral("%1 %2 %3 [%4] %5")
                        .arg(unpadded(read.FieldByName("rdb$user").AsString()))
                        .arg(read.FieldByName("rdb$user_type").AsInteger())
                        .arg(trimmed(read.FieldByName("rdb$privilege").AsString()))
                        .arg(unpadded(read.FieldByName("rdb$relation_name").AsString()))
                        .arg(field.isEmpty() ? QStringLiteral("-") : QLatin1Char('[') + field + QLatin1Char(']'));
        }
        read.Close();
        if (!wasActive)
            dm.FIBTransaction2.SetActive(false);
        // The query has no order by, so the lines are sorted here to make two readings comparable.
        list.sort();
        return list;
    }
};

// "1" ticked, "." not, in the order Select, Insert, Update, Delete, References, Execute, All.
QString ticks(const privileges::Display &display)
{
    QString text;
    for (int box = 0; box < SevenBoxes; ++box)
        text += display.checked[size_t(box)] ? '1' : '.';
    return text;
}

// Builds the input of a write from a string of letters, so that "SI" checks Select and Insert and
// nothing else.
WriteInputs boxes(const QString &user, const Node &node, const QString &checked)
{
    WriteInputs in;
    in.user = user;
    in.node = node;
    // A letter's position is the index of its box: S is 0, X is Execute at 5 and A is All at 6.
    // The order has to follow the box constants.
    const QString letters = "SIUDRXAG";
    for (int box = 0; box < BoxCount; ++box) {
        in.checked[size_t(box)] = checked.contains(letters[box]);
        // Execute and All are passed as disabled and the other boxes as enabled, whatever the
        // level of the node.
        in.enabled[size_t(box)] = box != Execute && box != All;
    }
    return in;
}

// What rows() returns before any write. The entries must stand in the order of a plain text sort:
// a blank comes before a letter, and "BOB 13" comes before "BOB 8". User type 8 is a user, 5 a
// procedure and 13 a role.
const QStringList fixtureRows{
    "ANN 5 D [LEAD2] -", "ANN 5 U [LEAD2] [A]", "ANN 8 D [ LEAD2] -",    "ANN 8 I [ LEAD2] -", "ANN 8 R [ LEAD2] [X]",
    "ANN 8 S [ lead] -", "ANN 8 S [LEAD2] -",   "ANN 8 U [ LEAD2] [ X]", "BOB 13 S [LEAD2] -", "BOB 8 I [LEAD2] -"};

} // namespace

// Each test makes its own Names, so a write in one data row is not seen by the next. The write
// tests confirm this by comparing with fixtureRows.
class TestNames : public QObject
{
    Q_OBJECT

private slots:
    void treeShowsEachNameAsStored_data() { fixtures::addEngineRows(); }
    void treeShowsEachNameAsStored();
    void displayReadsOnlyItsObjectAndTheUser_data();
    void displayReadsOnlyItsObjectAndTheUser();
    void setWritesOnlyItsObjectAndTheUser_data();
    void setWritesOnlyItsObjectAndTheUser();
    void emptyUserListWritesNothing();
    void reportKeepsNamesAndGrantees_data() { fixtures::addEngineRows(); }
    void reportKeepsNamesAndGrantees();
};

void TestNames::treeShowsEachNameAsStored()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Names c(engine);
    const int tables = c.tree.find(-1, "Tables");
    // Three nodes in all, and each of the three names found: together this shows that no name was
    // merged with another or listed twice.
    QCOMPARE(c.tree.children(tables).size(), 3);
    for (const char *name : {"LEAD2", " LEAD2", " lead"})
        QVERIFY2(c.tree.find(tables, name) >= 0, qPrintable(name));
    QCOMPARE(c.tree.children(c.tree.find(tables, "LEAD2")), (QStringList{"A", "B"}));
    // " X" and "X" are two columns of the same table and must both be there, the one with the
    // blank first.
    QCOMPARE(c.tree.children(c.tree.find(tables, " LEAD2")), (QStringList{" X", "X"}));
    QCOMPARE(c.tree.children(c.tree.find(tables, " lead")), QStringList{"C"});
    // The procedure has the same name as the user ANN, which is what the grantee checks below
    // depend on.
    QCOMPARE(c.tree.children(c.tree.find(-1, "Stored procedures")), QStringList{"ANN"});
}

void TestNames::displayReadsOnlyItsObjectAndTheUser_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("ticks");
    for (Engine engine : {Engine::Embedded, Engine::Server}) {
        // Puts the engine in front of each row name, so that the same case has a different name on
        // each engine.
        const QByteArray e = fixtures::engineName(engine).toLatin1() + ": ";
        // The procedure ANN's Delete on LEAD2 is not the user's.
        QTest::newRow(e + "LEAD2") << engine << "ANN" << 1 << "LEAD2"
                                   << ""
                                   << "1......";
        // ANN holds Insert and Delete on " LEAD2", the second and fourth boxes. Her Update on " X"
        // and References on "X" are column rows and do not tick the table.
        QTest::newRow(e + "' LEAD2'") << engine << "ANN" << 1 << " LEAD2"
                                      << ""
                                      << ".1.1...";
        QTest::newRow(e + "' lead'") << engine << "ANN" << 1 << " lead"
                                     << ""
                                     << "1......";
        // At level 2, text is the column and object the table, both with their leading blank. This
        // row and the next differ by the blank in the column name alone.
        QTest::newRow(e + "' X' of ' LEAD2'") << engine << "ANN" << 2 << " X"
                                              << " LEAD2"
                                              << "..1....";
        QTest::newRow(e + "X of ' LEAD2'") << engine << "ANN" << 2 << "X"
                                           << " LEAD2"
                                           << "....1..";
        // The procedure ANN's Update of A is not the user's.
        QTest::newRow(e + "A of LEAD2") << engine << "ANN" << 2 << "A"
                                        << "LEAD2"
                                        << ".......";
        // The role BOB's Select is not the user's.
        QTest::newRow(e + "BOB on LEAD2") << engine << "BOB" << 1 << "LEAD2"
                                          << ""
                                          << ".1.....";
    }
}

void TestNames::displayReadsOnlyItsObjectAndTheUser()
{
    QFETCH(Engine, engine);
    QFETCH(QString, user);
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(QString, object);
    QFETCH(QString, ticks);
    FIXTURE_REQUIRE(engine);
    Names c(engine);
    // The leading :: is needed because the fetched variable ticks hides the function of the same
    // name.
    QCOMPARE(::ticks(display(c.dm, user, Node{level, text, object})), ticks);
}

// checked is the state asked for, not a change. gone and added list the rows that should disappear
// and appear, written as rows() writes them.
void TestNames::setWritesOnlyItsObjectAndTheUser_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("added");
    for (Engine engine : {Engine::Embedded, Engine::Server}) {
        const QByteArray e = fixtures::engineName(engine).toLatin1() + ": ";
        QTest::newRow(e + "' LEAD2' to Select")
            << engine << "ANN" << 1 << " LEAD2"
            << ""
            << "S" << QStringList{"ANN 8 D [ LEAD2] -", "ANN 8 I [ LEAD2] -"} << QStringList{"ANN 8 S [ LEAD2] -"};
        // The procedure ANN keeps its rows on LEAD2.
        QTest::newRow(e + "LEAD2 to nothing") << engine << "ANN" << 1 << "LEAD2"
                                              << ""
                                              << "" << QStringList{"ANN 8 S [LEAD2] -"} << QStringList{};
        QTest::newRow(e + "' lead' to Select and Insert") << engine << "ANN" << 1 << " lead"
                                                          << ""
                                                          << "SI" << QStringList{} << QStringList{"ANN 8 I [ lead] -"};
        QTest::newRow(e + "' X' of ' LEAD2' to nothing") << engine << "ANN" << 2 << " X"
                                                         << " LEAD2"
                                                         << "" << QStringList{"ANN 8 U [ LEAD2] [ X]"} << QStringList{};
        // The procedure ANN already has Update on this column. The user's own row must still be
        // added beside it, as type 8 next to type 5.
        QTest::newRow(e + "A of LEAD2 to Update") << engine << "ANN" << 2 << "A"
                                                  << "LEAD2"
                                                  << "U" << QStringList{} << QStringList{"ANN 8 U [LEAD2] [A]"};
        // The role BOB keeps its Select.
        QTest::newRow(e + "BOB on LEAD2 to nothing") << engine << "BOB" << 1 << "LEAD2"
                                                     << ""
                                                     << "" << QStringList{"BOB 8 I [LEAD2] -"} << QStringList{};
    }
}

void TestNames::setWritesOnlyItsObjectAndTheUser()
{
    QFETCH(Engine, engine);
    QFETCH(QString, user);
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(QString, object);
    QFETCH(QString, checked);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, added);
    FIXTURE_REQUIRE(engine);
    Names c(engine);
    // Makes sure the starting point is the known one, since the expected rows are worked out from
    // fixtureRows.
    QCOMPARE(c.rows(), fixtureRows);
    QCOMPARE(write(c.dm, boxes(user, Node{level, text, object}, checked)), Outcome::Written);
    QStringList expected = fixtureRows;
    // The expected list is the fixture minus gone plus added, sorted again as rows() sorts. Any
    // other row that changed makes the comparison fail.
    for (const QString &row : gone)
        expected.removeOne(row);
    expected << added;
    expected.sort();
    QCOMPARE(c.rows(), expected);
}

// All five privileges are ticked, so the empty user name alone has to stop the write, and the rows
// must stay as they were.
void TestNames::emptyUserListWritesNothing()
{
    Names c(Engine::Embedded);
    QCOMPARE(write(c.dm, boxes(QString(), Node{1, "LEAD2", ""}, "SIUDR")), Outcome::NothingToWrite);
    QCOMPARE(c.rows(), fixtureRows);
}

void TestNames::reportKeepsNamesAndGrantees()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Names c(engine);
    QStringList lines;
    // Each report row becomes one line, with a letter for a filled field and a dot for an empty
    // one, in the order S I D U R X. Delete comes before Update here, unlike in the boxes.
    for (const ReportRow &row : report::readRows(c.dm))
        if (!row.relation.contains('$') && row.user != "SYSDBA" && row.user != "PUBLIC")
            lines << QStringLiteral("%1 %2 [%3] %4%5%6%7%8%9")
                         .arg(row.user)
                         .arg(vocabulary::code(row.userType))
                         .arg(row.relation)
                         .arg(row.sel.isEmpty() ? '.' : 'S')
                         .arg(row.ins.isEmpty() ? '.' : 'I')
                         .arg(row.del.isEmpty() ? '.' : 'D')
                         .arg(row.upd.isEmpty() ? '.' : 'U')
                         .arg(row.ref.isEmpty() ? '.' : 'R')
                         .arg(row.exec.isEmpty() ? '.' : 'X');
    // Not sorted, so the order of readRows is tested too: BOB's type 8 comes before 13, unlike in
    // fixtureRows. Column grants do not show: ANN has Update on " X" of " LEAD2", yet the line
    // reads ".ID...".
    QCOMPARE(lines, (QStringList{"ANN 5 [LEAD2] ..D...", "ANN 8 [ LEAD2] .ID...", "ANN 8 [ lead] S.....",
                                 "ANN 8 [LEAD2] S.....", "BOB 8 [LEAD2] .I....", "BOB 13 [LEAD2] S....."}));
}

// QTEST_MAIN creates the application object that suits the Qt modules the test is built with. The
// moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestNames)
#include "tst_names.moc"
