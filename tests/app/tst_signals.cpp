#include "db/fib.h"
#include "fixtures.h"
#include "projects/stdtypes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>

using fixtures::Engine;

// SIGTERM and SIGINT end a connected program as its Close button does:
// exit status 0, and no attachment of it left on the server.
class TestSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalEndsTheProgramCleanly_data();
    void signalEndsTheProgramCleanly();
};

namespace {

// The attachments a process holds on a database of the place.
int attachmentsOf(const fixtures::Place &place, const QString &fileName, qint64 pid)
{
    return fixtures::selectRows(
               place, fileName,
               QStringLiteral("select count(*) from mon$attachments where mon$remote_pid = %1").arg(pid))
        .value(0)
        .toInt();
}

} // namespace

void TestSignals::signalEndsTheProgramCleanly_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<int>("signal");
    // A Local project runs the embedded engine in the program, as ./run's demo does.
    QTest::newRow("TCP/IP SIGTERM") << Engine::Server << int(SIGTERM);
    QTest::newRow("TCP/IP SIGINT") << Engine::Server << int(SIGINT);
    QTest::newRow("Local SIGTERM") << Engine::Embedded << int(SIGTERM);
    QTest::newRow("Local SIGINT") << Engine::Embedded << int(SIGINT);
}

void TestSignals::signalEndsTheProgramCleanly()
{
    QFETCH(Engine, engine);
    QFETCH(int, signal);
    FIXTURE_REQUIRE(engine);
    const bool server = engine == Engine::Server;
    fixtures::Place place(engine);
    QTemporaryDir folder;
    QString projectFile = projectFilePath(folder.path());
    if (server) {
        place.create("isc4.fdb", "security");
        place.create("target.fdb", "target");
        TProject project;
        std::memset(&project, 0, sizeof project);
        project.Name.Set("Signals");
        project.Protocol.Set("TCP/IP");
        project.Server.Set(fixtures::Server::host());
        project.SecurityDatabase.Set(place.path("isc4.fdb"));
        project.Database.Set(place.path("target.fdb"));
        project.UserName.Set(place.user());
        QFile file(projectFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(&project), sizeof project);
        file.close();
    } else {
        // The demo that ./run makes: its databases and its Local project "Demo".
        QProcess demo;
        demo.start(QStringLiteral(PERMORA_DEMO), {folder.filePath("demo"), folder.path()});
        QVERIFY(demo.waitForFinished(120000));
        QVERIFY2(demo.exitCode() == 0, demo.readAllStandardError().constData());
    }
    QFile file(projectFile);

    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PERMORA_PROBE_PASSWORD", server ? place.password() : QStringLiteral("any"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationDirPath() + "/signal_probe", {file.fileName()});
    QVERIFY(probe.waitForStarted());
    QByteArray said;
    while (!said.contains('\n') && probe.waitForReadyRead(30000))
        said += probe.readAllStandardOutput();
    QCOMPARE(said.trimmed(), QByteArray("connected"));
    const qint64 pid = probe.processId();
    // The embedded engine lets one process at a time have the file: counted once the program is gone.
    if (server) {
        QCOMPARE(attachmentsOf(place, "target.fdb", pid), 1);
        QCOMPARE(attachmentsOf(place, "isc4.fdb", pid), 1);
    }

    // The signal comes while the program idles, its engine's threads settled, as a user's would.
    QTest::qWait(2000);
    ::kill(pid_t(pid), signal);
    // A bound for a hang, not a speed goal.
    QVERIFY2(probe.waitForFinished(10000), "the program kept running");
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    if (server) {
        QCOMPARE(attachmentsOf(place, "target.fdb", pid), 0);
        QCOMPARE(attachmentsOf(place, "isc4.fdb", pid), 0);
    } else {
        // The program let the demo's file go: it opens here now.
        TFIBDatabase database;
        database.DBName = folder.filePath("demo/demo-shop.fdb");
        database.DBParams = QStringList{"user_name=SYSDBA"};
        database.Open();
        database.Close();
    }
}

QTEST_GUILESS_MAIN(TestSignals)
#include "tst_signals.moc"
