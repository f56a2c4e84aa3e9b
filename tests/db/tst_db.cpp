/*
 * Runs the database layer against real Firebird databases, embedded and through a server, and
 * compares its rows, messages and states with fixed expectations. The tests that connect build a
 * database of their own first, so none relies on rows left by another. A Connection ties one
 * database to one transaction and attaches statements to both; the working order is Open, start
 * the transaction, then run statements. Ending the transaction or closing the database also closes
 * the datasets, and several tests check this through Active and the events a data source passes
 * on.
 */
#include "db/fib.h"
#include "db/script.h"
#include "fixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using fixtures::Engine;

namespace {

// Row 2 has an empty NAME and row 3 a NULL one, so the tests can tell the two apart. Row counts,
// ids 1 to 3 and texts such as "1.50" are expected literally further down; a change to a row here
// has to be carried there.
const char *kScratch = R"(
CREATE TABLE ITEMS (ID INTEGER NOT NULL, NAME VARCHAR(20), PADDED CHAR(8), QTY NUMERIC(9,2), NOTE BLOB SUB_TYPE TEXT);
INSERT INTO ITEMS VALUES (1, 'one', 'a', 1.5, 'first note');
INSERT INTO ITEMS VALUES (2, '', 'b', NULL, NULL);
INSERT INTO ITEMS VALUES (3, NULL, NULL, -0.25, NULL);
)";

// One open connection with a transaction, the way the program holds them.
struct Connection
{
    // Declared before the transaction, so it is destroyed after it. Statements in the tests are
    // declared after their Connection and are gone before either member.
    TFIBDatabase database;
    TFIBTransaction transaction;

    // Only stores the settings; nothing connects until database.Open(), which is why the failure
    // test can build a Connection outside its try block. The two members hold each other's
    // address, so a Connection has to stay where it was built.
    Connection(const QString &name, const QString &user, const QString &password)
    {
        database.DefaultTransaction = &transaction;
        transaction.SetDefaultDatabase(&database);
        database.DBName = name;
        database.DBParams = QStringList{QStringLiteral("user_name=") + user, QStringLiteral("password=") + password};
    }

    // Attaches the statement and sets its text, one list entry per line of SQL. The transaction
    // need not be active yet: the rollback test calls this before starting one.
    void prepare(TFIBStatement &statement, const QStringList &sql)
    {
        statement.SetDatabase(&database);
        statement.SetTransaction(&transaction);
        statement.SetSQL(sql);
    }
};

// Gives the message of the EDatabaseError the action throws, or an empty string when it throws
// nothing. Callers therefore have to check the text, since a missing error does not fail by
// itself.
QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EDatabaseError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test:
// it fills the table for the slot of the same name, which then runs once per row. The last three
// have no table and run once.
class TestDb : public QObject
{
    Q_OBJECT

private slots:
    void parameterTexts_data();
    void parameterTexts();
    void failures_data();
    void failures();
    void readsRowsBothWays_data();
    void readsRowsBothWays();
    void bindsByNameAndEmptyTextIsNotNull_data();
    void bindsByNameAndEmptyTextIsNotNull();
    void rollbackUndoesWritesAndEndsDatasets_data();
    void rollbackUndoesWritesAndEndsDatasets();
    void closingConnectionRollsBack();
    void reportsOdsVersion();
    void embeddedWorksForOrdinaryUser();
};

// Each row gives the SQL as written, the text with a question mark for each parameter, and the
// parameter names in order of first appearance.
void TestDb::parameterTexts_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("serverText");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("plain") << "where a=:a and b = :B"
                           << "where a=? and b = ?" << QStringList{"a", "B"};
    // Two markers but one parameter, which keeps its first spelling: setting x once has to fill
    // both places.
    QTest::newRow("repeated, case-insensitive") << ":x + :X"
                                                << "? + ?" << QStringList{"x"};
    QTest::newRow("literal") << "where a=':no' and b=:yes"
                             << "where a=':no' and b=?" << QStringList{"yes"};
    QTest::newRow("quoted identifier") << "select \":no\" from t where c=:yes"
                                       << "select \":no\" from t where c=?" << QStringList{"yes"};
    // The comment ends at the line break, so :no stays as text while :yes on the next line is a
    // parameter.
    QTest::newRow("line comment") << "select 1 -- :no\nfrom t where d=:yes"
                                  << "select 1 -- :no\nfrom t where d=?" << QStringList{"yes"};
    QTest::newRow("block comment") << "/* :no */ select :yes"
                                   << "/* :no */ select ?" << QStringList{"yes"};
    QTest::newRow("dollar names") << "where rdb$user=:user"
                                  << "where rdb$user=?" << QStringList{"user"};
}

