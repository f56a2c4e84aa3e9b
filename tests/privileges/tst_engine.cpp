/*
 * Tests how a Tdm is connected to a security and a target database, and what can be read through
 * it afterwards. Most tests build a Target, which creates both fixture databases, pass its inputs
 * to connectAndLoad, and then examine the Tdm and the Recorder that took the tree nodes and
 * progress events. Tests that fetch an engine call FIXTURE_REQUIRE before they create databases.
 * connectionStrings and statesAfterADisplay work on plain values with no database. The failure
 * tests connect the same Tdm again, so they also show what an earlier connect or a failed one
 * leaves behind.
 */
#include "connected.h"
#include "privileges/datam.h"
#include "privileges/engine.h"

#include <QtTest>

using fixtures::Engine;
using namespace privileges;

namespace {

// The two databases a connect needs, kept in one Place. The constructor creates both files, so a
// Target can be connected to as soon as it exists. Tests compare DBName with the stored target
// path.
struct Target
{
    fixtures::Place place;
    QString security, target;
    // The script picks the contents of the target: "target", "empty-target" or "names" in these
    // tests. The security database comes from the same script every time, so the user list does
    // not depend on the target chosen.
    Target(Engine engine, const QString &script = QStringLiteral("target")) : place(engine)
    {
        security = place.path(QStringLiteral("isc4.fdb"));
        target = place.path(QStringLiteral("target.fdb"));
        place.create(QStringLiteral("isc4.fdb"), QStringLiteral("security"));
        place.create(QStringLiteral("target.fdb"), script);
    }
    // Builds a new value on each call. A test can spoil one field of its copy and still get good
    // inputs for a later connect.
    ConnectInputs inputs() const
    {
        return connectInputs(place, QStringLiteral("isc4.fdb"), QStringLiteral("target.fdb"), place.user(),
                             place.password());
    }
};

// Makes one whole connect attempt and turns its EDatabaseError into text. An empty result means
// that the connect succeeded and dm is now connected. Other exception types pass through and fail
// the test. The recorded tree is thrown away with the local sink.
QString failure(Tdm &dm, const ConnectInputs &inputs)
{
    Recorder sink;
    try {
        connectAndLoad(dm, inputs, sink);
    } catch (const EDatabaseError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name with _data at its end.
// engines_data has no test of its own and serves as the row source that other _data slots call.
class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void engines_data();
    void connectionStrings_data();
    void connectionStrings();
    void loadsTheObjectTree_data() { engines_data(); }
    void loadsTheObjectTree();
    void emptyTargetGivesGroupsAlone();
    void reconnectLoadsTheOtherDatabases();
    void connectFailures_data();
    void connectFailures();
    void tooLongConnectionStringIsRefused();
    void failurePartWayLeavesNothingConnected_data() { engines_data(); }
    void failurePartWayLeavesNothingConnected();
    void reconnectAfterALostConnection_data() { engines_data(); }
    void reconnectAfterALostConnection();
    void passwordIsDroppedAfterTheAttach();
    void statesAfterADisplay_data();
    void statesAfterADisplay();
    void displaysReadTheDatabase_data() { engines_data(); }
    void displaysReadTheDatabase();
};

// The tests that use these rows fetch a column named "engine" of type Engine, so the helper has to
// supply exactly that column.
void TestEngine::engines_data()
{
    fixtures::addEngineRows();
}

void TestEngine::connectionStrings_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("TCP/IP") << "TCP/IP"
                            << "SRV"
                            << R"(D:\DATA\ISC4.GDB)"
                            << R"(SRV:D:\DATA\ISC4.GDB)";
    // Two backslashes, the server, one backslash, then the path unchanged. The raw string literals
    // show the backslashes as they really are, without doubling.
    QTest::newRow("NetBEUI") << "NetBEUI"
                             << "SRV"
                             << R"(D:\DATA\ISC4.GDB)"
                             << R"(\\SRV\D:\DATA\ISC4.GDB)";
    QTest::newRow("IPX/SPX") << "IPX/SPX"
                             << "SRV"
                             << "SYS:DATA/ISC4.GDB"
                             << "SRV@SYS:DATA/ISC4.GDB";
    // The server is filled in here on purpose: Local has to ignore it and return the bare path.
    QTest::newRow("Local") << "Local"
                           << "SRV"
                           << "/data/isc4.gdb"
                           << "/data/isc4.gdb";
    // Protocol names are matched with their case. "tcp/ip" is not "TCP/IP", so the result is empty
    // and not a guess at a near match.
    QTest::newRow("other protocol") << "tcp/ip"
                                    << "SRV"
                                    << "/data/isc4.gdb"
                                    << "";
    QTest::newRow("empty protocol") << ""
                                    << ""
                                    << "/data/isc4.gdb"
                                    << "";
    // Never cut: a string over the limit is refused by connectionStringTooLong.
    QTest::newRow("over 255, whole") << "TCP/IP" << QString(30, 's') << QString(255, 'p')
                                     << QString(30, 's') + ":" + QString(255, 'p');
}

void TestEngine::connectionStrings()
{
    QFETCH(QString, protocol);
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(connectionString(protocol, server, path), expected);
    ConnectInputs inputs;
    inputs.protocol = protocol;
    inputs.server = server;
    // Both databases get the same path, so both connection strings have the same length and the
    // length check meets the same case for each.
    inputs.securityDatabase = inputs.database = path;
    // The last row makes 30 + 1 + 255 = 286 characters and has to be reported as too long. An
    // empty connection string counts as short enough here; a connect refuses it later with a
    // message of its own.
    QCOMPARE(connectionStringTooLong(inputs).isEmpty(), expected.size() <= MaxConnectionString);
}

void TestEngine::loadsTheObjectTree()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Target t(engine);
    Tdm dm;
    int displays = 0;
    // Set before the connect, so that a data change raised while the user list opens is counted
    // too. The total is checked at the end of the test.
    dm.DataSource1DataChange = [&] { ++displays; };
    Recorder sink;
    connectAndLoad(dm, t.inputs(), sink);

