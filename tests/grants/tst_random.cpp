// Random states of grants, made by the server from random GRANT and REVOKE
// statements (the server is the oracle: what it refuses is simply not part
// of the state), and the properties export, compare and the report must
// keep on every one of them.
//
// Seeded and reproducible. ./test runs a short run; a long one:
//   PERMORA_RANDOM_STATES=500 PERMORA_RANDOM_SEED=7 build/tests/grants/tst_random
#include "db/fib.h"
#include "fixtures.h"
#include "randomgrants.h"
#include "grants/grants.h"
#include "grants/sources.h"
#include "report/layout.h"
#include "report/marks.h"
#include "report/painter.h"
#include "report/reportrows.h"
#include "privileges/connection.h"
#include "privileges/datam.h"
#include "privileges/engine.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <random>

using fixtures::Engine;
using fixtures::Place;

namespace {

using namespace fixtures::randomgrants;

// The roles and their owners, and on Firebird 4 and later their system privileges.
QStringList roleRows(const Place &place, const QString &fileName, bool withOwners = true)
{
    const QString owner = withOwners ? "rdb$owner_name" : "''";
    return fixtures::selectRows(place, fileName,
                                fixtures::firebirdMajor() >= 4
                                    ? "select rdb$role_name, " + owner
                                          + ", hex_encode(rdb$system_privileges) from rdb$roles where "
                                            "coalesce(rdb$system_flag, 0) = 0 order by 1"
                                    : "select rdb$role_name, " + owner
                                          + " from rdb$roles where coalesce(rdb$system_flag, 0) = 0 order by 1");
}

// Each row once: a row the engine holds twice replays as one. Without the
// engine's own rows (no grantor) where the databases' owners differ: the
// engine gives each database's owner rows of their own.
QStringList unique(QStringList rows, bool withEngineRows = true)
{
    rows.removeDuplicates();
    if (!withEngineRows)
        rows.removeIf([](const QString &row) { return row.section('|', 2, 2) == "<null>"; });
    return rows;
}

// What the report must show, from the rows themselves: per grantee and
// object, the seven marks; per column, Update and References.
QMap<QString, QString> expectedReport(const QStringList &rows)
{
    QMap<QString, QString> lines;
    const QString letters = "SIDURXG";
    for (const QString &row : rows) {
        const QStringList cells = row.split('|');
        const QString user = cells[0], userType = cells[1], letter = cells[3], option = cells[4], relation = cells[5],
                      field = cells[6], type = cells[7];
        if (QStringLiteral("CLO").contains(letter) && relation.startsWith("SQL$")) {
            // A DDL privilege: its line says what it allows, in words.
            const QString text = vocabulary::ddlText(letter[0], relation);
            QStringList held = lines["ddl " + user + " " + userType + " " + relation].split(", ", Qt::SkipEmptyParts);
            const bool withOption = option == "1";
            held.removeAll(text);
            if (!held.contains(text + " (with grant option)"))
                held << (withOption ? text + " (with grant option)" : text);
            held.sort();
            lines["ddl " + user + " " + userType + " " + relation] = held.join(", ");
            continue;
        }
        if (letter == "M" && type == "13") {
            // A role held: with admin option or not, and on Firebird 4 and later whether it is a default one.
            QString &held = lines["member " + user + " " + userType + " " + relation];
            const bool admin = held.startsWith("admin") || option != "0";
            const bool isDefault = held.endsWith("default") || field == "D";
            held = QString(admin ? "admin" : "member") + (isDefault ? " default" : "");
            continue;
        }
        if (!report::reportedKinds().contains(vocabulary::kindOf(type.toInt())))
            continue;
        const QString key =
            user + " " + userType + " " + relation + " " + type + (field == "<null>" ? "" : " " + field);
        QString &marks = lines[key];
        if (marks.isEmpty())
            marks = QString(7, '.');
        const int at = int(letters.indexOf(letter));
        if (at >= 0 && marks[at] != '+')
            marks[at] = option == "1" ? '+' : 'v';
    }
    return lines;
}

// The rows only one side has, for a failure's message (printed whole: a
// test's own message is cut short).
bool same(const QStringList &got, const QStringList &wanted, const QString &where)
{
    if (got == wanted)
        return true;
    QStringList lines;
    for (const QString &row : wanted)
        if (!got.contains(row))
            lines << "missing: " + row;
    for (const QString &row : got)
        if (!wanted.contains(row))
            lines << "extra:   " + row;
    std::fprintf(stderr, "%s\n%s\n", qPrintable(where), qPrintable(lines.join('\n')));
    return false;
}

// The program ended within a minute; where it hangs, what its threads were
// doing is printed (with gdb, where there is one) before it is stopped.
bool finished(QProcess &process)
{
    if (process.waitForFinished(60000))
        return true;
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start("gdb", {"-p", QString::number(process.processId()), "-batch", "-ex", "thread apply all bt"});
    if (gdb.waitForFinished(60000))
        std::fprintf(stderr, "%s still runs:\n%s\n", qPrintable(process.program()), gdb.readAll().constData());
    process.kill();
    process.waitForFinished();
    return false;
}

// isql ran the script without a word; otherwise all of it is printed.
bool ran(int exitCode, const QString &output, const QString &where)
{
    if (exitCode == 0 && output.trimmed().isEmpty())
        return true;
    std::fprintf(stderr, "%s\n%s\n", qPrintable(where), qPrintable(output));
    return false;
}

} // namespace

