// Measures connect-and-load, displays, who and why, the report, Set and
// permora-cli's commands against floors over the raw client library, at
// several sizes, and how each phase grows from the smallest size to the largest.
//   permora_bench [--quick] [--runs R (rounds, at least 5 for figures)] [--data DIR] [--no-report]
//                 [--prepare-only] [--load-only] [--report-only] [--commands-only] [--fleet] [--size N,M,V,P,K]...
#include "effective/access.h"
#include "floor.h"

#include "app/forms.h"
#include "app/mainform.h"
#include "ui/findbox.h"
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
#include "ui/dbcontrols.h"
#include "ui/messages.h"
#include "windows/aboutunit.h"

#include <QApplication>
#include <thread>
#include <QCheckBox>
#include <QTableView>
#include <QTreeView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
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

// A copy of a database file that nothing has attached.
void copyDatabase(const QString &from, const QString &to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString());
}

void prepareCopies(const QString &folder, const Size &size);

// The databases of a size, made once and kept in the data folder.
void prepare(const QString &folder, const Size &size)
{
    if (QFile::exists(folder + "/complete") && QFile::exists(folder + "/empty.fdb"))
        return;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::printf("Creating the databases for %s in %s (once; 10,000 tables take about half an hour) ...\n",
                qPrintable(size.key()), qPrintable(folder));
    std::fflush(stdout);
    QElapsedTimer took;
    took.start();
    const auto done = qScopeGuard([&] {
        std::printf("Created in %.0f s.\n", msSince(took) / 1000);
        std::fflush(stdout);
    });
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
    // The copy without grants is the schema before them (REVOKE ALL ON ALL
    // would also take the users' rights in the machine's security database).
    copyDatabase(target, folder + "/empty.fdb");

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
    prepareCopies(folder, size);
    QFile marker(folder + "/complete");
    marker.open(QIODevice::WriteOnly);
}