    // The groups in their order, nothing sorted below them.
    QCOMPARE(sink.children(-1), (QStringList{"Tables", "Stored procedures", "Views", "Functions", "Packages",
                                             "Sequences", "Exceptions", "System objects"}));
    // A parent of -1 means the top level. find gives an index into sink.nodes, which also serves
    // as the parent for looking one level down.
    for (int group : {sink.find(-1, "Tables"), sink.find(-1, "Stored procedures"), sink.find(-1, "Views")})
        QCOMPARE(sink.nodes[size_t(group)].image, int(GroupImage));
    const int tables = sink.find(-1, "Tables");
    QStringList tableNames = sink.children(tables);
    // The order of names inside this group is not part of the test, so a copy is sorted before
    // comparing. The groups above and the columns below are compared in the order they arrive.
    tableNames.sort();
    // Two names contain double quotes, and one of them goes on like the tail of an SQL statement.
    // They must appear in the tree as plain text, exactly as stored.
    QCOMPARE(tableNames, (QStringList{"AUDIT_LOG", "CUSTOMERS", "ORDERS", "Odd \"Quoted\" Table",
                                      "T\" ON CUSTOMERS FROM PUBLIC; --"}));
    const int customers = sink.find(tables, "CUSTOMERS");
    QCOMPARE(sink.nodes[size_t(customers)].image, int(TableImage));
    // Not sorted: the columns have to arrive as ID, NAME, CITY, which is not alphabetical order.
    QCOMPARE(sink.children(customers), (QStringList{"ID", "NAME", "CITY"}));
    QCOMPARE(sink.nodes[size_t(sink.find(customers, "NAME"))].image, int(ColumnImage));
    // System tables carry PUBLIC rows on current servers: they are listed in a group of their own, with columns.
    QVERIFY(!sink.children(tables, true).contains("RDB$RELATIONS"));
    const int system = sink.find(-1, "System objects");
    const int relations = sink.find(system, "RDB$RELATIONS");
    // Checked first because the index is used for nodes and as a parent in the next lines.
    QVERIFY(relations >= 0);
    QCOMPARE(sink.nodes[size_t(relations)].image, int(TableImage));
    QVERIFY(sink.children(relations, true).contains("RDB$RELATION_NAME"));
    // The system group mixes kinds of objects, so the image is what tells a sequence from a table
    // there.
    QCOMPARE(sink.nodes[size_t(sink.find(system, "RDB$SECURITY_CLASS"))].image, int(SequenceImage));

