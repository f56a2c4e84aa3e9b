// The benchmark's floors answer the program's questions, not easier ones: on
// seeded random states the server made, each floor reads the rows the
// program reads (export, compare and check), and the one of who and can
// the rows a question about one object reads, which answer it as the whole
// model does.
//   PERMORA_RANDOM_STATES=20 PERMORA_RANDOM_SEED=3 build/tests/bench/tst_floors
#include "effective/access.h"
#include "fixtures.h"
#include "privileges/catalog.h"
#include "privileges/connection.h"

#include <QtTest>

#include <algorithm>
#include <random>

using fixtures::Engine;
using fixtures::Place;

namespace {

// Objects of every kind who and can are asked about: the access fixture's, and chains that reach them:
// a view on a view, a routine on that view, a routine on a routine, a routine on a packaged function
// (the package's body made to read a table), a trigger.
QString objects()
{
    const QString access = fixtures::scriptText("access");
    return access.left(access.indexOf("-- grants")) + R"(
CREATE VIEW SEEN_ORDERS AS SELECT ID FROM BIG_ORDERS;
CREATE ROLE CLERK;
CREATE ROLE AUDIT;
SET TERM ^ ;
CREATE PROCEDURE COUNT_SEEN RETURNS (N INTEGER) AS BEGIN SELECT COUNT(*) FROM SEEN_ORDERS INTO :N; SUSPEND; END^
CREATE PROCEDURE CALLS_COUNT RETURNS (N INTEGER) AS BEGIN SELECT N FROM COUNT_SEEN INTO :N; SUSPEND; END^
RECREATE PACKAGE BODY TOOLS AS
BEGIN
  FUNCTION TRIPLED (X INTEGER) RETURNS INTEGER AS BEGIN RETURN (SELECT COUNT(*) FROM ORDERS) * X; END
END^
CREATE PROCEDURE USES_TOOLS RETURNS (N INTEGER) AS BEGIN N = TOOLS.TRIPLED(2); SUSPEND; END^
CREATE TRIGGER ORDERS_NUMBERED FOR ORDERS BEFORE INSERT AS BEGIN NEW.ID = NEXT VALUE FOR ORDER_NO; END^
SET TERM ; ^
)";
}

// What who and can are asked about.
const QStringList Asked{"ORDERS",      "SALARIES", "BIG_ORDERS", "SEEN_ORDERS", "READ_SALARIES", "COUNT_SEEN",
                        "CALLS_COUNT", "DOUBLED",  "TOOLS",      "USES_TOOLS",  "ORDER_NO",      "NOT_ALLOWED"};

// Grants and revokes made at random; the server takes what it will (a refused one is left out).
QStringList randomStatements(std::mt19937 &random)
{
    auto pick = [&](const QStringList &from) { return from[int(random() % unsigned(from.size()))]; };
    const QStringList grantees{"USER FL_ANN", "USER FL_BOB",          "PUBLIC",           "ROLE CLERK",
                               "ROLE AUDIT",  "PROCEDURE COUNT_SEEN", "VIEW SEEN_ORDERS", "TRIGGER ORDERS_NUMBERED"};
    const QStringList relations{"ORDERS", "SALARIES", "BIG_ORDERS", "SEEN_ORDERS"};
    const QStringList relationPrivileges{"SELECT",     "INSERT", "UPDATE",         "DELETE",
                                         "REFERENCES", "ALL",    "UPDATE (TOTAL)", "REFERENCES (ID)"};
    const QStringList routines{"PROCEDURE READ_SALARIES", "PROCEDURE COUNT_SEEN", "PROCEDURE CALLS_COUNT",
                               "FUNCTION DOUBLED",        "PACKAGE TOOLS",        "PROCEDURE USES_TOOLS"};
    QStringList statements;
    const int count = 12 + int(random() % 20);
    for (int k = 0; k < count; ++k) {
        const QString option = random() % 3 == 0 ? " WITH GRANT OPTION" : "";
        const QString grantee = pick(grantees);
        switch (random() % 6) {
        case 0:
        case 1:
            statements << "GRANT " + pick(relationPrivileges) + " ON " + pick(relations) + " TO " + grantee + option;
            break;
        case 2: statements << "GRANT EXECUTE ON " + pick(routines) + " TO " + grantee + option; break;
        case 3:
            statements << "GRANT USAGE ON " + pick({"SEQUENCE ORDER_NO", "EXCEPTION NOT_ALLOWED"}) + " TO " + grantee;
            break;
        case 4:
            statements << "GRANT " + pick({"CLERK", "AUDIT"}) + " TO " + pick({"USER FL_ANN", "USER FL_BOB", "PUBLIC"})
                              + (random() % 2 ? " WITH ADMIN OPTION" : "");
            break;
        default:
            statements << "REVOKE " + pick(relationPrivileges) + " ON " + pick(relations) + " FROM " + grantee;
            break;
        }
    }
    return statements;
}

// One privilege row as both sides print it.
QString floorText(const vocabulary::Grant &row)
{
    return QStringList{row.grantee,
                       row.grantor,
                       QString(row.privilege),
                       QString::number(row.option),
                       row.object,
                       row.field,
                       QString::number(vocabulary::code(row.granteeType))}
        .join('\t');
}

