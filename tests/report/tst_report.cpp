#include "connected.h"
#include "privileges/datam.h"
#include "report/layout.h"
#include "report/marks.h"
#include "report/painter.h"
#include "report/reportrows.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtTest>

using fixtures::Engine;

namespace {

// Seven characters, one per privilege, in the order Select, Insert, Delete, Update, References,
// Execute, Usage: 'v' for the plain mark, '+' for the mark with the grant option, '.' for an empty
// cell. Any other text gives '?', so an unexpected cell fails a comparison instead of passing as
// empty. Select with the option and nothing else reads "+......".
QString marks(const ReportRow &row)
{
    // The order of the cells below is a contract: the expected strings in the tests and the
    // letters "SIDURXG" used further down count positions the same way.
    QString text;
    for (const QString *mark : {&row.sel, &row.ins, &row.del, &row.upd, &row.ref, &row.exec, &row.use})
        text += *mark == report::mark() ? 'v' : *mark == report::mark() + '+' ? '+' : (mark->isEmpty() ? '.' : '?');
    return text;
}

// A line's column lines: " [C] UR" for each.
QString columnMarks(const ReportRow &row)
{
    QString text;
    // Unlike the object's marks, the cells are copied as they are, so a grant option shows as the
    // mark followed by "+". Update comes before References and an empty cell is a dot: a column
    // with References alone gives " [CITY] ." and then the mark.
    for (const ReportRow::Column &column : row.columns)
        text += " [" + column.name + "] " + (column.upd.isEmpty() ? "." : column.upd)
                + (column.ref.isEmpty() ? "." : column.ref);
    return text;
}

// Rows come out grouped by user and in name order, as the tests expect them from a database. With
// 2 users and 2 rows each: USER0 TABLE_000, USER0 TABLE_001, USER1 TABLE_000, USER1 TABLE_001.
// Each has Select as its single privilege.
std::vector<ReportRow> syntheticRows(int users, int perUser)
{
    std::vector<ReportRow> rows;
    for (int u = 0; u < users; ++u)
        for (int k = 0; k < perUser; ++k) {
            ReportRow row;
            row.user = QStringLiteral("USER%1").arg(u);
            // Padded to three digits, so that the order of the names is the order of the numbers:
            // TABLE_002 sorts before TABLE_010.
            row.relation = QStringLiteral("TABLE_%1").arg(k, 3, 10, QLatin1Char('0'));
            row.sel = report::mark();
            rows.push_back(row);
        }
    return rows;
}

// An empty name stands for any name, so the same function counts a whole band or one kind of item
// in it.
int count(const report::Page &page, const QString &band, const QString &name = QString())
{
    return int(std::count_if(page.items.begin(), page.items.end(), [&](const report::Item &item) {
        return item.band == band && (name.isEmpty() || item.name == name);
    }));
}

// The nth item of that name, counted from 0, in the order the page holds its items. The pointer
// leads into the page, which must outlive it; with too few matches it is null.
const report::Item *find(const report::Page &page, const QString &name, int nth = 0)
{
    // The counter goes down on a matching name alone, because && does not reach it otherwise. For
    // nth = 7 seven matches are passed over and the eighth is returned.
    for (const report::Item &item : page.items)
        if (item.name == name && nth-- == 0)
            return &item;
    return nullptr;
}

// The ink of an image: the smallest rectangle holding every pixel darker than mid grey.
QRect inkOf(const QImage &image)
{
    // Starts as a null rectangle. Uniting that with the first dark pixel gives just that pixel, so
    // no starting corner is needed, and an image without ink comes back empty.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// At the 4 pixels per millimetre used below this is 120 by 30 mm, larger than the tested box on
// each side, so that ink outside the box would land on the image and be seen.
QImage blankImage()
{
    QImage image(480, 120, QImage::Format_RGB32);
    // A new QImage has undefined pixels; without the fill, leftovers could count as ink.
    image.fill(Qt::white);
    return image;
}

} // namespace

// Qt Test calls the private slots as tests, in the order of their declaration. A slot named like
// another with "_data" added fills the table for it, and the test then runs once for each row,
// fetching its values by column name.
class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndMarks_data();
    void rowsAndMarks();
    void noPrivilegeRows();
    void databaseLine_data();
    void databaseLine();
    void bandsAndPositions();
    void longReportRepeatsTheHeaderOnly();
    void auditDocument();
    void ddlAndGranteeKinds();
    void emptyReportHasTitleAndHeader();
    void pdfThroughThePainter();
    void longGranteeNameWraps();
    void painterPlacesAndCutsTexts_data();
    void painterPlacesAndCutsTexts();
    void onePassEqualsRowByRow_data();
    void onePassEqualsRowByRow();
    // This test differs by engine alone, so its table is the shared list of engines that
    // rowsAndMarks uses too.
    void reportOfTheCurrentModel_data() { fixtures::addEngineRows(); }
    void reportOfTheCurrentModel();
    void objectLinesSayTheirKind();
    void leavingOutTakesExactlyThoseRows_data() { fixtures::addEngineRows(); }
    void leavingOutTakesExactlyThoseRows();
};

void TestReport::rowsAndMarks_data()
{
    fixtures::addEngineRows();
}