class TestRandom : public QObject
{
    Q_OBJECT

private slots:
    void everyStateKeepsItsProperties_data() { fixtures::addEngineRows(); }
    void everyStateKeepsItsProperties();
};

void TestRandom::everyStateKeepsItsProperties()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    const int states = fixtures::randomStates(6);
    const unsigned seed = fixtures::randomSeed();
    std::mt19937 random(seed);
    Place place(engine);
    const Names names = namesFor(engine, "RG");
    const fixtures::ServerUsers users(place, names.users());
    Maker maker(random, names);
    for (int state = 0; state < states; ++state) {
        // On the embedded engine (which takes any name) a database may belong to another user than SYSDBA.
        QString ownerOf[2] = {"SYSDBA", "SYSDBA"};
        for (QString &owner : ownerOf)
            if (engine == Engine::Embedded && random() % 4 == 0)
                owner = "OWNR";
        const QString prefix = QStringLiteral("s%1_").arg(state);
        // The replay goes to a database like A's: the same objects, the same owner.
        for (const auto &[name, owner] :
             {std::pair{"a.fdb", ownerOf[0]}, std::pair{"b.fdb", ownerOf[1]}, std::pair{"replay.fdb", ownerOf[0]}}) {
            const QString file = prefix + name;
            fib::createDatabase(place.connectionString(file), owner, place.password());
            fixtures::executeEach(place, file, Schema, place.user(), true);
            fixtures::executeEach(place, file, OwnedByAnother, vocabulary::loginName(names.owner9), true);
        }
        const QString aFile = prefix + "a.fdb", bFile = prefix + "b.fdb", replayFile = prefix + "replay.fdb";
        const std::vector<Step> madeA = maker.state(), madeB = maker.state();
        executeSome(place, aFile, madeA);
        executeSome(place, bFile, madeB);
        const QString where =
            QStringLiteral("seed %1, state %2 (%3; owners %4, %5)\nA:\n%6\nB:\n%7\n")
                .arg(seed)
                .arg(state)
                .arg(fixtures::engineName(engine), ownerOf[0], ownerOf[1], shown(madeA), shown(madeB));
        // A state that fails keeps its databases and its statements, to be looked at and run again.
        bool passed = false;
        const auto keep = qScopeGuard([&] {
            if (passed)
                return;
            const QString folder = QDir(QCoreApplication::applicationDirPath())
                                       .filePath(QStringLiteral("failed-states/%1-seed%2-state%3")
                                                     .arg(fixtures::engineName(engine).section(' ', 0, 0))
                                                     .arg(seed)
                                                     .arg(state));
            QDir().mkpath(folder);
            for (const char *name : {"a.fdb", "b.fdb", "replay.fdb"})
                QFile::copy(place.path(prefix + name), QDir(folder).filePath(name));
            QFile text(QDir(folder).filePath("state.txt"));
            if (text.open(QIODevice::WriteOnly))
                text.write(where.toUtf8());
            std::fprintf(stderr, "The failed state is kept in %s\n", qPrintable(folder));
        });
        QTemporaryDir folder;
        int exitCode = -1;
        grants::Source sourceA{"a.fdb", {place.connectionString(aFile), "SYSDBA", place.password(), {}}, {}, {}};
        grants::Source sourceB{"b.fdb", {place.connectionString(bFile), "SYSDBA", place.password(), {}}, {}, {}};
        const grants::Snapshot a = grants::readDatabase(sourceA.login);

        // An export, replayed as the login its header names, makes A's rows and roles (a row the
        // engine holds twice comes back once).
        const QString text = grants::script(a, "a.fdb");
        QString output =
            fixtures::isql(place, replayFile, fixtures::writeText(folder, "export.sql", text), &exitCode, ownerOf[0]);
        QVERIFY(ran(exitCode, output, where + text));
        QVERIFY(same(unique(fixtures::privilegeRows(place, replayFile)), unique(fixtures::privilegeRows(place, aFile)),
                     where + text));
        QCOMPARE(roleRows(place, replayFile, ownerOf[0] == "SYSDBA"), roleRows(place, aFile, ownerOf[0] == "SYSDBA"));
        // Replayed again (isql stopping at the first error), on a database that has its roles now, it
        // applies its grants all the same (a right given up already is only warned of).
        output =
            fixtures::isql(place, replayFile, fixtures::writeText(folder, "export.sql", text), &exitCode, ownerOf[0]);
        QVERIFY(ran(exitCode, output.contains("Statement failed") ? output : QString(), where + text));
        QVERIFY(same(unique(fixtures::privilegeRows(place, replayFile)), unique(fixtures::privilegeRows(place, aFile)),
                     where + text));

        // The export stands for its database as a side of compare: from either, the same SQL.
        grants::Source exported;
        exported.title = "export.sql";
        exported.scriptFile = folder.filePath("export.sql");
        exported.login.user = "SYSDBA";
        const grants::Snapshot fromFile = grants::snapshotOf(exported);
        QVERIFY2(grants::compare(a, fromFile, "SYSDBA").equal(), qPrintable(where));
        const grants::Snapshot bBefore = grants::readDatabase(sourceB.login);
        grants::Snapshot parsedB;
        QString error;
        QVERIFY2(grants::parseScript(grants::script(bBefore, "b.fdb"), &parsedB, &error), qPrintable(error));
        const grants::Snapshot &bFromFile = parsedB;
        const grants::Comparison comparison = grants::compareSources(sourceA, sourceB);
        for (const auto &[left, right] :
             {std::pair{&fromFile, &bBefore}, std::pair{&a, &bFromFile}, std::pair{&fromFile, &bFromFile}})
            QVERIFY2(grants::compare(*left, *right, "SYSDBA").statements == comparison.statements,
                     qPrintable(where + comparison.statements.join('\n') + "\n--- from a file:\n"
                                + grants::compare(*left, *right, "SYSDBA").statements.join('\n')));

        // Compare's SQL, run once as its header says, makes B equal A; then compare finds nothing (a row
        // the engine holds twice is told of, no difference).
        const QString align = grants::comparisonScript(comparison, "a.fdb", "b.fdb");
        output = fixtures::isql(place, bFile, fixtures::writeText(folder, "align.sql", align), &exitCode);
        QVERIFY(ran(exitCode, output, where + align));
        const bool sameOwner = ownerOf[0] == ownerOf[1];
        QVERIFY(same(unique(fixtures::privilegeRows(place, bFile), sameOwner),
                     unique(fixtures::privilegeRows(place, aFile), sameOwner), where + align));
        QCOMPARE(roleRows(place, bFile), roleRows(place, aFile));
        const grants::Comparison again = grants::compareSources(sourceA, sourceB);
        QVERIFY2(again.equal() && again.statements.isEmpty(),
                 qPrintable(where + align + grants::describe(again, "a.fdb", "b.fdb")));
        // permora-cli says so the way diff does: status 0, nothing on standard output. It compares the
        // two exports (a second process cannot have a file the embedded engine of this one may still hold).
        const grants::Snapshot b = grants::readDatabase(sourceB.login);
        const QString exportA = fixtures::writeText(folder, "a.sql", text),
                      exportB = fixtures::writeText(folder, "b.sql", grants::script(b, "b.fdb"));
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ISC_USER", "SYSDBA");
        environment.remove("ISC_PASSWORD");
        cli.setProcessEnvironment(environment);
        cli.setStandardInputFile(QProcess::nullDevice());
        cli.start(QStringLiteral(PERMORA_CLI), {"compare", exportA, exportB});
        QVERIFY(finished(cli));
        QVERIFY2(cli.exitCode() == (again.equal() ? 0 : 1) && cli.readAllStandardOutput().isEmpty() == again.equal(),
                 qPrintable(where + cli.readAllStandardError()));

        // The report lists exactly the rows, with their marks, under the right grantee.
        Tdm dm;
        privileges::open(dm.FIBDatabase2, sourceA.login);
        QMap<QString, QString> reported;
        const std::vector<ReportRow> rows = report::readRows(dm);
        for (const ReportRow &row : rows) {
            if (row.membership) {
                reported["member " + row.user + " " + QString::number(vocabulary::code(row.userType)) + " "
                         + row.relation] =
                    QString(row.admin ? "admin" : "member") + (row.defaultRole ? " default" : "");
                continue;
            }
            if (!row.systemPrivileges.isEmpty())
                continue;
            if (row.objectType == vocabulary::Kind::Ddl) {
                reported["ddl " + row.user + " " + QString::number(vocabulary::code(row.userType)) + " "
                         + row.relation] = row.ddl.join(", ");
                continue;
            }
            const QString key = row.user + " " + QString::number(vocabulary::code(row.userType)) + " " + row.relation
                                + " " + QString::number(vocabulary::code(row.objectType));
            QString marks;
            for (const QString *mark : {&row.sel, &row.ins, &row.del, &row.upd, &row.ref, &row.exec, &row.use})
                marks += *mark == report::mark() ? 'v' : *mark == report::mark() + '+' ? '+' : '.';
            reported[key] = marks;
            for (const ReportRow::Column &column : row.columns)
                reported[key + " " + column.name] = QStringLiteral("...%1%2..")
                                                        .arg(column.upd.isEmpty()       ? '.'
                                                             : column.upd.endsWith('+') ? '+'
                                                                                        : 'v')
                                                        .arg(column.ref.isEmpty()       ? '.'
                                                             : column.ref.endsWith('+') ? '+'
                                                                                        : 'v');
        }
        privileges::disconnect(dm);
        QMap<QString, QString> expected = expectedReport(fixtures::privilegeRows(place, aFile));
        // A line on the object itself is there even where only its columns carry rows.
        for (auto it = reported.begin(); it != reported.end(); ++it)
            if (!expected.contains(it.key()) && it.value() == ".......")
                expected[it.key()] = it.value();
        QStringList differences;
        for (const QString &key : expected.keys())
            if (reported.value(key) != expected[key])
                differences << key + ": expected " + expected[key] + ", reported " + reported.value(key, "nothing");
        for (const QString &key : reported.keys())
            if (!expected.contains(key))
                differences << key + ": reported " + reported[key] + ", not expected";
        QVERIFY2(differences.isEmpty(), qPrintable(where + differences.join('\n')));

        // The PDF shows those marks, each once, and every grantee's name.
        const QString pdf = folder.filePath("report.pdf");
        QVERIFY(report::writePdf(pdf, report::Document("a.fdb", QDateTime::currentDateTime(), rows)));
        QProcess pdftotext;
        pdftotext.start("pdftotext", {pdf, "-"});
        QVERIFY(pdftotext.waitForFinished(60000));
        const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput());
        int ticks = 0, passable = 0;
        for (const QString &marks : expected)
            if (!marks.contains(' ') && !marks.startsWith("admin") && !marks.startsWith("member"))
                for (const QChar mark : marks) {
                    ticks += mark == 'v' || mark == '+';
                    passable += mark == '+';
                }
        // The note at the foot of a page that shows a "+" has one tick of its own.
        const int notes = int(printed.count("held with grant option: the grantee may grant it on"));
        QCOMPARE(int(printed.count(report::mark())) - notes, ticks);
        QCOMPARE(int(printed.count(report::mark() + "+")) - notes, passable);
        for (const ReportRow &row : rows)
            QVERIFY2(printed.contains(row.userShown.isEmpty() ? row.user : row.userShown),
                     qPrintable(where + row.user));
        passed = true;
    }
}

QTEST_MAIN(TestRandom)
#include "tst_random.moc"
