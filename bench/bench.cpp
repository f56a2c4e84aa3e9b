// Measures connect-and-load, displays, the report and Set against the
// floor of the same statements over the raw client library.
//   permora_bench [--quick] [--runs R (rounds, at least 5 for figures)] [--data DIR] [--no-report] [--size N,M,V,P,K]...
#include "effective/access.h"
#include "floor.h"

#include "app/forms.h"
#include "app/mainform.h"
#include "app/objecttree.h"
#include "db/fib.h"
#include "db/script.h"
#include "privileges/datam.h"
#include "privileges/engine.h"
#include "privileges/writer.h"
#include "windows/prjmanager.h"
#include "report/layout.h"
#include "preview/qrepgrants.h"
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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include <malloc.h>
#include <memory>
#include <stdexcept>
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

QString tableName(int t)
{
    return QStringLiteral("T%1").arg(t, 4, 10, QLatin1Char('0'));
}
QString viewName(int v)
{
    return QStringLiteral("V%1").arg(v, 4, 10, QLatin1Char('0'));
}
QString userName(int k)
{
    return QStringLiteral("U%1").arg(k);
}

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
    QStringList users{
        "CREATE TABLE USERS (USER_NAME VARCHAR(128), SYS_USER_NAME VARCHAR(128), GROUP_NAME VARCHAR(128), "
        "FIRST_NAME VARCHAR(96), MIDDLE_NAME VARCHAR(96), LAST_NAME VARCHAR(96))"};
    runBatched(security, users);
    users.clear();
    users << "INSERT INTO USERS (USER_NAME, FIRST_NAME, LAST_NAME) VALUES ('SYSDBA', 'Sys', 'Dba')";
    for (int k = 1; k <= size.users; ++k)
        users << QStringLiteral(
                     "INSERT INTO USERS (USER_NAME, FIRST_NAME, LAST_NAME) VALUES ('%1', 'First%2', 'Last%2')")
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
        ddl << QStringLiteral("CREATE VIEW %1 AS SELECT * FROM %2")
                   .arg(viewName(v), tableName((v - 1) % size.tables + 1));
    for (int p = 1; p <= size.procedures; ++p)
        ddl << QStringLiteral("CREATE PROCEDURE P%1 AS BEGIN END").arg(p, 4, 10, QLatin1Char('0'));
    runBatched(target, ddl);

    QStringList grants;
    for (int t = 1; t <= size.tables; ++t)
        for (int k = 1; k <= size.users; ++k) {
            if ((t + k) % 2 == 0)
                grants << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(tableName(t), userName(k));
            if ((t + k) % 5 == 0)
                grants << QStringLiteral("GRANT UPDATE (C01), REFERENCES (C02) ON %1 TO %2")
                              .arg(tableName(t), userName(k));
            if ((t + k) % 7 == 0)
                grants << QStringLiteral("GRANT INSERT, DELETE ON %1 TO %2 GRANTED BY %3")
                              .arg(tableName(t), userName(k), userName(1));
        }
    for (int v = 1; v <= size.views; ++v)
        grants << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(viewName(v), userName(v % size.users + 1));
    for (int p = 1; p <= size.procedures; ++p)
        grants << QStringLiteral("GRANT EXECUTE ON PROCEDURE P%1 TO %2")
                      .arg(p, 4, 10, QLatin1Char('0'))
                      .arg(userName(p % size.users + 1));
    runBatched(target, grants);
    QFile marker(folder + "/complete");
    marker.open(QIODevice::WriteOnly);
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Heap in use: what malloc has handed out and not had back, mapped blocks included.
double heapMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

