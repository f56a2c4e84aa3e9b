/*
 * Runs the data module's prepared statements one by one against fixture databases, on each engine
 * that fixtures::addEngineRows() supplies. Connected opens a security database and a target
 * database and starts a transaction on each; a test then binds parameters by name, opens a data
 * set and compares what column() or its own loop reads. Parameters are set while a data set is
 * closed, and column() uses up the rows it returns, so the order of these calls matters. The
 * direct write statements are run only to show that the server refuses them.
 */
#include "fixtures.h"
#include "privileges/datam.h"
#include "report/marks.h"

#include <QtTest>

using fixtures::Engine;

namespace {

// A data module connected to a fixture security database and target database.
struct Connected
{
    // Declared before the data module, so that the module and its open connections are destroyed
    // before the place.
    fixtures::Place place;
    Tdm dm;

    explicit Connected(Engine engine, const QString &target = QStringLiteral("target")) : place(engine)
    {
        // The first database holds the users, the second the objects and their privileges. The
        // file of the second is called target.fdb whichever fixture it is made from.
        open(dm.FIBDatabase1, place.create(QStringLiteral("isc4.fdb"), QStringLiteral("security")));
        open(dm.FIBDatabase2, place.create(QStringLiteral("target.fdb"), target));
        // Both databases are open before the transactions start, and the data sets of the tests
        // run inside these transactions.
        dm.FIBTransaction1.SetActive(true);
        dm.FIBTransaction2.SetActive(true);
    }

    void open(TFIBDatabase &database, const QString &name)
    {
        database.DBName = name;
        database.DBParams =
            QStringList{QStringLiteral("user_name=") + place.user(), QStringLiteral("password=") + place.password()};
        database.Open();
    }
};

// Reads from the current row to the end without going back first. Afterwards the data set stands
// at Eof, so a second call would return an empty list, and a field of the first row has to be read
// before the call.
QStringList column(TFIBDataSet &dataSet, const QString &field)
{
    QStringList values;
    for (; !dataSet.Eof(); dataSet.Next())
        values << privileges::trimmed(dataSet.FieldByName(field).AsString());
    return values;
}

// Drops the server's own relations, whose number depends on the server, so that the rest can be
// compared as an exact list. The order of the remaining names is kept.
QStringList userRelations(QStringList names)
{
    // remove_if only moves the kept names to the front; erase then cuts off the leftover tail.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &name) {
                                   return name.startsWith(QLatin1String("RDB$"))
                                          || name.startsWith(QLatin1String("MON$"))
                                          || name.startsWith(QLatin1String("SEC$"));
                               }),
                names.end());
    return names;
}

} // namespace

// Qt finds test data by slot name, so each test has its own _data slot, and they all pass on to
// engines_data(). The trimming test needs no database and has none.
class TestDataModule : public QObject
{
    Q_OBJECT

private slots:
    void engines_data();
    void usernamesWithFullNames_data() { engines_data(); }
    void usernamesWithFullNames();
    void objectListsSplitTablesViewsAndProcedures_data() { engines_data(); }
    void objectListsSplitTablesViewsAndProcedures();
    void privilegeReadsBindTheirParameters_data() { engines_data(); }
    void privilegeReadsBindTheirParameters();
    void reportRowsAndMarks_data() { engines_data(); }
    void reportRowsAndMarks();
    void directWritesAreRefusedOnCurrentServers_data() { engines_data(); }
    void directWritesAreRefusedOnCurrentServers();
    void trimsControlCharacters();
};

void TestDataModule::engines_data()
{
    fixtures::addEngineRows();
}