    const int procedures = sink.find(-1, "Stored procedures");
    QStringList procedureNames = sink.children(procedures);
    procedureNames.sort();
    QCOMPARE(procedureNames, (QStringList{"ADD_ORDER", "COUNT_ORDERS"}));
    QCOMPARE(sink.nodes[size_t(sink.find(procedures, "ADD_ORDER"))].image, int(ProcedureImage));
    // A procedure is a leaf, unlike tables and views, which list their columns below them.
    QCOMPARE(sink.children(sink.find(procedures, "ADD_ORDER")), QStringList());

    const int views = sink.find(-1, "Views");
    QCOMPARE(sink.children(views), QStringList{"BIG_ORDERS"});
    const int bigOrders = sink.find(views, "BIG_ORDERS");
    QCOMPARE(sink.nodes[size_t(bigOrders)].image, int(ViewImage));
    QCOMPARE(sink.children(bigOrders), (QStringList{"ID", "AMOUNT"}));

    // The progress texts in their order; the first table count is the first repaint after the tables text.
    const int tableCount = sink.children(tables, true).size();
    // The event list is compared as a whole, so order matters as much as content. The connecting
    // text is followed by a repaint of the window, while the counts later repaint just the text.
    // The tree is cleared after the first Tables text and before the first table is counted.
    QStringList expected{"text Connecting: Database", "repaint window", "text Retrieving system information: Tables",
                         "clear"};
    // Each table adds two events, its running number and a repaint. Three tables would give (1),
    // (2) and (3), each followed by "repaint text".
    for (int k = 1; k <= tableCount; ++k)
        expected << QStringLiteral("text Retrieving system information: Tables (%1)").arg(k) << "repaint text";
    // Two procedures and one view, matching the names checked above. Functions, Packages,
    // Sequences and Exceptions bring no events with this fixture, so the system objects follow the
    // views directly.
    expected << "text Retrieving system information: Procedures (1)"
             << "repaint text"
             << "text Retrieving system information: Procedures (2)"
             << "repaint text"
             << "text Retrieving system information: Views (1)"
             << "repaint text";
    // The system group has one running count across all its kinds; tables and sequences are not
    // counted apart.
    for (int k = 1; k <= sink.children(system, true).size(); ++k)
        expected << QStringLiteral("text Retrieving system information: System objects (%1)").arg(k) << "repaint text";
    QCOMPARE(sink.events, expected);

    // Connected: the user list open on its first user, the tree's transaction ended.
    QVERIFY(dm.FIBDatabase1.Connected());
    QVERIFY(dm.FIBDatabase2.Connected());
    QVERIFY(dm.FIBTransaction1.Active());
    QVERIFY(dm.usernames.Active());
    // Record numbers start at 0, so this is the first user.
    QCOMPARE(dm.usernames.RecNo(), 0);
    // The whole connect raises the data change once. A second one would mean that the user list
    // was opened or moved again during the load.
    QCOMPARE(displays, 1);
    // FIBTransaction1 stays active because the open user list reads through it, while the
    // transaction for the target is ended once the tree is loaded.
    QVERIFY(!dm.FIBTransaction2.Active());
}

// The groups do not depend on what the target holds: all eight are there even when the first three
// have no children.
void TestEngine::emptyTargetGivesGroupsAlone()
{
    Target t(Engine::Embedded, QStringLiteral("empty-target"));
    Tdm dm;
    Recorder sink;
    connectAndLoad(dm, t.inputs(), sink);
    QCOMPARE(sink.children(-1), (QStringList{"Tables", "Stored procedures", "Views", "Functions", "Packages",
                                             "Sequences", "Exceptions", "System objects"}));
    QCOMPARE(sink.children(sink.find(-1, "Tables"), true), QStringList());
    QCOMPARE(sink.children(sink.find(-1, "Stored procedures"), true), QStringList());
    QCOMPARE(sink.children(sink.find(-1, "Views"), true), QStringList());
    // A group without objects never shows its count.
    QVERIFY(!sink.events.join('\n').contains("Procedures ("));
    QVERIFY(!sink.events.join('\n').contains("Views ("));
}