long peakKiB()
{
    struct rusage usage
    {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One way of doing a piece of work: what puts it in its starting state
// (untimed), the work (timed), and what takes the state away again (untimed).
struct Variant
{
    QString name;
    std::function<void()> before, work, after;
    std::vector<double> times = {};
    double median() const { return medianOf(times); }
};

// Each round runs every variant once, the order turning by one from round to
// round, so that a busy moment of the machine does not land on one side only.
void interleave(int rounds, const std::vector<Variant *> &variants)
{
    const size_t count = variants.size();
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < count; ++k) {
            Variant &variant = *variants[(k + size_t(round)) % count];
            if (variant.before)
                variant.before();
            QElapsedTimer timer;
            timer.start();
            variant.work();
            variant.times.push_back(msSince(timer));
            if (variant.after)
                variant.after();
        }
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
    void ClearTree() override { std::vector<Node>().swap(nodes); }
    int AddNode(int parent, const QString &text, int image, vocabulary::Kind) override
    {
        nodes.push_back({parent, text, image});
        return int(nodes.size()) - 1;
    }
};

// A line of a table: a measure, its base (the floor, or what the goal is
// relative to), Permora's figure, and the goal as a highest ratio or value.
struct Line
{
    QString what;
    double base = 0;
    double permora = 0;
    QString note;
    double goal = 0; // the highest ratio (or, with absolute, value) that meets the goal; 0: none
    bool absolute = false;
};

QString verdict(const Line &line)
{
    if (line.goal <= 0)
        return QString();
    const double value = line.absolute || line.base <= 0 ? line.permora : line.permora / line.base;
    return QStringLiteral("%1 %2").arg(line.absolute ? QStringLiteral("≤ %1").arg(line.goal)
                                                     : QStringLiteral("≤ %1×").arg(line.goal),
                                       value <= line.goal ? QStringLiteral("met") : QStringLiteral("**not met**"));
}

void printTable(const QString &title, const QString &baseName, const std::vector<Line> &lines)
{
    std::printf("\n%s\n\n| measure | %s | Permora | ratio | goal | note |\n|---|---:|---:|---:|---|---|\n",
                qPrintable(title), qPrintable(baseName));
    for (const Line &line : lines) {
        const QString base = line.base > 0 ? QString::number(line.base, 'f', 1) : QString();
        const QString ratio = line.base > 0 ? QString::number(line.permora / line.base, 'f', 2) : QString();
        std::printf("| %s | %s | %.1f | %s | %s | %s |\n", qPrintable(line.what), qPrintable(base), line.permora,
                    qPrintable(ratio), qPrintable(verdict(line)), qPrintable(line.note));
    }
    std::fflush(stdout);
}

// The program's own statement texts, for the floor.
floorpath::Texts textsOf(Tdm &dm)
{
    floorpath::Texts texts;
    TFIBDataSet users;
    users.SetSQL(Tdm::UsernamesSQL);
    texts.users = users.ServerText();
    texts.roles = dm.roles.ServerText();
    texts.systemTables = dm.systemtables.ServerText();
    for (TFIBDataSet *group : {&dm.tables, &dm.sprocs, &dm.views, &dm.functions, &dm.packages, &dm.sequences,
                               &dm.exceptions, &dm.systemobjects})
        texts.groups.push_back(group->ServerText());
    texts.fields = dm.fields.ServerText();
    texts.objects = dm.objects.ServerText();
    texts.grants = dm.grants.ServerText();
    texts.grantField = dm.grantfield.ServerText();
    texts.reportRows = dm.RepGrantsAll.ServerText();
    texts.reportLines = dm.RepGrants.ServerText();
    return texts;
}

// A display mix: SYSDBA (the first user after connect, with the most rows)
// and the others, on tables, their columns, procedures and views.
void displayMix(const Size &size, int count, std::vector<floorpath::Display> &floorItems,
                std::vector<std::pair<QString, privileges::Node>> &engineItems)
{
    for (int k = 0; k < count; ++k) {
        const QString user = k % (size.users + 1) == 0 ? User : userName(k % (size.users + 1));
        floorpath::Display item;
        item.user = user.toStdString();
        privileges::Node node;
        node.level = 1;
        switch (k % 4) {
        case 0: node.text = tableName(k / 4 % size.tables + 1); break;
        case 1:
            node.level = 2;
            node.objectText = tableName(k / 4 % size.tables + 1);
            node.text = QStringLiteral("C%1").arg(k / 4 % 2 + 1, 2, 10, QLatin1Char('0'));
            break;
        case 2:
            node.text = size.procedures
                            ? QStringLiteral("P%1").arg(k / 4 % size.procedures + 1, 4, 10, QLatin1Char('0'))
                            : tableName(1);
            node.kind = size.procedures ? privileges::ObjectKind::Procedure : privileges::ObjectKind::Relation;
            break;
        default: node.text = size.views ? viewName(k / 4 % size.views + 1) : tableName(1); break;
        }
        item.level = node.level;
        item.relation = (node.level == 2 ? node.objectText : node.text).toStdString();
        item.column = node.level == 2 ? node.text.toStdString() : std::string();
        floorItems.push_back(item);
        engineItems.emplace_back(user, node);
    }
}

// The main window offscreen with the bench's project taken, as the administrator takes it.
struct Window
{
    QTemporaryDir folder;
    std::unique_ptr<Forms> forms;
    Tmainformf *main = nullptr;

    Window(const QString &security, const QString &target)
    {
        TProject project;
        std::memset(&project, 0, sizeof project);
        project.Name.Set("Bench");
        project.Protocol.Set("Local");
        project.SecurityDatabase.Set(security);
        project.Database.Set(target);
        project.UserName.Set(User);
        QFile file(projectFilePath(folder.path()));
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char *>(&project), sizeof project);
        file.close();
        forms = createForms(projectFilePath(folder.path()));
        main = forms->mainformf.get();
        QTimer::singleShot(0, [this] { forms->AboutForm->accept(); });
        main->show();
        QTimer::singleShot(0, [this] {
            forms->Prjmanager->ListBox1->setCurrentRow(0);
            forms->Prjmanager->BitBtn3->click();
        });
        main->BitBtn4->click();
        main->Edit2->setText(Password);
    }
    void disconnect()
    {
        main->Tree->Clear();
        privileges::disconnect(*forms->dm);
    }
};