void TestReport::rowsAndMarks()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Connected c(engine);
    // Reading the rows is what starts the transaction: it is idle before the call and still active
    // after it. The query below relies on that and starts none of its own.
    QVERIFY(!c.dm.FIBTransaction2.Active());
    const std::vector<ReportRow> rows = report::readRows(c.dm);
    QVERIFY(c.dm.FIBTransaction2.Active());

    // The statement itself has usage rows on domains, character sets and collations: left out.
    TFIBDataSet all;
    all.SetDatabase(&c.dm.FIBDatabase2);
    all.SetTransaction(&c.dm.FIBTransaction2);
    all.SetSQL({"select count(*) as n from rdb$user_privileges where rdb$object_type in (9, 11, 17)"});
    all.Open();
    // Without such rows in the database, the loop's check that none is reported would prove
    // nothing.
    QVERIFY(all.FieldByName("n").AsInteger() > 0);
    QStringList lines;
    for (const ReportRow &row : rows) {
        // Firebird 4 and later: SYSDBA holds RDB$ADMIN, a default role, from the engine itself.
        QVERIFY(report::reportedKinds().contains(row.objectType) || (row.membership && row.relation == "RDB$ADMIN"));
        lines << row.user + ' ' + row.relation + ' ' + marks(row);
    }
    // All five table privileges and neither Execute nor Usage. The next lines show the other
    // positions: "+" in the first is Select with the grant option, "v" in the sixth is Execute.
    QVERIFY(lines.contains("ANN CUSTOMERS vvvvv.."));
    QVERIFY(lines.contains("ANN ORDERS +......"));
    QVERIFY(lines.contains("ANN ADD_ORDER .....v."));
    // No mark on the object itself, yet the row is there: it has to exist to carry the column
    // privileges checked next.
    QVERIFY(lines.contains("BOB CUSTOMERS ......."));
    // Its column privileges, on lines of their own.
    for (const ReportRow &row : rows)
        if (row.user == "BOB" && row.relation == "CUSTOMERS")
            QCOMPARE(columnMarks(row), " [CITY] ." + report::mark() + " [NAME] " + report::mark() + ".");
    QVERIFY(lines.contains("BOB BIG_ORDERS v......"));
    QVERIFY(lines.contains("ADD_ORDER ORDERS .v....."));
    QVERIFY(lines.contains("ORDERS_AUDIT AUDIT_LOG .v....."));
    QVERIFY(lines.contains("PUBLIC CUSTOMERS v......"));
    // The owner's usage of the engine's sequences is a privilege like any other.
    QVERIFY(lines.contains("SYSDBA RDB$SECURITY_CLASS ......+"));
    // By grantee, then by relation name.
    QStringList ann;
    for (const ReportRow &row : rows)
        if (row.user == "ANN")
            ann << row.relation;
    // The last name holds a quote, a semicolon and a comment sign. It has to come back whole as
    // one name and take its place in the order like the others.
    QCOMPARE(ann, (QStringList{"ADD_ORDER", "CUSTOMERS", "ORDERS", "T\" ON CUSTOMERS FROM PUBLIC; --"}));
    // Compares neighbours, so grantees must be in ascending order over the whole report, and equal
    // names are allowed because one grantee has several rows.
    for (size_t k = 1; k < rows.size(); ++k)
        QVERIFY(rows[k - 1].user <= rows[k].user);
    c.dm.RepGrants.Close();
}

void TestReport::noPrivilegeRows()
{
    // A database without grants of its own: only the engine's rows on its system tables remain.
    Connected c(Engine::Embedded, "empty-target");
    const std::vector<ReportRow> rows = report::readRows(c.dm);
    // Guards the loops below, which would pass on an empty result without checking anything.
    QVERIFY(rows.size() > 10);
    for (const ReportRow &row : rows)
        QVERIFY2(row.relation.startsWith("RDB$") || row.relation.startsWith("MON$") || row.relation.startsWith("SEC$")
                     || row.relation.startsWith("SQL$"),
                 qPrintable(row.relation));
    // Every one of them is one of the PUBLIC Select rows the engine makes with the database, or its
    // owner's; Firebird 4 and later also give system tables to holders of system privileges, by name.
    for (const ReportRow &row : rows)
        QVERIFY2(row.user == "PUBLIC" || row.user == "SYSDBA"
                     || (row.userType == vocabulary::Kind::SystemPrivilege && fixtures::firebirdMajor() >= 4
                         && !row.userShown.isEmpty()),
                 qPrintable(row.user));
}

// One row for each way of writing server and file together. The server is "S" in each call, so a
// line without it shows that the protocol drops it. The last row uses "tcp", which is none of the
// names above it, and expects the file alone, as for Local.
void TestReport::databaseLine_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("line");
    QTest::newRow("Local") << "Local"
                           << "/data/x.fdb";
    QTest::newRow("TCP/IP") << "TCP/IP"
                            << "S:/data/x.fdb";
    QTest::newRow("NetBEUI") << "NetBEUI"
                             << R"(\\S\/data/x.fdb)";
    QTest::newRow("IPX/SPX") << "IPX/SPX"
                             << "S@/data/x.fdb";
    QTest::newRow("other") << "tcp"
                           << "/data/x.fdb";
}

void TestReport::databaseLine()
{
    QFETCH(QString, protocol);
    QFETCH(QString, line);
    QCOMPARE(report::databaseLine(protocol, "S", "/data/x.fdb"), line);
}