void TestDataModule::usernamesWithFullNames()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Connected c(engine);
    int changes = 0;
    // Set before Open, because opening already reports a change for the first row.
    c.dm.DataSource1DataChange = [&] { ++changes; };
    c.dm.usernames.Open();
    QCOMPARE(changes, 1);

    QMap<QString, QString> fullNames;
    for (; !c.dm.usernames.Eof(); c.dm.usernames.Next())
        fullNames[c.dm.usernames.FieldByName(QStringLiteral("user_name")).AsString()] =
            c.dm.usernames.FieldByName(QStringLiteral("FULLNAME")).AsString();
    // One change came from Open and one from each move to another row: with six users that is 1 +
    // 5 = 6. The last Next only reaches the end and reports nothing.
    QCOMPARE(changes, 6);
    QCOMPARE(fullNames.value("SYSDBA"), QStringLiteral("Sql Server Administrator"));
    // First, middle and last name are joined with a blank between them, and a missing part leaves
    // its blank behind. Without a middle name this gives two blanks, and a user with no names at
    // all gets just the two blanks.
    QCOMPARE(fullNames.value("ANN"), QStringLiteral("Ann  Lee"));
    QCOMPARE(fullNames.value("BOB"), QStringLiteral("  "));
    QCOMPARE(fullNames.value("EMPTY"), QStringLiteral("  "));
    // The name keeps its blanks as stored.
    QCOMPARE(fullNames.value("  CAROL  "), QStringLiteral("Carol  King"));
    const QString longName = QStringLiteral("Maximilian-Alexander-Bartholomew Constantin-Ferdinand-Leopold-Sebastian "
                                            "von Hohenzollern-Sigmaringen-Wittelsbach");
    // The joined name has 112 characters and is cut to 100, so a long name shortens instead of
    // failing.
    QCOMPARE(fullNames.value("LONGNAME"), longName.left(100));

    // Back to a row read before.
    c.dm.usernames.First();
    // The same field is asked for as "user_name" above and "User_Name" here: field names ignore
    // case. First also has to work after the loop has run to the end.
    QCOMPARE(c.dm.usernames.FieldByName(QStringLiteral("User_Name")).AsString(), QStringLiteral("SYSDBA"));
    QCOMPARE(c.dm.usernames.FieldByName(QStringLiteral("middle_name")).AsString(), QStringLiteral("Server"));
}

void TestDataModule::objectListsSplitTablesViewsAndProcedures()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Connected c(engine);
    c.dm.tables.Open();
    QStringList tables = userRelations(column(c.dm.tables, QStringLiteral("rdb$relation_Name")));
    // The comparison goes by character code, so "ORDERS" comes before "Odd", as in the expected
    // list. Names with quotes or SQL text in them must come through unchanged.
    tables.sort();
    // Each once, names as stored; NOGRANTS has no privilege row, BIG_ORDERS is a view.
    QCOMPARE(tables, (QStringList{"AUDIT_LOG", "CUSTOMERS", "ORDERS", "Odd \"Quoted\" Table",
                                  "T\" ON CUSTOMERS FROM PUBLIC; --"}));

    c.dm.views.Open();
    QCOMPARE(userRelations(column(c.dm.views, QStringLiteral("RDB$RELATION_NAME"))), QStringList{"BIG_ORDERS"});

    c.dm.sprocs.Open();
    QStringList procedures = column(c.dm.sprocs, QStringLiteral("rdb$relation_name"));
    // Sorted here because the test does not depend on the order in which the procedures arrive.
    procedures.sort();
    QCOMPARE(procedures, (QStringList{"ADD_ORDER", "COUNT_ORDERS"}));

    // One prepared statement, a new parameter each time.
    c.dm.fields.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("CUSTOMERS"));
    c.dm.fields.Open();
    // Not sorted, unlike the object lists: the columns have to arrive in the order ID, NAME, CITY.
    QCOMPARE(column(c.dm.fields, QStringLiteral("rdb$field_name")), (QStringList{"ID", "NAME", "CITY"}));
    c.dm.fields.Close();
    // Spelled in upper case this time, and it still reaches the parameter called "name" above.
    c.dm.fields.ParamByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("BIG_ORDERS"));
    c.dm.fields.Open();
    QCOMPARE(column(c.dm.fields, QStringLiteral("rdb$field_name")), (QStringList{"ID", "AMOUNT"}));
    c.dm.fields.Close();
    // An empty name is a valid parameter that matches no relation: the data set opens and is at
    // its end at once.
    c.dm.fields.ParamByName(QStringLiteral("name")).SetAsString(QString());
    c.dm.fields.Open();
    QVERIFY(c.dm.fields.Eof());

    // An empty target: nothing of the user's carries a privilege.
    Connected empty(engine, QStringLiteral("empty-target"));
    empty.dm.tables.Open();
    QCOMPARE(userRelations(column(empty.dm.tables, QStringLiteral("rdb$relation_name"))), QStringList());
    empty.dm.sprocs.Open();
    QVERIFY(empty.dm.sprocs.Eof());
    empty.dm.views.Open();
    QCOMPARE(userRelations(column(empty.dm.views, QStringLiteral("rdb$relation_name"))), QStringList());
}

