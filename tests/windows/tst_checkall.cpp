#include "boxes.h"
#include "projectrecord.h"
#include "fixtures.h"
#include "usecases/usecases.h"
#include "windows/checkallform.h"
#include "windows/checkform.h"
#include "windows/prjmanager.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>
#include <functional>
#include <map>

using fixtures::Engine;

namespace {

using fixtures::project;

// A project over a place: the place's security database and a target made by the fixture script.
TProject projectOn(const fixtures::Place &place, const QString &name, const QString &script,
                   const QString &user = QStringLiteral("SYSDBA"))
{
    const QString file = name.toLower() + ".fdb";
    place.create(file, script);
    const bool local = place.engine() == Engine::Embedded;
    return project(name, local ? "Local" : "TCP/IP", local ? "" : fixtures::Server::host(), place.path("isc4.fdb"),
                   place.path(file), user);
}

// Runs action on the next modal window once it is up.
void whenModal(std::function<void(QWidget *)> action)
{
    QTimer::singleShot(0, [action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            qFatal("no modal window");
        action(modal);
    });
}

// The grid's rows by project: status, findings, message.
struct Shown
{
    QString status, findings, message;
};
std::map<QString, Shown> rowsOf(const TCheckAllForm *form)
{
    std::map<QString, Shown> rows;
    for (int k = 0; k < form->Grid->topLevelItemCount(); ++k) {
        const QTreeWidgetItem *item = form->Grid->topLevelItem(k);
        rows[item->text(TCheckAllForm::ProjectColumn)] = {item->text(TCheckAllForm::StatusColumn),
                                                          item->text(TCheckAllForm::FindingsColumn),
                                                          item->text(TCheckAllForm::MessageColumn)};
    }
    return rows;
}

QTreeWidgetItem *itemOf(const TCheckAllForm *form, const QString &name)
{
    for (int k = 0; k < form->Grid->topLevelItemCount(); ++k)
        if (form->Grid->topLevelItem(k)->text(TCheckAllForm::ProjectColumn) == name)
            return form->Grid->topLevelItem(k);
    return nullptr;
}

// What a finding is, as the check window and a single check both give it.
QStringList findingLines(const std::vector<checks::Finding> &findings)
{
    QStringList lines;
    for (const checks::Finding &finding : findings)
        lines << finding.key() + '\t' + finding.sentence + '\t' + finding.sql.join(' ');
    return lines;
}

// The project manager over a project file of the projects, shown.
struct Manager
{
    QTemporaryDir folder;
    std::unique_ptr<TPrjmanager> d;

    explicit Manager(const QList<TProject> &projects)
    {
        QFile file(projectFilePath(folder.path()));
        if (file.open(QIODevice::WriteOnly))
            for (const TProject &p : projects)
                file.write(reinterpret_cast<const char *>(&p), sizeof p);
        file.close();
        d = std::make_unique<TPrjmanager>(projectFilePath(folder.path()));
        d->show();
        QApplication::setActiveWindow(d.get());
        if (!QTest::qWaitForWindowActive(d.get()))
            qFatal("the project manager did not become active");
    }
};

} // namespace

class TestCheckAll : public QObject
{
    Q_OBJECT

private slots:
    void checksEachProjectAsASingleCheckDoes_data();
    void checksEachProjectAsASingleCheckDoes();
    void cancelledPasswordStartsNothing();
    void noProjectsToCheck();
};

void TestCheckAll::checksEachProjectAsASingleCheckDoes_data()
{
    fixtures::addEngineRows();
}

