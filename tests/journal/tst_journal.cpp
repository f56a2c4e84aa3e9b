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
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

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
            changes << entry.change + ' ' + entry.row.grantee + ' ' + entry.row.privilege + ' ' + entry.row.object
                           + '.' + entry.row.field + ' ' + QString::number(entry.row.option);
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
        fib::createDatabase(place.connectionString(file), place.user(), place.password());
        fixtures::executeEach(place, file, Schema, place.user(), true);
        fixtures::executeEach(place, file, OwnedByAnother, vocabulary::loginName(names.owner9), true);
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
        snapshot.scriptFile = QDir(journal::Journal(folder.path(), source.login.connection).path())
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

    // Put back as the write left it, the undo brings back the rows before it, exactly.
    fixtures::executeEach(place, "shop.fdb", {"GRANT INSERT ON ORDERS TO USER JOURNAL_NEW"});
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

QTEST_MAIN(TestJournal)
#include "tst_journal.moc"