void TestDataModule::privilegeReadsBindTheirParameters()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Connected c(engine);
    // Closes the data set before binding, since it is still open from the previous call. The
    // letters are sorted so that the result does not depend on row order; ANN's five on CUSTOMERS
    // come back as D, I, R, S, U.
    auto grantsOf = [&](const QString &user, const QString &relation) {
        c.dm.grants.Close();
        c.dm.grants.ParamByName(QStringLiteral("user")).SetAsString(user);
        c.dm.grants.ParamByName(QStringLiteral("rel")).SetAsString(relation);
        // 8 is the type number of a user, so a role or procedure of the same name would not be
        // matched.
        c.dm.grants.ParamByName(QStringLiteral("user_type")).SetAsInteger(8);
        c.dm.grants.Open();
        QStringList letters = column(c.dm.grants, QStringLiteral("rdb$privilege"));
        letters.sort();
        return letters;
    };
    QCOMPARE(grantsOf("ANN", "CUSTOMERS"), (QStringList{"D", "I", "R", "S", "U"}));
    QCOMPARE(grantsOf("ANN", "ORDERS"), QStringList{"S"});
    QCOMPARE(grantsOf("ANN", "ADD_ORDER"), QStringList{"X"});
    // Column privileges are not object privileges.
    QCOMPARE(grantsOf("BOB", "CUSTOMERS"), QStringList());
    // An empty user finds nothing; it does not act as "any user".
    QCOMPARE(grantsOf("", "CUSTOMERS"), QStringList());

    c.dm.objects.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("ADD_ORDER"));
    c.dm.objects.Open();
    // The lookup turns a name into its object type: 5 for the procedure here, 0 for the table
    // below. Exactly one row comes back for the name.
    QCOMPARE(c.dm.objects.FieldByName(QStringLiteral("RDB$object_type")).AsInteger(), 5);
    c.dm.objects.Next();
    QVERIFY(c.dm.objects.Eof());
    c.dm.objects.Close();
    c.dm.objects.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("CUSTOMERS"));
    c.dm.objects.Open();
    QCOMPARE(c.dm.objects.FieldByName(QStringLiteral("rdb$object_type")).AsInteger(), 0);
    c.dm.objects.Close();

    // The text spells ":field"; it binds as "Field".
    c.dm.grantfield.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("CUSTOMERS"));
    c.dm.grantfield.ParamByName(QStringLiteral("Field")).SetAsString(QStringLiteral("NAME"));
    c.dm.grantfield.ParamByName(QStringLiteral("user")).SetAsString(QStringLiteral("BOB"));
    c.dm.grantfield.ParamByName(QStringLiteral("user_type")).SetAsInteger(8);
    c.dm.grantfield.Open();
    QCOMPARE(column(c.dm.grantfield, QStringLiteral("rdb$privilege")), QStringList{"U"});
    c.dm.grantfield.Close();
    // Only the field is bound again; table, user and type keep their values from the first run.
    c.dm.grantfield.ParamByName(QStringLiteral("Field")).SetAsString(QStringLiteral("CITY"));
    c.dm.grantfield.Open();
    // Read before column() is called, because that moves the data set past its only row.
    QCOMPARE(c.dm.grantfield.FieldByName(QStringLiteral("rdb$field_name")).AsString().trimmed(),
             QStringLiteral("CITY"));
    QCOMPARE(column(c.dm.grantfield, QStringLiteral("rdb$privilege")), QStringList{"R"});

    // Ending the transaction closes what ran in it.
    c.dm.FIBTransaction2.SetActive(false);
    // Both were left open on purpose: grantfield by the last read, grants by the last call of
    // grantsOf.
    QVERIFY(!c.dm.grantfield.Active());
    QVERIFY(!c.dm.grants.Active());
}

