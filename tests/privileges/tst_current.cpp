/*
 * Exercises privilege reads and writes end to end against a Firebird fixture database. Each test
 * opens its own Current connection and describes a wanted state, with boxes() for object
 * privileges or an edited membership list for roles. It hands that state to write() or
 * writeMemberships(), then compares c.rows() and a fresh display() with what should have changed
 * and what should not. Two tests go further: Login creates a real server user, so that statements
 * or a whole database can be run under that name. The fixture connection must exist before a Login
 * and outlive it, because the Login works through its place.
 */
#include "connected.h"
#include "db/script.h"
#include "privileges/datam.h"
#include "privileges/engine.h"
#include "privileges/membership.h"
#include "privileges/writer.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

using fixtures::Engine;
using namespace privileges;

// The privilege model of current servers: every kind of object, PUBLIC and
// roles as grantees, grant options and role membership, checked by reading
// RDB$USER_PRIVILEGES, and for real logins on the server by what they may do.
namespace {

struct Current : Connected
{
    explicit Current(Engine engine) : Connected(engine, QStringLiteral("current")) {}
};

// The boxes of a write: the letters given ("SIUDRXAG") checked, the kind's boxes enabled.
WriteInputs boxes(const Grantee &grantee, const Node &node, const QString &checked, const QString &grantable = {})
{
    // Only the enabled flags of this display are used, so it is built from an empty set of
    // privileges. A level 2 node is a column and gets the column boxes; any other node gets the
    // boxes of its object kind.
    const Display shownBoxes = node.level == 2 ? columnDisplay({}) : objectDisplay(node.kind, {});
    WriteInputs in;
    in.user = grantee.name;
    in.userType = grantee.type;
    in.node = node;
    // The position of a letter is its Box value, so this string must follow the order of the Box
    // enum and hold at least BoxCount letters. A letter in the wrong place would silently check
    // another box.
    const QString letters = "SIUDRXAG";
    for (int box = 0; box < BoxCount; ++box) {
        in.checked[size_t(box)] = checked.contains(letters[box]);
        // The All box is passed as disabled even where the display enables it, so a test states
        // each privilege by its own letter.
        in.enabled[size_t(box)] = shownBoxes.enabled[size_t(box)] && box != All;
        in.grantable[size_t(box)] = grantable.contains(letters[box]);
    }
    // A null string and an empty one differ here. Leaving out the last argument gives a null
    // string, and the write then carries no grant options at all. Passing "SI" switches them on,
    // and then a checked letter that is missing from it, such as U in "SUI", means its option is
    // to be taken away.
    in.grantOptions = !grantable.isNull();
    return in;
}

const Grantee Ann{"ANN", UserGrantee};

// A login of the test server for one test, dropped at its end.
struct Login
{
    // Held by reference and used again in the destructor, so the place must outlive the login. The
    // tests declare the login after their Current, which makes it go first.
    const fixtures::Place &place;
    // The user is created in the server's user list and not just in one fixture, so a random
    // number from 0 to 999999 keeps names apart. The letters are upper case because an unquoted
    // name is stored that way, and the same string later serves as grantee name.
    QString name = QStringLiteral("PERMORA_L%1").arg(QRandomGenerator::global()->bounded(1000000));
    QString password = QStringLiteral("p%1").arg(QRandomGenerator::global()->bounded(1000000));
    explicit Login(const fixtures::Place &where) : place(where)
    {
        fixtures::run(place, "target.fdb", QStringLiteral("CREATE USER %1 PASSWORD '%2';").arg(name, password));
    }
    ~Login() { fixtures::run(place, "target.fdb", "DROP USER " + name + ";"); }

