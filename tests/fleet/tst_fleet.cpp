// permora-cli fleet over real databases: Local ones and the test server's, a target with a wrong
// password, one unreachable, one that hangs (a listener that accepts and never answers), one that
// is not there. Each other target's findings are a single check's; the failed ones say why; the
// summary parses as JSON and as JUnit (checked against a schema); shards share the fleet out; the
// password file is refused where others may read it and never reaches a child's command line.
#include "db/fib.h"
#include "fixtures.h"
#include "projects/stdtypes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <set>

using fixtures::Engine;
using fixtures::Place;

namespace {

struct Run
{
    int status = -1;
    QString out, err;
};

// permora-cli with ISC_USER and, unless told otherwise, ISC_PASSWORD; no terminal.
QProcess *start(const QStringList &args, const QString &password)
{
    auto *process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ISC_USER", "SYSDBA");
    environment.remove("ISC_PASSWORD");
    if (!password.isNull())
        environment.insert("ISC_PASSWORD", password);
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QStringLiteral(PERMORA_CLI), args);
    return process;
}

Run finish(QProcess *process)
{
    process->waitForFinished(180000);
    Run run;
    run.status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.out = QString::fromUtf8(process->readAllStandardOutput());
    run.err = QString::fromUtf8(process->readAllStandardError());
    delete process;
    return run;
}

Run cli(const QStringList &args, const QString &password)
{
    return finish(start(args, password));
}

QJsonArray parsed(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).array();
}

QMap<QString, QJsonObject> byName(const QJsonArray &outcomes)
{
    QMap<QString, QJsonObject> map;
    for (const QJsonValue &value : outcomes)
        map[value.toObject().value("name").toString()] = value.toObject();
    return map;
}

} // namespace

class TestFleet : public QObject
{
    Q_OBJECT

private slots:
    void everyTargetRunsAlone();
    void passwordFile();
    void shardsShareTheFleet();
    void firebirdOfEachTarget();
    void projectsOfTheProjectFile();
};