void measure(const QString &dataFolder, const Size &size, int rounds, int displayCount, bool withReport)
{
    const QString folder = dataFolder + "/" + size.key();
    prepare(folder, size);
    const QString security = folder + "/security.fdb";
    const QString target = folder + "/target.fdb";
    const std::string sec = security.toStdString(), tgt = target.toStdString();
    const std::string user = User.toStdString(), password = Password.toStdString();
    const QString title = QStringLiteral("N=%1 tables, M=%2 columns, V=%3 views, P=%4 procedures, K=%5 users; "
                                         "medians of %6 interleaved rounds")
                              .arg(size.tables)
                              .arg(size.columns)
                              .arg(size.views)
                              .arg(size.procedures)
                              .arg(size.users)
                              .arg(rounds);

    privileges::ConnectInputs inputs{User, Password, "Local", "", security, target};
    Tdm dm;
    const floorpath::Texts texts = textsOf(dm);
    TreeSink sink;
    Window window(security, target);
    // Once each untimed, so that no side pays for a cold cache.
    floorpath::connectAndLoad(texts, sec, tgt, user, password);
    privileges::connectAndLoad(dm, inputs, sink);
    sink.ClearTree();
    privileges::disconnect(dm);

    // Connect and load: every variant starts with nothing attached and no tree.
    floorpath::Counts floorCounts;
    Variant floorConnect{
        "floor", {}, [&] { floorCounts = floorpath::connectAndLoad(texts, sec, tgt, user, password); }, {}};
    Variant engineConnect{"engine",
                          {},
                          [&] { privileges::connectAndLoad(dm, inputs, sink); },
                          [&] {
                              sink.ClearTree();
                              privileges::disconnect(dm);
                          }};
    Variant windowConnect{"window", {}, [&] { window.main->ConnectAndLoad(); }, [&] { window.disconnect(); }};
    interleave(rounds, {&floorConnect, &engineConnect, &windowConnect});

    // The tree's memory: heap in use with the tree, and once it is gone.
    privileges::connectAndLoad(dm, inputs, sink);
    const long engineNodes = long(sink.nodes.size());
    double withTree = heapMiB();
    sink.ClearTree();
    const double engineBytesPerNode = (withTree - heapMiB()) * 1048576.0 / std::max(1L, engineNodes);
    privileges::disconnect(dm);
    window.main->ConnectAndLoad();
    const long windowNodes = window.main->Tree->NodeCount();
    withTree = heapMiB();
    window.main->Tree->Clear();
    const double windowBytesPerNode = (withTree - heapMiB()) * 1048576.0 / std::max(1L, windowNodes);
    privileges::disconnect(*window.forms->dm);

    std::vector<Line> lines;
    lines.push_back({"connect and load, engine", floorConnect.median(), engineConnect.median(),
                     QStringLiteral("%L1 nodes, %2 statements; tree %3 bytes a node")
                         .arg(engineNodes)
                         .arg(floorCounts.statements)
                         .arg(engineBytesPerNode, 0, 'f', 0)});
    lines.push_back({"connect and load, main window", floorConnect.median(), windowConnect.median(),
                     QStringLiteral("%L1 nodes; %2× the engine; tree %3 bytes a node (goal ≤ 200)")
                         .arg(windowNodes)
                         .arg(windowConnect.median() / engineConnect.median(), 0, 'f', 2)
                         .arg(windowBytesPerNode, 0, 'f', 0)});
    Line windowOverEngine{"main window over engine", engineConnect.median(), windowConnect.median(),
                          QStringLiteral("base: the engine"), 1.2};
    lines.push_back(windowOverEngine);
    lines.push_back(
        {"tree bytes a node, main window", 0, windowBytesPerNode, QStringLiteral("heap in use / nodes"), 200, true});

    // Displays: the same mix for both, each in its own transaction.
    std::vector<floorpath::Display> floorItems;
    std::vector<std::pair<QString, privileges::Node>> engineItems;
    displayMix(size, displayCount, floorItems, engineItems);
    std::unique_ptr<floorpath::Session> session;
    floorpath::Counts displayCounts;
    Variant floorDisplays{"floor", [&] { session = std::make_unique<floorpath::Session>(texts, tgt, user, password); },
                          [&] { displayCounts = session->displays(floorItems); }, [&] { session.reset(); }};
    Variant engineDisplays{"engine", [&] { privileges::connectAndLoad(dm, inputs, sink); },
                           [&] {
                               for (const auto &[grantee, node] : engineItems)
                                   privileges::display(dm, grantee, node);
                           },
                           [&] {
                               sink.ClearTree();
                               privileges::disconnect(dm);
                           }};
    interleave(rounds, {&floorDisplays, &engineDisplays});
    lines.push_back(
        {QStringLiteral("%1 displays, engine").arg(displayCount), floorDisplays.median(), engineDisplays.median(),
         QStringLiteral("SYSDBA and %1 users on tables, columns, procedures, views; %2 statements, %3 ms a display")
             .arg(size.users)
             .arg(displayCounts.statements)
             .arg(engineDisplays.median() / displayCount, 0, 'f', 3)});

    // Who has access and why: the model read once, then asked.
    privileges::connectAndLoad(dm, inputs, sink);
    sink.ClearTree();
    std::vector<double> readTimes, whoTimes, whyTimes;
    size_t paths = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const effective::Model model = effective::Model::read(dm.FIBDatabase2, dm.FIBTransaction2);
        readTimes.push_back(msSince(timer));
        const effective::Target table{vocabulary::Kind::Relation, tableName(1), {}};
        timer.start();
        paths = model.who(table).size();
        whoTimes.push_back(msSince(timer));
        timer.start();
        for (const QChar letter : effective::Model::privilegesOf(table))
            model.can(userName(1), QString(), letter, table);
        whyTimes.push_back(msSince(timer));
    }
    privileges::disconnect(dm);
    lines.push_back({"who and why: the model read", 0, medianOf(readTimes), QString()});
    lines.push_back({"Who has access... to a table", 0, medianOf(whoTimes), QStringLiteral("%L1 paths").arg(paths)});
    lines.push_back({"Why... for a user and a table", 0, medianOf(whyTimes), QStringLiteral("five privileges")});

    if (!withReport) {
        printTable(title, QStringLiteral("floor ms"), lines);
        return;
    }

    // The report's rows and marks: one pass, against one pass over the raw library.
    std::vector<ReportRow> rows;
    floorpath::Counts reportCounts;
    Variant floorReport{"floor", [&] { session = std::make_unique<floorpath::Session>(texts, tgt, user, password); },
                        [&] { reportCounts = session->reportOnePass(); }, [&] { session.reset(); }};
    Variant engineReport{"engine",
                         [&] {
                             privileges::connectAndLoad(dm, inputs, sink);
                             sink.ClearTree();
                         },
                         [&] {
                             rows = report::readRows(dm);
                             dm.FIBTransaction2.SetActive(false);
                         },
                         [&] { privileges::disconnect(dm); }};
    interleave(rounds, {&floorReport, &engineReport});
    lines.push_back(
        {"report rows and marks (one pass)", floorReport.median(), engineReport.median(),
         QStringLiteral("%L1 lines from %L2 privilege rows, 1 statement").arg(rows.size()).arg(reportCounts.rows),
         1.3});

    // The pattern of one grants query per line, once, for what it costs and to
    // show that the one pass gives the same rows.
    privileges::connectAndLoad(dm, inputs, sink);
    sink.ClearTree();
    QElapsedTimer rowByRowTimer;
    rowByRowTimer.start();
    const std::vector<ReportRow> perRow = report::readRowsRowByRow(dm);
    const double rowByRowMs = msSince(rowByRowTimer);
    dm.FIBTransaction2.SetActive(false);
    privileges::disconnect(dm);
    bool same = perRow.size() == rows.size();
    for (size_t k = 0; same && k < rows.size(); ++k) {
        const ReportRow &a = rows[k], &b = perRow[k];
        same = a.relation == b.relation && a.objectType == b.objectType && a.user == b.user && a.userType == b.userType
               && a.sel == b.sel && a.ins == b.ins && a.del == b.del && a.upd == b.upd && a.ref == b.ref
               && a.exec == b.exec && a.use == b.use && a.membership == b.membership && a.admin == b.admin
               && a.system == b.system && a.columns.size() == b.columns.size();
        for (size_t c = 0; same && c < a.columns.size(); ++c)
            same = a.columns[c].name == b.columns[c].name && a.columns[c].upd == b.columns[c].upd
                   && a.columns[c].ref == b.columns[c].ref;
    }
    if (!same)
        throw std::runtime_error("the one-pass report differs from the row-by-row one");
    lines.push_back({"report rows and marks (one query per line, once)", 0, rowByRowMs,
                     QStringLiteral("%L1 queries, %2 ms a query; rows identical to the one pass")
                         .arg(perRow.size() + 1)
                         .arg(rowByRowMs / double(perRow.size() + 1), 0, 'f', 3)});

    // Paging and laying out: what the preview does before its first page, and what a print adds.
    size_t pageCount = 0;
    Variant paging{
        "paging",
        {},
        [&] { pageCount = size_t(report::Document("bench", QDateTime::currentDateTime(), rows).pageCount()); },
        {}};
    Variant allPages{
        "all pages", {}, [&] { report::Document("bench", QDateTime::currentDateTime(), rows).pages(); }, {}};
    interleave(rounds, {&paging, &allPages});
    lines.push_back({"report paging", 0, paging.median(), QStringLiteral("%L1 pages").arg(pageCount)});
    lines.push_back(
        {"report layout of every page (a print)", 0, allPages.median(),
         QStringLiteral("%1 ms a page").arg(allPages.median() / double(std::max<size_t>(1, pageCount)), 0, 'f', 2)});

    // The window: Print until the preview has painted its first page, and the heap on the way.
    window.main->ConnectAndLoad();
    const double connected = heapMiB();
    double previewOpen = 0;
    std::vector<double> upTimes, closedAfter;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer up;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            report::PreviewWindow *preview = window.forms->qRepGrants->OpenPreview();
            if (!preview || !preview->isVisible())
                return;
            poll.stop();
            preview->repaint();
            upTimes.push_back(msSince(up));
            previewOpen = std::max(previewOpen, heapMiB());
            preview->close();
        });
        poll.start(1);
        up.start();
        window.main->BitBtn5->click();
        closedAfter.push_back(heapMiB());
    }
    window.disconnect();
    std::vector<Line> memory;
    lines.push_back({"Print until the preview shows its first page", 0, medianOf(upTimes),
                     QStringLiteral("%L1 pages; the progress window meanwhile").arg(pageCount), 1500, true});
    memory.push_back({"main window connected", 0, connected, QStringLiteral("heap in use, MiB")});
    memory.push_back({"preview open, above connected", 0, previewOpen - connected, QStringLiteral("MiB"), 60, true});
    memory.push_back({"preview closed the first time, above connected", 0, closedAfter.front() - connected,
                      QStringLiteral("MiB: what the first print preview leaves for good (fonts, printer set-up)")});
    memory.push_back({QStringLiteral("preview closed after %1 previews, above after the first").arg(rounds), 0,
                      closedAfter.back() - closedAfter.front(), QStringLiteral("MiB: nothing of a report stays"), 0.5,
                      true});
    memory.push_back({"peak resident set of the run", 0, double(peakKiB()) / 1024.0, QStringLiteral("MiB")});

    // One Set with the GRANT writer, put back afterwards.
    privileges::connectAndLoad(dm, inputs, sink);
    sink.ClearTree();
    privileges::WriteInputs write;
    write.user = userName(1);
    write.node = {1, tableName(1), {}};
    write.checked[privileges::All] = write.enabled[privileges::All] = true;
    QElapsedTimer setTimer;
    setTimer.start();
    privileges::write(dm, write);
    const double setTime = msSince(setTimer);
    write.checked[privileges::All] = false;
    write.checked[privileges::Select] = write.enabled[privileges::Select] = (1 + 1) % 2 == 0;
    privileges::write(dm, write);
    privileges::disconnect(dm);
    lines.push_back({"one Set (GRANT and REVOKE)", 0, setTime, QString()});

    printTable(title, QStringLiteral("base ms"), lines);
    printTable(QStringLiteral("Memory, N=%1").arg(size.tables), QStringLiteral("base"), memory);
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
    int runs = 5;
    int displayCount = 1000;
    bool withReport = true;
    std::vector<Size> sizes;
    const QStringList args = application.arguments();
    for (int k = 1; k < args.size(); ++k) {
        if (args[k] == "--quick") {
            sizes.push_back({5, 3, 2, 2, 2});
            runs = 2;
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