// The copies compare is timed on, beside the one without grants: an equal
// one and a drifted one (a tenth of the tables lose a grant, another tenth
// gain one).
void prepareCopies(const QString &folder, const Size &size)
{
    const QString target = folder + "/target.fdb";
    copyDatabase(target, folder + "/equal.fdb");
    copyDatabase(target, folder + "/drifted.fdb");
    QStringList drift;
    for (int t = 1; t <= size.tables; t += 10) {
        const int holder = t % 2 == 0 ? 2 : 1; // (t + k) % 2 == 0: SELECT held
        drift
            << QStringLiteral("REVOKE SELECT ON %1 FROM %2").arg(tableName(t), userName(std::min(holder, size.users)));
        if (t + 5 <= size.tables)
            drift << QStringLiteral("GRANT INSERT ON %1 TO %2").arg(tableName(t + 5), userName(size.users));
    }
    runBatched(folder + "/drifted.fdb", drift);
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
// Quick measures get more rounds: at least the rounds asked for, then more
// (up to five times as many) until the timed work has taken four seconds.
void interleave(int rounds, const std::vector<Variant *> &variants)
{
    const size_t count = variants.size();
    double spent = 0;
    for (int round = 0; round < rounds || (round < 5 * rounds && spent < 4000); ++round)
        for (size_t k = 0; k < count; ++k) {
            Variant &variant = *variants[(k + size_t(round)) % count];
            if (variant.before)
                variant.before();
            QElapsedTimer timer;
            timer.start();
            variant.work();
            variant.times.push_back(msSince(timer));
            spent += variant.times.back();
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
    texts.rowsOn = dm.rowson.ServerText();
    texts.grantField = dm.grantfield.ServerText();
    texts.grantees = dm.grantees.ServerText();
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

// The databases of a size, and what the program's side and the floor's
// attach with; the variants that more than one measure runs.
struct Setup
{
    QString security, target;
    std::string sec, tgt;
    const std::string user = User.toStdString(), password = Password.toStdString();
    privileges::ConnectInputs inputs;
    Tdm dm;
    floorpath::Texts texts;
    TreeSink sink;

    explicit Setup(const QString &folder)
        : security(folder + "/security.fdb"), target(folder + "/target.fdb"), sec(security.toStdString()),
          tgt(target.toStdString()), inputs{User, Password, "Local", "", security, target}, texts(textsOf(dm))
    {
    }

    // Connect and load: each variant starts with nothing attached and no tree.
    Variant floorConnect(floorpath::Counts &counts)
    {
        return {
            "floor", {}, [this, &counts] { counts = floorpath::connectAndLoad(texts, sec, tgt, user, password); }, {}};
    }
    Variant engineConnect()
    {
        return {"engine",
                {},
                [this] { privileges::connectAndLoad(dm, inputs, sink); },
                [this] {
                    sink.ClearTree();
                    privileges::disconnect(dm);
                }};
    }
    // The report's rows: the floor's one statement, and the program's reader on its loaded connection.
    Variant floorReportRows(std::unique_ptr<floorpath::Session> &session, floorpath::Counts &counts)
    {
        return {"floor",
                [this, &session] { session = std::make_unique<floorpath::Session>(texts, tgt, user, password); },
                [&session, &counts] { counts = session->reportOnePass(); }, [&session] { session.reset(); }};
    }
    Variant engineReportRows(std::vector<ReportRow> &rows)
    {
        return {"engine",
                [this] {
                    privileges::connectAndLoad(dm, inputs, sink);
                    sink.ClearTree();
                },
                [this, &rows] {
                    rows = report::readRows(dm);
                    dm.FIBTransaction2.SetActive(false);
                },
                [this] { privileges::disconnect(dm); }};
    }
};

Variant windowConnect(Window &window)
{
    return {"window", {}, [&window] { window.main->ConnectAndLoad(); }, [&window] { window.disconnect(); }};
}

// A finished process: its wall time, its peak resident set and how it ended.
struct ProcessRun
{
    double ms = 0;
    double peakMiB = 0;
    int status = -1;
};

// Runs a program as a shell script would, standard output to /dev/null, its
// standard error to ours, through the small program that tells its peak.
ProcessRun runProcess(const QStringList &arguments)
{
    static const QString result = QDir::temp().filePath(QStringLiteral("permora-bench-peak-%1").arg(getpid()));
    std::vector<std::string> texts{PERMORA_PEAK_PATH, result.toStdString()};
    for (const QString &argument : arguments)
        texts.push_back(argument.toStdString());
    std::vector<char *> argv;
    for (std::string &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + texts[2]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("lost " + texts[2]);
    ProcessRun run;
    run.ms = msSince(timer);
    QFile file(result);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no peak of " + texts[2]);
    const QList<QByteArray> words = file.readAll().split(' ');
    run.peakMiB = words.value(0).toDouble() / 1024.0;
    run.status = words.value(1).trimmed().toInt();
    return run;
}

// What a size's run gives: its lines, and each phase's time for the table of growth.
struct Results
{
    std::vector<Line> lines;
    std::vector<Line> memory;
};

// Each phase's median at each size, with the privilege rows of that size.
struct Growth
{
    QString phase;
    std::vector<std::pair<long, double>> points; // rows, ms
};
std::vector<Growth> growth;

void grew(const QString &phase, long rows, double ms)
{
    auto found = std::find_if(growth.begin(), growth.end(), [&](const Growth &g) { return g.phase == phase; });
    if (found == growth.end()) {
        growth.push_back({phase, {}});
        found = growth.end() - 1;
    }
    found->points.emplace_back(rows, ms);
}

// The box a measured step is meant to give; any other box fails the run.
QString expectedBox;
int unexpectedBoxes = 0;
void installAnswerer();

// Selects a grantee in the user list, as a click on its row does.
void selectUser(Window &window, const QString &name)
{
    TFIBDataSet &users = window.forms->dm->usernames;
    users.First();
    for (int k = 0; k < users.RecordCount(); ++k) {
        users.SetRecNo(k);
        if (privileges::trimmed(users.FieldByName("USER_NAME").AsString()) == name) {
            window.main->DBGrid1->selectRow(k);
            return;
        }
    }
    throw std::runtime_error("no user " + name.toStdString() + " in the list");
}

QModelIndex treeNode(Window &window, const QString &group, const QString &object, const QString &column = QString())
{
    const QModelIndex node = window.main->Tree->Find(group, object, column);
    if (!node.isValid())
        throw std::runtime_error("no node " + object.toStdString() + " in the tree");
    return node;
}

// The statements the window's Set would run now ("Show SQL..."), one a line.
std::vector<std::string> plannedInWindow(Window &window)
{
    QString shown;
    ui::setAnswerer([&](const ui::Box &box) {
        shown = box.text;
        return true;
    });
    window.main->ShowSqlClick();
    installAnswerer();
    std::vector<std::string> statements;
    const QString prefix = QStringLiteral("Set would run:\n\n");
    if (!shown.startsWith(prefix))
        throw std::runtime_error("Set would change nothing: " + shown.toStdString());
    for (QString line : shown.mid(prefix.size()).split('\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(';'))
            line.chop(1);
        statements.push_back(line.toStdString());
    }
    return statements;
}

// Set in the window, on a table and on a column, against its statements sent
// over the raw library with their commit. Each round grants (timed) and takes
// it back (untimed), so that every round starts from the same state.
void measureSet(Results &results, Window &window, const floorpath::Texts &texts, const std::string &tgt, int rounds)
{
    window.main->ConnectAndLoad();
    selectUser(window, userName(1));
    struct Case
    {
        QString what;
        QModelIndex node;
        QCheckBox *box;
    };
    const Case cases[] = {{"Set on a table, in the window", treeNode(window, "Tables", tableName(1)),
                           window.main->Box(privileges::Insert)},
                          {"Set on a column, in the window", treeNode(window, "Tables", tableName(1), "C03"),
                           window.main->Box(privileges::Update)}};
    floorpath::Session session(texts, tgt, User.toStdString(), Password.toStdString());
    // A tick counts once the box has taken the focus, as with a user's click.
    auto tick = [&](QCheckBox *box) {
        QApplication::setActiveWindow(window.main);
        window.main->TreeView1->setFocus();
        box->setFocus();
        box->click();
    };
    const QString written = QStringLiteral("Grants successfully updated");
    auto set = [&] {
        expectedBox = written;
        window.main->BitBtn3->click();
        if (!expectedBox.isEmpty())
            throw std::runtime_error("Set did not say it wrote the grants");
    };
    for (const Case &item : cases) {
        // What Set sends, both ways, as the window plans it.
        window.main->TreeView1->setCurrentIndex(item.node);
        tick(item.box);
        const std::vector<std::string> grant = plannedInWindow(window);
        set();
        tick(item.box);
        const std::vector<std::string> revoke = plannedInWindow(window);
        set();
        // Set journals its write: the floor keeps a journal of its own, the least that holds the same.
        const std::string relation = tableName(1).toStdString(), journal = tgt + ".floor-journal";
        Variant floor{"floor",
                      {},
                      [&] { session.writeJournaled(grant, relation, journal); },
                      [&] { session.writeJournaled(revoke, relation, journal); }};
        Variant inWindow{"window",
                         [&] {
                             window.main->TreeView1->setCurrentIndex(item.node);
                             tick(item.box);
                         },
                         set,
                         [&] {
                             tick(item.box);
                             set();
                         }};
        interleave(rounds, {&floor, &inWindow});
        QStringList sent;
        for (const std::string &statement : grant)
            sent << QString::fromStdString(statement);
        results.lines.push_back({item.what, floor.median(), inWindow.median(),
                                 QStringLiteral("floor: %1; commit; the rows on the table read before and after, "
                                                "appended to a file of its own and synced")
                                     .arg(sent.join("; ")),
                                 1.2});
    }
    window.disconnect();
}

// permora-cli's commands as whole processes, each beside its floor.
void measureCommands(Results &results, const QString &folder, const Size &size, int rounds, long privilegeRows)
{
    const QString cli = QStringLiteral(PERMORA_CLI_PATH), floor = QStringLiteral(PERMORA_FLOOR_PATH);
    const QString target = folder + "/target.fdb", equal = folder + "/equal.fdb", drifted = folder + "/drifted.fdb",
                  empty = folder + "/empty.fdb", pdf = folder + "/report.pdf";
    const QString read = QStringLiteral("floor: the rows the program reads, printed");
    const QString sorted = QStringLiteral("floor: the rows the program reads of both, sorted, set side by side");
    // check names every row of a grantee the server does not know (the benchmark's users are not on it):
    // its answer is a line a row, as the export's is.
    const QString checked = QStringLiteral("floor: the rows the program reads, printed (check mends each row of "
                                           "a grantee the server does not know)");
    const QString object = QStringLiteral("floor: an indexed read of the object's rows and those of what depends on "
                                          "it, every membership, its owner");
    struct Pair
    {
        QString what;
        QStringList command, floor;
        QList<int> statuses; // how the command may end
        QString note;
        double goal;
        std::function<void()> before = {}; // before each run of either, not timed
    };
    // The grants file of the target (every grantee's, authoritative), the statements it takes to an
    // empty database, and that database's copy for apply, made afresh before each run.
    const QString grantsFile = folder + "/target.grants.yaml", statements = folder + "/target.statements.sql",
                  scratch = folder + "/apply.fdb";
    {
        QProcess generate;
        generate.setStandardOutputFile(grantsFile);
        generate.start(cli, {"generate", target});
        generate.waitForFinished(-1);
        QFile file(grantsFile);
        file.open(QIODevice::ReadOnly);
        const QByteArray text = file.readAll().replace("\nmode: scoped\n", "\nmode: authoritative\n");
        file.close();
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        file.close();
        QProcess plan;
        plan.setStandardOutputFile(statements);
        plan.start(cli, {"plan", "--format", "sql", grantsFile, empty});
        plan.waitForFinished(-1);
    }
    // A first snapshot of the target, so that the measured ones find nothing changed.
    const QString journalFolder = folder + "/journal";
    {
        QProcess first;
        first.start(cli, {"journal", "snapshot", "--dir", journalFolder, target});
        first.waitForFinished(-1);
    }
    auto freshCopy = [empty, scratch] {
        QFile::remove(scratch);
        if (!QFile::copy(empty, scratch))
            throw std::runtime_error("cannot copy the empty database");
    };
    std::vector<Pair> pairs = {
        {"permora-cli export", {cli, "export", target}, {floor, "read", target}, {0}, read, 1.3},
        {"permora-cli compare, equal",
         {cli, "compare", target, equal},
         {floor, "sorted", target, equal},
         {0},
         sorted,
         1.3},
        {"permora-cli compare, drifted",
         {cli, "compare", target, drifted},
         {floor, "sorted", target, drifted},
         {1},
         sorted,
         1.3},
        {"permora-cli compare, full against empty",
         {cli, "compare", target, empty},
         {floor, "sorted", target, empty},
         {1},
         sorted,
         1.3},
        {"permora-cli compare, empty against full",
         {cli, "compare", empty, target},
         {floor, "sorted", empty, target},
         {1},
         sorted,
         1.3},
        {"permora-cli report --pdf",
         {cli, "report", "--pdf", pdf, target},
         {floor, "pdf", pdf + ".floor", target},
         {0},
         QStringLiteral("floor: the rows the report prints as a PDF, a line of plain text an object of a grantee, 38 "
                        "to an A4 page"),
         1.5},
        {"permora-cli who",
         {cli, "who", target, tableName(1)},
         {floor, "object", target, tableName(1)},
         {0},
         object,
         1.5},
        {"permora-cli can",
         {cli, "can", target, userName(1), "SELECT", tableName(1)},
         {floor, "object", target, tableName(1)},
         {0, 1},
         object,
         1.5},
        {"permora-cli check", {cli, "check", target}, {floor, "read", target}, {0, 1}, checked, 1.3},
        {"permora-cli journal snapshot, nothing changed",
         {cli, "journal", "snapshot", "--dir", journalFolder, target},
         {cli, "export", target},
         {0},
         QStringLiteral("base: permora-cli export of the same database (a snapshot also reads the last one back "
                        "and compares)"),
         1.5},
        {"permora-cli generate",
         {cli, "generate", target},
         {cli, "export", target},
         {0},
         QStringLiteral("base: permora-cli export of the same database"),
         1.5},
        {"permora-cli plan, drifted",
         {cli, "plan", grantsFile, drifted},
         {cli, "compare", target, drifted},
         {1},
         QStringLiteral("base: permora-cli compare of the same two states (the file is the target's)"),
         1.5},
        {"permora-cli apply, to an empty database",
         {cli, "apply", "--yes", grantsFile, scratch},
         {floor, "script", statements, scratch},
         {0},
         QStringLiteral("floor: its statements sent as they stand in one transaction (apply also plans before "
                        "and after)"),
         1.2,
         freshCopy},
        {"floor: names as bytes", {floor, "bytes", target}, {floor, "read", target}, {0}, {}, 0},
    };
    // The engine's time for the statements of one transaction grows with their square (500 to 2,000
    // tables: 14 times as long for 4 times the statements): apply to an empty database is measured on
    // the smaller sizes only.
    if (size.tables > 2000)
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                   [](const Pair &pair) { return pair.what.startsWith("permora-cli apply"); }),
                    pairs.end());
    struct Timed
    {
        Variant command, floor;
        std::vector<double> commandPeak, floorPeak;
    };
    std::vector<Timed> timed(pairs.size());
    std::vector<Variant *> variants;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const Pair &pair = pairs[k];
        Timed &t = timed[k];
        auto run = [&pair](const QStringList &arguments, const QList<int> &statuses, std::vector<double> &peaks) {
            const ProcessRun done = runProcess(arguments);
            if (!statuses.contains(done.status))
                throw std::runtime_error(QStringLiteral("%1 ended with status %2")
                                             .arg(arguments.mid(1).join(' '))
                                             .arg(done.status)
                                             .toStdString());
            peaks.push_back(done.peakMiB);
        };
        t.command = {pair.what, pair.before, [&, run] { run(pair.command, pair.statuses, t.commandPeak); }, {}};
        t.floor = {pair.what + " floor",
                   pair.before,
                   [&, run] {
                       // A floor that compares, or a base that is a command of permora-cli, ends as the command does.
                       const bool asCommand = pair.floor.contains("sorted") || pair.floor.front() == cli;
                       run(pair.floor, asCommand ? pair.statuses : QList<int>{0}, t.floorPeak);
                   },
                   {}};
        variants.push_back(&t.command);
        variants.push_back(&t.floor);
    }
    interleave(rounds, variants);
    for (size_t k = 0; k < pairs.size(); ++k) {
        const Pair &pair = pairs[k];
        const Timed &t = timed[k];
        if (pair.goal == 0) {
            results.lines.push_back({pair.what, t.floor.median(), t.command.median(),
                                     QStringLiteral("base: the floor's rows read as text (UTF8), as the program "
                                                    "reads them")});
            continue;
        }
        results.lines.push_back({pair.what, t.floor.median(), t.command.median(),
                                 QStringLiteral("%1; peak %2 MiB, floor %3 MiB")
                                     .arg(pair.note)
                                     .arg(medianOf(t.commandPeak), 0, 'f', 0)
                                     .arg(medianOf(t.floorPeak), 0, 'f', 0),
                                 pair.goal});
        grew(pair.what, privilegeRows, t.command.median());
        grew(pair.what + ", peak MiB", privilegeRows, medianOf(t.commandPeak));
    }
    QFile::remove(pdf);
    QFile::remove(pdf + ".floor");
    for (const QString &file : {grantsFile, statements, scratch})
        QFile::remove(file);
}

// The report: its rows against one plain statement of the floor's own, the
// row-by-row pattern once (where it ends in reasonable time), paging, and the
// window's Print until the preview shows its first page, with the heap.
void measureReport(Results &results, Window &window, Setup &setup, const Size &size, int rounds, long privilegeRows)
{
    std::vector<Line> &lines = results.lines;
    Tdm &dm = setup.dm;
    std::vector<ReportRow> rows;
    std::unique_ptr<floorpath::Session> session;
    floorpath::Counts reportCounts;
    Variant floorReport = setup.floorReportRows(session, reportCounts);
    Variant engineReport = setup.engineReportRows(rows);
    interleave(rounds, {&floorReport, &engineReport});
    lines.push_back({"report rows and marks", floorReport.median(), engineReport.median(),
                     QStringLiteral("%L1 lines from %L2 printed rows of %L3; floor: those rows in one plain statement")
                         .arg(rows.size())
                         .arg(reportCounts.rows)
                         .arg(privilegeRows),
                     1.2});
    grew("report rows and marks", privilegeRows, engineReport.median());

    // The pattern of one grants query per line, once, for what it costs and to
    // show that the one pass gives the same rows. Each query walks the
    // grantee's rows, so it is left out on the big sizes.
    if (size.tables <= 2000) {
        privileges::connectAndLoad(dm, setup.inputs, setup.sink);
        setup.sink.ClearTree();
        QElapsedTimer rowByRowTimer;
        rowByRowTimer.start();
        const std::vector<ReportRow> perRow = report::readRowsRowByRow(dm);
        const double rowByRowMs = msSince(rowByRowTimer);
        dm.FIBTransaction2.SetActive(false);
        privileges::disconnect(dm);
        bool same = perRow.size() == rows.size();
        for (size_t k = 0; same && k < rows.size(); ++k) {
            const ReportRow &a = rows[k], &b = perRow[k];
            same = a.relation == b.relation && a.objectType == b.objectType && a.user == b.user
                   && a.userType == b.userType && a.sel == b.sel && a.ins == b.ins && a.del == b.del && a.upd == b.upd
                   && a.ref == b.ref && a.exec == b.exec && a.use == b.use && a.membership == b.membership
                   && a.admin == b.admin && a.system == b.system && a.columns.size() == b.columns.size();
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
    }

    // Paging and laying out: what the preview does before its first page, and what a print adds.
    size_t pageCount = 0;
    Variant paging{
        "paging",
        {},
        [&] { pageCount = size_t(report::Document("bench", QDateTime::currentDateTime(), rows).pageCount()); },
        {}};
    // As a print lays the pages out: one after the other, each dropped once drawn.
    Variant allPages{"all pages",
                     {},
                     [&] {
                         const report::Document document("bench", QDateTime::currentDateTime(), rows);
                         for (int k = 0; k < document.pageCount(); ++k)
                             document.page(k);
                     },
                     {}};
    interleave(rounds, {&paging, &allPages});
    lines.push_back({"report paging", 0, paging.median(), QStringLiteral("%L1 pages").arg(pageCount)});
    lines.push_back(
        {"report layout of every page (a print)", 0, allPages.median(),
         QStringLiteral("%1 ms a page").arg(allPages.median() / double(std::max<size_t>(1, pageCount)), 0, 'f', 2)});
    grew("report layout of every page", privilegeRows, allPages.median());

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
    lines.push_back({"Print until the preview shows its first page", 0, medianOf(upTimes),
                     QStringLiteral("%L1 pages; the progress window meanwhile").arg(pageCount), 1000, true});
    grew("Print until the preview shows its first page", privilegeRows, medianOf(upTimes));
    std::vector<Line> &memory = results.memory;
    memory.push_back({"main window connected", 0, connected, QStringLiteral("heap in use, MiB")});
    memory.push_back({"preview open, above connected", 0, previewOpen - connected, QStringLiteral("MiB"), 60, true});
    memory.push_back({"preview closed the first time, above connected", 0, closedAfter.front() - connected,
                      QStringLiteral("MiB: what the first print preview leaves for good (fonts, printer set-up)")});
    memory.push_back({QStringLiteral("preview closed after %1 previews, above after the first").arg(rounds), 0,
                      closedAfter.back() - closedAfter.front(), QStringLiteral("MiB: nothing of a report stays"), 0.5,
                      true});
    memory.push_back(
        {"peak resident set of the benchmark so far", 0, double(peakKiB()) / 1024.0, QStringLiteral("MiB")});
    grew("preview open, heap MiB above connected", privilegeRows, previewOpen - connected);
}

// Only the engine's connect-and-load, or the report's rows, beside its floor: for a profiler.
// The largest resident set (VmHWM, MiB) a process of /proc has reached, or 0 once it is gone.
double highWaterMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// A fleet of copies of one database of 200 tables, checked with --jobs 8, against the same checks
// run one by one; the parent's peak at 50 and at 200 targets, and its children's.
void measureFleet(const QString &dataFolder, int rounds)
{
    const Size size{200, 20, 20, 20, 5};
    const QString folder = dataFolder + "/" + size.key();
    prepare(folder, size);
    const QString cli = QStringLiteral(PERMORA_CLI_PATH);
    const QString copies = folder + "/fleet";
    QDir().mkpath(copies);
    QStringList files;
    for (int k = 0; k < 200; ++k) {
        files << copies + QStringLiteral("/copy-%1.fdb").arg(k, 3, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(files.last()) && !QFile::copy(folder + "/target.fdb", files.last()))
            throw std::runtime_error("cannot copy the fleet's database");
    }
    auto fleetFile = [&](int count) {
        const QString path = copies + QStringLiteral("/fleet-%1.yaml").arg(count);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("permora: 1\ntargets:\n");
        for (int k = 0; k < count; ++k)
            file.write(QStringLiteral("  - {name: copy-%1, database: '%2'}\n").arg(k).arg(files[k]).toUtf8());
        return path;
    };
    // One by one: the sum of single checks, and a single check's peak.
    double sum = 0;
    std::vector<double> singlePeaks;
    for (const QString &file : files) {
        const ProcessRun done = runProcess({cli, "check", file});
        if (done.status != 0 && done.status != 1)
            throw std::runtime_error("a single check failed");
        sum += done.ms;
        singlePeaks.push_back(done.peakMiB);
    }
    // The fleet: its wall time, its own peak and its children's, read from /proc while it runs.
    struct FleetRun
    {
        double ms, parentMiB, childMiB;
    };
    auto runFleet = [&](const QString &path) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(cli, {"fleet", "--jobs", "8", path, "check"});
        process.waitForStarted();
        const qint64 pid = process.processId();
        FleetRun run{0, 0, 0};
        while (!process.waitForFinished(10)) {
            run.parentMiB = std::max(run.parentMiB, highWaterMiB(pid));
            for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
                QFile stat("/proc/" + entry + "/stat");
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray text = stat.readAll();
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                if (fields.value(1).toLongLong() == pid)
                    run.childMiB = std::max(run.childMiB, highWaterMiB(entry.toLongLong()));
            }
        }
        run.ms = msSince(timer);
        if (process.exitCode() != 0 && process.exitCode() != 1)
            throw std::runtime_error("the fleet failed");
        return run;
    };
    std::vector<double> wall, parent50, parent200, child;
    const QString fifty = fleetFile(50), all = fleetFile(200);
    for (int round = 0; round < rounds; ++round) {
        const FleetRun whole = runFleet(all);
        wall.push_back(whole.ms);
        parent200.push_back(whole.parentMiB);
        child.push_back(whole.childMiB);
        parent50.push_back(runFleet(fifty).parentMiB);
    }
    const double goal = 1.3 * sum / 8;
    std::printf("\nfleet of 200 copies of %s, checked with --jobs 8 (%d cores)\n\n", qPrintable(size.key()),
                int(std::thread::hardware_concurrency()));
    std::printf("| measure | value | goal |\n|---|---:|---|\n");
    std::printf("| the 200 single checks one by one, summed | %.0f ms | |\n", sum);
    std::printf("| fleet --jobs 8, wall | %.0f ms | ≤ 1.3 × sum / 8 = %.0f ms: %s |\n", medianOf(wall), goal,
                medianOf(wall) <= goal ? "met" : "**not met**");
    std::printf("| a single check's peak | %.0f MiB | |\n", medianOf(singlePeaks));
    std::printf("| the fleet's largest child's peak | %.0f MiB | as a single check's |\n", medianOf(child));
    std::printf("| the fleet's own peak, 50 targets | %.1f MiB | |\n", medianOf(parent50));
    std::printf("| the fleet's own peak, 200 targets | %.1f MiB | as at 50 |\n", medianOf(parent200));
}

// permora-cli's commands alone, beside their floors.
void measureCommandsAlone(const QString &dataFolder, const Size &size, int rounds)
{
    const QString folder = dataFolder + "/" + size.key();
    prepare(folder, size);
    Results results;
    measureCommands(results, folder, size, rounds, 0);
    printTable(size.key(), QStringLiteral("floor ms"), results.lines);
}

void measureAlone(const QString &dataFolder, const Size &size, int rounds, bool report)
{
    const QString folder = dataFolder + "/" + size.key();
    prepare(folder, size);
    Setup setup(folder);
    if (report) {
        std::vector<ReportRow> rows;
        std::unique_ptr<floorpath::Session> session;
        floorpath::Counts counts;
        Variant floor = setup.floorReportRows(session, counts);
        Variant engine = setup.engineReportRows(rows);
        interleave(rounds, {&floor, &engine});
        printTable(size.key(), QStringLiteral("floor ms"),
                   {{"report rows and marks", floor.median(), engine.median(), {}, 1.2}});
        return;
    }
    floorpath::Counts counts;
    Variant floor = setup.floorConnect(counts);
    Variant engine = setup.engineConnect();
    Window window(setup.security, setup.target);
    Variant inWindow = windowConnect(window);
    interleave(rounds, {&floor, &engine, &inWindow});
    // The find box over the whole tree: one name typed, then everything shown again.
    window.main->ConnectAndLoad();
    Variant find{"find in the tree",
                 {},
                 [&window] {
                     window.main->TreeFind->open();
                     window.main->TreeFind->Text->setText(tableName(1));
                     QApplication::processEvents();
                 },
                 [&window] {
                     window.main->TreeFind->close();
                     QApplication::processEvents();
                 }};
    Variant restore{"find closed",
                    [&window] {
                        window.main->TreeFind->open();
                        window.main->TreeFind->Text->setText(tableName(1));
                    },
                    [&window] {
                        window.main->TreeFind->close();
                        QApplication::processEvents();
                    },
                    {}};
    interleave(rounds, {&find, &restore});
    const int nodes = window.main->Tree->NodeCount();
    window.disconnect();
    printTable(
        size.key(), QStringLiteral("base ms"),
        {{"connect and load, engine", floor.median(), engine.median(), {}, 1.1},
         {"connect and load, main window", engine.median(), inWindow.median(), QStringLiteral("base: the engine"), 1.1},
         {"find in the tree: a name typed", 0, find.median(), QStringLiteral("%L1 nodes filtered").arg(nodes)},
         {"find in the tree: closed, all shown again", 0, restore.median(), {}}});
}

void measure(const QString &dataFolder, const Size &size, int rounds, int displayCount, bool withReport)
{
    const QString folder = dataFolder + "/" + size.key();
    prepare(folder, size);
    Setup setup(folder);
    Tdm &dm = setup.dm;
    TreeSink &sink = setup.sink;
    const privileges::ConnectInputs &inputs = setup.inputs;
    const floorpath::Texts &texts = setup.texts;
    const std::string &tgt = setup.tgt, &user = setup.user, &password = setup.password;
    const QString title = QStringLiteral("N=%1 tables, M=%2 columns, V=%3 views, P=%4 procedures, K=%5 users; "
                                         "medians of %6 or more interleaved rounds")
                              .arg(size.tables)
                              .arg(size.columns)
                              .arg(size.views)
                              .arg(size.procedures)
                              .arg(size.users)
                              .arg(rounds);

    Window window(setup.security, setup.target);
    // Once each untimed, so that no side pays for a cold cache.
    floorpath::connectAndLoad(texts, setup.sec, tgt, user, password);
    privileges::connectAndLoad(dm, inputs, sink);
    sink.ClearTree();
    privileges::disconnect(dm);

    // The privilege rows of this size, what growth is measured against.
    long privilegeRows = 0;
    {
        floorpath::Session session(texts, tgt, user, password);
        privilegeRows = session.allRows();
    }

    floorpath::Counts floorCounts;
    Variant floorConnect = setup.floorConnect(floorCounts);
    Variant engineConnect = setup.engineConnect();
    Variant inWindow = windowConnect(window);
    interleave(rounds, {&floorConnect, &engineConnect, &inWindow});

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

    Results results;
    std::vector<Line> &lines = results.lines;
    lines.push_back({"connect and load, engine", floorConnect.median(), engineConnect.median(),
                     QStringLiteral("%L1 nodes, %2 statements; tree %3 bytes a node")
                         .arg(engineNodes)
                         .arg(floorCounts.statements)
                         .arg(engineBytesPerNode, 0, 'f', 0),
                     1.1});
    lines.push_back({"connect and load, main window", engineConnect.median(), inWindow.median(),
                     QStringLiteral("base: the engine; %L1 nodes; %2× the floor; tree %3 bytes a node")
                         .arg(windowNodes)
                         .arg(inWindow.median() / floorConnect.median(), 0, 'f', 2)
                         .arg(windowBytesPerNode, 0, 'f', 0),
                     1.1});
    lines.push_back(
        {"tree bytes a node, main window", 0, windowBytesPerNode, QStringLiteral("heap in use / nodes"), 200, true});
    grew("connect and load, engine", privilegeRows, engineConnect.median());
    grew("connect and load, main window", privilegeRows, inWindow.median());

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
    grew(QStringLiteral("%1 displays").arg(displayCount), privilegeRows, engineDisplays.median());

    // Who has access and why in the window: the model read once, then asked.
    privileges::connectAndLoad(dm, inputs, sink);
    sink.ClearTree();
    std::vector<double> readTimes, whoTimes, whyTimes;
    size_t paths = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // As the window reads it: the tree names the target.
        const effective::Model model =
            effective::Model::read(dm.FIBDatabase2, dm.FIBTransaction2, QStringList{tableName(1)});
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
    grew("who and why: the model read", privilegeRows, medianOf(readTimes));

    measureSet(results, window, texts, tgt, rounds);
    measureCommands(results, folder, size, rounds, privilegeRows);

    if (withReport)
        measureReport(results, window, setup, size, rounds, privilegeRows);

    printTable(title, QStringLiteral("base ms"), results.lines);
    if (!results.memory.empty())
        printTable(QStringLiteral("Memory, N=%1").arg(size.tables), QStringLiteral("base"), results.memory);
}
Size parseSize(const QString &text)
{
    const QStringList parts = text.split(',');
    if (parts.size() != 5)
        return {0, 0, 0, 0, 0};
    return {parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt()};
}

// The table of growth: each phase at the smallest and the largest size, and
// how much faster than the rows its time grew (1: in step with them).
void printGrowth()
{
    bool any = false;
    for (const Growth &g : growth) {
        if (g.points.size() < 2)
            continue;
        if (!any)
            std::printf("\nGrowth from the smallest size to the largest\n\n"
                        "| phase | rows | ms (MiB) | rows | ms (MiB) | rows grew | time grew | ratio of the ratios |\n"
                        "|---|---:|---:|---:|---:|---:|---:|---:|\n");
        any = true;
        const auto &[rows0, ms0] = g.points.front();
        const auto &[rows1, ms1] = g.points.back();
        const double rowsGrew = double(rows1) / double(std::max(1L, rows0));
        const double timeGrew = ms1 / std::max(1e-9, ms0);
        std::printf("| %s | %ld | %.1f | %ld | %.1f | %.2f | %.2f | %.2f |\n", qPrintable(g.phase), rows0, ms0, rows1,
                    ms1, rowsGrew, timeGrew, timeGrew / rowsGrew);
    }
    std::fflush(stdout);
}

void installAnswerer()
{
    // A box during a measured step means the step did not do its work: the run
    // fails; only the box a step is meant to give is taken.
    ui::setAnswerer([](const ui::Box &box) {
        if (!expectedBox.isEmpty() && box.text == expectedBox) {
            expectedBox.clear();
            return true;
        }
        std::fprintf(stderr, "message: %s\n", qPrintable(box.text));
        ++unexpectedBoxes;
        return true;
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // A FIREBIRD that names no folder makes the embedded engine use the machine's own root and its
    // security database: refused, rather than measured there.
    if (qEnvironmentVariableIsSet("FIREBIRD") && !QFileInfo(qEnvironmentVariable("FIREBIRD")).isDir()) {
        std::fprintf(stderr, "permora_bench: FIREBIRD=%s is no folder (build/fb3root is the tests' root).\n",
                     qPrintable(qEnvironmentVariable("FIREBIRD")));
        return 2;
    }
    installAnswerer();
    // permora-cli and the floors log in as the benchmark does.
    qputenv("ISC_USER", User.toUtf8());
    qputenv("ISC_PASSWORD", Password.toUtf8());
    QString data = QDir::currentPath() + "/bench-data";
    int runs = 5;
    int displayCount = 1000;
    bool withReport = true;
    bool prepareOnly = false;
    bool loadOnly = false;
    bool reportOnly = false;
    bool commandsOnly = false;
    bool fleetOnly = false;
    std::vector<Size> sizes;
    const QStringList args = application.arguments();
    for (int k = 1; k < args.size(); ++k) {
        if (args[k] == "--quick") {
            sizes = {{5, 3, 2, 2, 2}, {10, 3, 2, 2, 2}};
            runs = 2;
            displayCount = 20;
        } else if (args[k] == "--report-only") {
            reportOnly = true;
        } else if (args[k] == "--fleet") {
            fleetOnly = true;
        } else if (args[k] == "--commands-only") {
            commandsOnly = true;
        } else if (args[k] == "--load-only") {
            loadOnly = true;
        } else if (args[k] == "--prepare-only") {
            prepareOnly = true;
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
    // Set and apply journal their writes: in the benchmark's own data folder, not the user's.
    qputenv("XDG_DATA_HOME", (data + "/user-data").toUtf8());
    if (sizes.empty())
        for (int tables : {500, 2000, 5000, 10000})
            sizes.push_back({tables, 20, tables / 10, tables / 10, 5});
    if (fleetOnly) {
        try {
            measureFleet(data, runs);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        return 0;
    }
    try {
        for (const Size &size : sizes) {
            if (size.tables < 1 || size.users < 1) {
                std::fprintf(stderr, "a size is N,M,V,P,K with at least one table and one user\n");
                return 2;
            }
            if (prepareOnly) {
                QElapsedTimer timer;
                timer.start();
                prepare(data + "/" + size.key(), size);
                std::printf("%s ready after %.0f s\n", qPrintable(size.key()), msSince(timer) / 1000);
                continue;
            }
            if (commandsOnly) {
                measureCommandsAlone(data, size, runs);
                continue;
            }
            if (loadOnly || reportOnly) {
                measureAlone(data, size, runs, reportOnly);
                continue;
            }
            measure(data, size, runs, displayCount, withReport);
        }
        printGrowth();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return unexpectedBoxes == 0 ? 0 : 1;
}
