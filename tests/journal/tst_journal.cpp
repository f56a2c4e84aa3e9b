// The journal of grants: snapshots and their change log, show and revert, this program's own writes and
// their undo, on the embedded engines and the test server.
#include "db/fib.h"
#include "fixtures.h"
#include "grants/sources.h"
#include "journal/journal.h"
#include "plan/plan.h"
#include "privileges/connection.h"
#include "randomgrants.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

#include <sys/stat.h>

using fixtures::Engine;
using fixtures::Place;

namespace {

grants::Source sourceOf(const Place &place, const QString &file)
{
    grants::Source source;
    source.title = file;
    source.login = {place.connectionString(file), place.user(), place.password(), {}};
    return source;
}

// The rows a grantor made, as the server holds them.
QStringList granted(const Place &place, const QString &file)
{
    return fixtures::selectRows(place, file,
                                "select trim(rdb$user), rdb$user_type, rdb$privilege, trim(rdb$relation_name), "
                                "rdb$object_type, coalesce(trim(rdb$field_name), ''), trim(rdb$grantor), "
                                "rdb$grant_option from rdb$user_privileges where rdb$grantor is not null "
                                "order by 1, 2, 3, 4, 5, 6, 7, 8");
}

// Runs a script of statements as SYSDBA, each in a transaction of its own, as the SQL it was given.
void runScript(const Place &place, const QString &file, const QString &script)
{
    QStringList statements;
    for (const QString &line : script.split('\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith("--") || trimmed == "COMMIT;")
            continue;
        statements << (trimmed.endsWith(';') ? trimmed.chopped(1) : trimmed);
    }
    fixtures::executeEach(place, file, statements);
}

QStringList logLines(const journal::Journal &journal)
{
    QFile file(journal.logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

int snapshotFiles(const journal::Journal &journal)
{
    return int(QDir(journal.path()).entryList({"*.sql"}, QDir::Files).size());
}

// Runs statements through a login of its own (with a role), each in a transaction of its own; a
// statement the server refuses is left, as a script would leave it. What the server answered to each,
// "ok" or "refused", in lines of the journal's words: login/role statement answer.
QStringList runAs(const Place &place, const QString &file, const QString &user, const QString &role,
                  const QStringList &statements)
{
    privileges::Attachment attached({place.connectionString(file), user, place.password(), role});
    QStringList answers;
    for (const QString &statement : statements) {
        QString reason;
        const fib::Written written = fib::writingIn(
            attached.transaction,
            [&] {
                fib::executeImmediate(attached.transaction, statement);
                return true;
            },
            &reason);
        answers << user + '/' + role + ' ' + statement + ' ' + (written == fib::Written::Committed ? "ok" : "refused");
    }
    return answers;
}

// permora-cli journal watch, running until it is stopped.
struct Watching
{
    QProcess process;
    QString said;
    Watching(const Place &place, const QStringList &args, const QString &user = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ISC_USER", user.isEmpty() ? place.user() : user);
        environment.insert("ISC_PASSWORD", place.password());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PERMORA_CLI), QStringList{"journal", "watch"} + args);
    }
    // Waits until it says it watches (or ends); false when it ended first.
    bool started()
    {
        for (int k = 0; k < 300 && !said.contains("watching"); ++k) {
            if (process.waitForFinished(100))
                break;
            said += QString::fromUtf8(process.readAllStandardError());
        }
        said += QString::fromUtf8(process.readAllStandardError());
        return said.contains("watching");
    }
    int stop()
    {
        process.terminate();
        if (!process.waitForFinished(30000))
            process.kill();
        said += QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

std::vector<journal::Entry> statementsIn(const journal::Journal &journal)
{
    std::vector<journal::Entry> found;
    for (const journal::Entry &entry : journal.read())
        if (entry.kind == journal::Entry::Statement)
            found.push_back(entry);
    return found;
}

// Whether any file under folder holds the text.
bool anywhere(const QString &folder, const QByteArray &text)
{
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void snapshotsStoreOnlyChanges_data() { fixtures::addEngineRows(); }
    void snapshotsStoreOnlyChanges();
    void revertBringsRandomStatesBack_data() { fixtures::addEngineRows(); }
    void revertBringsRandomStatesBack();
    void badInputLosesNothing();
    void commandLine();
    void applyIsJournaledAndUndone_data() { fixtures::addEngineRows(); }
    void applyIsJournaledAndUndone();
    void watchRecordsWhoAndWhen();
    void importReadsTheAuditLog();

private:
    QTemporaryDir m_home;
};

void TestJournal::initTestCase()
{
    // This program's own writes go to the user's data folder: a folder of the test's own.
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
}

// Two snapshots in a row without a change store nothing; a change between them gives exactly its rows,
// each known to lie between the two.
void TestJournal::snapshotsStoreOnlyChanges()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    const Place place(engine);
    place.create("shop.fdb", "target");
    const grants::Source source = sourceOf(place, "shop.fdb");
    QTemporaryDir folder;
    const journal::Journal journal(folder.path(), source.login.connection);

    const journal::Taken first = journal::snapshot(source, folder.path());
    QVERIFY(first.stored && first.first);
    QCOMPARE(snapshotFiles(journal), 1);
    const QStringList afterFirst = logLines(journal);
    const journal::Taken again = journal::snapshot(source, folder.path());
    QVERIFY(!again.stored);
    QCOMPARE(snapshotFiles(journal), 1);
    QCOMPARE(logLines(journal), afterFirst);

    fixtures::executeEach(place, "shop.fdb",
                          {"CREATE TABLE JOURNAL_T (A INTEGER)", "GRANT SELECT ON JOURNAL_T TO USER JOURNAL_ANN",
                           "GRANT UPDATE (A) ON JOURNAL_T TO USER JOURNAL_BOB WITH GRANT OPTION"});
    QVERIFY(journal::snapshot(source, folder.path()).stored);
    fixtures::executeEach(place, "shop.fdb", {"REVOKE SELECT ON JOURNAL_T FROM USER JOURNAL_ANN"});
    const journal::Taken third = journal::snapshot(source, folder.path());
    QVERIFY(third.stored && !third.first);
    QCOMPARE(third.changes, 1);
    QCOMPARE(snapshotFiles(journal), 3);

    const std::vector<journal::Entry> entries = journal.read();
    QStringList changes;
    for (const journal::Entry &entry : entries)
        if (entry.kind == journal::Entry::Change) {
            QVERIFY(entry.since.isValid() && entry.since <= entry.time);
            changes << entry.change + ' ' + entry.row.grantee + ' ' + entry.row.privilege + ' ' + entry.row.object + '.'
                           + entry.row.field + ' ' + QString::number(entry.row.option);
        }
    QCOMPARE(changes, (QStringList{"added JOURNAL_ANN S JOURNAL_T. 0", "added JOURNAL_BOB U JOURNAL_T.A 1",
                                   "removed JOURNAL_ANN S JOURNAL_T. 0"}));
    // Filtered by grantee, in any case; the time of a change is a span.
    const std::vector<journal::Entry> bob =
        journal::filtered(entries, {QDateTime(), QStringLiteral("journal_bob"), QString()});
    const QString text = journal::logText(bob);
    QVERIFY2(text.contains(QRegularExpression("^between \\S+ \\S+ and \\S+ \\S+  added  GRANT UPDATE \\(A\\) ON TABLE "
                                              "JOURNAL_T TO USER JOURNAL_BOB WITH GRANT OPTION",
                                              QRegularExpression::MultilineOption)),
             qPrintable(text));
    QVERIFY(!text.contains("JOURNAL_ANN"));
    QCOMPARE(QJsonDocument::fromJson(journal::logJson(entries)).array().size(), int(entries.size()));

    // show --at: the grants as the snapshot then held them, an export.
    const QString then = journal::showAt(source, folder.path(), entries.front().time);
    QVERIFY(then.endsWith(grants::EndMarker + '\n') || then.endsWith(grants::EndMarker));
    QVERIFY(!then.contains("JOURNAL_ANN"));
}

// revert --to gives the SQL that, run on the database, makes its grants those of the snapshot: random
// states, the server as the oracle.
void TestJournal::revertBringsRandomStatesBack()
{
    using namespace fixtures::randomgrants;
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    const int states = fixtures::randomStates(4);
    const unsigned seed = fixtures::randomSeed();
    std::mt19937 random(seed);
    const Place place(engine);
    const Names names = namesFor(engine, "JR");
    const fixtures::ServerUsers users(place, names.users());
    Maker maker(random, names);
    for (int state = 0; state < states; ++state) {
        const QString file = QStringLiteral("r%1.fdb").arg(state);
        createSchema(place, file, names);
        const std::vector<Step> madeA = maker.state(), madeB = maker.state();
        executeSome(place, file, madeA);
        const grants::Source source = sourceOf(place, file);
        QTemporaryDir folder;
        const journal::Taken a = journal::snapshot(source, folder.path());
        QVERIFY(a.stored);
        const QStringList rowsA = granted(place, file);
        const QDateTime timeA = journal::Journal(folder.path(), source.login.connection).read().back().time;
        executeSome(place, file, madeB);
        journal::snapshot(source, folder.path());
        const QString where = QStringLiteral("seed %1, state %2 (%3)\nA:\n%4\nB:\n%5\n")
                                  .arg(seed)
                                  .arg(state)
                                  .arg(fixtures::engineName(engine), shown(madeA), shown(madeB));
        const QString revert = journal::revertTo(source, folder.path(), timeA);
        runScript(place, file, revert);
        // The database's grants are the snapshot's again: compare finds nothing.
        grants::Source snapshot;
        snapshot.scriptFile =
            QDir(journal::Journal(folder.path(), source.login.connection).path())
                .filePath(journal::Journal(folder.path(), source.login.connection).read().front().file);
        snapshot.title = snapshot.scriptFile;
        const grants::Comparison back = grants::compareSources(snapshot, source);
        if (!back.equal())
            qWarning().noquote() << where + "revert:\n" + revert + "\nleft:\n"
                                        + grants::describe(back, "snapshot", "database");
        QVERIFY(back.equal());
        Q_UNUSED(rowsA);
    }
}

// A folder that cannot be made, a damaged log (named, never overwritten), a time that is none.
void TestJournal::badInputLosesNothing()
{
    const Place place(Engine::Embedded);
    place.create("shop.fdb", "target");
    const grants::Source source = sourceOf(place, "shop.fdb");
    QTemporaryDir folder;
    const QString plainFile = fixtures::writeText(folder, "plain", "a file, not a folder\n");
    try {
        journal::snapshot(source, plainFile + "/journal");
        QFAIL("a folder under a file was used");
    } catch (const journal::Refused &refused) {
        QVERIFY2(QString::fromUtf8(refused.what()).contains("cannot be made"), refused.what());
    }

    const journal::Journal journal(folder.path(), source.login.connection);
    QVERIFY(journal::snapshot(source, folder.path()).stored);
    fixtures::executeEach(place, "shop.fdb", {"GRANT SELECT ON ORDERS TO USER JOURNAL_DAMAGE"});
    {
        QFile log(journal.logPath());
        QVERIFY(log.open(QIODevice::Append));
        log.write("{\"kind\": \"change\", \"time\": \"not a time\"}\n");
    }
    QFile log(journal.logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray damaged = log.readAll();
    log.close();
    const int files = snapshotFiles(journal);
    try {
        journal::snapshot(source, folder.path());
        QFAIL("a damaged log was taken");
    } catch (const journal::Refused &refused) {
        QVERIFY2(QString::fromUtf8(refused.what()).contains("damaged at line 2"), refused.what());
    }
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), damaged);
    QCOMPARE(snapshotFiles(journal), files);

    // A FIFO in the log's place hangs nothing: a write of the window is told why the journal failed.
    QTemporaryDir other;
    const journal::Journal fifo(other.path(), source.login.connection);
    fifo.ensureFolder();
    QCOMPARE(::mkfifo(QFile::encodeName(fifo.logPath()).constData(), 0600), 0);
    journal::Entry write;
    write.kind = journal::Entry::Write;
    write.time = QDateTime::currentDateTimeUtc();
    QVERIFY_THROWS_EXCEPTION(journal::Refused, fifo.append({write}));
    QVERIFY_THROWS_EXCEPTION(journal::Refused, journal::snapshot(source, other.path()));

    // A full disk: refused in the system's words, no snapshot and no line of the log left behind.
    const fixtures::FullDisk full;
    if (!full.path().isEmpty()) {
        try {
            journal::snapshot(source, full.path());
            QFAIL("a snapshot was taken on a full disk");
        } catch (const journal::Refused &refused) {
            QVERIFY2(QString::fromUtf8(refused.what()).contains("No space left on device"), refused.what());
        }
        const journal::Journal onFull(full.path(), source.login.connection);
        QCOMPARE(snapshotFiles(onFull), 0);
        QVERIFY(!QFileInfo(onFull.logPath()).exists() || QFileInfo(onFull.logPath()).size() == 0);
    }

    for (const QString time : {"yesterday", "2026-13-01", ""})
        QVERIFY_THROWS_EXCEPTION(journal::Refused, journal::parseTime(time));
    QCOMPARE(journal::parseTime("2026-12-19T02:00:00Z"), QDateTime(QDate(2026, 12, 19), QTime(2, 0), Qt::UTC));
    QCOMPARE(journal::parseTime("2026-12-19 02:00").toLocalTime(), QDateTime(QDate(2026, 12, 19), QTime(2, 0)));
}

// permora-cli journal: snapshot, log (text and JSON), show and revert, and its refusals.
void TestJournal::commandLine()
{
    const Place place(Engine::Embedded);
    place.create("shop.fdb", "target");
    const QString database = place.connectionString("shop.fdb");
    QTemporaryDir folder;
    const QString cli = QStringLiteral(PERMORA_CLI);
    auto run = [&](const QStringList &args) { return fixtures::runProgram(cli, args, place); };
    fixtures::ProgramRun first = run({"journal", "snapshot", "--dir", folder.path(), database});
    QCOMPARE(first.status, 0);
    QVERIFY2(first.err.contains("the first snapshot"), qPrintable(first.err));
    const fixtures::ProgramRun same = run({"journal", "snapshot", "--dir", folder.path(), database});
    QCOMPARE(same.status, 0);
    QVERIFY2(same.err.contains("nothing stored"), qPrintable(same.err));
    const QString before = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    fixtures::executeEach(place, "shop.fdb", {"GRANT DELETE ON ORDERS TO USER JOURNAL_CLI"});
    QCOMPARE(run({"journal", "snapshot", "--dir=" + folder.path(), database}).status, 0);

    const fixtures::ProgramRun log =
        run({"journal", "log", "--dir", folder.path(), "--grantee", "JOURNAL_CLI", "--format", "json", database});
    QCOMPARE(log.status, 0);
    const QJsonArray entries = QJsonDocument::fromJson(log.out.toUtf8()).array();
    int changes = 0;
    for (const QJsonValue &entry : entries)
        changes += entry.toObject().value("kind").toString() == "change";
    QCOMPARE(changes, 1);
    const fixtures::ProgramRun since = run({"journal", "log", "--dir", folder.path(), "--since", before, database});
    QVERIFY2(since.out.contains("added  GRANT DELETE ON TABLE ORDERS TO USER JOURNAL_CLI"), qPrintable(since.out));

    const fixtures::ProgramRun revert = run({"journal", "revert", "--dir", folder.path(), "--to", before, database});
    QCOMPARE(revert.status, 0);
    QVERIFY2(revert.out.contains("REVOKE DELETE ON TABLE ORDERS FROM USER JOURNAL_CLI"), qPrintable(revert.out));
    // Nothing ran.
    QVERIFY(granted(place, "shop.fdb").join('\n').contains("JOURNAL_CLI"));
    const fixtures::ProgramRun show = run({"journal", "show", "--dir", folder.path(), "--at", before, database});
    QCOMPARE(show.status, 0);
    QVERIFY(show.out.startsWith("-- Grants of") && !show.out.contains("JOURNAL_CLI"));

    // Over a fleet, as any command: a snapshot a target, each in its database's own journal.
    place.create("branch.fdb", "target");
    const QString fleet =
        fixtures::writeText(folder, "shops.fleet.yaml",
                            "permora: 1\ntargets:\n  - {name: shop, database: '" + database
                                + "'}\n  - {name: branch, database: '" + place.connectionString("branch.fdb") + "'}\n");
    const QString fleetJournal = folder.filePath("fleet-journal");
    const fixtures::ProgramRun overFleet =
        run({"fleet", "--format", "json", fleet, "journal", "snapshot", "--dir", fleetJournal});
    QCOMPARE(overFleet.status, 0);
    QCOMPARE(QJsonDocument::fromJson(overFleet.out.toUtf8()).array().size(), 2);
    for (const QString &each : {database, place.connectionString("branch.fdb")})
        QCOMPARE(snapshotFiles(journal::Journal(fleetJournal, each)), 1);

    // Refusals: a time that is none, one before any snapshot, no subcommand, an option of another.
    const struct
    {
        QStringList args;
        const char *says;
    } refused[] = {
        {{"journal", "show", "--dir", folder.path(), "--at", "soon", database}, "is no time"},
        {{"journal", "show", "--dir", folder.path(), "--at", "2000-01-01", database}, "holds no snapshot"},
        {{"journal", "revert", "--dir", folder.path(), database}, "needs --to TIME"},
        {{"journal", database}, "journal takes snapshot, log"},
        {{"journal", "snapshot", "--at", before, database}, "does not take --at"},
    };
    for (const auto &each : refused) {
        const fixtures::ProgramRun bad = run(each.args);
        QCOMPARE(bad.status, 2);
        QVERIFY2(bad.err.contains(each.says), qPrintable(bad.err));
    }
}

// apply writes the journal: its statements, what it changed and the way back; undo brings the rows back
// exactly, and refuses once a row it would undo changed since.
void TestJournal::applyIsJournaledAndUndone()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    const Place place(engine);
    place.create("shop.fdb", "target");
    fixtures::executeEach(place, "shop.fdb", {"GRANT SELECT ON ORDERS TO USER JOURNAL_OLD"});
    const grants::Source source = sourceOf(place, "shop.fdb");
    const QStringList before = fixtures::privilegeRows(place, "shop.fdb");
    QTemporaryDir folder;
    const QString file = fixtures::writeText(folder, "shop.grants.yaml",
                                             "permora: 1\nmode: scoped\ngrants:\n"
                                             "  - to: user JOURNAL_NEW\n    privileges: [SELECT, INSERT]\n"
                                             "    on: {table: ORDERS}\n"
                                             "  - to: user JOURNAL_OLD\n    privileges: [DELETE]\n"
                                             "    on: {table: ORDERS}\n");
    const plan::Applied applied = plan::apply(file, source);
    QCOMPARE(int(applied.status), int(plan::Applied::InStep));
    QVERIFY(!applied.journalError);
    const std::vector<journal::Entry> writes = journal::writesOf(source.login.connection);
    QCOMPARE(int(writes.size()), 1);
    QCOMPARE(writes[0].statements, applied.plan.statements);
    QCOMPARE(int(writes[0].added.size()), 3);
    QCOMPARE(int(writes[0].removed.size()), 1); // JOURNAL_OLD's SELECT
    QVERIFY(!writes[0].inverse.isEmpty());

    // A row the write added, changed since: nothing runs.
    fixtures::executeEach(place, "shop.fdb", {"REVOKE INSERT ON ORDERS FROM USER JOURNAL_NEW"});
    const QStringList changed = fixtures::privilegeRows(place, "shop.fdb");
    {
        privileges::Attachment attached(source.login);
        const journal::Undone refused =
            journal::undo(attached.database, attached.transaction, source.login.connection, writes[0]);
        QCOMPARE(int(refused.status), int(journal::Undone::Changed));
        QVERIFY2(refused.message.contains("JOURNAL_NEW") && refused.message.contains("gone since"),
                 qPrintable(refused.message));
    }
    QCOMPARE(fixtures::privilegeRows(place, "shop.fdb"), changed);

    // Put back as the write left it, the undo brings back the rows before it, exactly. An entry whose
    // statements were edited runs nothing: the way back is made from its rows, never run as stored.
    fixtures::executeEach(place, "shop.fdb", {"GRANT INSERT ON ORDERS TO USER JOURNAL_NEW"});
    const QStringList asLeft = fixtures::privilegeRows(place, "shop.fdb");
    for (const QStringList &edited : {QStringList{"GRANT RDB$ADMIN TO USER JOURNAL_EVIL;"},
                                      writes[0].inverse + QStringList{"DELETE FROM ORDERS;"}, QStringList{}}) {
        journal::Entry tampered = writes[0];
        tampered.inverse = edited;
        privileges::Attachment attached(source.login);
        const journal::Undone refused =
            journal::undo(attached.database, attached.transaction, source.login.connection, tampered);
        QCOMPARE(int(refused.status), int(journal::Undone::Changed));
        QVERIFY2(refused.message.contains("not those its rows give back"), qPrintable(refused.message));
    }
    QCOMPARE(fixtures::privilegeRows(place, "shop.fdb"), asLeft);
    {
        privileges::Attachment attached(source.login);
        const journal::Undone undone =
            journal::undo(attached.database, attached.transaction, source.login.connection, writes[0]);
        QCOMPARE(int(undone.status), int(journal::Undone::Done));
        QVERIFY(!undone.journalError);
    }
    QCOMPARE(fixtures::privilegeRows(place, "shop.fdb"), before);
    // The undo is a write of the journal's too, newest first.
    const std::vector<journal::Entry> now = journal::writesOf(source.login.connection);
    QCOMPARE(int(now.size()), 2);
    QCOMPARE(now[0].statements, writes[0].inverse);
}

// On the test server, while watch runs, two real users grant and revoke through connections of their own:
// each change once, with its user, role, time and statement; the refused one marked; a password of a
// CREATE USER nowhere in the journal; a stop and a start show the gap; a login that may not trace others
// is refused.
void TestJournal::watchRecordsWhoAndWhen()
{
    if (!fixtures::Server::available())
        QSKIP("no test server: run ./test");
    const Place place(Engine::Server);
    const fixtures::ServerUsers users(place, {"JW_ANN", "JW_BOB"});
    place.create("watched.fdb", QString());
    fixtures::executeEach(place, "watched.fdb",
                          {"CREATE TABLE JW_T (A INTEGER)", "CREATE ROLE JW_CLERK", "GRANT JW_CLERK TO USER JW_ANN",
                           "GRANT SELECT ON JW_T TO ROLE JW_CLERK WITH GRANT OPTION",
                           "GRANT UPDATE ON JW_T TO USER JW_ANN WITH GRANT OPTION"});
    const QString database = place.connectionString("watched.fdb");
    QTemporaryDir folder;
    const journal::Journal journal(folder.path(), database);

    Watching watch(place, {"--dir", folder.path(), database});
    QVERIFY2(watch.started(), qPrintable(watch.said));
    // A second watch of the same database would journal everything twice.
    Watching twice(place, {"--dir", folder.path(), database});
    QVERIFY(!twice.started());
    QCOMPARE(twice.stop(), 2);
    QVERIFY2(twice.said.contains("Another watch of this database runs"), qPrintable(twice.said));
    const QDateTime from = QDateTime::currentDateTimeUtc().addSecs(-1);
    // The server is the oracle of what it refused.
    QStringList answered = runAs(place, "watched.fdb", "JW_ANN", "JW_CLERK",
                                 {"GRANT SELECT ON JW_T TO USER JW_BOB", "GRANT INSERT ON JW_T TO USER JW_BOB"});
    answered += runAs(place, "watched.fdb", "JW_ANN", QString(), {"grant update on JW_T to user JW_BOB"});
    const QStringList bySysdba =
        runAs(place, "watched.fdb", "SYSDBA", QString(),
              {"CREATE USER JW_CAROL PASSWORD 'jw-secret-4711'",
               "REVOKE UPDATE ON JW_T FROM USER JW_BOB GRANTED BY JW_ANN", "DROP USER JW_CAROL"});
    QVERIFY(bySysdba[0].endsWith(" ok") && bySysdba[2].endsWith(" ok"));
    answered << bySysdba[1];
    QVERIFY2(answered.filter(" refused").size() >= 1 && answered.filter(" ok").size() >= 2,
             qPrintable(answered.join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(statementsIn(journal).size() >= 4, 30000);
    QCOMPARE(watch.stop(), 0);
    const QDateTime to = QDateTime::currentDateTimeUtc().addSecs(1);

    const std::vector<journal::Entry> seen = statementsIn(journal);
    QStringList lines;
    for (const journal::Entry &entry : seen) {
        QVERIFY(entry.time >= from && entry.time <= to);
        QVERIFY2(entry.address.contains("127.0.0.1"), qPrintable(entry.address));
        lines << entry.login + '/' + entry.role + ' ' + entry.statements.join(' ') + ' ' + entry.result;
    }
    QCOMPARE(lines, answered);
    // A refusal carries the server's words.
    QVERIFY2(seen[1].result == "refused" && seen[1].note.contains("no INSERT privilege with grant option"),
             qPrintable(seen[1].note));
    QVERIFY(!anywhere(folder.path(), "jw-secret-4711"));

    // Stopped and started again: the time between is a gap, never "no change".
    Watching again(place, {"--dir", folder.path(), database});
    QVERIFY2(again.started(), qPrintable(again.said));
    QCOMPARE(again.stop(), 0);
    const QString log = journal::logText(journal.read());
    QVERIFY2(
        log.contains(QRegularExpression("\\S+ \\S+ to \\S+ \\S+  gap: watch was not running \\(changes in it are not "
                                        "known\\)")),
        qPrintable(log));

    // A login that may trace only its own attachments is refused, and says why.
    Watching refused(place, {"--dir", folder.path(), database}, "JW_BOB");
    QVERIFY(!refused.started());
    QCOMPARE(refused.stop(), 2);
    QVERIFY2(refused.said.contains("may not trace the attachments of others"), qPrintable(refused.said));
    // On a Local database there is no server to trace.
    const Place local(Engine::Embedded);
    local.create("local.fdb", QString());
    Watching none(local, {"--dir", folder.path(), local.connectionString("local.fdb")});
    QVERIFY(!none.started());
    QCOMPARE(none.stop(), 2);
    QVERIFY2(none.said.contains("needs a server"), qPrintable(none.said));
}

// --print-config gives a configuration the server takes for a trace session of its own; journal import
// reads its output (the server's audit log) into the journal, each statement once however often read.
void TestJournal::importReadsTheAuditLog()
{
    if (!fixtures::Server::available())
        QSKIP("no test server: run ./test");
    const Place place(Engine::Server);
    place.create("audited.fdb", "target");
    const QString database = place.connectionString("audited.fdb");
    QTemporaryDir folder;
    const fixtures::ProgramRun printed =
        fixtures::runProgram(PERMORA_CLI, {"journal", "watch", "--print-config", database}, place);
    QCOMPARE(printed.status, 0);
    const QString config = fixtures::writeText(folder, "audit.conf", printed.out);
    // The server's own trace manager runs the session, as an audit session would, into a file.
    QProcess trace;
    const QString host = fixtures::Server::host();
    trace.setStandardOutputFile(folder.filePath("audit.log"));
    trace.start("fbtracemgr", {"-se", host + ":service_mgr", "-user", place.user(), "-password", place.password(),
                               "-start", "-name", "audit", "-config", config});
    QVERIFY(trace.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder.filePath("audit.log")).size() > 0, 20000);
    fixtures::executeEach(place, "audited.fdb",
                          {"GRANT SELECT ON ORDERS TO USER JW_AUDITED", "CREATE ROLE JW_AUDIT_ROLE"});
    auto logged = [&] {
        QFile log(folder.filePath("audit.log"));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("JW_AUDIT_ROLE");
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged(), 20000);
    trace.terminate();
    trace.waitForFinished(10000);
    const journal::Journal journal(folder.path(), database);
    for (int twice = 0; twice < 2; ++twice) {
        const fixtures::ProgramRun imported = fixtures::runProgram(
            PERMORA_CLI, {"journal", "import", "--dir", folder.path(), folder.filePath("audit.log"), database}, place);
        QCOMPARE(imported.status, 0);
        QVERIFY2(imported.err.contains(twice ? "0 statements" : "2 statements"), qPrintable(imported.err));
    }
    QStringList statements;
    for (const journal::Entry &entry : statementsIn(journal))
        statements << entry.login + ' ' + entry.statements.join(' ');
    QCOMPARE(statements,
             (QStringList{"SYSDBA GRANT SELECT ON ORDERS TO USER JW_AUDITED", "SYSDBA CREATE ROLE JW_AUDIT_ROLE"}));
    const fixtures::ProgramRun missing = fixtures::runProgram(
        PERMORA_CLI, {"journal", "import", "--dir", folder.path(), folder.filePath("none.log"), database}, place);
    QCOMPARE(missing.status, 2);
    QVERIFY2(missing.err.contains("cannot be read"), qPrintable(missing.err));
}

QTEST_MAIN(TestJournal)
#include "tst_journal.moc"