// Uses one Tdm and one Recorder for two connects, so anything left over from the first database
// would show up in the second tree.
void TestEngine::reconnectLoadsTheOtherDatabases()
{
    Target first(Engine::Embedded);
    Target second(Engine::Embedded, QStringLiteral("empty-target"));
    Tdm dm;
    Recorder sink;
    connectAndLoad(dm, first.inputs(), sink);
    QVERIFY(sink.find(sink.find(-1, "Views"), "BIG_ORDERS") >= 0);
    // Left active on purpose: the second connect has to manage with a transaction still open on
    // the old target.
    dm.FIBTransaction2.SetActive(true);
    connectAndLoad(dm, second.inputs(), sink);
    // One clear for each load. Without the second one, BIG_ORDERS from the first target would
    // still be listed under Views.
    QCOMPARE(sink.events.count("clear"), 2);
    QCOMPARE(sink.children(sink.find(-1, "Views"), true), QStringList());
    QCOMPARE(dm.FIBDatabase2.DBName, second.target);
    QVERIFY(dm.usernames.Active());
}

// The kind column tells the test which input to spoil, and message is a part of the expected error
// text, not the whole of it.
void TestEngine::connectFailures_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing security database") << Engine::Embedded << "missing"
                                               << "No such file or directory";
    QTest::newRow("unknown protocol") << Engine::Embedded << "protocol"
                                      << "Database name is missing.";
    // Runs on the server engine, because Firebird's embedded engine does not check the password
    // when it attaches.
    QTest::newRow("wrong password") << Engine::Server << "password"
                                    << "Your user name and password are not defined";
}

void TestEngine::connectFailures()
{
    QFETCH(Engine, engine);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    FIXTURE_REQUIRE(engine);
    Target t(engine);
    ConnectInputs inputs = t.inputs();
    // Exactly one field is spoiled for each kind. "local" differs from the valid "Local" in case
    // alone, which is enough to give an empty database name.
    if (kind == "missing")
        inputs.securityDatabase += ".gone";
    else if (kind == "protocol")
        inputs.protocol = "local";
    else
        inputs.password += "x";
    Tdm dm;
    QVERIFY2(failure(dm, inputs).contains(message), qPrintable(failure(dm, inputs)));
    QVERIFY(!dm.FIBDatabase1.Connected());

    // After a good connect, an unknown protocol does not reach the old databases.
    if (kind == "protocol") {
        Recorder sink;
        connectAndLoad(dm, t.inputs(), sink);
        // Here failure works on a dm that is already connected. An unknown protocol costs the old
        // connections, since both databases are closed afterwards, whereas a connection string
        // that is too long leaves them open.
        QCOMPARE(failure(dm, inputs), QStringLiteral("Database name is missing."));
        QVERIFY(!dm.FIBDatabase1.Connected());
        QVERIFY(!dm.FIBDatabase2.Connected());
    }
}

void TestEngine::tooLongConnectionStringIsRefused()
{
    Target t(Engine::Embedded);
    Tdm dm;
    Recorder sink;
    connectAndLoad(dm, t.inputs(), sink);
    ConnectInputs inputs = t.inputs();
    // The added part alone has MaxConnectionString characters, so the string is over the limit
    // however short the fixture's own path is.
    inputs.database = t.target + QLatin1Char('/') + QString(MaxConnectionString, 'x');
    const QString message = failure(dm, inputs);
    // The message has to say which of the two databases is at fault. The security database keeps
    // its good path here, so the target must be named.
    QVERIFY2(message.contains("target database is longer than 255 characters"), qPrintable(message));
    // Refused before anything is touched: the old connection is still there.
    QVERIFY(dm.FIBDatabase2.Connected());
    QCOMPARE(dm.FIBDatabase2.DBName, t.target);
}

void TestEngine::failurePartWayLeavesNothingConnected()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Target first(engine);
    Target second(engine, QStringLiteral("names"));
    Tdm dm;
    Recorder sink;
    connectAndLoad(dm, first.inputs(), sink);
    // The second target is attached and its user list open when reading its tree fails.
    struct Failing : Recorder
    {
        // Three nodes are stored as usual and the next call throws, so the load breaks off with
        // the tree partly built. The count is this recorder's own and does not include nodes from
        // the first connect.
        int AddNode(int parent, const QString &text, int image,
                    vocabulary::Kind kind = vocabulary::Kind::Relation) override
        {
            if (nodes.size() == 3)
                throw EDatabaseError(QStringLiteral("reading the tree failed"));
            return Recorder::AddNode(parent, text, image, kind);
        }
    } failing;
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, connectAndLoad(dm, second.inputs(), failing));
    // Both databases, both transactions and the user list are checked one by one, because the
    // failed connect had already opened some of them when the tree broke off.
    QVERIFY(!dm.FIBDatabase1.Connected());
    QVERIFY(!dm.FIBDatabase2.Connected());
    QVERIFY(!dm.FIBTransaction1.Active());
    QVERIFY(!dm.FIBTransaction2.Active());
    QVERIFY(!dm.usernames.Active());
    // Nothing of the failed connect blocks the next one.
    connectAndLoad(dm, first.inputs(), sink);
    // Shows that the retry really loaded the first target again, with its view, and did not just
    // return without an error.
    QVERIFY(sink.find(sink.find(-1, "Views"), "BIG_ORDERS") >= 0);
}