void TestFleet::everyTargetRunsAlone()
{
    Place place(Engine::Embedded);
    // Three Local databases: two with findings, one without.
    place.create("a.fdb", "checks");
    place.create("b.fdb", "target");
    fib::createDatabase(place.connectionString("clean.fdb"), place.user(), place.password());
    // A listener that takes the connection and never answers.
    QTcpServer hung;
    QVERIFY(hung.listen(QHostAddress::LocalHost));
    QTemporaryDir folder;
    QString fleet = "permora: 1\ntargets:\n";
    fleet += "  - {name: a, database: '" + place.connectionString("a.fdb") + "', labels: [local]}\n";
    fleet += "  - {name: b, database: '" + place.connectionString("b.fdb") + "', labels: [local]}\n";
    fleet += "  - {name: clean, database: '" + place.connectionString("clean.fdb") + "', labels: [local, clean]}\n";
    fleet += "  - {name: missing, database: '" + place.path("missing.fdb") + "'}\n";
    fleet += QStringLiteral("  - {name: unreachable, database: '127.0.0.1/1:/none.fdb'}\n");
    fleet += QStringLiteral("  - {name: hung, database: '127.0.0.1/%1:/none.fdb'}\n").arg(hung.serverPort());
    Place server(Engine::Server);
    const bool withServer = fixtures::Server::available();
    if (withServer) {
        server.create("s.fdb", "checks");
        fleet += "  - {name: server, database: '" + server.connectionString("s.fdb") + "'}\n";
        fleet +=
            "  - {name: wrong-password, database: '" + server.connectionString("s.fdb") + "', user: NOBODY_HERE}\n";
    }
    const QString fleetFile = fixtures::writeText(folder, "fleet.yaml", fleet);
    // The server's login from a password file, the Local databases' from ISC_PASSWORD.
    const QString passwords = fixtures::writeText(folder, "passwords", "server:SYSDBA:" + server.password() + "\n");
    QFile::setPermissions(passwords, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString details = folder.filePath("details");
    const Run run = cli({"fleet", "--jobs", "3", "--timeout", "10", "--format", "json", "--dir", details,
                         "--password-file", passwords, fleetFile, "check"},
                        place.password());
    QCOMPARE(run.status, 2);
    const QMap<QString, QJsonObject> outcomes = byName(parsed(run.out));
    QCOMPARE(outcomes.size(), withServer ? 8 : 6);
    QCOMPARE(outcomes["a"].value("status").toString(), QString("findings"));
    QCOMPARE(outcomes["b"].value("status").toString(), QString("findings"));
    QCOMPARE(outcomes["clean"].value("status").toString(), QString("clean"));
    for (const QString name : {"missing", "unreachable", "hung"})
        QCOMPARE(outcomes[name].value("status").toString(), QString("failed"));
    QVERIFY2(outcomes["missing"].value("message").toString().contains("No such file"), qPrintable(run.out));
    QVERIFY2(outcomes["unreachable"].value("message").toString().contains("Unable to complete network request"),
             qPrintable(run.out));
    QVERIFY2(outcomes["hung"].value("message").toString().contains("no answer within 10 s"), qPrintable(run.out));
    // Each target's findings are a single check's. (Not those about the server's users: the embedded
    // engine's user list is read through a security database every test program beside this one
    // opens too, and a check that finds it held says it did not check them.)
    auto findings = [](const QString &text) {
        QStringList lines;
        for (const QString &line : text.split('\n'))
            if (line.count('\t') >= 3 && !line.startsWith("--") && !line.contains("\tORPHAN_GRANTEE\t"))
                lines << line;
        return lines;
    };
    for (const QString name : {"a", "b"}) {
        QFile detail(outcomes[name].value("detail").toString());
        QVERIFY(detail.open(QIODevice::ReadOnly));
        const Run alone = cli({"check", place.connectionString(name + ".fdb")}, place.password());
        QCOMPARE(alone.status, 1);
        const QStringList fromFleet = findings(QString::fromUtf8(detail.readAll()));
        QVERIFY(!fromFleet.isEmpty());
        QCOMPARE(fromFleet, findings(alone.out));
        QVERIFY(outcomes[name].value("count").toInt() >= fromFleet.size());
    }
    if (withServer) {
        QCOMPARE(outcomes["server"].value("status").toString(), QString("findings"));
        QCOMPARE(outcomes["wrong-password"].value("status").toString(), QString("failed"));
        QVERIFY2(outcomes["wrong-password"].value("message").toString().contains("password"), qPrintable(run.out));
    }
    // Exit statuses: findings only, 1; clean only, 0.
    QCOMPARE(cli({"fleet", "--label", "local", fleetFile, "check"}, place.password()).status, 1);
    const Run clean = cli({"fleet", "--label", "clean", fleetFile, "check"}, place.password());
    QCOMPARE(clean.status, 0);
    QVERIFY2(clean.out.startsWith("clean\tclean\t0\t"), qPrintable(clean.out));

    // JUnit: one test case a target, valid against the schema CI systems read.
    const Run junit =
        cli({"fleet", "--timeout", "5", "--format", "junit", "--password-file", passwords, fleetFile, "check"},
            place.password());
    QCOMPARE(junit.status, 2);
    const QString report = fixtures::writeText(folder, "junit.xml", junit.out);
    QProcess xmllint;
    xmllint.start("xmllint", {"--noout", "--schema", QStringLiteral(PERMORA_JUNIT_XSD), report});
    QVERIFY(xmllint.waitForFinished(60000));
    QVERIFY2(xmllint.exitCode() == 0, qPrintable(xmllint.readAllStandardError() + junit.out));
    QCOMPARE(junit.out.count("<testcase "), outcomes.size());
    QCOMPARE(junit.out.count("<error "), withServer ? 4 : 3);
}

void TestFleet::passwordFile()
{
    if (!fixtures::Server::available())
        QSKIP("no test server: run ./test");
    Place server(Engine::Server);
    server.create("p.fdb", "checks");
    QTemporaryDir folder;
    // A target that hangs keeps the children running while their command lines are read.
    QTcpServer hung;
    QVERIFY(hung.listen(QHostAddress::LocalHost));
    const QString fleetFile = fixtures::writeText(
        folder, "fleet.yaml",
        "permora: 1\ntargets:\n  - {name: prod-1, database: '" + server.connectionString("p.fdb")
            + "'}\n  - {name: prod-hung, database: '127.0.0.1/" + QString::number(hung.serverPort()) + ":/x.fdb'}\n");
    const QString passwords =
        fixtures::writeText(folder, "passwords", "# target:user:password\nprod-*:SYSDBA:" + server.password() + "\n");
    // Readable by others: refused, and the password never shown.
    QFile::setPermissions(passwords, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    Run run = cli({"fleet", "--password-file", passwords, fleetFile, "check"}, QString());
    QVERIFY2(run.status == 2 && run.err.contains("others may read it"), qPrintable(run.err));
    QVERIFY(!run.err.contains(server.password()) && !run.out.contains(server.password()));
    // Its owner's alone: taken, over a wrong ISC_PASSWORD; never on a child's command line.
    QFile::setPermissions(passwords, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcess *fleet = start(
        {"fleet", "--timeout", "8", "--format", "json", "--password-file", passwords, fleetFile, "check"}, "wrong");
    QVERIFY(fleet->waitForStarted());
    int children = 0;
    for (int look = 0; look < 40 && fleet->state() == QProcess::Running; ++look) {
        QTest::qWait(100);
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = cmdline.readAll();
            if (line.contains("permora-cli") && line.contains("check")) {
                ++children;
                QVERIFY2(!line.contains(server.password().toUtf8()), line.constData());
            }
        }
    }
    QVERIFY(children > 0);
    run = finish(fleet);
    const QMap<QString, QJsonObject> outcomes = byName(parsed(run.out));
    QCOMPARE(outcomes["prod-1"].value("status").toString(), QString("findings"));
    QCOMPARE(outcomes["prod-hung"].value("status").toString(), QString("failed"));
    QVERIFY(!run.out.contains(server.password()) && !run.err.contains(server.password()));
}

void TestFleet::shardsShareTheFleet()
{
    Place place(Engine::Embedded);
    QTemporaryDir folder;
    QString fleet = "permora: 1\ntargets:\n";
    QStringList names;
    for (int k = 0; k < 12; ++k) {
        names << QStringLiteral("db-%1").arg(k);
        fleet += "  - {name: " + names.last() + ", database: '" + place.path("none.fdb") + "'}\n";
    }
    const QString fleetFile = fixtures::writeText(folder, "fleet.yaml", fleet);
    QStringList seen;
    for (int part = 1; part <= 3; ++part) {
        const Run run =
            cli({"fleet", "--shard", QStringLiteral("%1/3").arg(part), "--format", "json", fleetFile, "check"},
                place.password());
        for (const QString &name : byName(parsed(run.out)).keys())
            seen << name;
    }
    seen.sort();
    names.sort();
    QCOMPARE(seen, names);
    // Bad input: a bad fleet file names its line and column.
    const QString bad =
        fixtures::writeText(folder, "bad.yaml", "permora: 1\ntargets:\n  - {name: x, databse: /x.fdb}\n");
    const Run run = cli({"fleet", bad, "check"}, place.password());
    QVERIFY2(run.status == 2 && run.err.contains("bad.yaml:3:15: error: unknown key \"databse\""), qPrintable(run.err));
    // A --dir that is no folder (a file, a device): refused at once, nothing run.
    for (const QString &notAFolder : {bad, QStringLiteral("/dev/null")}) {
        const Run refused = cli({"fleet", "--dir", notAFolder, fleetFile, "check"}, place.password());
        QVERIFY2(refused.status == 2 && refused.err.contains("is no folder") && refused.out.isEmpty(),
                 qPrintable(refused.err));
    }
}

// A fleet over the engines: a Firebird 5 database with its own client beside this engine's, and the
// same database without it, of an on-disk structure this engine does not read.
void TestFleet::firebirdOfEachTarget()
{
    const QString runtime = QStringLiteral(PERMORA_FB5_RUNTIME);
    if (runtime.isEmpty() || fixtures::firebirdMajor() >= 5)
        QSKIP("no Firebird 5 runtime beside this engine");
    Place place(Engine::Embedded);
    place.create("here.fdb", "checks");
    const QString five = place.path("five.fdb");
    QProcess make;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_LIBRARY_PATH", runtime);
    environment.insert("FIREBIRD", runtime);
    environment.insert("FIREBIRD_LOCK", QDir(runtime + "/../../../lock").absolutePath());
    make.setProcessEnvironment(environment);
    make.start(QStringLiteral(PERMORA_MAKE_DATABASE), {five});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    QTemporaryDir folder;
    const QString fleetFile =
        fixtures::writeText(folder, "fleet.yaml",
                            "permora: 1\ntargets:\n  - {name: here, database: '" + place.path("here.fdb") + "'}\n"
                                + "  - {name: five, database: '" + five + "', firebird: '" + runtime + "'}\n"
                                + "  - {name: five-without-its-client, database: '" + five + "'}\n");
    const Run run = cli({"fleet", "--jobs", "1", "--format", "json", fleetFile, "check"}, "x");
    const QMap<QString, QJsonObject> outcomes = byName(parsed(run.out));
    QCOMPARE(outcomes["here"].value("status").toString(), QString("findings"));
    QVERIFY2(outcomes["five"].value("status").toString() == "clean", qPrintable(run.out));
    QCOMPARE(outcomes["five-without-its-client"].value("status").toString(), QString("failed"));
    QVERIFY2(outcomes["five-without-its-client"].value("message").toString().contains("on-disk structure"),
             qPrintable(run.out));
    QCOMPARE(run.status, 2);
}

// --projects: the projects of the project file beside the program, each run as --project runs it
// (its security database's users for check), two sharing one security database side by side.
void TestFleet::projectsOfTheProjectFile()
{
    Place place(Engine::Embedded);
    place.create("isc4.fdb", "security");
    place.create("one.fdb", "checks");
    place.create("two.fdb", "checks");
    QTemporaryDir beside;
    const QString program = beside.filePath("permora-cli");
    QVERIFY(QFile::copy(QStringLiteral(PERMORA_CLI), program));
    QFile projects(projectFilePath(beside.path()));
    QVERIFY(projects.open(QIODevice::WriteOnly));
    for (const QString name : {"One", "Two"}) {
        TProject project;
        std::memset(&project, 0, sizeof project);
        project.Name.Set(name);
        project.Protocol.Set("Local");
        project.SecurityDatabase.Set(place.path("isc4.fdb"));
        project.Database.Set(place.path(name.toLower() + ".fdb"));
        project.UserName.Set("SYSDBA");
        projects.write(reinterpret_cast<const char *>(&project), sizeof project);
    }
    projects.close();
    auto run = [&](const QStringList &args) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ISC_PASSWORD", place.password());
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program, args);
        process.waitForFinished(120000);
        return std::make_pair(process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()));
    };
    const auto [status, out] = run({"fleet", "--jobs", "2", "--format", "json", "--projects", "check"});
    const QMap<QString, QJsonObject> outcomes = byName(parsed(out));
    QCOMPARE(outcomes.keys(), (QStringList{"One", "Two"}));
    QVERIFY2(status == 1, qPrintable(out));
    // The same findings as check --project gives, with the users of the project's security database.
    const auto [alone, aloneOut] = run({"check", "--project", "One"});
    QCOMPARE(alone, 1);
    QCOMPARE(outcomes["One"].value("count").toInt(),
             int(aloneOut.count(QRegularExpression("^\\w+\t", QRegularExpression::MultilineOption))));
    QCOMPARE(byName(parsed(run({"fleet", "--format", "json", "--projects", "Two", "check"}).second)).keys(),
             QStringList{"Two"});
}

QTEST_MAIN(TestFleet)
#include "tst_fleet.moc"