void TestReport::bandsAndPositions()
{
    const QString longLine = "server.example.org:/very/long/path/to/the/database/of/the/company/main.fdb";
    // Two users with two objects each fit on one page, so each position below can be worked out by
    // hand from the top of the page.
    const std::vector<report::Page> pages = report::layout(longLine, QDateTime::currentDateTime(), syntheticRows(2, 2));
    QCOMPARE(pages.size(), size_t(1));
    const report::Page &page = pages[0];
    const report::Item *line = find(page, "QRLabel2");
    QCOMPARE(line->text, longLine);
    // The first term, 10 mm, is the distance of the bands from the page's edge; the second is the
    // place within the title band. The sums further down are built the same way.
    QCOMPARE(line->rect.topLeft(), QPointF(10 + 24.34, 10 + 2.12));
    QVERIFY(line->font.bold());
    // Grows with its text.
    QVERIFY(line->rect.width() > 16.67);
    // Stands on the same height as the line it labels, to the left of it: 16.35 mm against 34.34
    // mm from the page's edge.
    QCOMPARE(find(page, "DataBase")->rect.topLeft(), QPointF(10 + 6.35, 10 + 2.12));
    QVERIFY(find(page, "QRSysData1")->text.size() > 5);
    // The header band, black with white bold labels, under the title.
    const report::Item *header = find(page, "QRBand2");
    QCOMPARE(header->kind, report::Item::Fill);
    // The title band is 19.84 mm high, so the header starts at 29.84 mm and, 6.35 mm high, ends at
    // 36.19 mm, where the first group begins.
    QCOMPARE(header->rect, QRectF(10, 10 + 19.84, report::BandWidth, 6.35));
    // Seven mark columns after the object's: Usage has one of its own, the last box reaches 190.50.
    const double column = (190.50 - 48.73) / 7;
    QCOMPARE(find(page, " Execute ")->rect,
             QRectF(10 + 48.73 + 5 * column + 0.27, 10 + 19.84 + 1.06, column - 0.27, 4.50));
    QCOMPARE(find(page, " Usage ")->rect.left(), 10 + 48.73 + 6 * column + 0.27);
    QCOMPARE(find(page, " Select ")->color, QColor(Qt::white));
    QCOMPARE(find(page, " Select ")->alignment, Qt::AlignCenter);
    // A framed group band, then the detail rows with their seven boxes.
    const double group = 10 + 19.84 + 6.35;
    QCOMPARE(find(page, "QRGroup1")->rect, QRectF(10, group, report::BandWidth, 6.35));
    QCOMPARE(find(page, "RDB$USER")->text, QStringLiteral("USER0"));
    QCOMPARE(find(page, "RDB$RELATION_NAME")->rect, QRectF(10 + 1.06, group + 6.35 + 1.06, 48.73 - 2.12, 4.50));
    QCOMPARE(find(page, "RDB$RELATION_NAME")->font.pointSizeF(), 9.0);
    QCOMPARE(find(page, "Sel")->text, report::mark());
    QCOMPARE(find(page, "Sel")->rect.left(), 10 + 48.73 + 1.06);
    QCOMPARE(find(page, "Ref")->rect, QRectF(10 + 48.73 + 4 * column + 1.06, group + 6.35 + 1.06, column - 1.85, 4.50));
    // A cell without a privilege still has its text item, with an empty text; the synthetic rows
    // hold Select alone.
    QCOMPARE(find(page, "Exec")->text, QString());
    // Four rows with eight boxes each: one round the object's name and seven round the marks.
    QCOMPARE(count(page, "detail", "QRShape"), 4 * 8);
    // Counted from 0, this is the eighth box of the first row, the one for Usage. Its right edge
    // closes the row.
    const report::Item *lastBox = find(page, "QRShape", 7);
    QCOMPARE(lastBox->rect.right(), 10 + 190.50);
    QCOMPARE(count(page, "group", "QRGroup1"), 2);
}

void TestReport::longReportRepeatsTheHeaderOnly()
{
    // 100 objects, enough for three pages or more, so that there is a first page, a middle one and
    // a last one to look at.
    const std::vector<ReportRow> rows = syntheticRows(2, 50);
    const std::vector<report::Page> pages = report::layout("db", QDateTime::currentDateTime(), rows);
    QVERIFY(pages.size() >= 3);
    // Summed over the pages: a row lost or printed twice at a page break changes the total even
    // when each page looks right by itself.
    int details = 0, groups = 0;
    for (size_t k = 0; k < pages.size(); ++k) {
        const report::Page &page = pages[k];
        QCOMPARE(count(page, "title", "QRLabel2"), k == 0 ? 1 : 0);
        QCOMPARE(count(page, "header", "QRBand2"), 1);
        // The column header stands at the top of every page after the first.
        if (k > 0)
            QCOMPARE(find(page, "QRBand2")->rect.top(), 10.0);
        details += count(page, "detail", "RDB$RELATION_NAME");
        groups += count(page, "group", "QRGroup1");
        // The tiny allowance takes up the rounding of positions that are sums of doubles; an item
        // that truly runs into the bottom margin is off by far more.
        for (const report::Item &item : page.items)
            QVERIFY(item.rect.bottom() <= report::PageHeight - report::Margin + 1e-9);
    }
    QCOMPARE(details, 100);
    // One group line per grantee, and on each later page the group it runs on with repeats it, "continued".
    QCOMPARE(groups, 2 + int(pages.size()) - 1);
    for (size_t k = 1; k < pages.size(); ++k)
        QVERIFY2(find(pages[k], "RDB$USER")->text.endsWith(" (continued)"),
                 qPrintable(find(pages[k], "RDB$USER")->text));
}

void TestReport::auditDocument()
{
    // Two grantees with an object each, one with a long name and column-only rights, and a system object.
    std::vector<ReportRow> rows;
    ReportRow system;
    system.user = "AUDITOR";
    system.relation = "RDB$RELATIONS";
    system.sel = report::mark();
    system.system = true;
    rows.push_back(system);
    ReportRow columns;
    columns.user = "BOB";
    // 63 characters, as long as a name may be, of the widest letter.
    columns.relation = QString(63, QLatin1Char('W'));
    for (int k = 0; k < 60; ++k)
        columns.columns.push_back({QStringLiteral("C%1").arg(k, 2, 10, QLatin1Char('0')), report::mark(),
                                   k == 0 ? report::mark() + "+" : QString()});
    rows.push_back(columns);
    const QDateTime printed(QDate(2026, 12, 19), QTime(8, 30));
    const std::vector<report::Page> pages = report::layout("srv:/db/x.fdb", printed, rows);
    QVERIFY(pages.size() >= 2);
    QStringList texts;
    for (size_t k = 0; k < pages.size(); ++k) {
        // Every page: its number, the database and the printing time at its foot.
        QCOMPARE(find(pages[k], "Page")->text, QStringLiteral("Page %1 of %2").arg(k + 1).arg(pages.size()));
        QVERIFY(find(pages[k], "Footer")->text.contains("srv:/db/x.fdb"));
        QVERIFY(find(pages[k], "Footer")->text.contains(report::printedText(printed)));
        for (const report::Item &item : pages[k].items) {
            if (item.kind == report::Item::Text)
                texts << item.band + ": " + item.name + ": " + item.text;
            QVERIFY(item.rect.bottom() <= report::PageHeight - report::Margin + 1e-9);
        }
    }
    // The long name whole, over lines of its own; the column lines under it, one each, with their marks.
    const report::Item *name = find(pages[0], "RDB$RELATION_NAME");
    QCOMPARE(name->text, columns.relation);
    QVERIFY(name->wraps && name->rect.height() > 4.5);
    QCOMPARE(texts.filter(QRegularExpression("^detail: Column:     column C\\d\\d$")).size(), 60);
    QVERIFY(texts.contains("detail: Continued: " + columns.relation + " (continued)"));
    // At the top of a later page the object's name wraps with its "(continued)", and the column
    // lines start below it.
    for (size_t k = 1; k < pages.size(); ++k) {
        const report::Item *continued = find(pages[k], "Continued");
        if (!continued)
            continue;
        QVERIFY(continued->wraps && continued->rect.height() > 4.5);
        const report::Item *first = find(pages[k], "Column");
        QVERIFY(first && first->rect.top() >= continued->rect.bottom());
    }
    QVERIFY(texts.contains("group: RDB$USER: BOB (continued)"));
    // The users' objects first; the engine's own after them, under their heading, in a group of their own.
    const int heading = int(texts.indexOf(QRegularExpression("heading: .*")));
    QVERIFY(heading > texts.indexOf("detail: Column:     column C59"));
    QCOMPARE(texts[heading + 2], QStringLiteral("group: RDB$USER: AUDITOR"));
    QVERIFY(texts.indexOf("detail: RDB$RELATION_NAME: RDB$RELATIONS") > heading);
    // The grant option's note where a "+" shows.
    QVERIFY(texts.contains("detail: Ref: " + report::mark() + "+"));
    QCOMPARE(count(pages[0], "note"), 1);
}

