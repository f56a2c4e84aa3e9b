/*
 * Drives permora-cli from outside, as a script would: a test makes a throwaway database through a
 * Place, starts the program with cli() and judges the Run that comes back. The statuses expected
 * are 0 for done, equal or yes, 1 for a difference or a no, 2 for an error, and 128 plus the
 * signal number for a command told to stop. Where it can, a test measures the output against a
 * second source: the library called in-process, a report painted on a QPrinter, or isql run on the
 * SQL that was printed. Tests make their own data and rely on no order among themselves; the one
 * change to the process's own environment, in anotherFirebird(), is undone there.
 */
#include "fixtures.h"
#include "grants/grants.h"
#include "grants/sources.h"
#include "privileges/connection.h"
#include "privileges/datam.h"
#include "privileges/engine.h"
#include "projects/stdtypes.h"
#include "report/layout.h"
#include "report/painter.h"
#include "report/reportrows.h"
#include "version.h"

#include <QFile>
#include <QPrinter>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace fixtures;

namespace {

// What one call of the program left behind. A status of -1 stands for an end by a crash or an
// uncaught signal, so it can match none of the statuses the tests expect.
struct Run
{
    int status = -1;
    QString out, err;
};

// Runs permora-cli with the place's login in the environment, as a script would.
Run cli(const QStringList &args, const Place *place = nullptr, const QString &program = QStringLiteral(PERMORA_CLI),
        const QString &password = QString(), const QString &standardOutput = QString(), const QStringList &unset = {})
{
    // QProcess starts with pipes for both outputs and inherits nothing set below until start(), so
    // environment, input and output must all be settled before that call.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Done ahead of the login below, so a name listed in unset cannot take away the ISC_PASSWORD
    // that is put in for the place.
    for (const QString &name : unset)
        environment.remove(name);
    // With a file or device given here, nothing arrives on the pipe and the out of the Run stays
    // empty; the tests on /dev/full then look at status and err alone.
    if (!standardOutput.isEmpty())
        process.setStandardOutputFile(standardOutput);
    // The login of whoever runs the tests must not leak in. Without a place no password is set
    // again, which is how the "no password" row gets its message.
    environment.remove(QStringLiteral("ISC_USER"));
    environment.remove(QStringLiteral("ISC_PASSWORD"));
    // The test is isNull(), not isEmpty(): a QString() left at its default means the place's own
    // password, while "wrong" is handed on as it is.
    if (place)
        environment.insert(QStringLiteral("ISC_PASSWORD"), password.isNull() ? place->password() : password);
    process.setProcessEnvironment(environment);
    // No terminal to ask a password on.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    process.waitForFinished(120000);
    Run run;
    // exitCode() means something only after a normal exit. A program that catches SIGTERM and then
    // exits with 143 counts as normal; one killed by the signal does not.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Gives the text of a PDF in its page layout, for comparing two prints. If pdftotext yields
// nothing the result is empty, and two empty texts are equal, so a caller should first look for
// words it knows to be on the pages.
QString pdfText(const QString &path)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    text.waitForFinished(60000);
    // The time of printing differs between two prints.
    QStringList lines;
    // The whole line goes, not just the time: anything else that stands beside "Printed" on it is
    // left out of the comparison too.
    for (const QString &line : QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.contains(QLatin1String("Printed")))
            lines << line;
    return lines.join(QLatin1Char('\n'));
}

QString pdfInfo(const QString &path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    info.waitForFinished(60000);
    return QString::fromUtf8(info.readAllStandardOutput());
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data only fills the table
// for its namesake, which then runs once for each row, so the two names must be kept in step.
class TestCli : public QObject
{
    Q_OBJECT
private slots:
    void helpAndVersion();
    void badInput_data();
    void badInput();
    // The rows carry a column named engine, which the test fetches as an Engine; the same test
    // body thus runs against each kind of engine that has a row.
    void exportIsTheScript_data() { addEngineRows(); }
    void exportIsTheScript();
    void compareThenAlign_data() { addEngineRows(); }
    void compareThenAlign();
    void reportIsThePrintedReport();
    void optionsWithValuesAndJson();
    void project();
    void writesAreCheckedToTheirEnd();
    void writesNeverReplaceWhatIsNoFile_data();
    void writesNeverReplaceWhatIsNoFile();
    void stopsWhenTold();
    void withoutADisplay();
    void role();
    void anotherFirebird();
};

// No place is passed, so the environment holds no login: both options must answer without a
// password or a database.
void TestCli::helpAndVersion()
{
    const Run help = cli({"--help"});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith(QLatin1String("Usage:")));
    for (const char *command : {"export", "compare", "report", "--project", "ISC_PASSWORD"})
        QVERIFY2(help.out.contains(QLatin1String(command)), command);
    const Run version = cli({"--version"});
    QCOMPARE(version.status, 0);
    // The whole output is compared, down to the single line end, so a script can take the version
    // without searching for it.
    QCOMPARE(version.out, QStringLiteral("permora-cli %1\n").arg(QStringLiteral(PERMORA_VERSION)));
}

// Rows of command lines that must all end with status 2. The message column is a part of the
// expected text, looked for anywhere in standard error, so a row may stop short of the full
// sentence. Of the databases named here only a.fdb is really made.
void TestCli::badInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"export", "--colour", "x.fdb"} << true << ""
                                    << "permora-cli: Unknown option --colour.";
    QTest::newRow("unknown command") << QStringList{"drop", "x.fdb"} << true << ""
                                     << "permora-cli: Unknown command drop.";
    QTest::newRow("no command") << QStringList{} << true << ""
                                << "permora-cli: No command.";
    QTest::newRow("password on the command line")
        << QStringList{"export", "--password", "secret", "x.fdb"} << true << ""
        << "permora-cli: A password is never taken";
    QTest::newRow("one database for compare") << QStringList{"compare", "a.fdb"} << true << ""
                                              << "permora-cli: compare takes two databases, not 1.";
    QTest::newRow("report without --pdf") << QStringList{"report", "a.fdb"} << true << ""
                                          << "permora-cli: report needs --pdf FILE.";
    // withPassword is false here alone: badInput() then passes a null place, and cli() sets no
    // ISC_PASSWORD.
    QTest::newRow("no password") << QStringList{"export", "a.fdb"} << false << ""
                                 << "permora-cli: No password: set ISC_PASSWORD";
    // badInput() turns the name into a full path in the place, where no such file was made; the
    // words expected are the engine's own, passed on by the program.
    QTest::newRow("missing database") << QStringList{"export", "missing.fdb"} << true << ""
                                      << "I/O error during \"open\" operation for file";
    QTest::newRow("missing script") << QStringList{"compare", "a.fdb", "gone.sql"} << true << ""
                                    << "gone.sql cannot be read";
    QTest::newRow("unknown project") << QStringList{"export", "--project", "Nowhere"} << true << ""
                                     << "permora-cli: There is no project";
    // An option of another command is no option of this one.
    QTest::newRow("another command's option") << QStringList{"export", "--baseline", "f.txt", "a.fdb"} << true << ""
                                              << "permora-cli: export does not take --baseline:\n  permora-cli export";
    QTest::newRow("report's option for check") << QStringList{"check", "--pdf", "f.pdf", "a.fdb"} << true << ""
                                               << "permora-cli: check does not take --pdf:";
    // The option stands last on purpose, so that no argument follows which could be taken for its
    // value.
    QTest::newRow("--firebird without a folder") << QStringList{"export", "a.fdb", "--firebird"} << true << ""
                                                 << "permora-cli: --firebird needs a value";
    QTest::newRow("--firebird naming nothing")
        << QStringList{"--firebird", "/nonexistent/firebird", "export", "a.fdb"} << true << ""
        << "permora-cli: /nonexistent/firebird is no folder";
    // A grantee nobody holds anything under: said, with the name nearest to it.
    QTest::newRow("unknown grantee") << QStringList{"export", "--grantee", "carol", "a.fdb"} << true << ""
                                     << "No grantee named carol holds anything in the database (names are as "
                                        "stored, in their case); the nearest is CAROL.";
    QTest::newRow("value to a flag") << QStringList{"report", "--no-owner-rights=yes", "--pdf", "x.pdf", "a.fdb"}
                                     << true << ""
                                     << "permora-cli: --no-owner-rights takes no value.";
    // "--kind=" does carry a value, an empty one. It must be refused like an option with nothing
    // after it, not read as a kind with no name.
    QTest::newRow("empty value") << QStringList{"who", "--kind=", "a.fdb", "T"} << true << ""
                                 << "permora-cli: --kind needs a value.";
    QTest::newRow("unknown format") << QStringList{"who", "--format=xml", "a.fdb", "T"} << true << ""
                                    << "permora-cli: --format is text or json, not xml.";
    QTest::newRow("report's flag for export") << QStringList{"export", "--no-system-objects", "a.fdb"} << true << ""
                                              << "permora-cli: export does not take --no-system-objects:";
    QTest::newRow("unknown grantee, nothing near")
        << QStringList{"export", "--grantee", "QQQQQQQQ", "a.fdb"} << true << ""
        << "No grantee named QQQQQQQQ holds anything in the database";
}