void TestEngine::reconnectAfterALostConnection()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Target t(engine);
    Tdm dm;
    Recorder sink;
    connectAndLoad(dm, t.inputs(), sink);
    // Gives the lost connection an open transaction, so the reconnect has to get past that as
    // well.
    dm.FIBTransaction2.SetActive(true);
    // Another attachment ends ours, as a server shutting down would.
    fixtures::endOtherAttachments(t.place, QStringLiteral("target.fdb"));
    // Both connections are ended. With the target alone, the reconnect would still find a working
    // security database.
    fixtures::endOtherAttachments(t.place, QStringLiteral("isc4.fdb"));
    // Proves that the connection is really gone. Without this check the reconnect below could pass
    // on a connection that was never lost.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, display(dm, "ANN", Node{1, "CUSTOMERS", ""}));
    connectAndLoad(dm, t.inputs(), sink);
    QVERIFY(dm.usernames.Active());
    QCOMPARE(display(dm, "ANN", Node{1, "ORDERS", ""}).checked[Select], true);
    // The namespace is needed: inside a QObject class the plain name would find
    // QObject::disconnect first.
    privileges::disconnect(dm);
    QVERIFY(!dm.FIBDatabase1.Connected());
}

// Checks the connection parameters of both databases after a good connect and those of the target
// after a failed one.
void TestEngine::passwordIsDroppedAfterTheAttach()
{
    Target t(Engine::Embedded);
    Tdm dm;
    Recorder sink;
    connectAndLoad(dm, t.inputs(), sink);
    for (TFIBDatabase *database : {&dm.FIBDatabase1, &dm.FIBDatabase2}) {
        QCOMPARE(database->ParamValue("password"), QString());
        // The user name stays, so the parameters were not simply emptied along with the password.
        QCOMPARE(database->ParamValue("user_name"), t.place.user());
    }
    // Also when the attach fails.
    ConnectInputs wrong = t.inputs();
    wrong.database += ".gone";
    // Called for its effect alone: it swallows the expected error so that the parameters can be
    // looked at afterwards.
    failure(dm, wrong);
    QCOMPARE(dm.FIBDatabase2.ParamValue("password"), QString());
}

void TestEngine::statesAfterADisplay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("letters");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("enabled");
    // Boxes in the order Select, Insert, Update, Delete, References, Execute, All.
    QTest::newRow("table, nothing held") << "table" << QStringList{} << "......."
                                         << "11111.1";
    // S is the first box and U the third, which gives "1.1....". Two of the five letters are not
    // enough for All, so the last place stays a dot.
    QTest::newRow("table, some held") << "table" << QStringList{"S", "U"} << "1.1...."
                                      << "11111.1";
    // The letters are out of order on purpose. Once all five are held, All is ticked and becomes
    // the one box that can still be changed.
    QTest::newRow("table, all five") << "table" << QStringList{"D", "S", "R", "I", "U"} << "11111.1"
                                     << "......1";
    // A held letter is shown even where its box is disabled: Execute is ticked but cannot be
    // changed on a table.
    QTest::newRow("table, X ticks Execute") << "table" << QStringList{"X"} << ".....1."
                                            << "11111.1";
    QTest::newRow("lower case ticks nothing") << "table" << QStringList{"s", "i"} << "......."
                                              << "11111.1";
    QTest::newRow("procedure") << "procedure" << QStringList{"X"} << ".....1."
                               << ".....1.";
    QTest::newRow("procedure, nothing held") << "procedure" << QStringList{} << "......."
                                             << ".....1.";
    // The five letters tick All here too, but the enabled boxes do not change as they do for a
    // table. Execute stays the one that can be used.
    QTest::newRow("procedure, five held") << "procedure" << QStringList{"S", "I", "U", "D", "R"} << "11111.1"
                                          << ".....1.";
    // A column offers Update and References and nothing else, the third and fifth boxes.
    QTest::newRow("column") << "column" << QStringList{"U", "R"} << "..1.1.."
                            << "..1.1..";
    QTest::newRow("column, five never ticks All") << "column" << QStringList{"S", "I", "U", "D", "R"} << "11111.."
                                                  << "..1.1..";
}