void TestReport::ddlAndGranteeKinds()
{
    // A grantee that holds DDL privileges only, the database's own, and a
    // procedure and a user of one name: each reported, and the two U3 apart;
    // a table named like the engine's relation of DDL privileges is a table.
    Connected c(Engine::Embedded);
    fixtures::run(c.place, "target.fdb",
                  "GRANT CREATE TABLE TO USER U9;\nGRANT ALTER ANY VIEW TO USER U9 WITH GRANT OPTION;\n"
                  "GRANT ALTER DATABASE TO USER U5;\n"
                  "SET TERM ^;\nCREATE PROCEDURE U3 AS BEGIN END^\nSET TERM ;^\n"
                  "GRANT SELECT ON CUSTOMERS TO PROCEDURE U3;\nGRANT INSERT ON CUSTOMERS TO USER U3;\n"
                  "CREATE TABLE \"SQL$TABLES\" (A INTEGER);\nGRANT SELECT ON \"SQL$TABLES\" TO USER U9;\n");
    const std::vector<ReportRow> rows = report::readRows(c.dm);
    c.dm.FIBTransaction2.SetActive(false);
    QStringList lines;
    for (const ReportRow &row : rows)
        if (row.user == "U9" || row.user == "U5" || row.user == "U3")
            lines << row.user + " " + vocabulary::granteeKindName(row.userType) + " " + row.relation + " " + marks(row)
                         + " " + row.ddl.join(", ");
    // What a grantee may do in the database comes before its objects, whatever the names hidden behind it.
    QCOMPARE(
        lines,
        (QStringList{"U3 Procedure CUSTOMERS v...... ", "U3 User CUSTOMERS .v..... ",
                     "U5 User SQL$DATABASE ....... ALTER DATABASE", "U9 User SQL$TABLES ....... CREATE TABLE",
                     "U9 User SQL$VIEWS ....... ALTER ANY VIEW (with grant option)", "U9 User SQL$TABLES v...... "}));
    // On the page: two groups named by their kind, and the DDL lines in words.
    QStringList texts;
    for (const report::Page &page : report::layout("db", QDateTime::currentDateTime(), rows))
        for (const report::Item &item : page.items)
            if (item.kind == report::Item::Text)
                texts << item.band + ": " + item.text;
    auto group = [&](const QString &kind) {
        for (int k = 0; k + 1 < texts.size(); ++k)
            if (texts[k] == "group: " + kind && texts[k + 1] == "group: U3")
                return true;
        return false;
    };
    QVERIFY(group("Procedure"));
    QVERIFY(group("User"));
    QVERIFY(texts.contains("detail: May CREATE TABLE"));
    QVERIFY(texts.contains("detail: May ALTER DATABASE"));
}

void TestReport::emptyReportHasTitleAndHeader()
{
    const std::vector<report::Page> pages = report::layout("db", QDateTime::currentDateTime(), {});
    QCOMPARE(pages.size(), size_t(1));
    QCOMPARE(count(pages[0], "title"), 4);
    // The black band and eight labels on it: one over the object names and one over each of the
    // seven mark columns.
    QCOMPARE(count(pages[0], "header"), 9);
    QCOMPARE(count(pages[0], "group"), 0);
    QCOMPARE(count(pages[0], "detail"), 0);
}

void TestReport::pdfThroughThePainter()
{
    // The text is read back with an outside program, so without it the test is skipped, not
    // failed.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed");
    Connected c(Engine::Embedded);
    const std::vector<ReportRow> rows = report::readRows(c.dm);
    QTemporaryDir folder;
    const QString pdf = folder.path() + "/grants.pdf";
    QVERIFY(report::writePdf(pdf, report::Document("/data/target.fdb", QDateTime::currentDateTime(), rows)));
    QProcess text;
    // "-layout" keeps the texts in their places on the page, and the last "-" sends the result to
    // standard output, where it is read below.
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString &expected :
         {QStringLiteral("DataBase"), QStringLiteral("/data/target.fdb"), QStringLiteral("Printed"),
          QStringLiteral("Object name"), QStringLiteral("References"), QStringLiteral("Execute"),
          QStringLiteral("User"), QStringLiteral("ANN"), QStringLiteral("CUSTOMERS"), QStringLiteral("ORDERS_AUDIT"),
          report::mark()})
        QVERIFY2(content.contains(expected), qPrintable(expected));
    // The folder is temporary and goes with its contents when the test ends. Naming a file in this
    // variable keeps a copy to look at; QFile::copy does not overwrite, so a file already there
    // stays as it is.
    const QString keep = qEnvironmentVariable("PERMORA_KEEP_PDF");
    if (!keep.isEmpty())
        QFile::copy(pdf, keep);
}