void TestCli::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(bool, withPassword);
    QFETCH(QString, message);
    Place place(Engine::Embedded);
    place.create("a.fdb", "export");
    // Names ending in .fdb or .sql become full paths in the place; others, such as f.txt or
    // /nonexistent/firebird, go through as written. The expected messages still match, since a
    // full path to gone.sql ends in "gone.sql" and the check is for containment.
    for (QString &arg : args)
        if (arg.endsWith(QLatin1String(".fdb")) || arg.endsWith(QLatin1String(".sql")))
            arg = place.path(arg);
    const Run run = cli(args, withPassword ? &place : nullptr);
    QCOMPARE(run.status, 2);
    // One message in the program's words, nothing of the toolkit's.
    QVERIFY2(run.err.startsWith(QLatin1String("permora-cli: ")) && run.err.contains(message), qPrintable(run.err));
    // Errors must keep to standard error: with output redirected to a script, a message on
    // standard output would end up among the SQL.
    QVERIFY(run.out.isEmpty());
}

// The expected script is built in-process by the same library calls on the same database, with the
// same login and the same path, so the test pins down that the program adds or loses nothing on
// the way out. What the script should say is not its concern, apart from the grantee filter.
void TestCli::exportIsTheScript()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Place place(engine);
    const QString database = place.create("a.fdb", "export");
    const Run run = cli({"export", database}, &place);
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(run.out,
             grants::script(grants::readDatabase({database, place.user(), place.password(), QString()}), database));
    // One grantee, by its name as stored.
    const Run joe = cli({"export", "--grantee", "joe", database}, &place);
    QCOMPARE(joe.status, 0);
    // Both names need their quotes: joe is stored in lower case, and unquoted it would be read as
    // JOE; select is a reserved word. The check on CAROL shows that other grantees' lines are
    // filtered out.
    QVERIFY(joe.out.contains(QLatin1String("GRANT SELECT ON TABLE \"select\" TO USER \"joe\";\n")));
    QVERIFY(!joe.out.contains(QLatin1String("TO USER CAROL")));
    // A wrong password: the server's words, status 2.
    const Run wrong = cli({"export", database}, &place, QStringLiteral(PERMORA_CLI), QStringLiteral("wrong"));
    // The embedded engine trusts the login it is given, so a wrong password is an error only where
    // a server checks it. The run is made for both engines but judged for one.
    if (engine == Engine::Server) {
        QCOMPARE(wrong.status, 2);
        QVERIFY2(wrong.err.contains(QLatin1String("Your user name and password are not defined")),
                 qPrintable(wrong.err));
    }
}