void TestEngine::statesAfterADisplay()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, letters);
    QFETCH(QString, checked);
    QFETCH(QString, enabled);
    // Columns have a function of their own. For tables and procedures the first argument of
    // objectDisplay makes the difference.
    const Display display = kind == "column" ? columnDisplay(letters) : objectDisplay(kind == "procedure", letters);
    QString gotChecked, gotEnabled;
    for (int box = 0; box < SevenBoxes; ++box) {
        gotChecked += display.checked[size_t(box)] ? '1' : '.';
        gotEnabled += display.enabled[size_t(box)] ? '1' : '.';
    }
    QCOMPARE(gotChecked, checked);
    QCOMPARE(gotEnabled, enabled);
    // A display by itself leaves setEnabled off, whatever letters are held.
    QVERIFY(!display.setEnabled);

    // No display: nothing ticked and nothing to tick.
    const Display none = noDisplay();
    QVERIFY(!none.setEnabled);
    for (bool on : none.enabled)
        QVERIFY(!on);
    for (bool on : none.checked)
        QVERIFY(!on);
}

void TestEngine::displaysReadTheDatabase()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Target t(engine);
    Tdm dm;
    Recorder sink;
    connectAndLoad(dm, t.inputs(), sink);
    auto ticks = [](const Display &display) {
        QString text;
        for (int box = 0; box < SevenBoxes; ++box)
            text += display.checked[size_t(box)] ? '1' : '.';
        return text;
    };
    // CHAR columns come blank-padded: "S     " ticks Select.
    QCOMPARE(ticks(display(dm, "ANN", {1, "CUSTOMERS", {}})), QStringLiteral("11111.1"));
    QCOMPARE(ticks(display(dm, "ANN", {1, "ORDERS", {}})), QStringLiteral("1......"));
    // Level 1 is used for procedures as well as tables, so the node's level does not say which one
    // it is. The enabled boxes show that ADD_ORDER was recognised as a procedure.
    const Display procedure = display(dm, "ANN", {1, "ADD_ORDER", {}});
    QCOMPARE(ticks(procedure), QStringLiteral(".....1."));
    QVERIFY(procedure.enabled[Execute]);
    QVERIFY(!procedure.enabled[Select]);
    // Column privileges only: nothing on the table's node, the column shows them.
    QCOMPARE(ticks(display(dm, "BOB", {1, "CUSTOMERS", {}})), QStringLiteral("......."));
    // At level 2 the text is the column and the last field is the table it belongs to.
    QCOMPARE(ticks(display(dm, "BOB", {2, "NAME", "CUSTOMERS"})), QStringLiteral("..1...."));
    QCOMPARE(ticks(display(dm, "BOB", {2, "CITY", "CUSTOMERS"})), QStringLiteral("....1.."));
    // A name without privilege rows shows as a table with nothing ticked.
    const Display gone = display(dm, "ANN", {1, "NOGRANTS", {}});
    QCOMPARE(ticks(gone), QStringLiteral("......."));
    QVERIFY(gone.enabled[Select]);
    // Level 0 is a group node, which has no privileges to show.
    QCOMPARE(ticks(display(dm, "ANN", {0, "Tables", {}})), QStringLiteral("......."));
    // Holds after the whole series of displays above: none of them leaves its transaction open.
    QVERIFY(!dm.FIBTransaction2.Active());

    // A display finds the transaction active (after a report) and still ends it.
    dm.FIBTransaction2.SetActive(true);
    QCOMPARE(ticks(display(dm, "BOB", {1, "BIG_ORDERS", {}})), QStringLiteral("1......"));
    QVERIFY(!dm.FIBTransaction2.Active());
}

// The guiless main starts a QCoreApplication, so the test needs no screen. The moc include below
// is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