void TestReport::longGranteeNameWraps()
{
    // A grantee's name of 63 characters, as Firebird 4 and later allow, of letters wider than the band holds.
    const QString user = QString::fromUtf8("Benutzer_Zoë_Jürgen_") + QString(43, QChar(0x540D));
    QCOMPARE(user.size(), 63);
    // The second grantee is there so that something follows the grown band and could overlap it.
    std::vector<ReportRow> rows(2);
    rows[0].user = user;
    rows[0].relation = "ORDERS";
    rows[0].sel = report::mark();
    rows[1].user = "ZED";
    rows[1].relation = "ORDERS";
    rows[1].sel = report::mark();
    const std::vector<report::Page> pages = report::layout("x.fdb", QDateTime::currentDateTime(), rows);
    QCOMPARE(int(pages.size()), 1);
    const report::Item *name = find(pages[0], "RDB$USER");
    QCOMPARE(name->text, user);
    // It wraps inside the band, which grows with it; what comes next starts below it.
    QVERIFY(name->wraps);
    QVERIFY(name->rect.right() <= report::Margin + report::BandWidth + 1e-9);
    const report::Item *box = find(pages[0], "QRGroup1");
    // 6.35 mm is the band's height for a name on one line. The box must be higher than that, and
    // the name must end inside it.
    QVERIFY(box->rect.height() > 6.35 && name->rect.bottom() <= box->rect.bottom() + 1e-9);
    // Covers the rows of both grantees: each must start below the first group's box, whose height
    // depends on the wrapped name.
    for (const report::Item &item : pages[0].items)
        if (item.band == "detail")
            QVERIFY(item.rect.top() >= box->rect.bottom() - 1e-9);
    // Printed, every character of it is on the page.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed");
    QTemporaryDir folder;
    const QString pdf = folder.path() + "/grants.pdf";
    QVERIFY(report::writePdf(pdf, report::Document("x.fdb", QDateTime::currentDateTime(), rows)));
    QProcess text;
    // Without "-layout", which would put spaces in to keep the places on the page and so break up
    // the wrapped name.
    text.start("pdftotext", {pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    // The name comes out in pieces, one for each line it wraps to. Taking out the line ends joins
    // them again, so it can be found as one text.
    const QString content = QString::fromUtf8(text.readAllStandardOutput()).remove('\n');
    QVERIFY2(content.contains(user), qPrintable(content));
}

// The alignment travels as an int and is turned back in the test. The first three texts are meant
// to fit their box; the two of 80 wide letters cannot, and show which part is kept when a text is
// cut from the left or about the centre.
void TestReport::painterPlacesAndCutsTexts_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("text");
    QTest::newRow("left") << int(Qt::AlignLeft | Qt::AlignVCenter) << QStringLiteral("ORDERS_AUDIT");
    QTest::newRow("centred mark") << int(Qt::AlignCenter) << report::mark() + QLatin1Char('+');
    QTest::newRow("right") << int(Qt::AlignRight | Qt::AlignVCenter) << QStringLiteral("Page 2 of 363");
    QTest::newRow("too long, cut") << int(Qt::AlignLeft | Qt::AlignVCenter) << QString(80, QLatin1Char('W'));
    QTest::newRow("too long, centred") << int(Qt::AlignCenter) << QString(80, QLatin1Char('M'));
}

// A text lands where the toolkit's own layout of its box puts it, and never outside the box.
void TestReport::painterPlacesAndCutsTexts()
{
    QFETCH(int, alignment);
    QFETCH(QString, text);
    const double pixelsPerMm = 4;
    report::Item item;
    item.kind = report::Item::Text;
    // In millimetres. At 4 pixels each the box is 240 by 24 pixels, with its corner at 40,20.
    item.rect = QRectF(10, 5, 60, 6);
    item.text = text;
    item.font = report::reportFont(9);
    item.alignment = Qt::Alignment(alignment);
    report::Page page;
    page.items.push_back(item);
    QImage painted = blankImage();
    {
        // The painter lives in a block of its own, so that it has finished with the image before
        // the pixels are read.
        QPainter painter(&painted);
        report::paintPage(painter, page, pixelsPerMm);
    }
    const QRectF box(item.rect.x() * pixelsPerMm, item.rect.y() * pixelsPerMm, item.rect.width() * pixelsPerMm,
                     item.rect.height() * pixelsPerMm);
    QImage expected = blankImage();
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(item.font);
        // Qt draws a text that is too long beyond its rectangle. The clip gives the expected image
        // the same cut at the edges that is asked of the painted one.
        painter.setClipRect(box);
        painter.drawText(box, alignment | Qt::TextSingleLine, text);
    }
    const QRect ink = inkOf(painted), wanted = inkOf(expected);
    // Two empty rectangles would agree with each other, so there must be ink before the edges are
    // compared.
    QVERIFY(!ink.isEmpty());
    const QString seen = QStringLiteral("ink %1,%2 %3x%4, toolkit %5,%6 %7x%8")
                             .arg(ink.x())
                             .arg(ink.y())
                             .arg(ink.width())
                             .arg(ink.height())
                             .arg(wanted.x())
                             .arg(wanted.y())
                             .arg(wanted.width())
                             .arg(wanted.height());
    // Each edge may differ by one pixel, for rounding and smoothing of the letters. The check that
    // follows has no such allowance: no dark pixel may lie outside the box.
    QVERIFY2(qAbs(ink.left() - wanted.left()) <= 1 && qAbs(ink.right() - wanted.right()) <= 1
                 && qAbs(ink.top() - wanted.top()) <= 1 && qAbs(ink.bottom() - wanted.bottom()) <= 1,
             qPrintable(seen));
    QVERIFY2(box.toAlignedRect().contains(ink), qPrintable(seen));
}

void TestReport::onePassEqualsRowByRow_data()
{
    // Two engines times four fixtures, eight runs, named such as the engine's name followed by ":
    // names".
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("fixture");
    // Odd names, column-only rows, several grantors, PUBLIC, procedures and
    // triggers as grantees, roles, memberships, grant options, every kind.
    for (Engine engine : {Engine::Embedded, Engine::Server})
        for (const char *fixture : {"target", "names", "current", "empty-target"})
            QTest::newRow(qPrintable(fixtures::engineName(engine) + ": " + fixture)) << engine << QString(fixture);
}