// compare A B prints the SQL that turns B into A: what B lacks comes out as a GRANT, what B has
// beyond A as a REVOKE. The test changes B, checks both directions, runs the SQL on B and expects
// equality, then repeats the idea with a script standing for A.
void TestCli::compareThenAlign()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Place place(engine);
    const QString a = place.create("a.fdb", "export");
    const QString b = place.create("b.fdb", "export");
    // Here run() is the fixture's function, so a local variable of that name would hide it. The
    // first statement takes a grant away from B and the other two add some, which gives one GRANT
    // and two REVOKEs below. A quoted name with a letter outside ASCII and a grantor other than
    // the owner are there because both must survive the round trip.
    run(place, "b.fdb",
        QStringLiteral("REVOKE SELECT ON ACCOUNTS FROM PUBLIC;\n"
                       "GRANT INSERT ON \"Order Lines\" TO USER \"Zoë\" GRANTED BY ANN;\n"
                       "GRANT CREATE ROLE TO ROLE CLERK;\n"));
    // Equal to itself.
    const Run same = cli({"compare", a, a}, &place);
    QCOMPARE(same.status, 0);
    // Equal: nothing on standard output, as diff and cmp do.
    QVERIFY2(same.out.isEmpty(), qPrintable(same.out));

    const Run differ = cli({"compare", a, b}, &place);
    // 1 tells "they differ" apart from 2, "it failed", so a script can act on the status alone.
    QCOMPARE(differ.status, 1);
    QVERIFY2(differ.out.contains(QLatin1String("GRANT SELECT ON TABLE ACCOUNTS TO PUBLIC;\n")), qPrintable(differ.out));
    QVERIFY(differ.out.contains(
        QStringLiteral("REVOKE INSERT ON TABLE \"Order Lines\" FROM USER \"Zoë\" GRANTED BY ANN;\n")));
    QVERIFY(differ.out.contains(QLatin1String("REVOKE CREATE ROLE FROM ROLE CLERK;\n")));
    // The differences come first, as comments, grantee by grantee.
    QVERIFY(differ.out.startsWith(QLatin1String("-- ")));
    QVERIFY(differ.out.contains(QLatin1String("-- PUBLIC\n")));

    // Its SQL, run on B, makes them equal.
    QTemporaryDir folder;
    QFile sql(folder.filePath("align.sql"));
    QVERIFY(sql.open(QIODevice::WriteOnly));
    sql.write(differ.out.toUtf8());
    // Closed before isql runs, so that the text is out of QFile's buffer and isql reads all of it.
    sql.close();
    // Starts at -1 so that it passes for success only if isql() really sets it to 0.
    int exitCode = -1;
    const QString output = isql(place, "b.fdb", sql.fileName(), &exitCode);
    // Silence is required as well as the status, because isql tells of failed statements in its
    // output.
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output));
    const Run after = cli({"compare", a, b}, &place);
    QVERIFY2(after.status == 0, qPrintable(after.out));

    // An export taken earlier stands for a database.
    const Run exported = cli({"export", a}, &place);
    QFile earlier(folder.filePath("earlier.sql"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write(exported.out.toUtf8());
    earlier.close();
    run(place, "a.fdb", QStringLiteral("GRANT SELECT ON PLAIN TO USER \"Zoë\";\n"));
    const Run sinceThen = cli({"compare", earlier.fileName(), a}, &place);
    QCOMPARE(sinceThen.status, 1);
    QVERIFY(sinceThen.out.contains(QStringLiteral("REVOKE SELECT ON TABLE PLAIN FROM USER \"Zoë\";\n")));
}

void TestCli::optionsWithValuesAndJson()
{
    Place place(Engine::Embedded);
    const QString database = place.create("a.fdb", "export");
    // who: the same paths as its lines, in their order; --option=value as --option value.
    const Run lines = cli({"who", "--kind", "table", database, "ACCOUNTS"}, &place);
    QCOMPARE(lines.status, 0);
    const Run json = cli({"who", "--kind=table", "--format=json", database, "ACCOUNTS"}, &place);
    QVERIFY2(json.status == 0, qPrintable(json.err));
    const QJsonArray paths = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QStringList fromJson;
    // Rebuilds the text form from the objects: seven fields in the order of the printed columns,
    // joined by tabs, with the boolean written as YES or NO. Comparing the lists then checks
    // values and order at once, so a change to either form has to be made in the other and here.
    for (const QJsonValue &path : paths) {
        const QJsonObject o = path.toObject();
        fromJson << QStringList{o["privilege"].toString(), o["granteeKind"].toString(),
                                o["grantee"].toString(),   o["how"].toString(),
                                o["via"].toString(),       o["grantOption"].toBool() ? "YES" : "NO",
                                o["role"].toString()}
                        .join('\t');
    }
    // Text that is no JSON array also parses to an empty list; without this check, two empty
    // results would pass as equal.
    QVERIFY(!fromJson.isEmpty());
    QCOMPARE(fromJson, lines.out.split('\n', Qt::SkipEmptyParts));
    // can: the answer and its status.
    for (const QString &user : {QStringLiteral("SYSDBA"), QStringLiteral("NOBODY")}) {
        const Run answer = cli({"can", "--format", "json", database, user, "DELETE", "ACCOUNTS"}, &place);
        const QJsonObject o = QJsonDocument::fromJson(answer.out.toUtf8()).object();
        // A "no" is an answer, not a failure: NOBODY gets status 1 with full JSON, allowed false
        // and an empty list of paths, while SYSDBA gets 0 and at least one path.
        QCOMPARE(o["allowed"].toBool(), user == "SYSDBA");
        QCOMPARE(answer.status, user == "SYSDBA" ? 0 : 1);
        QCOMPARE(o["user"].toString(), user);
        QCOMPARE(o["paths"].toArray().isEmpty(), user != "SYSDBA");
    }
    // report: what it leaves out is said on its pages.
    QTemporaryDir folder;
    const Run left = cli(
        {"report", "--no-owner-rights", "--no-system-objects", "--pdf=" + folder.filePath("l.pdf"), database}, &place);
    QVERIFY2(left.status == 0, qPrintable(left.err));
    // Read without pdfText(), which would drop any line holding "Printed" together with whatever
    // else stands on it.
    QProcess raw;
    raw.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), folder.filePath("l.pdf"), QStringLiteral("-")});
    raw.waitForFinished(60000);
    const QString text = QString::fromUtf8(raw.readAllStandardOutput());
    QVERIFY(text.contains("Owners' own rights left out, Engine's objects left out"));
    QVERIFY(!text.contains("RDB$RELATIONS"));
}

