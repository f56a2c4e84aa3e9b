// A security database served by two user managers lists a name once per
// manager; the user list shows each name once. The embedded engine is given a
// root folder of its own whose databases.conf configures both managers.
#include "connected.h"
#include "db/script.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using fixtures::Engine;
using namespace privileges;

namespace {

const char *EngineRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
const char *SystemSecurity = "/var/lib/firebird/3.0/system/security3.fdb";

} // namespace

class TestUserPlugins : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachNameOnce();
    // The user manager plugin must not outlive its root folder.
    void cleanupTestCase() { fib::shutdown(); }

private:
    QTemporaryDir m_root;
    QString m_data;
    bool m_ready = false;
};

void TestUserPlugins::initTestCase()
{
    // Before the client library's first call: it reads FIREBIRD once.
    if (!QFileInfo::exists(QString::fromLatin1(EngineRoot))
        || !QFileInfo(QString::fromLatin1(SystemSecurity)).isReadable())
        return;
    const QString root = m_root.path() + "/root";
    m_data = m_root.path() + "/data";
    QDir().mkpath(root);
    QDir().mkpath(m_data);
    for (const char *entry :
         {"UDF", "firebird.msg", "intl", "lib", "plugins", "plugins.conf", "fbtrace.conf", "firebird.conf"})
        QFile::link(QString::fromLatin1(EngineRoot) + '/' + entry, root + '/' + entry);
    QVERIFY(QFile::copy(QString::fromLatin1(SystemSecurity), m_data + "/security.fdb"));
    QFile::setPermissions(m_data + "/security.fdb", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile conf(root + "/databases.conf");
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("twousers = %1/users.fdb\n{\n  UserManager = Srp, Legacy_UserManager\n"
                              "  SecurityDatabase = %1/security.fdb\n}\n")
                   .arg(m_data)
                   .toUtf8());
    conf.close();
    qputenv("FIREBIRD", root.toUtf8());
    qputenv("FIREBIRD_LOCK", (m_root.path() + "/lock").toUtf8());
    m_ready = true;
}

void TestUserPlugins::eachNameOnce()
{
    if (!m_ready)
        QSKIP("needs Debian's Firebird 3 engine and a readable security3.fdb");
    fib::createDatabase(m_data + "/users.fdb", "SYSDBA", QString());
    fixtures::Place place(Engine::Embedded);
    place.create("target.fdb", "target");

    // Both managers hold SYSDBA; TWIN is made in each.
    TFIBDatabase users;
    users.DBName = "twousers";
    users.DBParams = QStringList{"user_name=SYSDBA", "password=x"};
    users.Open();
    fib::runScript(users, "CREATE USER TWIN PASSWORD 'p1' FIRSTNAME 'Twin';\n"
                          "CREATE USER TWIN PASSWORD 'p2' FIRSTNAME 'Twin' USING PLUGIN Legacy_UserManager;\n");
    TFIBTransaction read;
    read.SetDefaultDatabase(&users);
    read.StartTransaction();
    TFIBDataSet listed;
    listed.SetDatabase(&users);
    listed.SetTransaction(&read);
    listed.SetSQL({"select count(*) as n from sec$users where sec$user_name in ('SYSDBA', 'TWIN')"});
    listed.Open();
    QCOMPARE(listed.FieldByName("n").AsInteger(), 4);
    read.Rollback();
    users.Close();

    Tdm dm;
    NoSink sink;
    ConnectInputs in = connectInputs(place, "target.fdb", "target.fdb", "SYSDBA", "x");
    in.securityDatabase = "twousers";
    connectAndLoad(dm, in, sink);
    QStringList names;
    for (dm.usernames.First(); !dm.usernames.Eof(); dm.usernames.Next())
        names << trimmed(dm.usernames.FieldByName("USER_NAME").AsString());
    QCOMPARE(names.count("SYSDBA"), 1);
    QCOMPARE(names.count("TWIN"), 1);
}

QTEST_GUILESS_MAIN(TestUserPlugins)
#include "tst_userplugins.moc"