    // Runs one statement as this login (with a role when given): "ok" or the server's message.
    QString run(const QString &sql, const QString &role = QString()) const
    {
        // Each call connects anew, so it meets the privileges as they stand at that moment, and a
        // role given to one call has no effect on the next.
        TFIBDatabase database;
        TFIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        database.DBName = place.connectionString("target.fdb");
        database.DBParams = QStringList{"user_name=" + name, "password=" + password};
        // A role is chosen while attaching, so it has to be among the parameters before Open.
        if (!role.isEmpty())
            database.DBParams << "sql_role_name=" + role;
        try {
            database.Open();
            transaction.StartTransaction();
            // The test is case sensitive: a statement that returns rows must begin with lower case
            // "select" to go through the data set, and everything else is executed as a plain
            // query.
            if (sql.startsWith("select")) {
                TFIBDataSet read;
                read.SetDatabase(&database);
                read.SetTransaction(&transaction);
                read.SetSQL({sql});
                read.Open();
                read.Close();
            } else {
                TFIBQuery write;
                write.SetDatabase(&database);
                write.SetTransaction(&transaction);
                write.SetSQL({sql});
                write.ExecQuery();
            }
            // Undoing the work lets the same insert of id 1 be tried several times without leaving
            // a row. A sequence value that was drawn stays drawn, since sequences do not follow
            // transactions.
            transaction.Rollback();
            return QStringLiteral("ok");
        } catch (const EDatabaseError &error) {
            // A failure to connect ends up here as well as a refused statement. Callers therefore
            // look for "no permission" in the text instead of accepting anything other than "ok".
            return error.message();
        }
    }
};

} // namespace

// Qt runs a test once for each row that the slot of the same name plus _data has added. The tests
// without such a slot name their engine themselves.
class TestCurrent : public QObject
{
    Q_OBJECT

private slots:
    void treeShowsEveryKind_data() { fixtures::addEngineRows(); }
    void treeShowsEveryKind();
    void userListHoldsPublicAndRoles();
    void eachKindIsShownSetAndRemoved_data();
    void eachKindIsShownSetAndRemoved();
    void publicAndRolesGetRowsOfTheirKind_data() { fixtures::addEngineRows(); }
    void publicAndRolesGetRowsOfTheirKind();
    void grantOptionShownGivenAndTaken_data() { fixtures::addEngineRows(); }
    void grantOptionShownGivenAndTaken();
    void revokingWhatWasPassedOnNamesIt_data() { fixtures::addEngineRows(); }
    void revokingWhatWasPassedOnNamesIt();
    void roleMembershipGrantedAndRevoked_data() { fixtures::addEngineRows(); }
    void roleMembershipGrantedAndRevoked();
    void realLoginGetsWhatItHolds();
    void ownerWhoIsNotSysdbaChangesTheirGrants();
};

void TestCurrent::treeShowsEveryKind()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Current c(engine);
    const Recorder &tree = c.tree;
    // A parent of -1 searches the top level of the tree. Comparing the whole list also proves that
    // no system table has slipped in among the user's tables.
    QCOMPARE(tree.children(tree.find(-1, "Tables"), true), QStringList{"ACCOUNTS"});
    QCOMPARE(tree.children(tree.find(-1, "Functions")), QStringList{"DOUBLED"});
    QCOMPARE(tree.children(tree.find(-1, "Packages")), QStringList{"TOOLS"});
    QCOMPARE(tree.children(tree.find(-1, "Sequences"), true), QStringList{"INVOICE_NO"});
    QCOMPARE(tree.children(tree.find(-1, "Exceptions")), QStringList{"NOT_ALLOWED"});
    QCOMPARE(tree.nodes[size_t(tree.find(tree.find(-1, "Functions"), "DOUBLED"))].image, int(FunctionImage));
    QCOMPARE(tree.nodes[size_t(tree.find(tree.find(-1, "Sequences"), "INVOICE_NO"))].image, int(SequenceImage));
    // The system tables depend on the server, so this branch is probed for a few known names
    // instead of being compared as a whole.
    const QStringList system = tree.children(tree.find(-1, "System objects"), true);
    QVERIFY(system.contains("RDB$RELATIONS"));
    QVERIFY(system.contains("MON$ATTACHMENTS"));
    QVERIFY(!system.contains("ACCOUNTS"));
}