void TestDataModule::reportRowsAndMarks()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Connected c(engine);
    // Installed before the data set opens, so that the mark fields are already filled when the
    // first row is read.
    report::installMarks(c.dm);
    c.dm.RepGrants.Open();
    QStringList lines;
    QString previousUser;
    for (; !c.dm.RepGrants.Eof(); c.dm.RepGrants.Next()) {
        const QString user = c.dm.RepGrants.FieldByName(QStringLiteral("RDB$USER")).AsString().trimmed();
        // Checks that rows arrive grouped and sorted by user. The previous user starts out empty,
        // so the first row passes.
        QVERIFY2(previousUser <= user, qPrintable(previousUser + " > " + user));
        previousUser = user;
        const QString relation = c.dm.RepGrants.FieldByName(QStringLiteral("RDB$RELATION_NAME")).AsString().trimmed();
        // System relations and objects with a type above 5 are passed over, which leaves the
        // relations and procedures of the fixture. The check of the user order above still covers
        // the skipped rows.
        if (relation.startsWith(QLatin1String("RDB$")) || relation.startsWith(QLatin1String("MON$"))
            || relation.startsWith(QLatin1String("SEC$"))
            || c.dm.RepGrants.FieldByName("RDB$OBJECT_TYPE").AsInteger() > 5)
            continue;
        QString marks;
        // The order is Select, Insert, Delete, Update, References, Execute, with Delete before
        // Update. Each field becomes one character: v for the plain mark, + for the mark with a
        // plus sign, a dot for anything else. So Select held with grant option and nothing more
        // reads "+.....".
        for (const char *field : {"Sel", "Ins", "Del", "Upd", "Ref", "Exec"}) {
            const QString mark = c.dm.RepGrants.FieldByName(QString::fromLatin1(field)).AsString();
            marks += mark == report::mark()         ? QLatin1Char('v')
                     : mark == report::mark() + '+' ? QLatin1Char('+')
                                                    : QLatin1Char('.');
        }
        lines << user + QLatin1Char(' ') + relation + QLatin1Char(' ') + marks;
    }
    QVERIFY(lines.contains("ANN ADD_ORDER .....v"));
    QVERIFY(lines.contains("ANN CUSTOMERS vvvvv."));
    // Held with grant option.
    QVERIFY(lines.contains("ANN ORDERS +....."));
    // Column privileges only: a line without marks.
    QVERIFY(lines.contains("BOB CUSTOMERS ......"));
    QVERIFY(lines.contains("BOB ORDERS ......"));
    // A grantee need not be a user: ADD_ORDER is one of the procedures and holds Insert on ORDERS
    // itself.
    QVERIFY(lines.contains("ADD_ORDER ORDERS .v...."));
    QVERIFY(lines.contains("ORDERS_AUDIT AUDIT_LOG .v...."));
    QVERIFY(lines.contains("PUBLIC CUSTOMERS v....."));
    // Within one user the objects are sorted too. Both lines were found above, so neither index
    // can be -1.
    QVERIFY(lines.indexOf("ANN ADD_ORDER .....v") < lines.indexOf("ANN CUSTOMERS vvvvv."));
}