void TestReport::onePassEqualsRowByRow()
{
    QFETCH(Engine, engine);
    QFETCH(QString, fixture);
    FIXTURE_REQUIRE(engine);
    Connected c(engine, fixture);
    // Puts a row into one line of text, so that a difference shows in the failure message. Names
    // stand in brackets to make empty ones and spaces visible, and kinds are written as their
    // codes. A field is compared only if it is in this line, so a new one has to be added here.
    auto lines = [](const std::vector<ReportRow> &rows) {
        QStringList list;
        for (const ReportRow &row : rows)
            list << QStringLiteral("[%1] %2 [%3] %4 %5 %6 %7")
                            .arg(row.user)
                            .arg(vocabulary::code(row.userType))
                            .arg(row.relation)
                            .arg(vocabulary::code(row.objectType))
                            .arg(marks(row))
                            .arg(row.membership)
                            .arg(row.admin)
                        + (row.system ? " system" : "") + columnMarks(row) + " " + row.ddl.join(",");
        return list;
    };
    // Both readings use the same connection and nothing is written between them, so they must
    // agree, in their order too.
    const QStringList rowByRow = lines(report::readRowsRowByRow(c.dm));
    const QStringList onePass = lines(report::readRows(c.dm));
    QVERIFY(rowByRow.size() > 10);
    // Comes before the loop because that indexes both lists up to the length of the first.
    QCOMPARE(onePass.size(), rowByRow.size());
    for (int k = 0; k < rowByRow.size(); ++k)
        QCOMPARE(onePass[k], rowByRow[k]);
}

void TestReport::reportOfTheCurrentModel()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Connected c(engine, "current");
    // What the server holds, read on its own: one line per grantee and object or role.
    TFIBDataSet all;
    all.SetDatabase(&c.dm.FIBDatabase2);
    all.SetTransaction(&c.dm.FIBTransaction2);
    // Here the query runs before any rows are read, so the transaction has to be started by hand.
    c.dm.FIBTransaction2.SetActive(true);
    // A default role (Firebird 4 and later) is a membership row with "D" in its field.
    all.SetSQL({"select * from rdb$user_privileges where rdb$field_name is null"
                " or (rdb$privilege = 'M' and rdb$field_name = 'D')"});
    all.Open();
    // From "grantee, its type, object, its type" to the seven marks, or to "member" or "admin" for
    // a role. Ann's rights on a table have the key "ANN 8 ACCOUNTS 0".
    QMap<QString, QString> held;
    const QString letters = "SIDURXG";
    for (; !all.Eof(); all.Next()) {
        const int type = all.FieldByName("rdb$object_type").AsInteger();
        const QString letter = all.FieldByName("rdb$privilege").AsString().trimmed();
        const int option = all.FieldByName("rdb$grant_option").AsInteger();
        const QString key = QStringLiteral("%1 %2 %3 %4")
                                .arg(all.FieldByName("rdb$user").AsString().trimmed())
                                .arg(all.FieldByName("rdb$user_type").AsInteger())
                                .arg(all.FieldByName("rdb$relation_name").AsString().trimmed())
                                .arg(type);
        if (type == 13) {
            if (letter == "M") {
                // Several grantors may give the same membership, in several rows and any order,
                // and the report has one line for it, so the strongest wins. A first row with "D"
                // gives "member default", and a later one with option 2 turns it into "admin
                // default". In the other order "admin" stays and " default" is added, once.
                QString &member = held[key + " member"];
                if (option == 2)
                    member.replace("member", "admin");
                if (member.isEmpty())
                    member = option == 2 ? "admin" : "member";
                if (all.FieldByName("rdb$field_name").AsString().trimmed() == "D" && !member.endsWith("default"))
                    member += " default";
            }
            // Rows on a role end here, whatever their letter, so a role gets an entry for its
            // memberships alone.
            continue;
        }
        if (!report::reportedKinds().contains(vocabulary::kindOf(type)))
            continue;
        // Looking the key up creates the line, even for a letter outside the seven. Such a line
        // stays at seven dots, just as the report has a row without marks for a right that it says
        // in words.
        QString &marks = held[key];
        if (marks.isEmpty())
            marks = QString(7, '.');
        const int at = letters.indexOf(letter);
        // Option 1 is the grant option. A "+" is kept when another grantor's plain row follows,
        // and a "v" is raised when one with the option follows, so the order of the rows does not
        // matter.
        if (at >= 0 && marks[at] != '+')
            marks[at] = option == 1 ? '+' : 'v';
    }
    all.Close();
    // Ends this reading first, so that the report starts its own transaction, as it does on a
    // fresh connection.
    c.dm.FIBTransaction2.SetActive(false);

    const std::vector<ReportRow> rows = report::readRows(c.dm);
    QMap<QString, QString> reported;
    for (const ReportRow &row : rows) {
        const QString key = QStringLiteral("%1 %2 %3 %4")
                                .arg(row.user)
                                .arg(vocabulary::code(row.userType))
                                .arg(row.relation)
                                .arg(vocabulary::code(row.objectType));
        // Written in the same words as above: "admin" or "member", then " default", so that the
        // two maps can be compared as text.
        if (row.membership)
            reported[key + " member"] = QString(row.admin ? "admin" : "member") + (row.defaultRole ? " default" : "");
        else
            reported[key] = marks(row);
    }
    // The keys of a QMap are sorted, so this finds a line too many as well as one missing. The
    // loop then compares the values, with the key added on both sides so that a failure names its
    // line.
    QCOMPARE(reported.keys(), held.keys());
    for (const QString &key : held.keys())
        QCOMPARE(reported[key] + " " + key, held[key] + " " + key);
    // The fixture's lines among them.
    QCOMPARE(reported["ANN 8 CLERK 13 member"], QStringLiteral("admin"));
    QCOMPARE(reported["BOB 8 AUDITOR 13 member"], QStringLiteral("member"));
    // Select and Update with the grant option, the first and the fourth place. The number before
    // it, 0, is a table, and 8 is a user; a role as grantee is 13.
    QCOMPARE(reported["ANN 8 ACCOUNTS 0"], QStringLiteral("+..+..."));
    QCOMPARE(reported["CLERK 13 ACCOUNTS 0"], QStringLiteral(".v....."));
    QCOMPARE(reported["PUBLIC 8 ACCOUNTS 0"], QStringLiteral("v......"));
    QCOMPARE(reported["ANN 8 DOUBLED 15"], QStringLiteral(".....v."));
    QCOMPARE(reported["ANN 8 TOOLS 18"], QStringLiteral(".....v."));
    QCOMPARE(reported["ANN 8 INVOICE_NO 14"], QStringLiteral("......v"));
    QCOMPARE(reported["ANN 8 NOT_ALLOWED 7"], QStringLiteral("......v"));

    // On the page: ANN's roles first in her group, the role's group says Role, the note explains "+".
    const std::vector<report::Page> pages = report::layout("db", QDateTime::currentDateTime(), rows);
    QStringList texts;
    for (const report::Page &page : pages)
        for (const report::Item &item : page.items)
            if (item.kind == report::Item::Text)
                texts << item.band + ": " + item.text;
    const int ann = texts.indexOf("group: ANN");
    // Must be above 0 and not just found, since the text before it is read next.
    QVERIFY(ann > 0);
    QCOMPARE(texts[ann - 1], QStringLiteral("group: User"));
    QCOMPARE(texts[ann + 1], QStringLiteral("detail: Member of CLERK (admin option)"));
    QCOMPARE(texts[texts.indexOf("group: CLERK") - 1], QStringLiteral("group: Role"));
    QVERIFY(texts.contains("detail: " + report::mark() + "+"));
    // The note explains "+" on every page that shows one.
    for (const report::Page &page : pages) {
        // Set by a "+" in a detail row alone, so the note's own text cannot count as a reason for
        // the note. One page may need it and the next not.
        bool plus = false;
        for (const report::Item &item : page.items)
            plus |= item.band == "detail" && item.text == report::mark() + "+";
        QCOMPARE(count(page, "note"), plus ? 1 : 0);
    }
    QVERIFY(!texts.filter(QRegularExpression("^detail: ")).contains("detail: RDB$DOMAINS"));
}