void TestCurrent::userListHoldsPublicAndRoles()
{
    Current c(Engine::Embedded);
    TFIBDataSet &users = c.dm.usernames;
    // All rows are fetched first, because the loop goes by RecordCount and jumps to rows by
    // number, starting at 0.
    users.FetchAll();
    QStringList names, fullNames;
    QList<int> types;
    for (int row = 0; row < users.RecordCount(); ++row) {
        users.SetRecNo(row);
        names << trimmed(users.FieldByName("USER_NAME").AsString());
        fullNames << users.FieldByName("fullname").AsString();
        types << vocabulary::code(c.dm.GranteeTypeAt(row));
    }
    // After the users of the security database, PUBLIC, then the roles, by name
    // (and behind them the holders that are no server users).
    const int at = int(names.indexOf("PUBLIC"));
    // If PUBLIC were missing, the index would be -1 and mid() would return only two entries, so
    // the comparison would still fail.
    QCOMPARE(names.mid(at, 3), (QStringList{"PUBLIC", "AUDITOR", "CLERK"}));
    QCOMPARE(fullNames.mid(at, 3), (QStringList{"All users", "Role", "Role"}));
    // PUBLIC carries type 8 like an ordinary user, while the roles carry 13. The same numbers
    // appear in the stored rows that the other tests compare.
    QCOMPARE(types.mid(at, 3), (QList<int>{8, 13, 13}));
    QCOMPARE(types.first(), 8);
    QVERIFY(!names.contains("RDB$ADMIN"));
}

void TestCurrent::eachKindIsShownSetAndRemoved_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("letter");
    // Two engines times four kinds give eight rows. The engine name in front keeps the row names
    // distinct. Functions and packages are tested with Execute (X), sequences and exceptions with
    // Usage (G).
    for (Engine engine : {Engine::Embedded, Engine::Server}) {
        const QByteArray e = fixtures::engineName(engine).toLatin1() + ": ";
        QTest::newRow(e + "function") << engine << int(ObjectKind::Function) << "DOUBLED"
                                      << "X";
        QTest::newRow(e + "package") << engine << int(ObjectKind::Package) << "TOOLS"
                                     << "X";
        QTest::newRow(e + "sequence") << engine << int(ObjectKind::Sequence) << "INVOICE_NO"
                                      << "G";
        QTest::newRow(e + "exception") << engine << int(ObjectKind::Exception) << "NOT_ALLOWED"
                                       << "G";
    }
}

void TestCurrent::eachKindIsShownSetAndRemoved()
{
    QFETCH(Engine, engine);
    QFETCH(int, kind);
    QFETCH(QString, object);
    QFETCH(QString, letter);
    FIXTURE_REQUIRE(engine);
    Current c(engine);
    const Node node{1, object, QString(), ObjectKind(kind)};
    const Box box = letter == "X" ? Execute : Usage;
    const Display shown = display(c.dm, Ann, node);
    QVERIFY(shown.checked[box]);
    QVERIFY(shown.enabled[box]);
    // The last entry is whichever of Execute and Usage this kind does not use, so the list covers
    // the seven boxes besides the expected one.
    for (Box other : {Select, Insert, Update, Delete, References, All, letter == "X" ? Usage : Execute})
        QVERIFY(!shown.enabled[other]);
    // The text begins with the privilege letter; after the grantor SYSDBA come the grant option (0
    // for none), the grantee type (8 for a user) and the object type, which here equals the number
    // of the kind.
    const QString row = QStringLiteral("%1 - SYSDBA 0 8 %2").arg(letter).arg(kind);
    QCOMPARE(c.rows("ANN", object), QStringList{row});
    // Removed, then set again: a row of the object's own type.
    QCOMPARE(write(c.dm, boxes(Ann, node, "")), Outcome::Written);
    QCOMPARE(c.rows("ANN", object), QStringList());
    QVERIFY(!display(c.dm, Ann, node).checked[box]);
    // No grant options are passed, so the new row has option 0 and matches the first one exactly.
    QCOMPARE(write(c.dm, boxes(Ann, node, letter == "X" ? "X" : "G")), Outcome::Written);
    QCOMPARE(c.rows("ANN", object), QStringList{row});
    // The owner's rows stay as they were.
    QVERIFY(c.rows("SYSDBA", object).contains(QStringLiteral("%1 - SYSDBA 1 8 %2").arg(letter).arg(kind)));
}

