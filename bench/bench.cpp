// Measures connect-and-load, displays, the report and Set against the
// floor of the same statements over the raw client library.
//   permora_bench [--quick] [--runs R] [--data DIR] [--no-report] [--size N,M,V,P,K]...
#include "floor.h"

#include "app/forms.h"
#include "app/mainform.h"
#include "db/fib.h"
#include "db/script.h"
#include "privileges/datam.h"
#include "privileges/engine.h"
#include "privileges/writer.h"
#include "projects/prjmanager.h"
#include "report/layout.h"
#include "report/reportrows.h"
#include "ui/messages.h"
#include "windows/aboutunit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include "app/objecttree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Size
{
    int tables, columns, views, procedures, users;
    QString key() const
    {
        return QStringLiteral("%1-%2-%3-%4-%5").arg(tables).arg(columns).arg(views).arg(procedures).arg(users);
    }
};

const QString User = QStringLiteral("SYSDBA");
const QString Password = QStringLiteral("bench");

QString tableName(int t) { return QStringLiteral("T%1").arg(t, 4, 10, QLatin1Char('0')); }
QString viewName(int v) { return QStringLiteral("V%1").arg(v, 4, 10, QLatin1Char('0')); }
QString userName(int k) { return QStringLiteral("U%1").arg(k); }

// Runs statements in batches, one transaction per batch.
void runBatched(const QString &database, const QStringList &statements)
{
    TFIBDatabase db;
    db.DBName = database;
    db.DBParams = QStringList{"user_name=" + User, "password=" + Password};
    db.Open();
    TFIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    TFIBQuery query;
    query.SetDatabase(&db);
    query.SetTransaction(&tr);
    query.SetParamCheck(false);
    for (int k = 0; k < statements.size(); ++k) {
        if (!tr.Active())
            tr.StartTransaction();
        query.SetSQL({statements[k]});
        query.ExecQuery();
        if (k % 400 == 399 || k + 1 == statements.size())
            tr.Commit();
    }
    db.Close();
}

// The databases of a size, made once and kept in the data folder.
void prepare(const QString &folder, const Size &size)
{
    if (QFile::exists(folder + "/complete"))
        return;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::printf("Creating the databases for %s in %s ...\n", qPrintable(size.key()), qPrintable(folder));
    std::fflush(stdout);
    const QString security = folder + "/security.fdb";
    const QString target = folder + "/target.fdb";
    fib::createDatabase(security, User, QString());
    QStringList users{"CREATE TABLE USERS (USER_NAME VARCHAR(128), SYS_USER_NAME VARCHAR(128), GROUP_NAME VARCHAR(128), "
                      "FIRST_NAME VARCHAR(96), MIDDLE_NAME VARCHAR(96), LAST_NAME VARCHAR(96))"};
    runBatched(security, users);
    users.clear();
    users << "INSERT INTO USERS (USER_NAME, FIRST_NAME, LAST_NAME) VALUES ('SYSDBA', 'Sys', 'Dba')";
    for (int k = 1; k <= size.users; ++k)
        users << QStringLiteral("INSERT INTO USERS (USER_NAME, FIRST_NAME, LAST_NAME) VALUES ('%1', 'First%2', 'Last%2')")
                     .arg(userName(k))
                     .arg(k);
    runBatched(security, users);

    fib::createDatabase(target, User, QString());
    QStringList ddl;
    for (int t = 1; t <= size.tables; ++t) {
        QStringList columns;
        for (int c = 1; c <= size.columns; ++c)
            columns << QStringLiteral("C%1 INTEGER").arg(c, 2, 10, QLatin1Char('0'));
        ddl << QStringLiteral("CREATE TABLE %1 (%2)").arg(tableName(t), columns.join(", "));
    }
    for (int v = 1; v <= size.views; ++v)
        ddl << QStringLiteral("CREATE VIEW %1 AS SELECT * FROM %2").arg(viewName(v), tableName((v - 1) % size.tables + 1));
    for (int p = 1; p <= size.procedures; ++p)
        ddl << QStringLiteral("CREATE PROCEDURE P%1 AS BEGIN END").arg(p, 4, 10, QLatin1Char('0'));
    runBatched(target, ddl);

    QStringList grants;
    for (int t = 1; t <= size.tables; ++t)
        for (int k = 1; k <= size.users; ++k) {
            if ((t + k) % 2 == 0)
                grants << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(tableName(t), userName(k));
            if ((t + k) % 5 == 0)
                grants << QStringLiteral("GRANT UPDATE (C01), REFERENCES (C02) ON %1 TO %2").arg(tableName(t), userName(k));
            if ((t + k) % 7 == 0)
                grants << QStringLiteral("GRANT INSERT, DELETE ON %1 TO %2 GRANTED BY %3")
                              .arg(tableName(t), userName(k), userName(1));
        }
    for (int v = 1; v <= size.views; ++v)
        grants << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(viewName(v), userName(v % size.users + 1));
    for (int p = 1; p <= size.procedures; ++p)
        grants << QStringLiteral("GRANT EXECUTE ON PROCEDURE P%1 TO %2").arg(p, 4, 10, QLatin1Char('0')).arg(userName(p % size.users + 1));
    runBatched(target, grants);
    QFile marker(folder + "/complete");
    marker.open(QIODevice::WriteOnly);
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timed(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int k = 0; k < runs; ++k) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return medianOf(times);
}

