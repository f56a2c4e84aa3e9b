/*
 * Connects to fixture databases and checks the user list that connectAndLoad leaves in
 * dm.usernames. Which statement fills that list depends on the database named by the security
 * path: SecUsersSQL for a current server's own database, UsernamesSQL for an old-style security
 * database. Each test creates its database files in a Place, adds server logins through Logins
 * where it needs them, connects a Tdm and flattens the dataset with users(). A Logins object must
 * be declared after its Place, because its destructor still runs statements in target.fdb.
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

// Logins on the test server for one test, dropped afterwards.
struct Logins
{
    fixtures::Place &place;
    // Logins belong to the whole server, not to one database file, so a random number keeps runs
    // apart. The letters are upper case because CREATE USER folds an unquoted name, and the
    // lookups by the returned name must still match.
    QString prefix = QStringLiteral("PERMORA_S%1_").arg(QRandomGenerator::global()->bounded(1000000));
    QStringList created;

    explicit Logins(fixtures::Place &p) : place(p) {}
    ~Logins()
    {
        for (const QString &name : created)
            fixtures::run(place, "target.fdb", "DROP USER " + name + ";");
    }
    QString add(const QString &suffix, const QString &names, const QString &password)
    {
        const QString name = prefix + suffix;
        fixtures::run(place, "target.fdb",
                      QStringLiteral("CREATE USER %1 PASSWORD '%2' %3;").arg(name, password, names));
        // Noted after the statement has run, so a creation that threw leaves nothing here for the
        // destructor to drop.
        created << name;
        return name;
    }
};

ConnectInputs serverInputs(const fixtures::Place &place, const QString &security, const QString &user,
                           const QString &password)
{
    return connectInputs(place, security, "target.fdb", user, password);
}

// Names are trimmed for use as keys, while full names keep their blanks because the tests compare
// them. A repeated name would overwrite its earlier entry, so this map cannot reveal duplicates.
// The dataset is left at its end.
QMap<QString, QString> users(Tdm &dm)
{
    QMap<QString, QString> list;
    for (dm.usernames.First(); !dm.usernames.Eof(); dm.usernames.Next())
        list[trimmed(dm.usernames.FieldByName("USER_NAME").AsString())] =
            dm.usernames.FieldByName("fullname").AsString();
    return list;
}

} // namespace

class TestSecUsers : public QObject
{
    Q_OBJECT

private slots:
    void usersOfACurrentServer();
    void oldSecurityDatabaseKeepsItsStatement();
    void nonAdministratorSeesOwnEntry();
};

void TestSecUsers::usersOfACurrentServer()
{
    FIXTURE_REQUIRE(Engine::Server);
    fixtures::Place place(Engine::Server);
    place.create("target.fdb", "target");
    Logins logins(place);
    const QString eve = logins.add("EVE", "FIRSTNAME 'Eve' MIDDLENAME 'Q' LASTNAME 'Adams'", "pw1");
    const QString max = logins.add("MAX", "LASTNAME 'Power'", "pw2");

    // The security path names the target database itself.
    Tdm dm;
    NoSink sink;
    connectAndLoad(dm, serverInputs(place, "target.fdb", "SYSDBA", place.password()), sink);
    QCOMPARE(dm.usernames.SQLText(), Tdm::SecUsersSQL.join('\n'));
    const QMap<QString, QString> list = users(dm);
    QCOMPARE(list.value(eve), QStringLiteral("Eve Q Adams"));
    // The blanks between the name parts stay when a part is missing: no first and no middle name
    // gives two leading blanks before Power.
    QCOMPARE(list.value(max), QStringLiteral("  Power"));
    QVERIFY(list.contains("SYSDBA"));
    QCOMPARE(dm.usernames.FieldByName("SYS_USER_NAME").AsString(), QString());
    QCOMPARE(dm.usernames.FieldByName("GROUP_NAME").AsString(), QString());

    // Displays and Set work for such a user.
    QCOMPARE(write(dm, {eve, {1, "ORDERS", {}}, {true, false, true}, {true, true, true}}), Outcome::Written);
    // The boxes start with Select, Insert, Update, so {true, false, true} ticked the first and
    // third, and the display must read back just that.
    const Display shown = display(dm, eve, {1, "ORDERS", {}});
    QVERIFY(shown.checked[Select]);
    QVERIFY(!shown.checked[Insert]);
    QVERIFY(shown.checked[Update]);

    // A reconnect to an old-style security database goes back to the design's statement.
    place.create("isc4.fdb", "security");
    // The same Tdm is used again on purpose: a statement left over from the first connection would
    // show here.
    connectAndLoad(dm, serverInputs(place, "isc4.fdb", "SYSDBA", place.password()), sink);
    QCOMPARE(dm.usernames.SQLText(), Tdm::UsernamesSQL.join('\n'));
}

void TestSecUsers::oldSecurityDatabaseKeepsItsStatement()
{
    // BOB exists only in the USERS table of the fixture, nowhere else.
    for (Engine engine : {Engine::Embedded, Engine::Server}) {
        // Moves on instead of skipping the test, so the embedded pass still counts when no server
        // runs.
        if (engine == Engine::Server && !fixtures::Server::available())
            continue;
        fixtures::Place place(engine);
        place.create("isc4.fdb", "security");
        place.create("target.fdb", "target");
        Tdm dm;
        NoSink sink;
        connectAndLoad(dm, serverInputs(place, "isc4.fdb", place.user(), place.password()), sink);
        QCOMPARE(dm.usernames.SQLText(), Tdm::UsernamesSQL.join('\n'));
        const QMap<QString, QString> list = users(dm);
        QVERIFY(list.contains("BOB"));
        QCOMPARE(list.value("ANN"), QStringLiteral("Ann  Lee"));
    }
}

void TestSecUsers::nonAdministratorSeesOwnEntry()
{
    // Needs a server that checks the login, since the embedded engine does not verify passwords.
    FIXTURE_REQUIRE(Engine::Server);
    fixtures::Place place(Engine::Server);
    place.create("target.fdb", "target");
    Logins logins(place);
    const QString guest = logins.add("GUEST", "FIRSTNAME 'Gus'", "pw3");
    // A second ordinary login, which the exact key list below would expose if it were shown to the
    // guest.
    logins.add("OTHER", "", "pw4");

    Tdm dm;
    NoSink sink;
    connectAndLoad(dm, serverInputs(place, "target.fdb", guest, "pw3"), sink);
    const QMap<QString, QString> list = users(dm);
    // The own entry, then the grantee PUBLIC that every list ends with (no roles here).
    QCOMPARE(list.keys(), (QStringList{guest, "PUBLIC"}));
    QCOMPARE(list.value(guest), QStringLiteral("Gus  "));
    // The program keeps working: displays read, a write it may not do fails cleanly.
    QVERIFY(!display(dm, guest, {1, "CUSTOMERS", {}}).checked[Select]);
    QCOMPARE(write(dm, {guest, {1, "CUSTOMERS", {}}, {true}, {true}}), Outcome::Failed);
    QVERIFY(!dm.FIBTransaction2.Active());
}

QTEST_GUILESS_MAIN(TestSecUsers)
#include "tst_secusers.moc"