// Prints the same database twice, once through the program and once through the library onto a
// QPrinter, and compares the text of the two PDFs. The bytes could not be compared, as the files
// carry their own times.
void TestCli::reportIsThePrintedReport()
{
    Place place(Engine::Embedded);
    const QString database = place.create("a.fdb", "export");
    QTemporaryDir folder;
    const QString fromCli = folder.filePath("cli.pdf");
    const Run run = cli({"report", "--pdf", fromCli, database}, &place);
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY(pdfInfo(fromCli).contains(QLatin1String("(A4)")));

    // The same pages as a print from the preview, which paints each page on a printer.
    Tdm dm;
    // The connection must be open for readRows(). The rows are collected in a vector, so the
    // connection can be closed before the painting starts.
    dm.FIBDatabase2.DBName = database;
    dm.FIBDatabase2.DBParams << QStringLiteral("user_name=") + place.user()
                             << QStringLiteral("password=") + place.password();
    dm.FIBDatabase2.Open();
    const std::vector<ReportRow> rows = report::readRows(dm);
    privileges::disconnect(dm);
    const QString printed = folder.filePath("printed.pdf");
    // Format and file name have to be set before paintPages() begins to paint; after that QPrinter
    // takes no change of target.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printed);
    QVERIFY(report::paintPages(printer, report::Document(database, QDateTime::currentDateTime(), rows)));
    const QString text = pdfText(fromCli);
    // Guards the comparison below: if pdftotext gave nothing for both files, the two empty texts
    // would be equal.
    QVERIFY(text.contains(QLatin1String("Order Lines")));
    QCOMPARE(text, pdfText(printed));
    // A file that cannot be written.
    const Run refused = cli({"report", "--pdf", folder.filePath("no/such/folder/x.pdf"), database}, &place);
    QCOMPARE(refused.status, 2);
    QVERIFY2(refused.err.contains(QLatin1String("cannot be written")), qPrintable(refused.err));
}