// The floor's rows as it printed them (the object type left out: the program names DDL rows by name).
QStringList floorRows(const QString &out)
{
    QStringList rows;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
        rows << line.section('\t', 0, 6);
    rows.sort();
    return rows;
}

QStringList programRows(const std::vector<vocabulary::Grant> &grants)
{
    QStringList rows;
    for (const vocabulary::Grant &row : grants)
        rows << floorText(row);
    rows.sort();
    return rows;
}

fixtures::ProgramRun floor(const Place &place, const QStringList &args)
{
    const fixtures::ProgramRun run = fixtures::runProgram(PERMORA_FLOOR, args, place);
    if (run.status != 0 && run.status != 1)
        qWarning().noquote() << run.err;
    return run;
}

// The rows on each side that the other lacks, counted as a multiset.
int onlyIn(QStringList a, QStringList b)
{
    a.sort();
    b.sort();
    QStringList only;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
    return int(only.size());
}

// Whether the floor's rows are the program's; where not, what differs.
bool sameRows(const QStringList &floorSide, const QStringList &programSide, QString *difference)
{
    QStringList onlyFloor, onlyProgram;
    std::set_difference(floorSide.begin(), floorSide.end(), programSide.begin(), programSide.end(),
                        std::back_inserter(onlyFloor));
    std::set_difference(programSide.begin(), programSide.end(), floorSide.begin(), floorSide.end(),
                        std::back_inserter(onlyProgram));
    *difference +=
        "\nonly the floor's:\n  " + onlyFloor.join("\n  ") + "\nonly the program's:\n  " + onlyProgram.join("\n  ");
    return onlyFloor.isEmpty() && onlyProgram.isEmpty();
}

// Paths in words, the way a test can compare them.
QStringList inWords(const std::vector<effective::Path> &paths)
{
    QStringList words;
    for (const effective::Path &path : paths)
        words << effective::whoLine(path) + " | " + path.words;
    return words;
}

} // namespace

class TestFloors : public QObject
{
    Q_OBJECT
private slots:
    void floorsReadWhatTheProgramReads_data() { fixtures::addEngineRows(); }
    void floorsReadWhatTheProgramReads();
};

void TestFloors::floorsReadWhatTheProgramReads()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    std::mt19937 random(fixtures::randomSeed());
    const int states = fixtures::randomStates(4);
    for (int state = 0; state < states; ++state) {
        Place place(engine);
        QStringList files{"a.fdb", "b.fdb"};
        std::vector<std::vector<vocabulary::Grant>> read;
        for (const QString &file : files) {
            place.create(file, QString());
            fixtures::run(place, file, objects());
            fixtures::executeEach(place, file, randomStatements(random), QString(), true);
            privileges::Attachment attached({place.connectionString(file), place.user(), place.password(), QString()});
            attached.transaction.StartTransaction();
            read.push_back(privileges::privilegeRows(attached.database, attached.transaction, false));
            attached.transaction.Rollback();
        }
        const QString a = place.connectionString(files[0]), b = place.connectionString(files[1]);
        const QString where = QStringLiteral("state %1").arg(state);

        // export and check: the rows the program reads of the database.
        const fixtures::ProgramRun rows = floor(place, {"read", a});
        QCOMPARE(rows.status, 0);
        QString difference = where;
        QVERIFY2(sameRows(floorRows(rows.out), programRows(read[0]), &difference), qPrintable(difference));

        // compare: both sides so, and the same rows differ.
        const fixtures::ProgramRun sorted = floor(place, {"sorted", a, b});
        const int onlyA = onlyIn(programRows(read[0]), programRows(read[1]));
        const int onlyB = onlyIn(programRows(read[1]), programRows(read[0]));
        QCOMPARE(sorted.out.trimmed(), QStringLiteral("%1 rows only in A, %2 only in B").arg(onlyA).arg(onlyB));
        QCOMPARE(sorted.status, onlyA || onlyB ? 1 : 0);

        // who and can: the rows a question about one object reads, and they answer it as all rows do.
        std::map<QString, QStringList> scopedRows;
        {
            privileges::Attachment attached({a, place.user(), place.password(), QString()});
            const effective::Model whole = effective::Model::read(attached.database, attached.transaction);
            for (const QString &object : Asked) {
                const effective::Model scoped =
                    effective::Model::read(attached.database, attached.transaction, QStringList{object});
                scopedRows[object] = programRows(scoped.rows());
                for (const effective::Kind kind : whole.kindsNamed(object)) {
                    const effective::Target target{kind, object, QString()};
                    QCOMPARE(inWords(scoped.who(target)), inWords(whole.who(target)));
                    for (const QString user : {"FL_ANN", "FL_BOB", "FL_NOBODY"})
                        for (const QChar privilege : effective::Model::privilegesOf(target))
                            QVERIFY2(inWords(scoped.can(user, QString(), privilege, target).paths)
                                         == inWords(whole.can(user, QString(), privilege, target).paths),
                                     qPrintable(where + " " + object + " " + user + " " + privilege));
                }
            }
        }
        for (const QString &object : Asked) {
            const fixtures::ProgramRun objectRows = floor(place, {"object", a, object});
            QCOMPARE(objectRows.status, 0);
            QString difference = where + " " + object;
            QVERIFY2(sameRows(floorRows(objectRows.out), scopedRows[object], &difference), qPrintable(difference));
        }
    }
}

QTEST_MAIN(TestFloors)
#include "tst_floors.moc"