namespace {

// A report's lines with a mark on the object itself, "grantee|object|marks", sorted.
QStringList markedLines(const std::vector<ReportRow> &rows)
{
    // Rows with column privileges or rights in words alone have seven dots and are dropped, as are
    // memberships, because the lines are compared with rows on the object itself. The sorting
    // makes the comparison independent of the report's order.
    QStringList lines;
    for (const ReportRow &row : rows)
        if (!row.membership && marks(row) != ".......")
            lines << row.user + '|' + QString::number(vocabulary::code(row.objectType)) + ' ' + row.relation + '|'
                         + marks(row);
    lines.sort();
    return lines;
}

} // namespace

void TestReport::objectLinesSayTheirKind()
{
    Connected c(Engine::Embedded);
    std::vector<ReportRow> rows = report::readRows(c.dm);
    c.dm.RepGrants.Close();
    // A long name breaks between its words, and its kind then fits below it.
    ReportRow longName;
    longName.user = "ZED";
    longName.relation = "ORDERS OF THE NORTHERN REGION BY MONTH AND BY YEAR";
    longName.sel = report::mark();
    rows.push_back(longName);
    const report::Document document("target", QDateTime::currentDateTime(), rows);
    QMap<QString, QString> kinds; // each object's first line: the word after its name
    // Points into the pages, which are therefore kept in a variable of their own until the end of
    // the test.
    const report::Item *wrapped = nullptr;
    const std::vector<report::Page> pages = document.pages();
    for (const report::Page &page : pages)
        for (size_t k = 0; k + 1 < page.items.size(); ++k)
            if (page.items[k].name == "RDB$RELATION_NAME") {
                // An object may stand under several grantees; its first line counts. If the item
                // after the name is not a kind, the entry is empty and the comparison below fails
                // with that.
                if (!kinds.contains(page.items[k].text))
                    kinds[page.items[k].text] = page.items[k + 1].name == "Kind" ? page.items[k + 1].text : "";
                if (page.items[k].text == longName.relation)
                    wrapped = &page.items[k];
            }
    QCOMPARE(kinds.value("CUSTOMERS"), QStringLiteral("table"));
    QCOMPARE(kinds.value("BIG_ORDERS"), QStringLiteral("view"));
    QCOMPARE(kinds.value("ADD_ORDER"), QStringLiteral("procedure"));
    QCOMPARE(kinds.value("RDB$RELATIONS"), QStringLiteral("table"));
    QVERIFY(wrapped && wrapped->wraps);
    // One pixel is enough: the image is never drawn on and only gives the text layout its
    // resolution. Dots per metre are dots per inch over 0.0254, here 28346.
    QImage device(1, 1, QImage::Format_ARGB32); // 720 dots per inch, as the report measures its texts
    device.setDotsPerMeterX(int(720 / 0.0254));
    device.setDotsPerMeterY(int(720 / 0.0254));
    QTextLayout lines(wrapped->text, wrapped->font, &device);
    // The width is in millimetres and the layout counts in dots of the device, about 28.35 to the
    // millimetre. Both must use the same 720, or the lines would break at other places than on the
    // page.
    report::wrapText(lines, wrapped->rect.width() * 720.0 / 25.4);
    QVERIFY(lines.lineCount() > 1);
    // From the second line on, the character before its start must be a space, which means that
    // the break fell between words. The first line has no character before it.
    for (int k = 1; k < lines.lineCount(); ++k)
        QCOMPARE(wrapped->text[lines.lineAt(k).textStart() - 1], QChar(' '));
}