void TestCli::project()
{
    // A copy of the program in a folder of its own finds the project file beside it.
    Place place(Engine::Embedded);
    const QString database = place.create("a.fdb", "export");
    QTemporaryDir folder;
    const QString program = folder.filePath("permora-cli");
    // QFile::copy() carries the permissions over, so the copy can be executed. It has to be a
    // copy, since the project file is looked for beside the program that runs.
    QVERIFY(QFile::copy(QStringLiteral(PERMORA_CLI), program));
    TProject project;
    // The record is written to disk as raw memory, so padding and the fields not set below would
    // otherwise hold random bytes.
    std::memset(&project, 0, sizeof project);
    project.Name.Set("Shop");
    project.Protocol.Set("Local");
    project.SecurityDatabase.Set(place.path("isc4.fdb"));
    project.Database.Set(database);
    project.UserName.Set("SYSDBA");
    // The name comes from the library's own function, given the folder of the copied program, so
    // that test and program agree on where the file lies.
    QFile file(projectFilePath(folder.path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(&project), sizeof project);
    file.close();
    // The database and user name come from the project; the password still travels in the
    // environment, as the record here is given none.
    const Run run = cli({"export", "--project", "Shop"}, &place, program);
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(QLatin1String("GRANT CLERK TO PUBLIC;")));
    const Run missing = cli({"export", "--project", "Warehouse"}, &place, program);
    QCOMPARE(missing.status, 2);
    QVERIFY2(missing.err.contains(QLatin1String("There is no project named \"Warehouse\"")), qPrintable(missing.err));
}