void TestCurrent::publicAndRolesGetRowsOfTheirKind()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Current c(engine);
    const Node accounts{1, "ACCOUNTS", QString()};
    // PUBLIC is addressed as a user and CLERK as a role; the type has to fit the grantee, as the 8
    // and the 13 in the rows below show.
    const Grantee everyone{"PUBLIC", UserGrantee};
    const Grantee clerk{"CLERK", RoleGrantee};
    QVERIFY(display(c.dm, everyone, accounts).checked[Select]);
    QVERIFY(display(c.dm, clerk, accounts).checked[Insert]);
    QVERIFY(!display(c.dm, clerk, accounts).checked[Select]);
    // Select is already held, so of "SI" only Insert is new. The boxes state the full wanted set:
    // leaving out S would revoke it.
    QCOMPARE(write(c.dm, boxes(everyone, accounts, "SI")), Outcome::Written);
    QCOMPARE(c.rows("PUBLIC", "ACCOUNTS"), (QStringList{"I - SYSDBA 0 8 0", "S - SYSDBA 0 8 0"}));
    QCOMPARE(write(c.dm, boxes(clerk, accounts, "ID")), Outcome::Written);
    QCOMPARE(c.rows("CLERK", "ACCOUNTS"), (QStringList{"D - SYSDBA 0 13 0", "I - SYSDBA 0 13 0"}));
    QCOMPARE(write(c.dm, boxes(clerk, accounts, "")), Outcome::Written);
    QCOMPARE(c.rows("CLERK", "ACCOUNTS"), QStringList());
    // The membership rows of the role are no privileges on an object: they stay.
    QCOMPARE(c.rows("ANN", "CLERK"), QStringList{"M - SYSDBA 2 8 13"});
}

void TestCurrent::grantOptionShownGivenAndTaken()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Current c(engine);
    const Node accounts{1, "ACCOUNTS", QString()};
    const Display shown = display(c.dm, Ann, accounts);
    // ANN starts with the option on Select and Update and without Insert. The steps below rely on
    // exactly this state of the fixture.
    QVERIFY(shown.grantable[Select]);
    QVERIFY(shown.grantable[Update]);
    QVERIFY(!shown.grantable[Insert]);
    // Update's option taken, Insert given with option: Select stays as it is.
    QCOMPARE(write(c.dm, boxes(Ann, accounts, "SUI", "SI")), Outcome::Written);
    // The first number is the grant option. Insert arrives with 1, Select keeps its 1, and Update
    // drops to 0 but stays granted, so taking an option must not take the privilege with it.
    QCOMPARE(c.rows("ANN", "ACCOUNTS"), (QStringList{"I - SYSDBA 1 8 0", "S - SYSDBA 1 8 0", "U - SYSDBA 0 8 0"}));
    const Display after = display(c.dm, Ann, accounts);
    QVERIFY(after.grantable[Insert]);
    QVERIFY(!after.grantable[Update]);
    // Given back to Update.
    QCOMPARE(write(c.dm, boxes(Ann, accounts, "SUI", "SIU")), Outcome::Written);
    QCOMPARE(c.rows("ANN", "ACCOUNTS"), (QStringList{"I - SYSDBA 1 8 0", "S - SYSDBA 1 8 0", "U - SYSDBA 1 8 0"}));
}