long peakKiB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long residentKiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The engine's tree, kept the way a window would keep it.
struct TreeSink : privileges::ConnectSink
{
    struct Node
    {
        int parent;
        QString text;
        int image;
    };
    std::vector<Node> nodes;
    void SetProgress(const QString &) override {}
    void RepaintProgressText() override {}
    void RepaintProgressWindow() override {}
    void ClearTree() override { nodes.clear(); }
    int AddNode(int parent, const QString &text, int image) override
    {
        nodes.push_back({parent, text, image});
        return int(nodes.size()) - 1;
    }
};

struct Line
{
    QString what;
    double floor;
    double permora;
    QString note;
};

void printTable(const Size &size, const std::vector<Line> &lines)
{
    std::printf("\nN=%d tables, M=%d columns, V=%d views, P=%d procedures, K=%d users\n\n", size.tables, size.columns,
                size.views, size.procedures, size.users);
    std::printf("| measure | floor ms | Permora ms | ratio | note |\n|---|---:|---:|---:|---|\n");
    for (const Line &line : lines) {
        if (line.floor > 0)
            std::printf("| %s | %.1f | %.1f | %.2f | %s |\n", qPrintable(line.what), line.floor, line.permora,
                        line.permora / line.floor, qPrintable(line.note));
        else
            std::printf("| %s | | %.1f | | %s |\n", qPrintable(line.what), line.permora, qPrintable(line.note));
    }
    std::fflush(stdout);
}