void TestCli::writesAreCheckedToTheirEnd()
{
    Place place(Engine::Embedded);
    const QString a = place.create("a.fdb", "export");
    const QString b = place.create("b.fdb", "export");
    // Equal databases print nothing, and a full disk would then go unnoticed. This difference
    // gives compare something to write; its usual status for that, 1, must give way to 2.
    fixtures::run(place, "b.fdb", "REVOKE SELECT ON ACCOUNTS FROM PUBLIC;\n");
    // Standard output on a full disk: a message and status 2, never a cut script that looks whole.
    for (const QStringList &args : {QStringList{"export", a}, QStringList{"compare", a, b}}) {
        // Opening /dev/full succeeds and writing to it fails with "no space". As output is
        // commonly buffered, the error may come only at the last flush, which the program must
        // therefore check too.
        const Run full = cli(args, &place, QStringLiteral(PERMORA_CLI), QString(), QStringLiteral("/dev/full"));
        QCOMPARE(full.status, 2);
        QVERIFY2(full.err.contains(QLatin1String("Standard output could not be written")), qPrintable(full.err));
    }
    fixtures::FullDisk disk;
    // An empty path means the small file system could not be mounted. The skip ends the test here,
    // so the checks on standard output above have already been made, while those below are left
    // out.
    if (disk.path().isEmpty())
        QSKIP("no right to mount a small file system here");
    const QString pdf = disk.path() + "/grants.pdf";
    const Run report = cli({"report", "--pdf", pdf, a}, &place);
    QCOMPARE(report.status, 2);
    QVERIFY2(report.err.contains(QLatin1String("cannot be written: No space left on device")), qPrintable(report.err));
    QVERIFY(!QFileInfo::exists(pdf));
    // Only the fixture's own file may remain: neither the report nor a half-written temporary file
    // under another name.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList{"filler"});
    // A disk with a little room: the first writes go, the last does not; nothing is put in place.
    fixtures::FullDisk almost(8192);
    const QString cut = almost.path() + "/grants.pdf";
    const Run partly = cli({"report", "--pdf", cut, a}, &place);
    QCOMPARE(partly.status, 2);
    QVERIFY2(partly.err.contains(QLatin1String("No space left on device")), qPrintable(partly.err));
    QVERIFY(!QFileInfo::exists(cut));
    QCOMPARE(QDir(almost.path()).entryList(QDir::Files), QStringList{"filler"});
    // "-" is standard output, not a file of that name.
    QTemporaryDir folder;
    // Not run through cli(): the working directory must be an empty folder to see whether a file
    // named "-" appears, and the PDF must stay raw bytes, which decoding as UTF-8 would damage.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ISC_PASSWORD", place.password());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(PERMORA_CLI), {"report", "--pdf", "-", a});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray printed = process.readAllStandardOutput();
    // The start and the end mark together show that the document came out whole, with no message
    // mixed in before or after it.
    QVERIFY(printed.startsWith("%PDF-") && printed.trimmed().endsWith("%%EOF"));
    QVERIFY(!QFileInfo::exists(folder.filePath("-")));
}

// node is a letter for the kind, followed for devices by the major and minor number: "c 1 7" is
// split at the spaces and becomes a character device made with makedev(1, 7). The kinds p, d and l
// need no numbers.
void TestCli::writesNeverReplaceWhatIsNoFile_data()
{
    // A node of the kind, made in a folder of the test's own; what a write to it must do.
    QTest::addColumn<QString>("node");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("null device") << "c 1 3" << 0 << "";
    QTest::newRow("full device") << "c 1 7" << 2 << "No space left on device";
    QTest::newRow("fifo") << "p" << 0 << "";
    QTest::newRow("folder") << "d" << 2 << "it is a folder";
    QTest::newRow("block device") << "b 7 0" << 2 << "it is neither a file, nor a device or pipe";
    QTest::newRow("link to a file") << "l" << 0 << "";
}

// Makes the node, lets report and check write to it in turn, and compares it with its state
// before. A program that writes a temporary file and renames it over the target would turn a
// device or pipe into a plain file; the type, the device number and the count of entries would
// show that.
void TestCli::writesNeverReplaceWhatIsNoFile()
{
    QFETCH(QString, node);
    QFETCH(int, status);
    QFETCH(QString, message);
    Place place(Engine::Embedded);
    const QString database = place.create("a.fdb", "export");
    QTemporaryDir folder;
    const QString path = folder.filePath("target");
    const QByteArray native = QFile::encodeName(path);
    const QStringList parts = node.split(' ');
    const QChar kind = parts[0][0];
    if (kind == 'c' || kind == 'b') {
        // Making device nodes takes special rights on Linux, so a refusal skips this row and the
        // others still run.
        if (::mknod(native.constData(), (kind == 'c' ? S_IFCHR : S_IFBLK) | 0666,
                    makedev(parts[1].toUInt(), parts[2].toUInt()))
            != 0)
            QSKIP("no right to make a device node here");
    } else if (kind == 'p') {
        QVERIFY(::mkfifo(native.constData(), 0666) == 0);
    } else if (kind == 'd') {
        QVERIFY(QDir(folder.path()).mkdir("target"));
    } else {
        QFile file(folder.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();
        QVERIFY(QFile::link(folder.filePath("file"), path));
    }
    struct stat before = {};
    // lstat() looks at the link itself; stat() would follow it, and a link replaced by a plain
    // file would go unnoticed.
    QVERIFY(::lstat(native.constData(), &before) == 0);
    for (const QStringList &args :
         {QStringList{"report", "--pdf", path, database}, QStringList{"check", "--write-baseline", path, database}}) {
        // A FIFO's reader takes what is written into it.
        QProcess reader;
        // Started before the program because opening a FIFO for writing waits until somebody has
        // it open for reading.
        if (kind == 'p')
            reader.start("cat", {path});
        const Run run = cli(args, &place);
        QVERIFY2(run.status == status, qPrintable(args.first() + ": " + run.err));
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        if (kind == 'p') {
            // cat ends by itself once the writer has closed the FIFO, so its end also shows that
            // the program let go of it.
            QVERIFY(reader.waitForFinished(60000));
            const QByteArray got = reader.readAllStandardOutput();
            QVERIFY(args.first() == "report" ? got.startsWith("%PDF-") : got.startsWith("# Permora check baseline"));
        }
        // The node is the node it was; beside it nothing is left.
        struct stat after = {};
        QVERIFY(::lstat(native.constData(), &after) == 0);
        // Only the bits for the file type are compared. st_rdev adds which device it is, so one
        // device swapped for another would be caught as well.
        QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        QCOMPARE(after.st_rdev, before.st_rdev);
        // Without QDir::System the listing leaves out FIFOs and device nodes. One entry is
        // expected, or two for the link, which has its target "file" beside it; one more would be
        // a leftover.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
                 kind == 'l' ? 2 : 1);
    }
    // Through a link, the file it names is written; the link stays.
    if (kind == 'l')
        QVERIFY(QFileInfo(path).isSymLink() && QFile(folder.filePath("file")).size() > 3);
}