void TestReport::leavingOutTakesExactlyThoseRows()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Connected c(engine);
    // An owner's row without its option (given up) is theirs no more as the engine made it; another's grant
    // to the owner is no automatic right either.
    fixtures::run(c.place, "target.fdb",
                  "REVOKE GRANT OPTION FOR SELECT ON ORDERS FROM SYSDBA;\n"
                  "GRANT SELECT ON AUDIT_LOG TO SYSDBA GRANTED BY ANN;\n");
    const std::vector<ReportRow> all = report::readRows(c.dm);
    // One filter for each reading, so that a row missing from a result can be laid to one setting.
    report::LeaveOut owners, system;
    owners.ownerRights = true;
    system.systemObjects = true;
    const std::vector<ReportRow> withoutOwners = report::readRows(c.dm, {}, owners);
    const std::vector<ReportRow> withoutSystem = report::readRows(c.dm, {}, system);
    c.dm.RepGrants.Close();

    // What the database holds: who owns what, which objects are the engine's, every row on an object itself.
    // (A sequence may have a table's name: an object is its type and its name.)
    const QString owned =
        "select 0, rdb$relation_name, rdb$owner_name, rdb$system_flag from rdb$relations "
        "union all select 5, rdb$procedure_name, rdb$owner_name, rdb$system_flag from rdb$procedures "
        "union all select 14, rdb$generator_name, rdb$owner_name, rdb$system_flag from rdb$generators "
        "union all select 7, rdb$exception_name, rdb$owner_name, rdb$system_flag from rdb$exceptions "
        "union all select 15, rdb$function_name, rdb$owner_name, rdb$system_flag from rdb$functions "
        "where rdb$package_name is null "
        "union all select 18, rdb$package_name, rdb$owner_name, rdb$system_flag from rdb$packages";
    // The key is the type and the name, "0 ORDERS", the same form that the query for the
    // privileges builds, so that the two can be matched as text.
    QMap<QString, QString> ownerOf;
    QSet<QString> engines;
    for (const QString &row : fixtures::selectRows(c.place, "target.fdb", owned)) {
        const QStringList cells = row.split('|');
        ownerOf[cells[0] + ' ' + cells[1]] = cells[2];
        if (cells[3] == "1")
            engines << cells[0] + ' ' + cells[1];
    }
    const QStringList held = fixtures::selectRows(
        c.place, "target.fdb",
        "select rdb$user, rdb$user_type, rdb$object_type || ' ' || rdb$relation_name, rdb$privilege, "
        "rdb$grant_option, rdb$grantor "
        "from rdb$user_privileges where rdb$field_name is null and rdb$object_type in (0, 5, 7, 14, 15, 18) "
        "and rdb$privilege in ('S', 'I', 'D', 'U', 'R', 'X', 'G')");
    // The lines the rows give, less the owners' automatic rows where asked: the strongest option of each letter.
    auto expected = [&](bool leaveOutOwners) {
        QMap<QString, QString> lines;
        int automatic = 0;
        for (const QString &row : held) {
            const QStringList cells = row.split('|');
            const QString user = cells[0], object = cells[2], letter = cells[3], grantor = cells[5];
            // The rows come as text, where an empty value reads "<null>"; both that and 0 mean no
            // option.
            const bool option = cells[4] != "0" && cells[4] != "<null>";
            // An automatic right has all of these: a user as grantee, who owns the object, granted
            // it to himself and holds the option. After the two statements at the start, Select on
            // ORDERS fails the last condition and the grant by ANN on AUDIT_LOG the one on the
            // grantor, so both stay.
            if (cells[1] == "8" && ownerOf.contains(object) && user == ownerOf[object] && grantor == user && option) {
                ++automatic;
                if (leaveOutOwners)
                    continue;
            }
            // Comes after the skip, so a line whose rows are all automatic is never created, in
            // place of being left with seven dots.
            QString &marks = lines[user + '|' + object];
            if (marks.isEmpty())
                marks = ".......";
            // Always found, since the query asks for these seven letters only.
            const int at = int(QStringLiteral("SIDURXG").indexOf(letter));
            if (option)
                marks[at] = '+';
            else if (marks[at] == '.')
                marks[at] = 'v';
        }
        QStringList list;
        for (auto line = lines.begin(); line != lines.end(); ++line)
            list << line.key() + '|' + line.value();
        list.sort();
        return std::make_pair(list, automatic);
    };
    const auto [everything, automatic] = expected(false);
    QVERIFY(automatic > 10); // the owner's rows on the fixture's and the engine's objects
    QCOMPARE(markedLines(all), everything);
    QCOMPARE(markedLines(withoutOwners), expected(true).first);
    QVERIFY(markedLines(withoutOwners).contains("SYSDBA|0 ORDERS|v......"));
    QVERIFY(markedLines(withoutOwners).contains("SYSDBA|0 AUDIT_LOG|v......"));

    // The engine's objects: exactly their lines go, every other line stays as it was.
    QStringList kept;
    // Not sorted, unlike the marked lines: leaving the engine's objects out must keep the order of
    // the rest as well. Memberships stay, whatever the role.
    for (const ReportRow &row : all)
        if (row.membership || !engines.contains(QString::number(vocabulary::code(row.objectType)) + ' ' + row.relation))
            kept << row.user + '|' + row.relation + '|' + marks(row) + columnMarks(row);
    QStringList shown;
    for (const ReportRow &row : withoutSystem)
        shown << row.user + '|' + row.relation + '|' + marks(row) + columnMarks(row);
    // At least one row must have gone, or the comparison would hold for a filter that does
    // nothing.
    QVERIFY(kept.size() < int(all.size()));
    QCOMPARE(shown, kept);

    // What is left out is said at the foot of every page.
    report::Document document("target", QDateTime::currentDateTime(), withoutOwners);
    // Has to come before the pages are asked for, so that the note is there to be laid out on each
    // of them.
    document.setLeftOut(owners.notes());
    for (const report::Page &page : document.pages()) {
        const report::Item *note = find(page, "LeftOut");
        QVERIFY(note);
        QCOMPARE(note->text, QStringLiteral("Owners' own rights left out"));
    }
}

// Makes the main function, with the application object that Qt's fonts and painting need. The
// class with Q_OBJECT is declared in this source and not in a header, so the generated code is
// included below it.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