void measure(const QString &dataFolder, const Size &size, int runs, int displayCount, bool withReport)
{
    const QString folder = dataFolder + "/" + size.key();
    prepare(folder, size);
    // Each measured run starts from the same databases: Set writes into a copy.
    const QString security = folder + "/security.fdb";
    const QString target = folder + "/target.fdb";
    const std::string sec = security.toStdString(), tgt = target.toStdString();
    const std::string user = User.toStdString(), password = Password.toStdString();
    std::vector<Line> lines;

    privileges::ConnectInputs inputs{User, Password, "Local", "", security, target};
    // Warm the engine and the file cache once.
    floorpath::connectAndLoad(sec, tgt, user, password);

    const double floorConnect = timed(runs, [&] { floorpath::connectAndLoad(sec, tgt, user, password); });
    Tdm dm;
    TreeSink sink;
    const long beforeEngine = residentKiB();
    const double engineConnect = timed(runs, [&] { privileges::connectAndLoad(dm, inputs, sink); });
    const long engineNodes = long(sink.nodes.size());
    lines.push_back({"connect and load, engine", floorConnect, engineConnect,
                     QStringLiteral("%1 tree nodes; peak RSS %2 MiB").arg(engineNodes).arg(peakKiB() / 1024)});
    (void)beforeEngine;

    // The window: the real main window offscreen, tree and progress window included.
    {
        QTemporaryDir projectFolder;
        TProject project;
        std::memset(&project, 0, sizeof project);
        project.Name.Set("Bench");
        project.Protocol.Set("Local");
        project.SecurityDatabase.Set(security);
        project.Database.Set(target);
        project.UserName.Set(User);
        QFile file(projectFilePath(projectFolder.path()));
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char *>(&project), sizeof project);
        file.close();
        auto forms = createForms(projectFilePath(projectFolder.path()));
        Tmainformf &window = *forms->mainformf;
        QTimer::singleShot(0, [&] { forms->AboutForm->accept(); });
        window.show();
        // The project is taken as the administrator takes it: Open in the project manager.
        QTimer::singleShot(0, [&] {
            forms->Prjmanager->ListBox1->setCurrentRow(0);
            forms->Prjmanager->BitBtn3->click();
        });
        window.BitBtn4->click();
        window.Edit2->setText(Password);
        const long before = residentKiB();
        const double windowConnect = timed(runs, [&] { window.ConnectAndLoad(); });
        const long after = residentKiB();
        const long nodes = window.Tree->NodeCount();
        lines.push_back({"connect and load, main window", floorConnect, windowConnect,
                         QStringLiteral("%1 nodes in the tree; about %2 bytes per node; peak RSS %3 MiB")
                             .arg(nodes)
                             .arg(nodes ? (after - before) * 1024 / nodes : 0)
                             .arg(peakKiB() / 1024)});
    }

    // Displays: the same (user, table) pairs for both.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<privileges::Node> nodes;
    std::vector<QString> users;
    for (int k = 0; k < displayCount; ++k) {
        const QString u = userName(k % size.users + 1);
        const QString t = tableName(k % size.tables + 1);
        pairs.emplace_back(u.toStdString(), t.toStdString());
        users.push_back(u);
        nodes.push_back({1, t, {}});
    }
    floorpath::Session session(tgt, user, password);
    // Once untimed, so neither side pays for a cold cache.
    session.displays(pairs);
    const double floorDisplays = timed(runs, [&] { session.displays(pairs); });
    const double engineDisplays = timed(runs, [&] {
        for (size_t k = 0; k < nodes.size(); ++k)
            privileges::display(dm, users[k], nodes[k]);
    });
    lines.push_back({QStringLiteral("%1 displays, engine").arg(displayCount), floorDisplays, engineDisplays,
                     QStringLiteral("peak RSS %1 MiB").arg(peakKiB() / 1024)});

    // The report.
    if (!withReport) {
        printTable(size, lines);
        return;
    }
    // The floor is one pass over the rows; the row-by-row pattern (one grants
    // query per report line) is timed once beside it, for what it cost.
    session.reportOnePass();
    const double floorReport = timed(runs, [&] { session.reportOnePass(); });
    QElapsedTimer rowByRowTimer;
    rowByRowTimer.start();
    const floorpath::Counts rowByRow = session.report();
    const double rowByRowMs = double(rowByRowTimer.nsecsElapsed()) / 1e6;
    std::vector<ReportRow> rows;
    const double engineReport = timed(runs, [&] {
        rows = report::readRows(dm);
        dm.FIBTransaction2.SetActive(false);
    });
    lines.push_back({"report rows and marks (one pass)", floorReport, engineReport,
                     QStringLiteral("%1 report lines; the row-by-row floor: %2 ms for %3 queries "
                                    "(%4 ms a query); peak RSS %5 MiB")
                         .arg(rows.size())
                         .arg(rowByRowMs, 0, 'f', 1)
                         .arg(rowByRow.statements)
                         .arg(rowByRow.statements ? rowByRowMs / rowByRow.statements : 0, 0, 'f', 3)
                         .arg(peakKiB() / 1024)});
    size_t pageCount = 0;
    const double layoutTime = timed(runs, [&] {
        pageCount = report::layout("bench", QDateTime::currentDateTime(), rows).size();
    });
    lines.push_back({"report layout of all pages", engineReport, engineReport + layoutTime,
                     QStringLiteral("%1 pages; layout alone %2 ms, %3 % on top of the rows")
                         .arg(pageCount)
                         .arg(layoutTime, 0, 'f', 1)
                         .arg(100.0 * layoutTime / engineReport, 0, 'f', 1)});

    // One Set with the GRANT writer, put back afterwards.
    privileges::WriteInputs write;
    write.user = userName(1);
    write.node = {1, tableName(1), {}};
    write.checked[privileges::All] = write.enabled[privileges::All] = true;
    const double setTime = timed(1, [&] { privileges::write(dm, write); });
    write.checked[privileges::All] = false;
    write.checked[privileges::Select] = write.enabled[privileges::Select] = (1 + 1) % 2 == 0;
    privileges::write(dm, write);
    lines.push_back({"one Set (GRANT and REVOKE)", 0, setTime, QStringLiteral("peak RSS %1 MiB").arg(peakKiB() / 1024)});

    printTable(size, lines);
}

Size parseSize(const QString &text)
{
    const QStringList parts = text.split(',');
    if (parts.size() != 5)
        return {0, 0, 0, 0, 0};
    return {parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt()};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // A message box during a measured step means the step did not do its work: the run fails.
    static int messages = 0;
    ui::setAnswerer([](const ui::Box &box) {
        std::fprintf(stderr, "message: %s\n", qPrintable(box.text));
        ++messages;
        return true;
    });
    QString data = QDir::currentPath() + "/bench-data";
    int runs = 3;
    int displayCount = 1000;
    bool withReport = true;
    std::vector<Size> sizes;
    const QStringList args = application.arguments();
    for (int k = 1; k < args.size(); ++k) {
        if (args[k] == "--quick") {
            sizes.push_back({5, 3, 2, 2, 2});
            runs = 1;
            displayCount = 20;
        } else if (args[k] == "--no-report") {
            withReport = false;
        } else if (args[k] == "--runs" && k + 1 < args.size()) {
            runs = args[++k].toInt();
        } else if (args[k] == "--data" && k + 1 < args.size()) {
            data = args[++k];
        } else if (args[k] == "--size" && k + 1 < args.size()) {
            sizes.push_back(parseSize(args[++k]));
        }
    }
    if (sizes.empty())
        sizes = {{100, 10, 10, 10, 3}, {2000, 20, 200, 200, 5}};
    try {
        for (const Size &size : sizes) {
            if (size.tables < 1 || size.users < 1) {
                std::fprintf(stderr, "a size is N,M,V,P,K with at least one table and one user\n");
                return 2;
            }
            measure(data, size, runs, displayCount, withReport);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return messages == 0 ? 0 : 1;
}