void TestCli::stopsWhenTold()
{
    // Two large exports (of a few hundred thousand grants) take seconds to compare: SIGINT or SIGTERM
    // ends the command at once, with the status a shell expects; a report ended so leaves no file.
    QTemporaryDir folder;
    QString text = "-- Grants of big.fdb, written by Permora\n-- Database owner: SYSDBA\n";
    // Table names are all different and the users repeat: k = 98 gives T98 to U1, since 98 % 97 is
    // 1.
    for (int k = 0; k < 300000; ++k)
        text += QStringLiteral("GRANT SELECT ON TABLE T%1 TO USER U%2;\n").arg(k).arg(k % 97);
    text += "COMMIT;\n-- End of the grants written by Permora\n";
    const QString a = fixtures::writeText(folder, "a.sql", text);
    // replace() changes the string it is called on, hence the copy. The semicolon in the pattern
    // keeps U10 to U19 out of it; 3093 of the 300000 grants move from U1 to U2.
    const QString b = fixtures::writeText(folder, "b.sql", QString(text).replace("USER U1;", "USER U2;"));
    // The shell's rule of 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143.
    for (const auto &[signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        QProcess compare;
        compare.setStandardInputFile(QProcess::nullDevice());
        compare.start(QStringLiteral(PERMORA_CLI), {"compare", a, b});
        QVERIFY(compare.waitForStarted());
        // Time for the program to set itself up and get into the work. A signal sent too early
        // would meet the default action and kill it, and one sent after the comparison was done
        // would find nothing to stop.
        QTest::qWait(300);
        ::kill(pid_t(compare.processId()), signal);
        QVERIFY(compare.waitForFinished(60000));
        // The program must end itself with the status; death by the signal would be reported as
        // CrashExit, and the exit code would mean nothing.
        QCOMPARE(compare.exitStatus(), QProcess::NormalExit);
        QCOMPARE(compare.exitCode(), status);
    }
}

void TestCli::withoutADisplay()
{
    // export, compare and report --pdf need no display and no platform setting.
    Place place(Engine::Embedded);
    const QString a = place.create("a.fdb", "export");
    QTemporaryDir folder;
    // Removed from the child's environment only, through the last argument of cli(); the test's
    // own process keeps its settings.
    const QStringList unset{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    QCOMPARE(cli({"export", a}, &place, QStringLiteral(PERMORA_CLI), QString(), QString(), unset).status, 0);
    QCOMPARE(cli({"compare", a, a}, &place, QStringLiteral(PERMORA_CLI), QString(), QString(), unset).status, 0);
    const Run report = cli({"report", "--pdf", folder.filePath("r.pdf"), a}, &place, QStringLiteral(PERMORA_CLI),
                           QString(), QString(), unset);
    QVERIFY2(report.status == 0, qPrintable(report.err));
    QVERIFY(pdfText(folder.filePath("r.pdf")).contains(QLatin1String("Order Lines")));
    // And no widget library at all.
    QProcess ldd;
    ldd.start("ldd", {QStringLiteral(PERMORA_CLI)});
    QVERIFY(ldd.waitForFinished());
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    // Shows that ldd gave a real listing; without it, an empty output would pass the check for the
    // absent library below.
    QVERIFY(libraries.contains(QLatin1String("libQt6Core")));
    QVERIFY2(!libraries.contains(QLatin1String("libQt6Widgets")), qPrintable(libraries));
}

void TestCli::role()
{
    // The one way to connect takes a role: the embedded engine trusts the login, ANN connects as CLERK.
    Place place(Engine::Embedded);
    const QString a = place.create("a.fdb", "export");
    TFIBDatabase database;
    privileges::open(database, {a, "ann", "any", "CLERK"});
    // The order matters: the transaction gets its database before it starts, and the data set gets
    // both before it opens. At the end they are let go in reverse: data set, transaction,
    // database.
    TFIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    transaction.StartTransaction();
    TFIBDataSet current;
    current.SetDatabase(&database);
    current.SetTransaction(&transaction);
    current.SetSQL({"select current_user, current_role from rdb$database"});
    current.Open();
    // The login was given as "ann" and comes back as ANN: an unquoted name is folded to upper
    // case. trimmed() makes padding of the column irrelevant.
    QCOMPARE(current.Fields(0).AsString().trimmed(), QStringLiteral("ANN"));
    QCOMPARE(current.Fields(1).AsString().trimmed(), QStringLiteral("CLERK"));
    current.Close();
    transaction.Rollback();
    database.Close();
    // permora-cli takes it from --role, or from ISC_ROLE as isql does.
    const Run plain = cli({"export", "--user", "ANN", a}, &place);
    const Run asRole = cli({"export", "--user", "ANN", "--role", "CLERK", a}, &place);
    QVERIFY2(asRole.status == 0, qPrintable(asRole.err));
    // Connecting under a role must not narrow or widen what is read: the script is the same with
    // and without it.
    QCOMPARE(asRole.out, plain.out);
    QVERIFY(cli({"--help"}).out.contains(QLatin1String("--role ROLE")));
}

void TestCli::anotherFirebird()
{
    // Run on a newer engine, the test makes a database of it; Debian's Firebird 3 does not read it.
    if (firebirdMajor() < 4)
        QSKIP("needs the database of a newer engine: runs on Firebird 4 and 5");
    // The folder of the engine the test itself runs on, kept because the child processes below
    // have this variable removed and get the folder by other ways.
    const QString runtime = qEnvironmentVariable("FIREBIRD");
    Place place(Engine::Embedded);
    place.create("new.fdb", "export");
    // With these gone, the child no longer finds the newer engine through its environment and
    // falls back to the client installed on the system.
    const QStringList system{"LD_LIBRARY_PATH", "FIREBIRD", "PERMORA_FIREBIRD"};
    const Run old = cli({"export", place.path("new.fdb")}, &place, PERMORA_CLI, QString(), QString(), system);
    QCOMPARE(old.status, 2);
    QVERIFY(old.out.isEmpty());
    // The minor number is worked out from the major: Firebird 4 gives 13.0 and Firebird 5 gives
    // 13.1. The message must also name the engine in use and the option that helps.
    QVERIFY2(old.err.contains(QStringLiteral("was made by Firebird %1 (on-disk structure 13.%2)")
                                  .arg(firebirdMajor())
                                  .arg(firebirdMajor() - 4))
                 && old.err.contains("Firebird 3.0") && old.err.contains("permora-cli --firebird FOLDER"),
             qPrintable(old.err));
    // Pointed at the engine's folder, it runs with that client and engine.
    const Run pointed = cli({"--firebird", runtime, "export", place.path("new.fdb")}, &place, PERMORA_CLI, QString(),
                            QString(), system);
    QVERIFY2(pointed.status == 0 && pointed.out.contains("GRANT CLERK TO PUBLIC;"), qPrintable(pointed.err));
    // The same from the environment; a folder without a client library is refused.
    qputenv("PERMORA_FIREBIRD", runtime.toLocal8Bit());
    // cli() copies the environment of this process, so the variable set above reaches the child;
    // it must therefore not be in the unset list here, as it was in the runs before.
    const Run fromEnvironment =
        cli({"export", place.path("new.fdb")}, &place, PERMORA_CLI, QString(), QString(), {"LD_LIBRARY_PATH"});
    // Taken back at once, as later runs would otherwise inherit it.
    qunsetenv("PERMORA_FIREBIRD");
    QCOMPARE(fromEnvironment.out, pointed.out);
    // path("") is the place's own folder: it exists, unlike the one in badInput_data(), so the
    // refusal must come from the missing library.
    const Run nowhere = cli({"--firebird", place.path(""), "export", place.path("new.fdb")}, &place);
    QCOMPARE(nowhere.status, 2);
    QVERIFY2(nowhere.err.contains("holds no Firebird client library"), qPrintable(nowhere.err));
}

// The macro makes the application object before any slot runs, which the QPrinter in
// reportIsThePrintedReport() relies on. The moc output is included after it because a Q_OBJECT
// class declared in a .cpp has no header from which it could be built separately.
QTEST_MAIN(TestCli)
#include "tst_cli.moc"