void TestDb::parameterTexts()
{
    QFETCH(QString, sql);
    QFETCH(QString, serverText);
    QFETCH(QStringList, names);
    // The query has no database, so the parsing checked here has to work without a connection.
    TFIBQuery query;
    query.SetSQL({sql});
    QCOMPARE(QString::fromStdString(query.ServerText()), serverText);
    // A wrong count ends the test here, before the loop asks for a parameter that does not exist.
    QCOMPARE(query.ParamCount(), names.size());
    for (int k = 0; k < names.size(); ++k)
        QCOMPARE(query.Params(k).Name(), names[k]);
    QString missing = errorOf([&] { query.ParamByName(QStringLiteral("nothing")); });
    QVERIFY(!missing.isEmpty());
}

// A gds of 0 marks a row that must fail in the component itself, with exactly the expected text.
// The other rows need an error from Firebird that carries the code and contains the text.
void TestDb::failures_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    // Qt Test checks the type of each value against its column, so the numbers in the rows need
    // their L suffix.
    QTest::addColumn<long>("gds");
    QTest::newRow("empty connection string") << Engine::Embedded << "empty"
                                             << "Database name is missing." << 0L;
    QTest::newRow("missing file, embedded") << Engine::Embedded << "missing"
                                            << "No such file or directory" << 335544344L;
    QTest::newRow("missing file, server") << Engine::Server << "missing"
                                          << "No such file or directory" << 335544344L;
    QTest::newRow("wrong password") << Engine::Server << "password"
                                    << "Your user name and password are not defined. Ask your database "
                                       "administrator to set up a Firebird login."
                                    << 335544472L;
    QTest::newRow("unreachable server") << Engine::Server << "unreachable"
                                        << "Unable to complete network request to host \"127.0.0.1\"." << 335544721L;
}

void TestDb::failures()
{
    QFETCH(Engine, engine);
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QFETCH(long, gds);
    FIXTURE_REQUIRE(engine);
    fixtures::Place place(engine);
    // The file is made for every row, so that the wrong password row fails for its password and
    // not for a missing file.
    QString name = place.create(QStringLiteral("x.fdb"), QString());
    QString password = place.password();
    // Each kind changes either the name or the password and leaves the other valid, so a row has
    // one cause of failure. The unreachable row asks for port 1 on this machine.
    if (kind == QLatin1String("empty"))
        name.clear();
    else if (kind == QLatin1String("missing"))
        name = place.connectionString(QStringLiteral("missing.fdb"));
    else if (kind == QLatin1String("password"))
        password += QStringLiteral("-wrong");
    else if (kind == QLatin1String("unreachable"))
        name = QStringLiteral("127.0.0.1/1:") + place.path(QStringLiteral("x.fdb"));

    Connection connection(name, place.user(), password);
    try {
        connection.database.Open();
        QFAIL("the connection opened");
    } catch (const EFIBInterBaseError &error) {
        QVERIFY2(gds != 0, "a component error was expected");
        QVERIFY2(error.hasGdsCode(gds), qPrintable(error.message()));
        QVERIFY2(error.message().contains(expected), qPrintable(error.message()));
        // The SQL message, then the server's lines, each a sentence on its own line.
        const QStringList lines = error.message().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The message ends in a line break, so a split that kept empty parts would add a last
        // entry without a full stop and fail the loop below.
        QVERIFY(lines.size() >= 2);
        for (const QString &line : lines)
            QVERIFY2(line.endsWith(QLatin1Char('.')), qPrintable(line));
        QVERIFY(error.message().endsWith(QLatin1String(".\n")));
    } catch (const EDatabaseError &error) {
        // A row that expects a server code fails here if the error arrives as a plain component
        // error.
        QCOMPARE(gds, 0L);
        QCOMPARE(error.message(), expected);
    }
    // A failed Open must not leave the database marked as connected.
    QVERIFY(!connection.database.Connected());
}

// Supplies the engine column. Two other _data functions call this one, so a change here changes
// their rows too.
void TestDb::readsRowsBothWays_data()
{
    fixtures::addEngineRows();
}