// The grid fills as each check ends; a row's findings are those a single check of its project gives;
// failures say why; a password is asked once a login on a server; nothing is written.
void TestCheckAll::checksEachProjectAsASingleCheckDoes()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    const fixtures::Place place(engine);
    place.create("isc4.fdb", "security");
    const TProject checked = projectOn(place, "Checked", "checks");
    const TProject plain = projectOn(place, "Plain", "empty-target");
    const TProject skipped = projectOn(place, "Skipped", "checks");
    // A listener that takes the connection and never answers, a port where nothing listens.
    QTcpServer hung;
    QVERIFY(hung.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 nothing = closed.serverPort();
    closed.close();
    QList<TProject> projects{
        checked,
        plain,
        skipped,
        project("Hung", "TCP/IP", "127.0.0.1/" + QString::number(hung.serverPort()), "/none/isc4.fdb", "/none/x.fdb"),
        project("Unreachable", "TCP/IP", "127.0.0.1/" + QString::number(nothing), "/none/isc4.fdb", "/none/x.fdb"),
    };
    // Through the server, a login it does not know.
    const bool server = engine == Engine::Server;
    if (server)
        projects << projectOn(place, "Stranger", "target", "PERMORA_NO_SUCH_USER");
    const QStringList before = fixtures::privilegeRows(place, "checked.fdb");
    // The oracle: a single check of each project that can be checked.
    std::map<QString, checks::Result> single;
    for (const TProject &p : {checked, plain})
        single[p.Name.Get()] = usecases::check(usecases::sourceOf(p, "SYSDBA", place.password()));

    Manager manager(projects);
    BoxRecorder boxes;
    // The Local engine (or the test server) and the two silent ports: three logins, a password each (and
    // the stranger's).
    for (int k = 0; k < 3 + server; ++k)
        boxes.typeNext(place.password());
    bool ran = false;
    whenModal([&](QWidget *modal) {
        auto *form = qobject_cast<TCheckAllForm *>(modal);
        QVERIFY(form);
        // A failed check below returns at once: the window goes anyway, so the run does not hang on it.
        const auto closed = qScopeGuard([form] { form->reject(); });
        // Long enough for a loaded test server to answer, short enough for the silent ports.
        form->ConnectTimeout = 10;
        QCOMPARE(form->Grid->topLevelItemCount(), 5 + server);
        itemOf(form, "Skipped")->setCheckState(TCheckAllForm::ProjectColumn, Qt::Unchecked);
        QElapsedTimer clock;
        clock.start();
        form->CheckButton->click();
        QCOMPARE(boxes.asked.size(), 3 + server);
        // Every ticked project is being checked; each row is filled in as its check ends.
        for (const auto &[name, row] : rowsOf(form))
            QCOMPARE(row.status, name == "Skipped" ? QString() : "checking");
        QTRY_VERIFY_WITH_TIMEOUT(rowsOf(form).at("Plain").status == "clean", 60000);
        if (clock.elapsed() < 9000)
            QCOMPARE(rowsOf(form).at("Hung").status, QString("checking"));
        QVERIFY2(boxes.asked[0].text.contains("Checked, Plain") || boxes.asked[1].text.contains("Checked, Plain")
                     || boxes.asked[2].text.contains("Checked, Plain"),
                 qPrintable(boxes.asked[0].text));
        QTRY_COMPARE_WITH_TIMEOUT(form->Running(), 0, 60000);
        const std::map<QString, Shown> rows = rowsOf(form);
        QCOMPARE(rows.at("Checked").status, single["Checked"].findings.empty() ? QString("clean") : "findings");
        QCOMPARE(rows.at("Checked").findings, QString::number(single["Checked"].findings.size()));
        QCOMPARE(rows.at("Plain").status, QString("clean"));
        QVERIFY(single["Plain"].findings.empty());
        QCOMPARE(rows.at("Skipped").status, QString());
        for (const QString name : {"Hung", "Unreachable"}) {
            QCOMPARE(rows.at(name).status, QString("failed"));
            QVERIFY2(!rows.at(name).message.isEmpty(), qPrintable(name));
        }
        QVERIFY2(rows.at("Hung").message.startsWith("No answer within 10 s: "), qPrintable(rows.at("Hung").message));
        QVERIFY2(rows.at("Unreachable").message.contains("Unable to complete network request"),
                 qPrintable(rows.at("Unreachable").message));
        if (server)
            QVERIFY2(rows.at("Stranger").message.contains("user name and password are not defined"),
                     qPrintable(rows.at("Stranger").message));
        QCOMPARE(form->Summary->text(), QString("1 clean, 1 with findings, %1 failed.").arg(2 + server));

        // A double-click shows the findings a single check gives, their SQL as well.
        QStringList shown;
        whenModal([&](QWidget *inner) {
            auto *findings = qobject_cast<TCheckForm *>(inner);
            QVERIFY(findings);
            for (int group = 0; group < findings->Findings->topLevelItemCount(); ++group)
                for (int k = 0; k < findings->Findings->topLevelItem(group)->childCount(); ++k)
                    findings->Findings->topLevelItem(group)->child(k)->setSelected(true);
            shown = findingLines(findings->Selected());
            findings->CloseButton->click();
        });
        emit form->Grid->itemDoubleClicked(itemOf(form, "Checked"), 0);
        QCOMPARE(shown, findingLines(single["Checked"].findings));

        // A failed project's double-click says why.
        boxes.clear();
        emit form->Grid->itemDoubleClicked(itemOf(form, "Unreachable"), 0);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].kind, ui::BoxKind::Error);
        QVERIFY2(boxes.last().contains(rows.at("Unreachable").message), qPrintable(boxes.last()));

        // Copy gives the ended checks as permora-cli fleet prints them.
        form->CopyButton->click();
        const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4 + server);
        QVERIFY2(lines[0].startsWith("Checked\tfindings\t" + QString::number(single["Checked"].findings.size())),
                 qPrintable(lines[0]));
        form->CloseButton->click();
        ran = true;
    });
    manager.d->CheckAllButton->click();
    QVERIFY(ran);
    QCOMPARE(fixtures::privilegeRows(place, "checked.fdb"), before);
}

void TestCheckAll::cancelledPasswordStartsNothing()
{
    const fixtures::Place place(Engine::Embedded);
    place.create("isc4.fdb", "security");
    Manager manager({projectOn(place, "Checked", "checks")});
    BoxRecorder boxes; // answers no password
    bool ran = false;
    whenModal([&](QWidget *modal) {
        auto *form = static_cast<TCheckAllForm *>(modal);
        form->CheckButton->click();
        QCOMPARE(boxes.asked.size(), 1);
        QCOMPARE(form->Running(), 0);
        QCOMPARE(rowsOf(form).at("Checked").status, QString());
        QVERIFY(!form->OpenButton->isEnabled());
        // Nothing ticked: a word, and no password asked.
        form->Grid->topLevelItem(0)->setCheckState(TCheckAllForm::ProjectColumn, Qt::Unchecked);
        form->CheckButton->click();
        QCOMPARE(boxes.asked.size(), 1);
        QCOMPARE(boxes.last(), QString("Tick the projects to check."));
        form->CloseButton->click();
        ran = true;
    });
    manager.d->CheckAllButton->click();
    QVERIFY(ran);
}

void TestCheckAll::noProjectsToCheck()
{
    Manager manager({});
    BoxRecorder boxes;
    manager.d->CheckAllButton->click();
    QCOMPARE(boxes.texts(), QStringList{"There are no projects to check."});
}

QTEST_MAIN(TestCheckAll)
#include "tst_checkall.moc"