void TestCurrent::revokingWhatWasPassedOnNamesIt()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Current c(engine);
    const Node accounts{1, "ACCOUNTS", QString()};
    // ANN passed Select on to CAROL: taking it, or its grant option, takes CAROL's too.
    QCOMPARE(cascadingGrants(c.dm, boxes(Ann, accounts, "U")), QStringList{"SELECT on ACCOUNTS to CAROL"});
    // Select stays checked here and only its option goes, since "U" names just Update as
    // grantable. CAROL's grant depends on that option, so it is named all the same.
    QCOMPARE(cascadingGrants(c.dm, boxes(Ann, accounts, "SU", "U")), QStringList{"SELECT on ACCOUNTS to CAROL"});
    // Without a grantable string no option is touched, and Select stays, so nothing is lost
    // further down.
    QCOMPARE(cascadingGrants(c.dm, boxes(Ann, accounts, "SUI")), QStringList());
    // This drops Update, which ANN has passed on to nobody. The calls so far only asked; the first
    // change is the write that follows.
    QCOMPARE(cascadingGrants(c.dm, boxes(Ann, accounts, "S")), QStringList());
    QCOMPARE(write(c.dm, boxes(Ann, accounts, "U")), Outcome::Written);
    QCOMPARE(c.rows("CAROL", "ACCOUNTS"), QStringList());
}

void TestCurrent::roleMembershipGrantedAndRevoked()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Current c(engine);
    // The list holds the roles ANN does not have too, each with its flags, sorted by name. That is
    // why AUDITOR is at index 0 and CLERK at index 1 throughout the test.
    std::vector<Membership> held = memberships(c.dm, Ann);
    QCOMPARE(held.size(), size_t(2));
    QCOMPARE(held[0].role, QStringLiteral("AUDITOR"));
    QVERIFY(!held[0].member);
    QCOMPARE(held[1].role, QStringLiteral("CLERK"));
    QVERIFY(held[1].member);
    QVERIFY(held[1].admin);
    // AUDITOR given, CLERK's admin option taken.
    held[0].member = true;
    held[1].admin = false;
    QCOMPARE(writeMemberships(c.dm, Ann, held), Outcome::Written);
    QCOMPARE(c.rows("ANN", "AUDITOR"), QStringList{"M - SYSDBA 0 8 13"});
    QCOMPARE(c.rows("ANN", "CLERK"), QStringList{"M - SYSDBA 0 8 13"});
    // The same list is edited again without being read anew, since after the first write it
    // matches what is stored. AUDITOR goes from option 0 to 2, the value that marks the admin
    // option of a membership.
    held[1].member = false;
    held[0].admin = true;
    QCOMPARE(writeMemberships(c.dm, Ann, held), Outcome::Written);
    QCOMPARE(c.rows("ANN", "CLERK"), QStringList());
    QCOMPARE(c.rows("ANN", "AUDITOR"), QStringList{"M - SYSDBA 2 8 13"});
    // BOB's membership is his own.
    QCOMPARE(c.rows("BOB", "AUDITOR"), QStringList{"M - SYSDBA 0 8 13"});
    QCOMPARE(writeMemberships(c.dm, Grantee{"SYSDBA"}, held), Outcome::RefusedSysdba);
}