void TestDb::readsRowsBothWays()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    fixtures::Place place(engine);
    const QString name = place.create(QStringLiteral("scratch.fdb"), QString());
    fixtures::run(place, QStringLiteral("scratch.fdb"), QString::fromUtf8(kScratch));

    Connection connection(name, place.user(), place.password());
    connection.database.Open();
    connection.transaction.StartTransaction();
    TFIBDataSet items;
    connection.prepare(items, {QStringLiteral("select id, name, padded, qty, note from items order by id")});
    // The length of 5 cuts what the handler below writes: for id 1, "row-1-long" becomes "row-1".
    items.AddCalcField(QStringLiteral("label"), 5);
    int calculated = 0;
    items.OnCalcFields = [&](TFIBDataSet &dataSet) {
        ++calculated;
        dataSet.FieldByName(QStringLiteral("LABEL"))
            .SetAsString(QStringLiteral("row-") + dataSet.FieldByName(QStringLiteral("id")).AsString() + "-long");
    };
    TDataSource source(&items);
    QList<DataEvent> events;
    source.AddListener([&](DataEvent event) { events << event; });

    items.Open();
    // Opening sends Opened alone, with no RowChanged for the first row; the count of five further
    // down depends on that.
    QCOMPARE(events, QList<DataEvent>{DataEvent::Opened});
    QVERIFY(items.Bof());
    QVERIFY(!items.Eof());
    QCOMPARE(items.FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("one"));
    // CHAR(8) comes back at full width: "a" and seven spaces.
    QCOMPARE(items.FieldByName(QStringLiteral("PADDED")).AsString(), QStringLiteral("a       "));
    // Without the padding, read from the bytes before it; other kinds as AsString gives them.
    QCOMPARE(items.FieldByName(QStringLiteral("PADDED")).AsUnpadded(), QStringLiteral("a"));
    QCOMPARE(items.FieldByName(QStringLiteral("Name")).AsUnpadded(), QStringLiteral("one"));
    QCOMPARE(items.FieldByName(QStringLiteral("qty")).AsUnpadded(), QStringLiteral("1.50"));
    QCOMPARE(items.FieldByName(QStringLiteral("ID")).AsUnpadded(), QStringLiteral("1"));
    QCOMPARE(items.FieldByName(QStringLiteral("qty")).AsString(), QStringLiteral("1.50"));
    QCOMPARE(items.FieldByName(QStringLiteral("note")).AsString(), QStringLiteral("first note"));
    QCOMPARE(items.FieldByName(QStringLiteral("label")).AsString(), QStringLiteral("row-1"));

    items.Next();
    QCOMPARE(items.FieldByName(QStringLiteral("ID")).AsInteger(), 2);
    QVERIFY(!items.FieldByName(QStringLiteral("name")).IsNull());
    QCOMPARE(items.FieldByName(QStringLiteral("name")).AsString(), QString());
    QVERIFY(items.FieldByName(QStringLiteral("qty")).IsNull());
    items.Next();
    // NULL and empty text both read as an empty string, as row 2 showed, so only IsNull tells them
    // apart.
    QVERIFY(items.FieldByName(QStringLiteral("name")).IsNull());
    QCOMPARE(items.FieldByName(QStringLiteral("name")).AsString(), QString());
    QCOMPARE(items.FieldByName(QStringLiteral("qty")).AsString(), QStringLiteral("-0.25"));
    // Standing on the last row is not yet the end. Only the next step sets Eof, and the cursor
    // then stays on row 3 with its values still readable.
    QVERIFY(!items.Eof());
    items.Next();
    QVERIFY(items.Eof());
    QCOMPARE(items.FieldByName(QStringLiteral("id")).AsInteger(), 3);

    // Back over rows already fetched.
    items.Prior();
    // One step back from the end lands on row 2, because the cursor was still on row 3.
    QCOMPARE(items.FieldByName(QStringLiteral("id")).AsInteger(), 2);
    items.First();
    QCOMPARE(items.FieldByName(QStringLiteral("id")).AsInteger(), 1);
    items.Last();
    QCOMPARE(items.FieldByName(QStringLiteral("id")).AsInteger(), 3);
    // Rows 1, 2 and 3 were each visited again on the way back, yet the handler ran once per row:
    // its results are kept with the fetched rows.
    QCOMPARE(calculated, 3);
    // Six moves were made, but the third Next stayed on row 3, which leaves five changes: to rows
    // 2, 3, 2, 1 and 3.
    QCOMPARE(events.count(DataEvent::RowChanged), 5);

    QString unknown = errorOf([&] { items.FieldByName(QStringLiteral("nope")); });
    QVERIFY(unknown.contains(QStringLiteral("nope")));

    // No rows: end of data at once.
    TFIBDataSet none;
    connection.prepare(none, {QStringLiteral("select id from items where id < 0")});
    none.Open();
    QVERIFY(none.Eof());
    // A field of an empty result can still be read and gives empty text instead of an error.
    QCOMPARE(none.FieldByName(QStringLiteral("id")).AsString(), QString());
    connection.database.Close();
}