void TestDataModule::directWritesAreRefusedOnCurrentServers()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Connected c(engine);
    // Makes sure the data module sees the file format version that the fixtures were made with
    // before the refusals are judged.
    QCOMPARE(c.dm.FIBDatabase2.OdsMajor(), fixtures::odsMajor());
    c.dm.ins_grant.ParamByName(QStringLiteral("user")).SetAsString(QStringLiteral("BOB"));
    c.dm.ins_grant.ParamByName(QStringLiteral("grantor")).SetAsString(QStringLiteral("SYSDBA"));
    c.dm.ins_grant.ParamByName(QStringLiteral("privilege")).SetAsString(QStringLiteral("S"));
    c.dm.ins_grant.ParamByName(QStringLiteral("grant_option")).SetAsInteger(0);
    c.dm.ins_grant.ParamByName(QStringLiteral("relation_name")).SetAsString(QStringLiteral("ORDERS"));
    c.dm.ins_grant.ParamByName(QStringLiteral("user_type")).SetAsInteger(8);
    c.dm.ins_grant.ParamByName(QStringLiteral("object_type")).SetAsInteger(0);
    try {
        c.dm.ins_grant.ExecQuery();
        // Reached only if the insert went through, in which case the test must fail.
        QFAIL("the server took a direct insert");
    } catch (const EFIBInterBaseError &error) {
        // Code and text are both checked, so that an error for another reason, such as a badly
        // bound parameter, does not pass as the refusal.
        QVERIFY(error.hasGdsCode(335545030));
        QVERIFY2(error.message().contains("INSERT operation is not allowed for system table RDB$USER_PRIVILEGES"),
                 qPrintable(error.message()));
    }
    // The other three write statements prepare, bind and are refused the same way
    // (a delete only when it meets a row: ANN holds rows on CUSTOMERS).
    c.dm.deletegrant.ParamByName(QStringLiteral("user")).SetAsString(QStringLiteral("ANN"));
    c.dm.deletegrant.ParamByName(QStringLiteral("rel_name")).SetAsString(QStringLiteral("CUSTOMERS"));
    c.dm.deletegrantfield.ParamByName(QStringLiteral("user")).SetAsString(QStringLiteral("BOB"));
    c.dm.deletegrantfield.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("CUSTOMERS"));
    c.dm.deletegrantfield.ParamByName(QStringLiteral("field")).SetAsString(QStringLiteral("NAME"));
    // The values mean nothing here. Each parameter just needs one of the right type so that the
    // statement can run and reach the refusal.
    for (const char *name : {"user", "grantor", "privilege", "relation_name", "field"})
        c.dm.ins_grantfield.ParamByName(QString::fromLatin1(name)).SetAsString(QStringLiteral("U"));
    for (const char *name : {"grant_option", "user_type", "object_type"})
        c.dm.ins_grantfield.ParamByName(QString::fromLatin1(name)).SetAsInteger(0);
    // The three run one after another in the same transaction, so a refused statement must leave
    // it usable for the next and for the read at the end.
    for (TFIBQuery *query : {&c.dm.deletegrant, &c.dm.deletegrantfield, &c.dm.ins_grantfield}) {
        try {
            query->ExecQuery();
            QFAIL("the server took a direct write");
        } catch (const EFIBInterBaseError &error) {
            QVERIFY2(error.hasGdsCode(335545030), qPrintable(error.message()));
        }
    }
    // Nothing changed.
    c.dm.grantfield.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("CUSTOMERS"));
    // This is the very row that deletegrantfield was aimed at, BOB's Update on the column NAME,
    // and it must still be there.
    c.dm.grantfield.ParamByName(QStringLiteral("field")).SetAsString(QStringLiteral("NAME"));
    c.dm.grantfield.ParamByName(QStringLiteral("user")).SetAsString(QStringLiteral("BOB"));
    c.dm.grantfield.ParamByName(QStringLiteral("user_type")).SetAsInteger(8);
    c.dm.grantfield.Open();
    QCOMPARE(column(c.dm.grantfield, QStringLiteral("rdb$privilege")), QStringList{"U"});
}

void TestDataModule::trimsControlCharacters()
{
    // Blanks and control characters are cut from both ends, even when they are mixed: only the S
    // remains.
    QCOMPARE(privileges::trimmed(QStringLiteral("\t\n S \x01\x1f ")), QStringLiteral("S"));
    // A text of blanks alone comes out empty. Null and empty strings compare as equal, so this
    // does not settle which of the two is returned.
    QCOMPARE(privileges::trimmed(QStringLiteral("  ")), QString());
    // A blank between other characters is kept.
    QCOMPARE(privileges::trimmed(QStringLiteral("a b")), QStringLiteral("a b"));
}

// No window is needed, so a core application is enough. The include after it brings in the
// meta-object code, which a Q_OBJECT class declared in a source file requires.
QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_datam.moc"