void TestCurrent::realLoginGetsWhatItHolds()
{
    FIXTURE_REQUIRE(Engine::Server);
    Current c(Engine::Server);
    // Created after the connection, and so dropped before the connection goes away.
    const Login login(c.place);
    const Grantee grantee{login.name, UserGrantee};
    const QString insert = QStringLiteral("insert into accounts (id) values (1)");
    const QString call = QStringLiteral("select doubled(2) from rdb$database");
    const QString next = QStringLiteral("select next value for invoice_no from rdb$database");
    // Nothing is granted yet, so each statement must fail, even when CLERK is named as role.
    // Without this starting point the later "ok" results would prove nothing.
    for (const QString &sql : {insert, call, next})
        QVERIFY2(login.run(sql, "CLERK").contains("no permission"), qPrintable(login.run(sql, "CLERK")));

    // A member of CLERK, connecting with that role, has the role's Insert; it goes with the membership.
    std::vector<Membership> roles = memberships(c.dm, grantee);
    // Index 1 is CLERK, as the roles come sorted by name: AUDITOR, then CLERK.
    roles[1].member = true;
    QCOMPARE(writeMemberships(c.dm, grantee, roles), Outcome::Written);
    QCOMPARE(login.run(insert, "CLERK"), QStringLiteral("ok"));
    // Membership alone is not enough: the same login without the role in its connection is still
    // refused.
    QVERIFY(login.run(insert).contains("no permission"));
    roles[1].member = false;
    QCOMPARE(writeMemberships(c.dm, grantee, roles), Outcome::Written);
    QVERIFY(login.run(insert, "CLERK").contains("no permission"));

    // Execute on the function and Usage on the sequence, while held.
    const Node doubled{1, "DOUBLED", QString(), ObjectKind::Function};
    const Node invoiceNo{1, "INVOICE_NO", QString(), ObjectKind::Sequence};
    QCOMPARE(write(c.dm, boxes(grantee, doubled, "X")), Outcome::Written);
    QCOMPARE(write(c.dm, boxes(grantee, invoiceNo, "G")), Outcome::Written);
    QCOMPARE(login.run(call), QStringLiteral("ok"));
    QCOMPARE(login.run(next), QStringLiteral("ok"));
    QCOMPARE(write(c.dm, boxes(grantee, doubled, "")), Outcome::Written);
    QCOMPARE(write(c.dm, boxes(grantee, invoiceNo, "")), Outcome::Written);
    QVERIFY(login.run(call).contains("no permission"));
    QVERIFY(login.run(next).contains("no permission"));
}

void TestCurrent::ownerWhoIsNotSysdbaChangesTheirGrants()
{
    FIXTURE_REQUIRE(Engine::Server);
    Current c(Engine::Server);
    const Login owner(c.place);
    // The owner's own database, with a grant the owner made.
    fixtures::run(c.place, "target.fdb", "GRANT CREATE DATABASE TO USER " + owner.name + ";");
    // The database is created with the login's own credentials, which makes that user its owner
    // instead of SYSDBA.
    fib::createDatabase(c.place.connectionString("owned.fdb"), owner.name, owner.password);
    {
        // The inner block ends this connection before the data module opens the same database. The
        // script runs as the owner, so the owner is the grantor of ANN's Select.
        TFIBDatabase database;
        database.DBName = c.place.connectionString("owned.fdb");
        database.DBParams = QStringList{"user_name=" + owner.name, "password=" + owner.password};
        database.Open();
        fib::runScript(database, "CREATE TABLE PAPERS (ID INTEGER);\nGRANT SELECT ON PAPERS TO USER ANN;\n");
        database.Close();
    }
    // A data module of its own is needed here, because this connection is made as the owner and to
    // owned.fdb.
    Tdm dm;
    Recorder tree;
    connectAndLoad(dm, connectInputs(c.place, "owned.fdb", "owned.fdb", owner.name, owner.password), tree);
    const Node papers{1, "PAPERS", QString()};
    QVERIFY(display(dm, Ann, papers).checked[Select]);
    QString reason;
    // Writing through the server is asked for explicitly. An empty reason is checked as well as
    // the outcome, and the message prints it if there is one.
    QCOMPARE(write(dm, boxes(Ann, papers, "SI"), Writer::ByServer, &reason), Outcome::Written);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    const Display after = display(dm, Ann, papers);
    QVERIFY(after.checked[Select] && after.checked[Insert]);
    QCOMPARE(write(dm, boxes(Ann, papers, "I"), Writer::ByServer, &reason), Outcome::Written);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    // Select was left out of the last set and must be gone, while Insert, which was in both sets,
    // must have survived the revoke.
    const Display last = display(dm, Ann, papers);
    QVERIFY(!last.checked[Select] && last.checked[Insert]);
    // The namespace has to be spelled out: inside a QObject class the plain name would find
    // QObject::disconnect first.
    privileges::disconnect(dm);
}

QTEST_MAIN(TestCurrent)
#include "tst_current.moc"