void TestDb::bindsByNameAndEmptyTextIsNotNull_data()
{
    readsRowsBothWays_data();
}

void TestDb::bindsByNameAndEmptyTextIsNotNull()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    fixtures::Place place(engine);
    const QString name = place.create(QStringLiteral("scratch.fdb"), QString());
    fixtures::run(place, QStringLiteral("scratch.fdb"), QString::fromUtf8(kScratch));
    Connection connection(name, place.user(), place.password());
    connection.database.Open();
    connection.transaction.StartTransaction();

    TFIBDataSet count;
    connection.prepare(count, {QStringLiteral("select count(*) as n, min(id) as first_id from items"),
                               QStringLiteral("where (name=:Field) or (id=:id)")});
    // Only row 2 has an empty name, and no row has id -1, hence a count of 1 and first id 2. Were
    // the empty text sent as NULL, the comparison would match nothing and the count would be 0.
    count.ParamByName(QStringLiteral("field")).SetAsString(QString());
    count.ParamByName(QStringLiteral("ID")).SetAsInteger(-1);
    count.Open();
    QCOMPARE(count.FieldByName(QStringLiteral("n")).AsInteger(), 1);
    QCOMPARE(count.FieldByName(QStringLiteral("first_id")).AsInteger(), 2);

    // The same prepared statement again with other values.
    count.Close();
    // Now row 1 matches by name and row 3 by id, so the count is 2. A value left over from the
    // first run would give another number.
    count.ParamByName(QStringLiteral("FIELD")).SetAsString(QStringLiteral("one"));
    count.ParamByName(QStringLiteral("id")).SetAsInteger(3);
    count.Open();
    QCOMPARE(count.FieldByName(QStringLiteral("n")).AsInteger(), 2);
    connection.transaction.Rollback();
    QVERIFY(!count.Active());
}

void TestDb::rollbackUndoesWritesAndEndsDatasets_data()
{
    readsRowsBothWays_data();
}

void TestDb::rollbackUndoesWritesAndEndsDatasets()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    fixtures::Place place(engine);
    const QString name = place.create(QStringLiteral("scratch.fdb"), QString());
    fixtures::run(place, QStringLiteral("scratch.fdb"), QString::fromUtf8(kScratch));
    Connection connection(name, place.user(), place.password());
    connection.database.Open();

    TFIBQuery remove;
    connection.prepare(remove, {QStringLiteral("delete from items where id=:id")});
    TFIBQuery insert;
    connection.prepare(insert, {QStringLiteral("insert into items (id, name) values (:id, :name)")});
    TFIBDataSet all;
    connection.prepare(all, {QStringLiteral("select id from items order by id")});
    TDataSource source(&all);
    bool closedSeen = false;
    // Once set, the flag stays set, whatever events follow Closed.
    source.AddListener([&](DataEvent event) { closedSeen |= event == DataEvent::Closed; });

    connection.transaction.SetActive(true);
    QVERIFY(connection.transaction.Active());
    remove.ParamByName(QStringLiteral("id")).SetAsInteger(1);
    remove.ExecQuery();
    insert.ParamByName(QStringLiteral("id")).SetAsInteger(9);
    insert.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("nine"));
    insert.ExecQuery();
    all.Open();
    all.Last();
    // Rows 2, 3 and 9: the dataset sees the uncommitted delete and insert because it shares their
    // transaction.
    QCOMPARE(all.RecordCount(), 3);
    QCOMPARE(all.FieldByName(QStringLiteral("id")).AsInteger(), 9);
    // Switching the transaction off rolls it back. The read after the restart shows this: it finds
    // 1, 2, 3, where a commit would have left 2, 3, 9.
    connection.transaction.SetActive(false);
    QVERIFY(!connection.transaction.Active());
    QVERIFY(!all.Active());
    QVERIFY(closedSeen);

    // A statement needs an active transaction.
    QCOMPARE(errorOf([&] { all.Open(); }), QStringLiteral("Transaction is not active."));

    connection.transaction.StartTransaction();
    all.Open();
    QList<int> ids;
    for (; !all.Eof(); all.Next())
        ids << all.FieldByName(QStringLiteral("id")).AsInteger();
    QCOMPARE(ids, (QList<int>{1, 2, 3}));

    // A commit keeps what was written.
    insert.ParamByName(QStringLiteral("id")).SetAsInteger(10);
    insert.ParamByName(QStringLiteral("name")).SetAsString(QStringLiteral("ten"));
    insert.ExecQuery();
    connection.transaction.Commit();
    QVERIFY(!all.Active());
    // Reading in a new transaction shows that row 10 was really committed and not just visible to
    // its writer.
    connection.transaction.StartTransaction();
    all.Open();
    all.Last();
    QCOMPARE(all.FieldByName(QStringLiteral("id")).AsInteger(), 10);
    connection.transaction.Rollback();
}

void TestDb::closingConnectionRollsBack()
{
    fixtures::Place place(Engine::Embedded);
    const QString name = place.create(QStringLiteral("scratch.fdb"), QString());
    fixtures::run(place, QStringLiteral("scratch.fdb"), QString::fromUtf8(kScratch));
    Connection connection(name, place.user(), place.password());
    connection.database.Open();
    connection.transaction.StartTransaction();
    TFIBQuery remove;
    connection.prepare(remove, {QStringLiteral("delete from items")});
    // Never committed, so the Close below meets a transaction with pending work.
    remove.ExecQuery();
    TFIBDataSet all;
    connection.prepare(all, {QStringLiteral("select count(*) as n from items")});
    all.Open();
    QCOMPARE(all.FieldByName(QStringLiteral("n")).AsInteger(), 0);

    connection.database.Close();
    QVERIFY(!connection.database.Connected());
    QVERIFY(!connection.transaction.Active());
    QVERIFY(!all.Active());

    // The same transaction and dataset serve the new connection without being attached again.
    connection.database.Open();
    connection.transaction.StartTransaction();
    all.Open();
    // All three rows are back, so closing rolled the delete back instead of committing it.
    QCOMPARE(all.FieldByName(QStringLiteral("n")).AsInteger(), 3);
}

void TestDb::reportsOdsVersion()
{
    fixtures::Place place(Engine::Embedded);
    Connection connection(place.create(QStringLiteral("x.fdb"), QString()), place.user(), place.password());
    // The version is 0 while there is no connection, and Close has to reset it, so a value from an
    // earlier database cannot linger.
    QCOMPARE(connection.database.OdsMajor(), 0);
    connection.database.Open();
    QCOMPARE(connection.database.OdsMajor(), fixtures::odsMajor());
    connection.database.Close();
    QCOMPARE(connection.database.OdsMajor(), 0);
}

void TestDb::embeddedWorksForOrdinaryUser()
{
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
        QSKIP("needs root to run the probe as another user");
    QTemporaryDir folder;
    // Qt's permission flags take one hexadecimal digit each for owner, user, group and others, so
    // these are not octal modes. A temporary directory starts out open to its owner alone, and the
    // probe's user has to get in and create files there.
    QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7777));
    const QString path = folder.path() + QStringLiteral("/user.fdb");
    fib::createDatabase(path, QStringLiteral("SYSDBA"), QString());
    // The database was created by root; the probe's user needs to read and write it.
    QFile::setPermissions(path, QFileDevice::Permissions(0x6666));

    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child would inherit these from the test's environment. Without them it cannot lean on
    // lock or runtime directories meant for the user running the test.
    environment.remove(QStringLiteral("FIREBIRD_LOCK"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral("runuser"), {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                                            QStringLiteral(EMBEDDED_PROBE), path});
    // False after a minute without an end, and also when the program could not be started.
    QVERIFY(probe.waitForFinished(60000));
    // Standard output comes first, so the check of how the text begins looks at the probe's own
    // answer; errors follow for the failure message.
    const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput() + probe.readAllStandardError());
    QVERIFY2(probe.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.startsWith(QStringLiteral("relations ")), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
