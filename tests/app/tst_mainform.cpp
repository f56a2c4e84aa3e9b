#include "app/forms.h"
#include "app/mainform.h"
#include "app/objecttree.h"
#include "boxes.h"
#include "projectrecord.h"
#include "fixtures.h"
#include "privileges/datam.h"
#include "projects/stdtypes.h"
#include "preview/qrepgrants.h"
#include "windows/prjmanager.h"
#include "ui/dbcontrols.h"
#include "ui/filenameedit.h"
#include "windows/aboutunit.h"
#include "windows/compareform.h"
#include "windows/rolesform.h"
#include "windows/accessform.h"
#include "windows/checkform.h"
#include "windows/planform.h"
#include "grants/grants.h"
#include "grants/sources.h"
#include "ui/findbox.h"
#include "ui/messages.h"
#include <QPlainTextEdit>
#include <QComboBox>
#include "privileges/membership.h"
#include <QTableWidget>
#include "windows/sysinfounit.h"
#include "windows/journalform.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QSpinBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QToolButton>
#include <QTreeView>
#include <QClipboard>
#include <QHeaderView>
#include <QtTest>

#include <sys/stat.h>

#include <cstring>
#include <functional>

using fixtures::Engine;
using namespace privileges;

namespace {

using fixtures::project;

// The whole program over a project file of its own, started as main() starts it.
struct App
{
    // Members are destroyed in reverse order, so the forms go first, while the box recorder and
    // the folder with the project file still exist. Keep the folder and the recorder above the
    // forms.
    QTemporaryDir folder;
    BoxRecorder boxes;
    std::unique_ptr<Forms> forms;
    // Borrowed from forms, which owns the window. It is null until the constructor has created the
    // forms.
    Tmainformf *w = nullptr;
    // Set in the constructor's modal callback, because the About box is already closed again when
    // a test gets its App. It is true only if that box was the modal window and the main window
    // was not yet visible.
    bool aboutFirst = false;

    // Brings the program to the point where a user could start working: project file written,
    // forms created, About box closed, main window active. With no projects the file is still
    // created, with no records in it.
    explicit App(const QList<TProject> &projects = {})
    {
        // The records are written as the raw bytes of TProject, one after the other. Two projects
        // therefore make a file of exactly twice sizeof(TProject).
        QFile file(projectFilePath(folder.path()));
        if (file.open(QIODevice::WriteOnly))
            for (const TProject &p : projects)
                file.write(reinterpret_cast<const char *>(&p), sizeof p);
        // Closed before the forms are created: buffered records must be in the file by the time
        // the project manager loads it.
        file.close();
        forms = createForms(projectFilePath(folder.path()));
        w = forms->mainformf.get();
        // Queued before show(), since show() does not return while the modal About box is up.
        // Queued afterwards, nothing would ever click the box away.
        whenModal([this](QWidget *modal) {
            aboutFirst = modal == forms->AboutForm && !w->isVisible();
            forms->AboutForm->BitBtn1->click();
        });
        w->show();
        // The About box had the activation. Tests depend on focus moving between controls, and Qt
        // delivers focus changes only within an active window, so the constructor does not finish
        // before the window is active.
        QApplication::setActiveWindow(w);
        if (!QTest::qWaitForWindowActive(w))
            qFatal("the main window did not become active");
    }

    // Runs action on the next modal window once it is up.
    static void whenModal(std::function<void(QWidget *)> action)
    {
        // A zero timer fires only when an event loop runs next. Called just before the click that
        // opens a modal window, it therefore fires inside that window's own loop. The action is
        // copied into the timer, and the locals that callers capture by reference stay alive
        // because the opening call blocks until the window closes.
        QTimer::singleShot(0, [action] {
            QWidget *modal = QApplication::activeModalWidget();
            // Ends the whole test program, not just the test. Going on would hand a null widget to
            // an action that casts and uses it at once.
            if (!modal)
                qFatal("no modal window");
            // The action has to close the window itself. Until it does, the call that opened the
            // window does not return and the test stands still.
            action(modal);
        });
    }

    // Runs action on the report's preview once Print has it open; the report
    // may take a few turns of the event loop to read.
    void whenPreview(std::function<void(report::PreviewWindow *)> action)
    {
        // A child of the main window, so a timer whose preview never opens is destroyed with the
        // window and cannot call into forms that are gone.
        auto *poll = new QTimer(w);
        QObject::connect(poll, &QTimer::timeout, [this, poll, action] {
            report::PreviewWindow *preview = forms->qRepGrants->OpenPreview();
            // No preview yet, or one not shown yet: the timer keeps running and looks again 5 ms
            // later.
            if (!preview || !preview->isVisible())
                return;
            // Stopped before the action runs. An action may print, which runs events of its own,
            // and a timer still ticking would then start the same action a second time inside the
            // first.
            poll->stop();
            // Deleted later rather than now, because this code is running from the timer's own
            // signal.
            poll->deleteLater();
            action(preview);
        });
        poll->start(5);
    }

    // Prints and closes the preview at once.
    void printAndClose()
    {
        // The poll is set up before the click, because the click on Print comes back only after
        // the preview has been closed.
        whenPreview([](report::PreviewWindow *preview) { preview->close(); });
        w->BitBtn5->click();
    }

    // Takes the project at index from the project manager with Open, or leaves with Cancel.
    void take(int index, bool open = true)
    {
        // The row is highlighted before either button is clicked. Leaving with Cancel therefore
        // still changes the manager's current project while the main window keeps the earlier one,
        // a difference some tests rely on.
        whenModal([index, open](QWidget *modal) {
            auto *manager = static_cast<TPrjmanager *>(modal);
            manager->ListBox1->setCurrentRow(index);
            (open ? manager->BitBtn3 : manager->BitBtn4)->click();
        });
        w->BitBtn4->click();
    }

    // Modal windows and the progress window took the activation away.
    void activate()
    {
        // Needed before a test sets the focus in the main window. Entering a box is what enables
        // Set, and an inactive window would not deliver that focus change.
        QApplication::setActiveWindow(w);
        if (!QTest::qWaitForWindowActive(w))
            qFatal("the main window did not become active");
    }

    // Types the password and clicks Connect, returning once the attempt has ended, well or badly.
    // Changing the password text enables the button. A reconnect with the same password changes no
    // text, so tests that connect again enable the button themselves, as click() does nothing on a
    // disabled one.
    void connect(const QString &password)
    {
        w->Edit2->setText(password);
        w->BitBtn1->click();
    }

    // Leaving out the column gives the object's node, and leaving out the object too gives the
    // group's. A name that is not in the tree gives an invalid index, which tests use to show that
    // an object is absent.
    QModelIndex node(const QString &group, const QString &object = QString(), const QString &column = QString())
    {
        return w->Tree->Find(group, object, column);
    }

    // Finds the user in the dataset and then selects the row in the grid, so that the window
    // reacts as it does to a user's choice. The search moves the dataset's current record on its
    // way. Where that matters, as with ticks waiting to be set, a test selects the grid row
    // directly instead.
    void selectUser(const QString &name)
    {
        TFIBDataSet &users = forms->dm->usernames;
        users.First();
        for (int k = 0; k < users.RecordCount(); ++k) {
            users.SetRecNo(k);
            // Names are compared whole, blanks included: "CAROL" and "  CAROL  " are two different
            // entries, and tests select each of them.
            if (users.FieldByName("USER_NAME").AsString() == name) {
                // Dataset records and grid rows both count from 0 and in the same order, so the
                // record number serves as the row.
                w->DBGrid1->selectRow(k);
                return;
            }
        }
        qFatal("no such user");
    }

    // "1" ticked, "." not, in the order Select, Insert, Update, Delete, References, Execute, All.
    QString ticks() const
    {
        // The places follow the Box enumeration, not the numbers in the control names. "111.1.."
        // means Select, Insert, Update and References: the fifth place is CheckBox7, and the
        // seventh, All, is CheckBox5. Usage (CheckBox8) has no place here and is checked by
        // itself.
        QString text;
        for (int box = 0; box < SevenBoxes; ++box)
            text += w->Box(privileges::Box(box))->isChecked() ? '1' : '.';
        return text;
    }
    // Whether each box can be used, in the same order as ticks(), then " set" or " -" for the Set
    // button. "......1 -" reads as only All enabled and Set disabled.
    QString enabled() const
    {
        QString text;
        for (int box = 0; box < SevenBoxes; ++box)
            text += w->Box(privileges::Box(box))->isEnabled() ? '1' : '.';
        return text + (w->BitBtn3->isEnabled() ? " set" : " -");
    }
};

// A fixture pair of databases and a project for them.
struct Databases
{
    // Tests declare their Databases before their App, so the program is torn down first, while the
    // databases it was connected to still stand.
    fixtures::Place place;
    TProject record;
    // The target is made by the fixture script target, then by each of more.
    explicit Databases(Engine engine, const QString &name = QStringLiteral("Fixture"),
                       const QString &target = QStringLiteral("target"), const QStringList &more = {})
        : place(engine)
    {
        // The file names are fixed, and tests use them to build paths and to reach a database
        // behind the program's back: isc4.fdb holds the users, target.fdb the objects and their
        // grants.
        place.create("isc4.fdb", "security");
        place.create("target.fdb", target);
        for (const QString &script : more)
            fixtures::run(place, "target.fdb", fixtures::scriptText(script));
        // An embedded engine opens the files itself, so its project is "Local" with no server
        // name. Otherwise the project goes through TCP/IP to the fixture server's host, with the
        // paths the fixture gives for that engine.
        const bool local = engine == Engine::Embedded;
        record = project(name, local ? "Local" : "TCP/IP", local ? "" : fixtures::Server::host(),
                         place.path("isc4.fdb"), place.path("target.fdb"));
    }
};

// permora-cli copied beside a project file that holds project, as an installed one finds its projects.
struct CliBesideProject
{
    // Must stay above program, whose initial value is built from this folder.
    QTemporaryDir folder;
    QString program = folder.filePath("permora-cli");
    // True only if the program was copied, the project file opened and the full record written. A
    // constructor cannot report a failed test to its caller, so tests check this before they run
    // the copy.
    bool ready = false;

    explicit CliBesideProject(const TProject &project)
    {
        // Local to the constructor: it is closed and its bytes are written out when the
        // constructor ends, which is before a test can start the copied program.
        QFile projects(projectFilePath(folder.path()));
        ready = QFile::copy(QStringLiteral(PERMORA_CLI), program) && projects.open(QIODevice::WriteOnly)
                && projects.write(reinterpret_cast<const char *>(&project), sizeof project) == qint64(sizeof project);
    }
};

// Whether a cell of a table's row holds the text, in any case.
bool rowHolds(const QTableWidget *table, int row, const QString &text)
{
    // A cell without an item is a null pointer in a table widget, so each cell is tested before
    // its text is read. A row of empty cells holds nothing.
    for (int column = 0; column < table->columnCount(); ++column)
        if (table->item(row, column) && table->item(row, column)->text().contains(text, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

// Each test builds its own App, and its own databases where it connects, so none depends on what
// another left behind. Qt Test calls a function whose name ends in _data first and then runs the
// test once for each row it added. The engine rows let the same test run on the embedded engine
// and through a server.
class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    void startsWithTheAboutBox();
    void layoutOfTheMainWindow_data();
    void layoutOfTheMainWindow();
    void tabOrderByPanel();
    void takingAProject();
    void cancelChangesNothing();
    void connectUsesTheProjectTheWindowNames();
    void openWithoutConnectWritesNothing();
    void deletingTheLastProjectEmptiesThePaths();
    void passwordBoxEnablesConnect();
    void closeAsksFirst();
    void connectWarnings_data();
    void connectWarnings();
    void connectAndShowPrivileges_data();
    void connectAndShowPrivileges();
    void unreachableGranteesAreShownAndRevoked();
    void showSqlIsThePlanSetRuns();
    void listsShowWhichHasTheFocus();
    void compareWithItselfIsEqual_data() { fixtures::addEngineRows(); }
    void compareWithItselfIsEqual();
    void connectWhileConnectedAsks();
    void failedConnectReportsAndRestoresCursor();
    void failedReconnectLeavesNothingOfTheOld();
    void connectAfterALostConnection_data() { fixtures::addEngineRows(); }
    void connectAfterALostConnection();
    void pathWithBlanksSurvivesToTheConnection();
    void closingRollsBackAndDisconnects();
    void setReportsItsOutcome();
    void printShowsThePreviewAndWaits();
    void longReportShowsProgressAndCancels();
    void exportAndCompareFromTheWindow();
    void theConnectedProjectIsNamed();
    void namesShowWhatCannotBeSeen();
    void grantOptionsAndPassedOnGrants();
    void rolesAndPublicInTheWindow();
    void newerModelInTheWindow();
    void whoAndWhyAsTheCommandLineSays_data() { fixtures::addEngineRows(); }
    void whoAndWhyAsTheCommandLineSays();
    void checkGrantsInTheWindow();
    void planFromGrantsFileInTheWindow();
    void keysOpenTheirWindows();
    void findFiltersTheListsAndRestores();
    void ticksNotYetSetAreKept();
    void undoASetFromTheJournal();
    void newerWindowsKeepTheirSize();
    void windowSizesAreNeverReadFromAFifoOrFolder();
    void previewLeavesOutWhatItIsTold();
};

void TestMainForm::startsWithTheAboutBox()
{
    // The modal callback has already run and closed the box by the time this line ends, which is
    // why the test asks for the recorded flag rather than looking for the box.
    App app;
    QVERIFY(app.aboutFirst);
    QVERIFY(app.w->isVisible());
    QCOMPARE(app.w->windowTitle(), QStringLiteral("Permora"));
    QCOMPARE(app.w->GradientCaption()->Caption(), QStringLiteral("Permora"));
    QCOMPARE(app.enabled(), QStringLiteral("....... -"));
    QVERIFY(!app.w->BitBtn1->isEnabled());
    QVERIFY(!app.w->BitBtn5->isEnabled());
    QCOMPARE(app.w->Edit1->text(), QStringLiteral("SYSDBA"));
    QCOMPARE(app.w->Edit2->echoMode(), QLineEdit::Password);
    QCOMPARE(app.w->Label1->text(), QString());
    QCOMPARE(app.w->Label2->text(), QString());
    // Nothing in the window opens the About box again.
    app.w->hide();
    // No action is queued for a modal window here. An About box opened by this second show() would
    // keep the call from returning.
    app.w->show();
    QVERIFY(!app.forms->AboutForm->isVisible());
}

void TestMainForm::layoutOfTheMainWindow_data()
{
    QTest::addColumn<QString>("name");
    // The object name of the expected parent. An empty string leaves the parent unchecked, as for
    // the four panels themselves.
    QTest::addColumn<QString>("panel");
    // Relative to the parent. The four panels fill the client area of 603 by 451 without a gap:
    // 265 + 338 = 603 across the middle, and 101 + 309 + 41 = 451 from top to bottom.
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    // A button's hint is expected as its status tip in either case. This flag says whether it is
    // expected as a tool tip too; Connect, for one, has a hint and no tool tip.
    QTest::addColumn<bool>("hintShown");
    QTest::newRow("Panel1") << "Panel1"
                            << "" << QRect(0, 0, 603, 101) << ""
                            << "" << false;
    QTest::newRow("Panel2") << "Panel2"
                            << "" << QRect(0, 101, 265, 309) << ""
                            << "" << false;
    QTest::newRow("Panel4") << "Panel4"
                            << "" << QRect(265, 101, 338, 309) << ""
                            << "" << false;
    QTest::newRow("Panel3") << "Panel3"
                            << "" << QRect(0, 410, 603, 41) << ""
                            << "" << false;
    QTest::newRow("Label1") << "Label1"
                            << "Panel1" << QRect(72, 14, 309, 13) << ""
                            << "" << false;
    QTest::newRow("Label2") << "Label2"
                            << "Panel1" << QRect(72, 36, 317, 13) << ""
                            << "" << false;
    QTest::newRow("Edit1") << "Edit1"
                           << "Panel1" << QRect(466, 10, 121, 21) << ""
                           << "" << false;
    QTest::newRow("Edit2") << "Edit2"
                           << "Panel1" << QRect(466, 34, 121, 21) << ""
                           << "" << false;
    QTest::newRow("BitBtn4") << "BitBtn4"
                             << "Panel1" << QRect(12, 64, 127, 25) << "Project manager"
                             << "Open Project manager" << true;
    QTest::newRow("BitBtn1") << "BitBtn1"
                             << "Panel1" << QRect(464, 66, 127, 25) << "Connect !"
                             << "Connect to the databases" << false;
    QTest::newRow("DBGrid1") << "DBGrid1"
                             << "Panel2" << QRect(12, 24, 243, 93) << ""
                             << "" << false;
    QTest::newRow("DBNavigator1") << "DBNavigator1"
                                  << "Panel2" << QRect(176, 120, 80, 18) << ""
                                  << "" << false;
    QTest::newRow("DBText1") << "DBText1"
                             << "Panel2" << QRect(16, 142, 237, 39) << ""
                             << "" << false;
    QTest::newRow("Bevel2") << "Bevel2"
                            << "Panel2" << QRect(8, 200, 253, 107) << ""
                            << "" << false;
    QTest::newRow("CheckBox1") << "CheckBox1"
                               << "Panel2" << QRect(20, 210, 75, 17) << "Select"
                               << "" << false;
    QTest::newRow("CheckBox2") << "CheckBox2"
                               << "Panel2" << QRect(20, 230, 75, 17) << "Insert"
                               << "" << false;
    QTest::newRow("CheckBox7") << "CheckBox7"
                               << "Panel2" << QRect(20, 252, 97, 17) << "References"
                               << "" << false;
    QTest::newRow("CheckBox5") << "CheckBox5"
                               << "Panel2" << QRect(20, 272, 45, 17) << "All"
                               << "" << false;
    QTest::newRow("CheckBox3") << "CheckBox3"
                               << "Panel2" << QRect(144, 210, 97, 17) << "Update"
                               << "" << false;
    QTest::newRow("CheckBox4") << "CheckBox4"
                               << "Panel2" << QRect(144, 230, 97, 17) << "Delete"
                               << "" << false;
    QTest::newRow("CheckBox6") << "CheckBox6"
                               << "Panel2" << QRect(144, 252, 97, 17) << "Execute"
                               << "" << false;
    QTest::newRow("BitBtn3") << "BitBtn3"
                             << "Panel2" << QRect(176, 276, 75, 25) << "Set"
                             << "Set user grants" << true;
    QTest::newRow("Bevel3") << "Bevel3"
                            << "Panel4" << QRect(6, 14, 325, 293) << ""
                            << "" << false;
    QTest::newRow("TreeView1") << "TreeView1"
                               << "Panel4" << QRect(12, 24, 313, 277) << ""
                               << "" << false;
    QTest::newRow("BitBtn5") << "BitBtn5"
                             << "Panel3" << QRect(424, 10, 83, 25) << "Print"
                             << "Print report" << true;
    QTest::newRow("BitBtn2") << "BitBtn2"
                             << "Panel3" << QRect(512, 10, 83, 25) << "Close"
                             << "Close Permora" << true;
}

void TestMainForm::layoutOfTheMainWindow()
{
    QFETCH(QString, name);
    QFETCH(QString, panel);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, hintShown);
    App app;
    QCOMPARE(app.w->Client()->size(), QSize(603, 451));
    // Found by object name at any depth, so the names given to controls are part of what this test
    // holds fixed, besides their places.
    auto *control = app.w->findChild<QWidget *>(name);
    QVERIFY(control);
    if (!panel.isEmpty())
        QCOMPARE(control->parentWidget()->objectName(), panel);
    QCOMPARE(control->geometry(), geometry);
    // Caption and hint are compared for buttons and check boxes only. For the other controls those
    // columns are left empty and not looked at.
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->statusTip(), hint);
        QCOMPARE(button->toolTip(), hintShown ? hint : QString());
    }
    if (name == "BitBtn1")
        QVERIFY(app.w->BitBtn1->isDefault());
    // All and Execute are the two boxes whose captions are drawn in red.
    if (name == "CheckBox5" || name == "CheckBox6")
        QCOMPARE(control->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
}

void TestMainForm::tabOrderByPanel()
{
    App app;
    Tmainformf *w = app.w;
    // Enabled for the walk: the order holds whatever is enabled at the moment.
    for (QWidget *control : QList<QWidget *>{w->BitBtn1, w->BitBtn3, w->BitBtn5, w->CheckBox1, w->CheckBox2,
                                             w->CheckBox3, w->CheckBox4, w->CheckBox5, w->CheckBox6, w->CheckBox7})
        control->setEnabled(true);
    // Tab skips disabled controls, and a navigator with no enabled button would drop out of the
    // walk.
    w->DBNavigator1->Button(0)->setEnabled(true);
    // The boxes are walked across their two columns, row by row: Select, Update, Insert, Delete,
    // References, Execute, and All last. That is why the numbers in the control names jump.
    const QList<QWidget *> order{w->BitBtn1,   w->BitBtn4,      w->Edit1,     w->Edit2,     w->DBGrid1,   w->CheckBox1,
                                 w->CheckBox3, w->CheckBox2,    w->CheckBox4, w->CheckBox7, w->CheckBox6, w->CheckBox5,
                                 w->BitBtn3,   w->DBNavigator1, w->BitBtn2,   w->BitBtn5,   w->TreeView1};
    // The focus may rest on a part inside a control, such as a button of the navigator. Climbing
    // the parents finds the listed control it belongs to, or null when there is none, which then
    // fails the comparison.
    auto control = [&](QWidget *widget) {
        while (widget && !order.contains(widget))
            widget = widget->parentWidget();
        return widget;
    };
    w->BitBtn1->setFocus();
    // Starts at 1 because the first control has the focus already: 16 presses of Tab visit the
    // other 16 of the 17 controls.
    for (int k = 1; k < order.size(); ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(control(QApplication::focusWidget()), order[k]);
    }
}

void TestMainForm::takingAProject()
{
    App app({project("First", "Local", "", "/db/isc4.fdb", "/db/a.fdb", "admin"),
             project("Second", "TCP/IP", "srv", "/srv/isc4.fdb", "/srv/b.fdb", "Joe")});
    app.take(1);
    QCOMPARE(app.w->Label1->text(), QStringLiteral("/srv/isc4.fdb"));
    QCOMPARE(app.w->Label2->text(), QStringLiteral("/srv/b.fdb"));
    QCOMPARE(app.w->windowTitle(), QStringLiteral("Permora - Second"));
    QCOMPARE(app.w->GradientCaption()->Caption(), QStringLiteral("Permora - Second"));
    // The project holds "Joe"; the User box shows its user in upper case.
    QCOMPARE(app.w->Edit1->text(), QStringLiteral("JOE"));
    QVERIFY(!app.w->BitBtn1->isEnabled());
    app.w->Edit2->setText(QStringLiteral("secret"));
    // Taking a project leaves the typed password alone. It is not blank, so Connect is enabled
    // this time, unlike after the first take.
    app.take(0);
    QCOMPARE(app.w->Edit1->text(), QStringLiteral("ADMIN"));
    QVERIFY(app.w->BitBtn1->isEnabled());
    // A blank password: taking a project disables Connect.
    app.w->Edit2->setText(QStringLiteral("   "));
    app.take(0);
    QVERIFY(!app.w->BitBtn1->isEnabled());
}

void TestMainForm::cancelChangesNothing()
{
    // No connection is made here, so the paths need not exist.
    App app({project("First", "Local", "", "/a/isc4", "/a/db"), project("Second", "Local", "", "/b/isc4", "/b/db")});
    app.take(0);
    app.take(1, false);
    QCOMPARE(app.w->Label2->text(), QStringLiteral("/a/db"));
    QCOMPARE(app.w->windowTitle(), QStringLiteral("Permora - First"));
}

void TestMainForm::connectUsesTheProjectTheWindowNames()
{
    Databases first(Engine::Embedded, "First");
    // The second target comes from another script and has no view BIG_ORDERS, so finding that view
    // in the tree proves which database was read.
    Databases second(Engine::Embedded, "Second", "empty-target");
    App app({first.record, second.record});
    app.take(0);
    // Cancel with the other entry highlighted: the window still names First, and First is what connects.
    app.take(1, false);
    // Makes sure the situation under test exists: the manager's current project is now Second,
    // although the window still names First.
    QCOMPARE(app.forms->Prjmanager->CurrentProject()->Name.Get(), QStringLiteral("Second"));
    app.connect(first.place.password());
    QCOMPARE(app.boxes.texts(), QStringList());
    QCOMPARE(app.forms->dm->securityDatabase, first.place.path("isc4.fdb"));
    // A Local security database is read from a copy: the connection changes nothing in the file.
    QVERIFY(app.forms->dm->FIBDatabase1.DBName != first.place.path("isc4.fdb"));
    QCOMPARE(app.forms->dm->FIBDatabase2.DBName, first.place.path("target.fdb"));
    QVERIFY(app.node("Views", "BIG_ORDERS").isValid());
    // The question names First too, and so does the report below.
    app.take(1, false);
    // Connect is disabled while connected, so it is enabled by hand to reach the question about
    // closing the open project.
    app.w->BitBtn1->setEnabled(true);
    app.boxes.answerNext(false);
    app.w->BitBtn1->click();
    QCOMPARE(app.boxes.last(), QStringLiteral("Close project First?"));
    // Set writes into First's target.
    app.selectUser("BOB");
    app.w->TreeView1->setCurrentIndex(app.node("Views", "BIG_ORDERS"));
    app.activate();
    app.w->CheckBox1->setFocus();
    // BOB's Select is ticked when the node is shown, so this click takes it away and Set revokes
    // it. That is why the boxes come back empty further down.
    app.w->CheckBox1->click();
    app.w->BitBtn3->click();
    QCOMPARE(app.boxes.last(), QStringLiteral("Grants successfully updated"));
    // Leaving the node and coming back has the window display the object's privileges anew, so the
    // check is not satisfied by boxes that merely kept their state. Other tests use the same step.
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
    app.w->TreeView1->setCurrentIndex(app.node("Views", "BIG_ORDERS"));
    QCOMPARE(app.ticks(), QStringLiteral("......."));
    app.printAndClose();
    QCOMPARE(app.forms->qRepGrants->QRLabel2, first.place.path("target.fdb"));
}

void TestMainForm::openWithoutConnectWritesNothing()
{
    // Another project opened, not yet connected: the header names it, so the boxes and Set belong to no
    // database, and nothing is written into the one still connected.
    Databases first(Engine::Embedded, "First");
    // The two targets differ, and the rows of the first are compared before and after, so a write
    // that went to the still connected database would show up.
    Databases second(Engine::Embedded, "Second", "empty-target");
    App app({first.record, second.record});
    app.take(0);
    app.connect(first.place.password());
    app.selectUser("BOB");
    app.w->TreeView1->setCurrentIndex(app.node("Views", "BIG_ORDERS"));
    app.activate();
    QVERIFY(app.w->CheckBox1->isEnabled());
    const QStringList before = fixtures::privilegeRows(first.place, "target.fdb");
    app.take(1);
    QCOMPARE(app.w->Label2->text(), second.place.path("target.fdb"));
    QVERIFY(!app.w->CheckBox1->isEnabled() && !app.w->BitBtn3->isEnabled());
    // A click on the old tree shows nothing to tick either.
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
    QVERIFY(!app.w->CheckBox1->isEnabled());
    // Forces the button on, so that the click reaches the handler behind it. The handler itself
    // has to decline, without a box and without a write; the disabled button alone would not prove
    // that.
    app.w->BitBtn3->setEnabled(true);
    app.w->BitBtn3->click();
    QCOMPARE(app.boxes.texts(), QStringList());
    QCOMPARE(fixtures::privilegeRows(first.place, "target.fdb"), before);
}

void TestMainForm::deletingTheLastProjectEmptiesThePaths()
{
    // The manager can be left in two ways after the deletion, accepted or cancelled. Both must
    // give the same result, since the project is gone from the store either way.
    for (bool open : {true, false}) {
        App app({project("Only", "Local", "", "/a/isc4", "/a/db")});
        app.take(0);
        App::whenModal([open](QWidget *modal) {
            auto *manager = static_cast<TPrjmanager *>(modal);
            manager->BitBtn2->click();
            (open ? static_cast<QDialog *>(manager)->accept() : manager->BitBtn4->click());
        });
        app.w->BitBtn4->click();
        QCOMPARE(app.w->Label1->text(), QString());
        QCOMPARE(app.w->Label2->text(), QString());
        // The paths are emptied, but the title still names the project last taken.
        QCOMPARE(app.w->windowTitle(), QStringLiteral("Permora - Only"));
    }
}

void TestMainForm::passwordBoxEnablesConnect()
{
    App app;
    QVERIFY(!app.w->BitBtn1->isEnabled());
    app.w->Edit2->setFocus();
    QTest::keyClick(app.w->Edit2, Qt::Key_A);
    QVERIFY(app.w->BitBtn1->isEnabled());
    QTest::keyClick(app.w->Edit2, Qt::Key_Backspace);
    // Clearing it by typing is a change: Connect stays enabled until the box is left.
    QVERIFY(app.w->BitBtn1->isEnabled());
    // Leaving the password box is the moment its content is judged: empty disables Connect. The
    // text " x " below has blanks around it but is not blank, so leaving the box then keeps
    // Connect enabled.
    app.w->Edit1->setFocus();
    QVERIFY(!app.w->BitBtn1->isEnabled());
    app.w->Edit2->setText(QStringLiteral(" x "));
    app.w->Edit2->setFocus();
    app.w->Edit1->setFocus();
    QVERIFY(app.w->BitBtn1->isEnabled());
    // The User box holds upper case.
    app.w->Edit1->clear();
    QTest::keyClicks(app.w->Edit1, QStringLiteral("ann"));
    QCOMPARE(app.w->Edit1->text(), QStringLiteral("ANN"));
}

void TestMainForm::closeAsksFirst()
{
    App app;
    // Queues the answer for the next question only. It has to be given before the click, because
    // the question is asked and answered inside that click.
    app.boxes.answerNext(false);
    app.w->BitBtn2->click();
    QCOMPARE(app.boxes.last(), QStringLiteral("Close Permora?"));
    QCOMPARE(app.boxes.boxes.back().kind, ui::BoxKind::Confirm);
    QVERIFY(app.w->isVisible());
    // Esc does the same as Close.
    app.boxes.answerNext(false);
    QTest::keyClick(app.w, Qt::Key_Escape);
    // Exactly two boxes so far, one for each refused attempt: Escape asked once and not twice.
    QCOMPARE(app.boxes.boxes.size(), 2);
    QVERIFY(app.w->isVisible());
    // No answer is queued this time. The recorder then agrees, so the window closes; other tests
    // count on the same default when they go ahead past a question.
    QTest::keyClick(app.w, Qt::Key_Escape);
    QVERIFY(!app.w->isVisible());
}

void TestMainForm::connectWarnings_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("takeProject");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("warning");
    QTest::newRow("blank password") << "SYSDBA"
                                    << "   " << true << ""
                                    << "Please type User and Password and try again";
    QTest::newRow("blank user") << "  "
                                << "pw" << true << ""
                                << "Please type User and Password and try again";
    QTest::newRow("no project") << "SYSDBA"
                                << "pw" << false << ""
                                << "Open or create new project";
    // A server name and a path of 255 characters make a connection string over the limit: refused, not cut.
    QTest::newRow("too long") << "SYSDBA"
                              << "pw" << true << QString(30, 's')
                              << "The connection string of the security database is longer than 255 characters. "
                                 "Shorten its server name or path in the project.";
}

void TestMainForm::connectWarnings()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, takeProject);
    QFETCH(QString, server);
    QFETCH(QString, warning);
    // A slash and 254 letters make a path of 255 characters. With a server name of 30 characters
    // before it, the connection string passes the limit of 255, while the path alone would not.
    const QString path = server.isEmpty() ? QStringLiteral("/nowhere/isc4.fdb") : "/" + QString(254, 'p');
    App app({project("P", server.isEmpty() ? "Local" : "TCP/IP", server, path, "/nowhere/db.fdb")});
    if (takeProject)
        app.take(0);
    // Set after the project is taken, because taking one fills the User box and would overwrite
    // the blank user under test.
    app.w->Edit1->setText(user);
    app.connect(password);
    // One warning and no further box: the attempt stops before anything is opened, which the
    // checks of the progress window and the database below confirm.
    QCOMPARE(app.boxes.texts(), QStringList{warning});
    QCOMPARE(app.boxes.boxes[0].kind, ui::BoxKind::Warning);
    QVERIFY(!app.forms->SystemInformation->isVisible());
    QVERIFY(!app.forms->dm->FIBDatabase1.Connected());
}

void TestMainForm::connectAndShowPrivileges_data()
{
    fixtures::addEngineRows();
}

void TestMainForm::connectAndShowPrivileges()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Databases databases(engine);
    App app({databases.record});
    app.take(0);
    // Every box and Set enabled, two ticked: the display that opening the user list runs must change that.
    for (int box = 0; box < SevenBoxes; ++box)
        app.w->Box(privileges::Box(box))->setEnabled(true);
    app.w->BitBtn3->setEnabled(true);
    app.w->CheckBox1->setChecked(true);
    app.w->CheckBox6->setChecked(true);
    app.connect(databases.place.password());
    QCOMPARE(app.boxes.texts(), QStringList());
    // The top level of the tree holds the groups, eight of them, and not the objects.
    QCOMPARE(app.w->TreeView1->model()->rowCount(), 8);
    QVERIFY(!app.forms->SystemInformation->isVisible());
    QVERIFY(app.w->BitBtn5->isEnabled());
    QVERIFY(!app.w->BitBtn1->isEnabled());
    QCOMPARE(app.w->cursor().shape(), Qt::ArrowCursor);
    // The six users of the security database, then PUBLIC, then the holders
    // of privileges the window could not reach otherwise, with their kind.
    QCOMPARE(app.w->DBGrid1->model()->rowCount(), 12);
    QStringList tail;
    TFIBDataSet &users = app.forms->dm->usernames;
    // Rows 0 to 5 are the six server users and row 6 is PUBLIC, so the other grantees start at 7
    // and the five of them make up the 12 rows.
    for (int row = 7; row < users.RecordCount(); ++row) {
        users.SetRecNo(row);
        tail << users.FieldByName("USER_NAME").AsString() + ": " + users.FieldByName("fullname").AsString() + " "
                    + QString::number(vocabulary::code(app.forms->dm->GranteeTypeAt(row)));
    }
    // The number at the end is the stored grantee kind: 8 for a user, 5 for a procedure, 2 for a
    // trigger. CAROL and "mixed Case user" hold grants without being users of this server, which
    // their full name column says.
    QCOMPARE(tail, (QStringList{"CAROL: Not a server user 8", "mixed Case user: Not a server user 8",
                                "ADD_ORDER: Procedure 5", "COUNT_ORDERS: Procedure 5", "ORDERS_AUDIT: Trigger 2"}));
    // The loop above moved the dataset's current record, so it is put back to the first user.
    users.First();
    // Nothing selected in the tree: no display, the boxes empty and disabled.
    QCOMPARE(app.enabled(), QStringLiteral("....... -"));
    QCOMPARE(app.ticks(), QStringLiteral("......."));
    // Moving in the user list with nothing selected does the same.
    app.w->CheckBox2->setEnabled(true);
    app.w->BitBtn3->setEnabled(true);
    app.selectUser("BOB");
    QCOMPARE(app.enabled(), QStringLiteral("....... -"));
    app.w->CheckBox1->setChecked(false);
    app.w->CheckBox6->setChecked(false);

    const QModelIndex customers = app.node("Tables", "CUSTOMERS");
    QCOMPARE(customers.data(Qt::UserRole).toInt(), int(TableImage));
    // The table picture, selected or not: a selected table is no folder.
    const QImage table = app.w->ImageList1[TableImage].pixmap(16, 16).toImage();
    QCOMPARE(customers.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16, QIcon::Normal).toImage(), table);
    QCOMPARE(customers.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16, QIcon::Selected).toImage(), table);
    QCOMPARE(app.node("Tables", "CUSTOMERS", "NAME").data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage(),
             app.w->ImageList1[ColumnImage].pixmap(16, 16).toImage());
    app.selectUser("ANN");
    QCOMPARE(app.w->DBText1->text(), QStringLiteral("Ann  Lee"));
    app.w->TreeView1->setCurrentIndex(customers);
    // Holding Select, Insert, Update, Delete and References on a table ticks All as well. While
    // All is ticked the five single boxes are disabled, so it is the only one that can be clicked.
    QCOMPARE(app.ticks(), QStringLiteral("11111.1"));
    QCOMPARE(app.enabled(), QStringLiteral("......1 -"));
    // Entering a box enables Set.
    app.activate();
    // The focus is moved elsewhere first, so that setting it on the box afterwards is a real entry
    // into it and triggers what an entry does.
    app.w->BitBtn4->setFocus();
    app.w->CheckBox5->setFocus();
    QVERIFY(app.w->BitBtn3->isEnabled());
    // Unticking All enables the five again, still ticked.
    app.w->CheckBox5->click();
    QCOMPARE(app.ticks(), QStringLiteral("11111.."));
    QCOMPARE(app.enabled(), QStringLiteral("11111.1 set"));

    app.w->TreeView1->setCurrentIndex(app.node("Stored procedures", "ADD_ORDER"));
    QCOMPARE(app.ticks(), QStringLiteral(".....1."));
    // A procedure has nothing but Execute to grant, so that box alone is enabled.
    QCOMPARE(app.enabled(), QStringLiteral(".....1. -"));

    app.selectUser("BOB");
    QCOMPARE(app.ticks(), QStringLiteral("......."));
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS", "NAME"));
    QCOMPARE(app.ticks(), QStringLiteral("..1...."));
    // On a column only Update and References can be granted, so those two are enabled although BOB
    // holds just Update.
    QCOMPARE(app.enabled(), QStringLiteral("..1.1.. -"));

    // A root group shows no one's ticks: the boxes are empty and disabled.
    app.w->TreeView1->setCurrentIndex(app.node("Views"));
    QCOMPARE(app.ticks(), QStringLiteral("......."));
    QCOMPARE(app.enabled(), QStringLiteral("....... -"));

    // Only the padding at a name's end goes: "  CAROL" is not CAROL, and shows none of her ticks.
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
    app.selectUser("CAROL");
    QCOMPARE(app.ticks(), QStringLiteral("1......"));
    app.selectUser("  CAROL  ");
    QCOMPARE(app.ticks(), QStringLiteral("......."));
    // A display closes the transaction it reads in, so none stays open while the user looks at the
    // boxes.
    QVERIFY(!app.forms->dm->FIBTransaction2.Active());

    // The tree handler with no node changes nothing.
    app.w->CheckBox1->setEnabled(true);
    app.w->TreeView1Changing(QModelIndex());
    QVERIFY(app.w->CheckBox1->isEnabled());
    QCOMPARE(app.boxes.texts(), QStringList());
}

void TestMainForm::unreachableGranteesAreShownAndRevoked()
{
    // A deleted user (CAROL is no user of this server) and a procedure: shown, and revoked with Set.
    Databases databases(Engine::Embedded);
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    for (const char *grantee : {"CAROL", "ADD_ORDER"}) {
        app.w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
        app.selectUser(grantee);
        QCOMPARE(app.ticks(), QString::fromLatin1(grantee == QLatin1String("CAROL") ? "1......" : ".1....."));
        app.activate();
        // CAROL holds Select and ADD_ORDER holds Insert. Clearing both boxes revokes the one that
        // is held and leaves the other as it was, so the same steps serve both grantees.
        for (QCheckBox *box : {app.w->CheckBox1, app.w->CheckBox2})
            box->setChecked(false);
        // setChecked() gives a box no focus, and it is entering a box that enables Set, so the
        // button is enabled directly.
        app.w->BitBtn3->setEnabled(true);
        app.w->BitBtn3->click();
        QCOMPARE(app.boxes.last(), QStringLiteral("Grants successfully updated"));
        app.w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS"));
        app.w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
        QCOMPARE(app.ticks(), QStringLiteral("......."));
    }
}

void TestMainForm::showSqlIsThePlanSetRuns()
{
    Databases databases(Engine::Embedded);
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    app.selectUser("ANN");
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
    QCOMPARE(app.ticks(), QStringLiteral("1......"));
    // The rows as the database holds them, read apart from the window. The comparison after Show
    // SQL proves that showing the statements ran none of them.
    const QStringList before = fixtures::privilegeRows(databases.place, "target.fdb");
    app.activate();
    app.w->CheckBox1->setChecked(false);
    app.w->CheckBox2->setChecked(true);
    app.w->ShowSqlClick();
    // The revoke, then the new grant (ANN passed Select on to CAROL: Set asks first, below).
    QCOMPARE(app.boxes.last(), QStringLiteral("Set would run:\n\n"
                                              "REVOKE SELECT ON TABLE ORDERS FROM USER ANN;\n"
                                              "GRANT INSERT ON TABLE ORDERS TO USER ANN;"));
    // Shown, not run.
    QCOMPARE(fixtures::privilegeRows(databases.place, "target.fdb"), before);
    // Set then runs exactly that.
    app.boxes.answerNext(true);
    app.w->BitBtn3->setEnabled(true);
    app.w->BitBtn3->click();
    QCOMPARE(app.boxes.last(), QStringLiteral("Grants successfully updated"));
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS"));
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
    QCOMPARE(app.ticks(), QStringLiteral(".1....."));
    // The boxes now agree with the database again, so the plan is empty and a message says so
    // instead of showing an empty list of statements.
    app.w->ShowSqlClick();
    QCOMPARE(app.boxes.last(), QStringLiteral("Set would change nothing."));
}

void TestMainForm::listsShowWhichHasTheFocus()
{
    Databases databases(Engine::Embedded);
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
    app.activate();
    // Pending events are handled first, so that the repaint caused by the focus change is in the
    // picture that is taken.
    auto looks = [](QWidget *view) {
        QApplication::processEvents();
        return view->grab().toImage();
    };
    app.w->TreeView1->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return app.w->TreeView1->hasFocus(); }));
    // Each list is pictured once in each state, and the later pictures are compared with those of
    // the same list. A test of one list against the other would prove nothing, since they differ
    // in content anyway.
    const QImage treeFocused = looks(app.w->TreeView1), gridUnfocused = looks(app.w->DBGrid1);
    app.w->DBGrid1->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return app.w->DBGrid1->hasFocus(); }));
    QVERIFY(looks(app.w->TreeView1) != treeFocused);
    QVERIFY(looks(app.w->DBGrid1) != gridUnfocused);
}

void TestMainForm::compareWithItselfIsEqual()
{
    // Names beyond ASCII ("Zoë", "ÄNDERUNG"): both sides read in one character set, from the window as from permora-cli.
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Databases databases(engine, "First", "export");
    // A second project with the same two databases under another name, so both sides of the
    // comparison read the very same grants.
    TProject same = databases.record;
    same.Name.Set("Same");
    App app({databases.record, same});
    app.take(0);
    app.connect(databases.place.password());
    TCompareForm::Result seen;
    App::whenModal([&](QWidget *modal) {
        auto *form = static_cast<TCompareForm *>(modal);
        form->Projects->setCurrentIndex(1);
        form->Password->setText(databases.place.password());
        form->CompareButton->click();
        // Text is copied out while the form is still open, and the differences are kept for the
        // failure message, which would otherwise say only that the two are not equal.
        seen.differences = form->Summary->text() + QLatin1Char('\n') + form->Differences->toPlainText();
        // With no difference there is no SQL to save, so a disabled Save button stands for
        // equality here.
        seen.equal = !form->SaveButton->isEnabled();
        form->CloseButton->click();
    });
    app.w->CompareAction->trigger();
    QVERIFY2(seen.equal, qPrintable(seen.differences));
    QVERIFY2(app.boxes.texts().isEmpty(), qPrintable(app.boxes.texts().join('\n')));
}

void TestMainForm::connectWhileConnectedAsks()
{
    Databases first(Engine::Embedded, "First");
    Databases second(Engine::Embedded, "Second", "empty-target");
    App app({first.record, second.record});
    app.take(0);
    app.connect(first.place.password());
    QVERIFY(app.node("Views", "BIG_ORDERS").isValid());
    // Taking the other project, the question names the connected one it would close; Cancel leaves
    // everything as it was.
    app.take(1);
    // Connect is disabled after connecting and is enabled by hand, so that the click reaches the
    // question.
    app.w->BitBtn1->setEnabled(true);
    app.boxes.answerNext(false);
    app.w->BitBtn1->click();
    QCOMPARE(app.boxes.last(), QStringLiteral("Close project First?"));
    QCOMPARE(app.boxes.boxes.back().kind, ui::BoxKind::Confirm);
    QVERIFY(app.node("Views", "BIG_ORDERS").isValid());
    QVERIFY(app.forms->dm->usernames.Active());
    QCOMPARE(app.forms->dm->FIBDatabase2.DBName, first.place.path("target.fdb"));
    // OK: the other project's databases.
    app.w->BitBtn1->click();
    QVERIFY(!app.node("Views", "BIG_ORDERS").isValid());
    QCOMPARE(app.forms->dm->FIBDatabase2.DBName, second.place.path("target.fdb"));
}

void TestMainForm::failedConnectReportsAndRestoresCursor()
{
    Databases databases(Engine::Embedded);
    TProject broken = databases.record;
    // Only the target is missing. The security database opens first and without trouble, so the
    // failure comes halfway through connecting and there is something to close again.
    broken.Database.Set(databases.place.path("missing.fdb"));
    App app({broken});
    app.take(0);
    app.connect("pw");
    // A single box carries the server's reason and, on its last line, what state the program is
    // left in.
    QCOMPARE(app.boxes.boxes.size(), 1);
    QCOMPARE(app.boxes.boxes[0].kind, ui::BoxKind::ApplicationError);
    QVERIFY2(app.boxes.last().contains("No such file or directory"), qPrintable(app.boxes.last()));
    QVERIFY2(app.boxes.last().endsWith("\nNothing is connected."), qPrintable(app.boxes.last()));
    QCOMPARE(app.w->cursor().shape(), Qt::ArrowCursor);
    // The progress window goes: a failure is no work in progress.
    QVERIFY(!app.forms->SystemInformation->isVisible());
    QVERIFY(!app.w->BitBtn1->isEnabled());
    QVERIFY(!app.w->BitBtn5->isEnabled());
    // The security database opened before the failing step is closed again.
    QVERIFY(!app.forms->dm->FIBDatabase1.Connected());
}

void TestMainForm::failedReconnectLeavesNothingOfTheOld()
{
    Databases good(Engine::Embedded, "Good");
    TProject broken = good.record;
    broken.Name.Set("Broken");
    broken.Database.Set(good.place.path("missing.fdb"));
    App app({good.record, broken});
    app.take(0);
    app.connect(good.place.password());
    app.selectUser("ANN");
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS"));
    QCOMPARE(app.ticks(), QStringLiteral("11111.1"));
    app.take(1);
    app.w->BitBtn1->setEnabled(true);
    // The old project is closed before the new one is tried, so a failure leaves nothing to fall
    // back on. The first box is the question about Good, the last one the failure.
    app.w->BitBtn1->click();
    QCOMPARE(app.boxes.texts().first(), QStringLiteral("Close project Good?"));
    QVERIFY(app.boxes.last().endsWith("\nNothing is connected."));
    // No old node to show or to Set, no report, no box to tick.
    QCOMPARE(app.w->TreeView1->model()->rowCount(), 0);
    // An index left over from the old tree would let a display or Set work on an object of a
    // database that is no longer open.
    QVERIFY(!app.w->TreeView1->currentIndex().isValid());
    QCOMPARE(app.enabled(), QStringLiteral("....... -"));
    QVERIFY(!app.w->BitBtn5->isEnabled());
    QVERIFY(!app.forms->dm->FIBDatabase1.Connected());
    QVERIFY(!app.forms->dm->FIBDatabase2.Connected());
    QCOMPARE(app.w->DBGrid1->model()->rowCount(), 0);
}

void TestMainForm::connectAfterALostConnection()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Databases databases(engine);
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    // The attachments are ended from outside, so the program still believes that it is connected
    // until it next uses them.
    fixtures::endOtherAttachments(databases.place, "target.fdb");
    fixtures::endOtherAttachments(databases.place, "isc4.fdb");
    // The next Connect works, without a restart and without an error.
    app.w->BitBtn1->setEnabled(true);
    app.w->BitBtn1->click();
    // The question is the only box. Closing connections that are already dead must neither report
    // an error nor keep the new ones from opening.
    QCOMPARE(app.boxes.texts(), QStringList{"Close project Fixture?"});
    QVERIFY(app.node("Tables", "CUSTOMERS").isValid());
    app.selectUser("ANN");
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS"));
    QCOMPARE(app.ticks(), QStringLiteral("11111.1"));
}

void TestMainForm::pathWithBlanksSurvivesToTheConnection()
{
    // A server path that does not exist on this machine, with blanks in it.
    const QString path = QStringLiteral("/srv/My Data/x.fdb");
    Databases databases(Engine::Embedded);
    App app;
    // The project is entered by hand into a project file that starts empty, so the path passes
    // through the file name box and the stored record, not just through a record the test wrote
    // itself.
    App::whenModal([&](QWidget *modal) {
        auto *manager = static_cast<TPrjmanager *>(modal);
        manager->Edit3->setText("Blanks");
        manager->FilenameEdit1->SetText(databases.place.path("isc4.fdb"));
        manager->FilenameEdit2->SetText(path);
        manager->Edit2->setText("SYSDBA");
        manager->BitBtn1->click();
        manager->ListBox1->setCurrentRow(0);
        manager->BitBtn5->setEnabled(true);
        manager->BitBtn5->click();
        manager->BitBtn3->click();
    });
    app.w->BitBtn4->click();
    // The same path is checked at each stop: the store, the label, the name given to the
    // connection and the error the server answers with. A blank lost or cut at one of them is
    // thereby traced to its place.
    QCOMPARE(app.forms->Prjmanager->Store().Projects[0].Database.Get(), path);
    QCOMPARE(app.w->Label2->text(), path);
    app.connect("pw");
    QCOMPARE(app.forms->dm->FIBDatabase2.DBName, path);
    QVERIFY2(app.boxes.last().contains(path), qPrintable(app.boxes.last()));
}

void TestMainForm::closingRollsBackAndDisconnects()
{
    Databases databases(Engine::Embedded);
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    Tdm &dm = *app.forms->dm;
    // Started by hand, because a display ends this transaction and none would otherwise be open.
    // Closing then has two transactions to roll back as well as two databases to close.
    dm.FIBTransaction2.SetActive(true);
    QVERIFY(dm.FIBTransaction1.Active());
    app.w->close();
    QVERIFY(!dm.FIBTransaction1.Active());
    QVERIFY(!dm.FIBTransaction2.Active());
    QVERIFY(!dm.FIBDatabase1.Connected());
    QVERIFY(!dm.FIBDatabase2.Connected());
    QVERIFY(!dm.usernames.Active());
}

void TestMainForm::setReportsItsOutcome()
{
    Databases databases(Engine::Embedded);
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    Tmainformf *w = app.w;

    // SYSDBA, whatever the node: a warning, nothing written, Set stays enabled.
    app.selectUser("SYSDBA");
    // SYSDBA is refused before the handler looks at the tree: no node is selected, yet the warning
    // comes.
    w->BitBtn3->setEnabled(true);
    w->BitBtn3->click();
    QCOMPARE(app.boxes.texts(), QStringList{"Grants SYSDBA can not be changed"});
    QCOMPARE(app.boxes.boxes.back().kind, ui::BoxKind::Warning);
    QVERIFY(w->BitBtn3->isEnabled());

    // No node: nothing written, no message, Set disabled.
    app.selectUser("ANN");
    app.boxes.clear();
    w->BitBtn3->setEnabled(true);
    w->BitBtn3->click();
    QCOMPARE(app.boxes.texts(), QStringList());
    QVERIFY(!w->BitBtn3->isEnabled());

    // Taking Delete away from ANN on CUSTOMERS.
    w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS"));
    // Two clicks go from "11111.1" to "111.1..": the first unticks All and so enables the five
    // single boxes, still ticked, and the second can then untick Delete.
    w->CheckBox5->click();
    w->CheckBox4->click();
    QCOMPARE(app.ticks(), QStringLiteral("111.1.."));
    w->BitBtn3->click();
    QCOMPARE(app.boxes.texts(), QStringList{"Grants successfully updated"});
    QCOMPARE(app.boxes.boxes.back().kind, ui::BoxKind::Plain);
    QCOMPARE(app.boxes.boxes.back().caption, QStringLiteral("Permora"));
    QVERIFY(!w->BitBtn3->isEnabled());
    QCOMPARE(app.ticks(), QStringLiteral("111.1.."));
    w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
    w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS"));
    QCOMPARE(app.ticks(), QStringLiteral("111.1.."));

    // A write the server refuses: error box, Set disabled, the boxes as they were.
    app.boxes.clear();
    // Execute does not apply to a table, so its box is disabled and has to be forced. The server
    // then looks for a procedure called CUSTOMERS and refuses the grant, which makes a dependable
    // failed write.
    w->CheckBox6->setEnabled(true);
    w->CheckBox6->setChecked(true);
    w->BitBtn3->setEnabled(true);
    w->BitBtn3->click();
    QCOMPARE(app.boxes.texts(), QStringList{"Has occurred incurable error!"});
    QCOMPARE(app.boxes.boxes.back().kind, ui::BoxKind::Error);
    // The server's own reason goes with it.
    QVERIFY2(app.boxes.boxes.back().detail.contains("GRANT failed.\nProcedure CUSTOMERS does not exist."),
             qPrintable(app.boxes.boxes.back().detail));
    QVERIFY(!w->BitBtn3->isEnabled());
    // After a failed write the boxes keep what the user had ticked, Execute included. Only leaving
    // the node and coming back, as below, shows the database's own state again.
    QCOMPARE(app.ticks(), QStringLiteral("111.11."));
    w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
    w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS"));
    QCOMPARE(app.ticks(), QStringLiteral("111.1.."));
}

void TestMainForm::printShowsThePreviewAndWaits()
{
    Databases databases(Engine::Embedded);
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    Tdm &dm = *app.forms->dm;
    TqRepGrants &report = *app.forms->qRepGrants;
    QVERIFY(app.w->BitBtn5->isEnabled());

    // The two counts start out different, so their comparison fails if the preview's action never
    // ran. The flags start as false for the same reason.
    int rowsShown = 0, rowsAfterDisplay = -1;
    bool previewOpen = false, mainWorks = false, painted = false, lastPage = false, printed = false;
    // Counts the report's lines by the item that holds the object's name, one in each line. The
    // boolean comparison adds 1 or 0.
    auto linesOf = [](const report::Document &document) {
        int lines = 0;
        for (const report::Page &page : document.pages())
            for (const report::Item &item : page.items)
                lines += item.name == QLatin1String("RDB$RELATION_NAME");
        return lines;
    };
    app.whenPreview([&](report::PreviewWindow *preview) {
        previewOpen = !preview->isModal() && preview->windowTitle() == QStringLiteral("Print Preview")
                      && !QApplication::activeModalWidget();
        // The preview fits the screen it opens on (the offscreen one is 800 x 600).
        previewOpen = previewOpen && preview->screen()->availableGeometry().contains(preview->geometry());
        // The rows are read whole, in one pass, and kept by the preview: no statement stays open.
        previewOpen = previewOpen && !dm.RepGrantsAll.Active() && !dm.RepGrants.Active();
        rowsShown = linesOf(preview->document());
        // The pages paint, at each zoom, and the navigation reaches the last page.
        painted = !preview->grab().isNull();
        preview->ZoomInAction->trigger();
        preview->LastPageAction->trigger();
        painted = painted && !preview->grab().isNull();
        // The current page counts from 0 and the page number box from 1. On the last of five pages
        // they are 4 and 5.
        lastPage = preview->currentPage() == preview->document().pageCount() - 1
                   && preview->PageNumber->value() == preview->document().pageCount();
        // The main window works meanwhile; its display ends the transaction.
        app.selectUser("ANN");
        app.w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS"));
        mainWorks = app.ticks() == QStringLiteral("11111.1") && !dm.FIBTransaction2.Active();
        // A print lays the pages out again, from the rows the preview was opened with.
        QTemporaryDir out;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath("printed.pdf"));
        printed = preview->printOn(printer) && QFileInfo(out.filePath("printed.pdf")).size() > 0;
        // Counted again after the display ended the transaction and after the print laid the pages
        // out anew. The same count shows that the preview no longer needs the database.
        rowsAfterDisplay = linesOf(preview->document());
        preview->close();
    });
    app.w->BitBtn5->click();
    QVERIFY(previewOpen);
    QVERIFY(mainWorks);
    QVERIFY(painted);
    QVERIFY(lastPage);
    QVERIFY(printed);
    QVERIFY(rowsShown > 10);
    QCOMPARE(rowsAfterDisplay, rowsShown);
    QCOMPARE(report.QRLabel2, databases.place.path("target.fdb"));
    QVERIFY(!dm.RepGrants.Active());
    // Nothing of the report outlives its window.
    QVERIFY(!report.OpenPreview());
    QCOMPARE(app.boxes.texts(), QStringList());

    // Printing again without a display in between leaves the transaction active.
    app.printAndClose();
    // The report reads in this transaction and leaves it open; it was the display in the earlier
    // run that ended it.
    QVERIFY(dm.FIBTransaction2.Active());
    QVERIFY(!dm.RepGrants.Active());
}

void TestMainForm::longReportShowsProgressAndCancels()
{
    Databases databases(Engine::Embedded);
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    Tdm &dm = *app.forms->dm;
    TSystemInformation &progress = *app.forms->SystemInformation;
    // Every report counts as long here.
    app.w->ReportProgressDelayMs = 0;

    // Cancel while the rows are read: no preview, nothing left open, no box.
    bool shownModal = false;
    QString text;
    // The timer fires while the progress window handles events in the middle of a step. Cancel
    // sets a flag there, the step returns false, and the reading stops. It has to be queued before
    // the click on Print, which returns only when the work is over.
    QTimer::singleShot(0, [&] {
        shownModal = progress.isVisible() && QApplication::activeModalWidget() == &progress
                     && progress.CancelButton->isVisible();
        text = progress.Label1->text();
        progress.CancelButton->click();
    });
    app.w->BitBtn5->click();
    QVERIFY(shownModal);
    QVERIFY2(text.startsWith(QStringLiteral("Reading grants: ")), qPrintable(text));
    // A cancelled report leaves no preview behind. The checks that follow cover what else could be
    // left: the window, its Cancel button, the open dataset and a needless message.
    QVERIFY(!app.forms->qRepGrants->OpenPreview());
    QVERIFY(!progress.isVisible());
    QVERIFY(!progress.CancelButton->isVisible());
    QVERIFY(!dm.RepGrantsAll.Active());
    QCOMPARE(app.boxes.texts(), QStringList());
    // The main window is itself again: a display runs, and the next Print shows its preview.
    app.activate();
    app.selectUser("ANN");
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS"));
    QCOMPARE(app.ticks(), QStringLiteral("11111.1"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // Escape stops it too.
    QTimer::singleShot(0, [&] { QTest::keyClick(&progress, Qt::Key_Escape); });
    // The key goes to the progress window itself, without touching its Cancel button, and must
    // stop the work in the same way.
    app.w->BitBtn5->click();
    QVERIFY(!app.forms->qRepGrants->OpenPreview());

    // Left alone, the work ends in the preview, and the progress window goes.
    // A print from the preview shows progress too, and Cancel stops it.
    bool progressGone = false, printShown = false, printStopped = false, printed = false;
    app.whenPreview([&](report::PreviewWindow *preview) {
        progressGone = !progress.isVisible();
        QTemporaryDir out;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath("stopped.pdf"));
        // Queued before printOn(), which holds the thread until the print is finished or stopped.
        // The first step already handles events, so the text seen is that of page 1.
        QTimer::singleShot(0, [&] {
            printShown = QApplication::activeModalWidget() == &progress
                         && progress.Label1->text().startsWith(QLatin1String("Printing page 1 of "));
            progress.CancelButton->click();
        });
        // A stopped print returns false. The same printer is used again below with another file
        // name, which shows that stopping leaves the preview able to print.
        printStopped = !preview->printOn(printer);
        // Printed to its end when nobody stops it.
        printer.setOutputFileName(out.filePath("whole.pdf"));
        printed = preview->printOn(printer) && QFileInfo(out.filePath("whole.pdf")).size() > 0 && !progress.isVisible();
        preview->close();
    });
    app.w->BitBtn5->click();
    QVERIFY(progressGone);
    QVERIFY(printShown);
    QVERIFY(printStopped);
    QVERIFY(printed);
    QCOMPARE(app.boxes.texts(), QStringList());
}

void TestMainForm::namesShowWhatCannotBeSeen()
{
    // Grantees that differ only by invisible or bidirectional characters, and one whose name would
    // read as a statement of its own: each shown as it is, none looking like another or like SQL.
    Databases databases(Engine::Embedded, "Names", "export");
    // Real line feeds around a complete statement. Shown raw, the middle would stand on a line of
    // its own and read like SQL the program is about to run.
    const QString sneaky = "\nGRANT RDB$ADMIN TO ANN;\n";
    fixtures::executeEach(databases.place, "target.fdb",
                          {QString::fromUtf8("GRANT SELECT ON ACCOUNTS TO USER \"ANN\u200b\""),
                           QString::fromUtf8("GRANT SELECT ON ACCOUNTS TO USER \"A\u202eNN\""),
                           QString::fromUtf8("GRANT SELECT ON ACCOUNTS TO USER \"AN\u2028N\""),
                           "GRANT SELECT ON ACCOUNTS TO USER \"" + sneaky + "\""});
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    QStringList shown;
    const QAbstractItemModel *users = app.w->DBGrid1->model();
    // Read from the grid's model, so the test sees the text a user sees and not the stored name.
    for (int row = 0; row < users->rowCount(); ++row)
        shown << users->index(row, 0).data().toString();
    for (const char *expected : {"ANN\\u200b", "A\\u202eNN", "AN\\u2028N", "\\nGRANT RDB$ADMIN TO ANN;\\n"})
        QVERIFY2(shown.contains(QString::fromUtf8(expected)), qPrintable(shown.join(" | ")));
    // At most one row may read exactly "ANN". A second one would mean that a name with an
    // invisible character looks like the plain one.
    QCOMPARE(shown.count("ANN"), shown.contains("ANN") ? 1 : 0);
    // Show SQL shows the statements as they will run, the line feeds inside the name made visible.
    app.selectUser(sneaky);
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "ACCOUNTS"));
    app.w->CheckBox2->click();
    app.w->ShowSqlClick();
    const QString text = app.boxes.last();
    // The backslash and the n are two visible characters here, inside the quoted name. The next
    // check makes sure that the raw line feeds are nowhere in the text.
    QVERIFY2(text.contains("TO USER \"\\nGRANT RDB$ADMIN TO ANN;\\n\""), qPrintable(text));
    QVERIFY2(!text.contains("\nGRANT RDB$ADMIN TO ANN;\n"), qPrintable(text));
}

void TestMainForm::theConnectedProjectIsNamed()
{
    // Connected to one project, another opened and not connected: what is printed, exported and
    // closed is the connected one's, whatever the labels show.
    Databases first(Engine::Embedded, "First", "export");
    Databases second(Engine::Embedded, "Second", "export");
    App app({first.record, second.record});
    app.take(0);
    app.connect(first.place.password());
    // From here on the labels name Second while the open connection is still First's, and the two
    // differ in path, so each output shows whose data it was made from.
    app.take(1);
    QCOMPARE(app.w->Label2->text(), second.place.path("target.fdb"));
    const QString firstLine = first.place.path("target.fdb");
    // The preview's first page: the title, the column header and the first group line, each once.
    int headers = -1, firstGroups = -1;
    app.whenPreview([&](report::PreviewWindow *preview) {
        const report::Page page = preview->document().page(0);
        headers = int(std::count_if(page.items.begin(), page.items.end(),
                                    [](const report::Item &item) { return item.name == "QRBand2"; }));
        QString firstUser;
        firstGroups = 0;
        // Takes the first user's name on the page and counts the items that repeat it. A count of
        // 1 means that the group line is printed once and not again for the same group.
        for (const report::Item &item : page.items)
            if (item.name == "RDB$USER") {
                if (firstUser.isEmpty())
                    firstUser = item.text;
                firstGroups += item.text == firstUser;
            }
        preview->close();
    });
    app.w->BitBtn5->click();
    QCOMPARE(headers, 1);
    QCOMPARE(firstGroups, 1);
    QCOMPARE(app.forms->qRepGrants->QRLabel2, firstLine);
    QTemporaryDir out;
    const QString answer = out.filePath("grants.sql");
    ui::setFileAnswerer([&](const QString &, const QString &) { return answer; });
    // Declared after the text that the answerer refers to, so it runs first and removes the
    // answerer before that text is destroyed. It also keeps later tests from getting this answer.
    const auto noFiles = qScopeGuard([] { ui::setFileAnswerer({}); });
    app.w->ExportAction->trigger();
    QFile exported(answer);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(exported.readLine()).trimmed(),
             QStringLiteral("-- Grants of %1, written by Permora").arg(firstLine));
    app.boxes.answerNext(false);
    app.w->BitBtn1->click();
    QCOMPARE(app.boxes.last(), QStringLiteral("Close project First?"));
}

void TestMainForm::exportAndCompareFromTheWindow()
{
    Databases first(Engine::Embedded, "First", "export");
    Databases second(Engine::Embedded, "Second", "export");
    // Makes the second target differ in both directions: PUBLIC lacks a grant there and BOB has
    // one too many. The SQL that aligns it therefore needs one GRANT and one REVOKE.
    fixtures::run(second.place, "target.fdb",
                  "REVOKE SELECT ON ACCOUNTS FROM PUBLIC;\nGRANT SELECT ON PLAIN TO USER BOB;\n");
    App app({first.record, second.record});
    QTemporaryDir out;
    QStringList asked;
    QString answer;
    // The answer is held by reference, so the test changes it between steps. While it is empty it
    // stands for a cancelled dialog. The suggested names are collected to see whether the user was
    // asked at all.
    ui::setFileAnswerer([&](const QString &, const QString &suggested) {
        asked << suggested;
        return answer;
    });
    const auto noFiles = qScopeGuard([] { ui::setFileAnswerer({}); });
    // Nothing to export before a target is loaded.
    app.w->ExportAction->trigger();
    QVERIFY(asked.isEmpty());

    app.take(0);
    app.connect(first.place.password());
    // Cancelled: nothing written, nothing said.
    app.w->ExportAction->trigger();
    QCOMPARE(asked, QStringList{"target-grants.sql"});
    QCOMPARE(app.boxes.texts(), QStringList());
    answer = out.filePath("first.sql");
    app.w->ExportAction->trigger();
    QFile exported(answer);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QString firstTarget = first.place.path("target.fdb");
    // The file must equal, to the last character, what the grants code writes when it reads the
    // same database through a connection of its own.
    QCOMPARE(
        QString::fromUtf8(exported.readAll()),
        grants::script(grants::readDatabase({firstTarget, "SYSDBA", first.place.password(), QString()}), firstTarget));
    QCOMPARE(app.boxes.last(), QStringLiteral("The grants of %1 were saved in %2.").arg(firstTarget, answer));
    // A folder that takes no file: a warning, and the main window goes on.
    answer = out.filePath("no/such/folder/x.sql");
    app.w->ExportAction->trigger();
    QVERIFY2(app.boxes.last().startsWith(QStringLiteral("The grants could not be saved in ")),
             qPrintable(app.boxes.last()));
    // A full disk: a warning in the system's words, never "saved" over a cut file, and no file left.
    fixtures::FullDisk disk;
    // Where no full disk could be set up its path is empty, and the checks that need one are left
    // out rather than failed.
    if (!disk.path().isEmpty()) {
        answer = disk.path() + "/full.sql";
        app.w->ExportAction->trigger();
        QVERIFY2(app.boxes.last().startsWith(QStringLiteral("The grants could not be saved in "))
                     && app.boxes.last().contains(QStringLiteral("No space left on device")),
                 qPrintable(app.boxes.last()));
        // A file cut short would look like a complete export, so a failed write must not leave
        // one.
        QVERIFY(!QFileInfo::exists(answer));
    }

    // Compared with the other project's target: the differences and the SQL, saved.
    auto compare = [&](TCompareForm::Result *seen, bool save) {
        App::whenModal([&, seen, save](QWidget *modal) {
            auto *form = static_cast<TCompareForm *>(modal);
            // The field is borrowed here. It records whether the form opened with the other
            // project and its user already chosen, not whether the grants are equal.
            seen->equal = form->Projects->currentText() == QLatin1String("Second")
                          && form->User->text() == QLatin1String("SYSDBA");
            form->CompareButton->click();
            seen->differences = form->Summary->text() + QLatin1Char('\n') + form->Differences->toPlainText();
            seen->sql = form->Sql->toPlainText();
            if (save)
                form->SaveButton->click();
            form->CloseButton->click();
        });
        app.w->CompareAction->trigger();
    };
    TCompareForm::Result seen;
    if (!disk.path().isEmpty()) {
        answer = disk.path() + "/align.sql";
        compare(&seen, true);
        QVERIFY2(app.boxes.last().startsWith(QStringLiteral("The SQL could not be saved in ")),
                 qPrintable(app.boxes.last()));
        QVERIFY(!QFileInfo::exists(answer));
    }
    // The file is chosen anew because the earlier answer pointed to the full disk.
    answer = out.filePath("align.sql");
    compare(&seen, true);
    QVERIFY(seen.equal);
    QVERIFY2(seen.differences.startsWith(QStringLiteral("The grants differ")), qPrintable(seen.differences));
    QVERIFY(seen.differences.contains(QLatin1String("PUBLIC")));
    QVERIFY2(seen.sql.contains(QLatin1String("GRANT SELECT ON TABLE ACCOUNTS TO PUBLIC;\n")), qPrintable(seen.sql));
    QVERIFY(seen.sql.contains(QLatin1String("REVOKE SELECT ON TABLE PLAIN FROM USER BOB;\n")));
    int exitCode = -1;
    // The saved SQL is run as it is by isql on the second target. No output and exit code 0 mean
    // that each statement was accepted, and the comparison after it finds no difference left.
    const QString output = fixtures::isql(second.place, "target.fdb", answer, &exitCode);
    QVERIFY2(exitCode == 0 && output.trimmed().isEmpty(), qPrintable(output));
    compare(&seen, false);
    QVERIFY2(seen.differences.startsWith(QStringLiteral("The grants are the same.")), qPrintable(seen.differences));
    // The main window is itself afterwards.
    app.activate();
    app.selectUser("ANN");
    app.w->TreeView1->setCurrentIndex(app.node("Tables", "ACCOUNTS"));
    QVERIFY(app.ticks().startsWith(QLatin1Char('1')));
}

void TestMainForm::grantOptionsAndPassedOnGrants()
{
    Databases databases(Engine::Embedded, "Current", "current");
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    Tmainformf *w = app.w;
    app.selectUser("ANN");
    w->TreeView1->setCurrentIndex(app.node("Tables", "ACCOUNTS"));
    // The seven places show that Select and Update are held. Whether they can be passed on is not
    // part of this string, so the fonts are checked separately.
    QCOMPARE(app.ticks(), QStringLiteral("1.1...."));
    // Held with grant option: bold, and said in the tip.
    QVERIFY(w->CheckBox1->font().bold());
    QVERIFY(w->CheckBox3->font().bold());
    QVERIFY(!w->CheckBox2->font().bold());
    QCOMPARE(w->CheckBox1->toolTip(), QStringLiteral("With grant option"));

    // Taking Select's grant option takes CAROL's Select, which ANN passed on: Cancel writes nothing.
    w->ToggleGrantOption(Select);
    QVERIFY(!w->CheckBox1->font().bold());
    QVERIFY(w->BitBtn3->isEnabled());
    app.boxes.answerNext(false);
    w->BitBtn3->click();
    QCOMPARE(app.boxes.boxes.back().kind, ui::BoxKind::Confirm);
    QVERIFY2(app.boxes.last().contains("SELECT on ACCOUNTS to CAROL"), qPrintable(app.boxes.last()));
    // The question is the only box. A message of success would mean that Cancel had not stopped
    // the write.
    QCOMPARE(app.boxes.texts().size(), 1);
    app.selectUser("CAROL");
    QCOMPARE(app.ticks(), QStringLiteral("1......"));
    // OK goes ahead.
    app.selectUser("ANN");
    // The first change was refused and never written, so the option is taken off once more before
    // Set.
    w->ToggleGrantOption(Select);
    w->BitBtn3->click();
    // Leaving out the first box, the same question came again and was followed by the success
    // message.
    QCOMPARE(app.boxes.texts().mid(1), (QStringList{app.boxes.texts().at(0), "Grants successfully updated"}));
    w->TreeView1->setCurrentIndex(app.node("Functions", "DOUBLED"));
    w->TreeView1->setCurrentIndex(app.node("Tables", "ACCOUNTS"));
    // Select is still held, now without its option, while Update keeps its own. Taking an option
    // back must not touch the privilege or its neighbours.
    QCOMPARE(app.ticks(), QStringLiteral("1.1...."));
    QVERIFY(!w->CheckBox1->font().bold());
    QVERIFY(w->CheckBox3->font().bold());
    app.selectUser("  CAROL  ");
    QCOMPARE(app.ticks(), QStringLiteral("......."));

    // A function's Execute and a sequence's Usage in their boxes.
    app.selectUser("ANN");
    w->TreeView1->setCurrentIndex(app.node("Functions", "DOUBLED"));
    QCOMPARE(app.ticks(), QStringLiteral(".....1."));
    QCOMPARE(app.enabled(), QStringLiteral(".....1. -"));
    w->TreeView1->setCurrentIndex(app.node("Sequences", "INVOICE_NO"));
    // Usage has a box of its own that ticks() and enabled() leave out. For a sequence the seven
    // others are disabled, as the string below shows.
    QVERIFY(w->CheckBox8->isChecked());
    QVERIFY(w->CheckBox8->isEnabled());
    QCOMPARE(app.enabled(), QStringLiteral("....... -"));
}

void TestMainForm::rolesAndPublicInTheWindow()
{
    Databases databases(Engine::Embedded, "Current", "current");
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    Tmainformf *w = app.w;
    // The role CLERK, after PUBLIC, with its own rows.
    app.selectUser("CLERK");
    QCOMPARE(w->DBText1->text(), QStringLiteral("Role"));
    w->TreeView1->setCurrentIndex(app.node("Tables", "ACCOUNTS"));
    QCOMPARE(app.ticks(), QStringLiteral(".1....."));
    app.selectUser("PUBLIC");
    QCOMPARE(w->DBText1->text(), QStringLiteral("All users"));
    QCOMPARE(app.ticks(), QStringLiteral("1......"));

    // ANN's roles in their dialog: AUDITOR given, CLERK taken.
    app.selectUser("ANN");
    // The table has the role's name in column 0, Member in column 1 and Admin option in column 2.
    // Row 0 is AUDITOR and row 1 is CLERK, which ANN holds with admin option.
    App::whenModal([&](QWidget *modal) {
        auto *roles = static_cast<TRolesForm *>(modal);
        QCOMPARE(roles->windowTitle(), QStringLiteral("Role membership of ANN"));
        QCOMPARE(roles->Roles->rowCount(), 2);
        QCOMPARE(roles->Roles->item(0, 0)->text(), QStringLiteral("AUDITOR"));
        QCOMPARE(roles->Roles->item(1, 2)->checkState(), Qt::Checked);
        roles->Roles->item(0, 1)->setCheckState(Qt::Checked);
        roles->Roles->item(1, 1)->setCheckState(Qt::Unchecked);
        // Taking membership takes its admin option.
        QCOMPARE(roles->Roles->item(1, 2)->checkState(), Qt::Unchecked);
        roles->OkButton->click();
    });
    w->RoleMembershipClick();
    QCOMPARE(app.boxes.texts(), QStringList{"Grants successfully updated"});
    // Read from the database and not from the closed dialog. The entries come in the same order as
    // the dialog's rows: first AUDITOR, then CLERK.
    const std::vector<privileges::Membership> held =
        privileges::memberships(*app.forms->dm, privileges::Grantee{"ANN", privileges::UserGrantee});
    QVERIFY(held[0].member && !held[0].admin);
    QVERIFY(!held[1].member);
    // Cancel writes nothing.
    App::whenModal([](QWidget *modal) {
        auto *roles = static_cast<TRolesForm *>(modal);
        roles->Roles->item(0, 1)->setCheckState(Qt::Unchecked);
        roles->CancelButton->click();
    });
    w->RoleMembershipClick();
    // The tick was removed in the dialog but Cancel was clicked, so AUDITOR is still held.
    QVERIFY(privileges::memberships(*app.forms->dm, privileges::Grantee{"ANN", privileges::UserGrantee})[0].member);
}

void TestMainForm::newerModelInTheWindow()
{
    const bool newer = fixtures::firebirdMajor() >= 4;
    // The additional script needs what Firebird 4 brought, so it is run only there. On an older
    // server the test goes as far as the role dialog and then returns.
    Databases databases(Engine::Embedded, "Newer", "export", newer ? QStringList{"model4"} : QStringList{});
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    Tmainformf *w = app.w;
    // Firebird 3 has no default roles: the column is not shown.
    app.selectUser("ANN");
    App::whenModal([newer](QWidget *modal) {
        auto *roles = static_cast<TRolesForm *>(modal);
        // Column 3 is the Default column. It exists in the table on each server and is merely
        // hidden on Firebird 3, which is why its state can be read below in both cases.
        QCOMPARE(roles->Roles->isColumnHidden(3), !newer);
        QVERIFY(!roles->SystemPrivileges->isVisible());
        int clerk = 0;
        while (roles->Roles->item(clerk, 0)->text() != "CLERK")
            ++clerk;
        QCOMPARE(roles->Roles->item(clerk, 3)->checkState(), newer ? Qt::Checked : Qt::Unchecked);
        // Default goes with membership, as the admin option does.
        roles->Roles->item(clerk, 1)->setCheckState(Qt::Unchecked);
        QCOMPARE(roles->Roles->item(clerk, 3)->checkState(), Qt::Unchecked);
        roles->Roles->item(clerk, 3)->setCheckState(Qt::Checked);
        QCOMPARE(roles->Roles->item(clerk, 1)->checkState(), Qt::Checked);
        // Leaves CLERK as a plain membership on the newer server: Member is ticked again by the
        // step above, and Default is taken off.
        if (newer)
            roles->Roles->item(clerk, 3)->setCheckState(Qt::Unchecked);
        roles->OkButton->click();
    });
    w->RoleMembershipClick();
    QCOMPARE(app.boxes.texts(), QStringList{"Grants successfully updated"});
    if (!newer)
        return;
    // A default role has "D" in its field, so null shows that the membership stayed and is no
    // longer a default. The 0 shows that it has no admin option.
    QCOMPARE(fixtures::selectRows(databases.place, "target.fdb",
                                  "select rdb$field_name, rdb$grant_option from rdb$user_privileges "
                                  "where rdb$user = 'ANN' and rdb$relation_name = 'CLERK'"),
             QStringList{"<null>|0"});

    // A role holds roles and system privileges, set in its dialog.
    app.selectUser("AUDITOR");
    App::whenModal([](QWidget *modal) {
        auto *roles = static_cast<TRolesForm *>(modal);
        QCOMPARE(roles->windowTitle(), QStringLiteral("Role membership of AUDITOR"));
        // The list of system privileges is shown for a role as grantee and was hidden for the user
        // ANN above.
        QVERIFY(roles->SystemPrivileges->isVisible());
        // The number comes from the engine's own list, which has one entry more from Firebird 5
        // on.
        QCOMPARE(roles->SystemPrivileges->count(), fixtures::firebirdMajor() >= 5 ? 27 : 26);
        // A role cannot be granted to itself, so its own name must not be offered.
        for (int k = 0; k < roles->Roles->rowCount(); ++k)
            QVERIFY(roles->Roles->item(k, 0)->text() != "AUDITOR");
        QCOMPARE(roles->SystemPrivilegeTicks(),
                 (QStringList{"MONITOR_ANY_ATTACHMENT", "SELECT_ANY_OBJECT_IN_DATABASE"}));
        roles->SystemPrivileges->item(0)->setCheckState(Qt::Checked);
        roles->OkButton->click();
    });
    w->RoleMembershipClick();
    QCOMPARE(app.boxes.texts().last(), QStringLiteral("Grants successfully updated"));
    // Checked in the server's own column, so the test does not rely on the dialog to report what
    // it wrote.
    QCOMPARE(fixtures::selectRows(databases.place, "target.fdb",
                                  "select hex_encode(rdb$system_privileges) from rdb$roles "
                                  "where rdb$role_name = 'AUDITOR'"),
             QStringList{"8200010000000000"});

    // A name of 63 characters, in the list, the tree, the display and Set, whole.
    const QString text = fixtures::scriptText("model4");
    // Cuts a quoted name out of the script, so the long names are written down in one place. With
    // the opening quote at 10 and the closing one at 14, it takes 14 - 10 - 1 = 3 characters from
    // position 11. The prefix has to be the beginning of the name.
    auto longName = [&](const QString &prefix) {
        const int at = int(text.indexOf('"' + prefix));
        return text.mid(at + 1, text.indexOf('"', at + 1) - at - 1);
    };
    const QString user = longName("Benutzer"), table = longName("Tabelle"), column = longName("Spalte");
    app.selectUser(user);
    // The whole name is compared. Cut to the length of an older server's names it would fail here,
    // before a grant could go to the wrong name.
    QCOMPARE(w->DBGrid1->currentIndex().data().toString(), user);
    QVERIFY(app.node("Tables", table).isValid());
    w->TreeView1->setCurrentIndex(app.node("Tables", table, column));
    QCOMPARE(app.ticks(), QStringLiteral("..1...."));
    w->TreeView1->setCurrentIndex(app.node("Tables", table));
    app.activate();
    w->CheckBox1->setFocus();
    w->CheckBox1->click();
    w->BitBtn3->click();
    QCOMPARE(app.boxes.texts().last(), QStringLiteral("Grants successfully updated"));
    // The new row is looked for under the full names of user and table, so a write under a
    // shortened name would find nothing.
    QCOMPARE(fixtures::selectRows(databases.place, "target.fdb",
                                  "select rdb$grantor from rdb$user_privileges where rdb$privilege = 'S' and "
                                  "rdb$user = '"
                                      + user + "' and rdb$relation_name = '" + table + "'"),
             QStringList{"SYSDBA"});
    w->TreeView1->setCurrentIndex(app.node("Tables", "ACCOUNTS"));
    w->TreeView1->setCurrentIndex(app.node("Tables", table));
    QCOMPARE(app.ticks(), QStringLiteral("1......"));
}

void TestMainForm::whoAndWhyAsTheCommandLineSays()
{
    // Who, why and check from the window and from permora-cli: the same lines and findings, on a
    // Local database and through the server (its logins real users there).
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    Databases databases(engine, "Access", "access");
    const fixtures::ServerUsers users(databases.place, {"WHO_ANN", "WHO_BOB", "WHO_BOSS", "WHO_CAT"});
    QStringList shownLines, windowFindings;
    QString whyText, copied, whyWithRole;
    {
        // The program lives only inside this block. Its connections are closed at the end of it,
        // before the first permora-cli is run below.
        App app({databases.record});
        app.take(0);
        app.connect(databases.place.password());
        Tmainformf *w = app.w;
        // Who has access to ORDERS: a grantee a row, a privilege a column, each way in words.
        w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
        App::whenModal([&](QWidget *modal) {
            auto *form = static_cast<TAccessForm *>(modal);
            QCOMPARE(form->windowTitle(), QStringLiteral("Who has access to ORDERS"));
            // One column for the grantee and one for each of the five privileges of a table.
            QCOMPARE(form->Paths->columnCount(), 6);
            QCOMPARE(form->Paths->horizontalHeaderItem(0)->text(), QStringLiteral("Grantee"));
            QCOMPARE(form->Paths->horizontalHeaderItem(1)->text(), QStringLiteral("SELECT"));
            for (int row = 0; row < form->Paths->rowCount(); ++row)
                for (int column = 1; column < form->Paths->columnCount(); ++column)
                    if (const QTableWidgetItem *item = form->Paths->item(row, column)) {
                        // Each cell carries the command line's lines for it beside the words it
                        // shows. A cell without an item means that this grantee has no way to that
                        // privilege.
                        shownLines << item->data(Qt::UserRole).toStringList();
                        if (form->Paths->item(row, 0)->text() == "User WHO_ANN" && column == 4)
                            QCOMPARE(item->text(), QStringLiteral("through role WHO_CLERK, when connecting with it"));
                    }
            // Copy gives the lines permora-cli who prints; the filter keeps the rows that hold the text.
            form->CopyButton->click();
            copied = QApplication::clipboard()->text();
            form->Filter->setText("who_ann");
            // Checked row by row in both directions: rows that hold the text stay, and the others
            // are hidden. The typed text is lower case and the names are upper case, so the filter
            // ignores case.
            for (int row = 0; row < form->Paths->rowCount(); ++row)
                QCOMPARE(form->Paths->isRowHidden(row), !rowHolds(form->Paths, row, "who_ann"));
            form->CloseButton->click();
        });
        w->WhoHasAccessClick();
        // Why WHO_ANN may or may not use ORDERS.
        app.selectUser("WHO_ANN");
        App::whenModal([&](QWidget *modal) {
            auto *form = static_cast<TAccessForm *>(modal);
            QVERIFY(form->Reasons->isVisible());
            whyText = form->Reasons->toPlainText();
            // Logging in with a role, as can --as-role asks.
            form->Role->setCurrentIndex(form->Role->findData("WHO_CLERK"));
            whyWithRole = form->Reasons->toPlainText();
            form->CloseButton->click();
        });
        w->WhyClick();
        App::whenModal([&](QWidget *modal) {
            auto *form = static_cast<TCheckForm *>(modal);
            for (int group = 0; group < form->Findings->topLevelItemCount(); ++group)
                for (int k = 0; k < form->Findings->topLevelItem(group)->childCount(); ++k) {
                    const QTreeWidgetItem *item = form->Findings->topLevelItem(group)->child(k);
                    // The finding's first three columns together make a key that is compared with
                    // the command line's output later. The group heading is left out on this side.
                    windowFindings << item->text(0) + ' ' + item->text(1) + ' ' + item->text(2);
                }
            form->CloseButton->click();
        });
        w->CheckGrantsClick();
    }
    // Disconnected, permora-cli says the same.
    const QString target = databases.place.connectionString("target.fdb");
    auto cli = [&](const QStringList &args) { return fixtures::runProgram(PERMORA_CLI, args, databases.place).out; };
    // The cells were collected row by row and column by column, so they are sorted before the
    // comparison. The copied text is compared unsorted, because Copy has to keep the command
    // line's own order.
    shownLines.sort();
    QCOMPARE(shownLines, cli({"who", target, "ORDERS"}).split('\n', Qt::SkipEmptyParts));
    QCOMPARE(copied, cli({"who", target, "ORDERS"}));
    QVERIFY2(whyText.contains("SELECT: yes\n    WHO_ANN was granted SELECT on ORDERS by SYSDBA."), qPrintable(whyText));
    for (const char *privilege : {"SELECT", "INSERT", "UPDATE", "DELETE", "REFERENCES"}) {
        // The command line's answer, line by line, is the window's for that privilege.
        QStringList lines = cli({"can", target, "WHO_ANN", privilege, "ORDERS"}).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        // The first line is the verdict and is taken off. What remains are the reasons, which the
        // window shows indented by four blanks under its own yes or no.
        const bool may = !lines.takeFirst().contains("may not");
        QVERIFY2(whyText.contains(QString(privilege) + (may ? ": yes" : ": no")), privilege);
        for (const QString &line : lines)
            QVERIFY2(whyText.contains("    " + line + "\n"), qPrintable(line));
        // With a role: what can --as-role says.
        QStringList asRole = cli({"can", "--as-role", "WHO_CLERK", target, "WHO_ANN", privilege, "ORDERS"})
                                 .split('\n', Qt::SkipEmptyParts);
        const bool mayAsRole = !asRole.takeFirst().contains("may not");
        QVERIFY2(whyWithRole.contains(QString(privilege) + (mayAsRole ? ": yes" : ": no")), privilege);
        for (const QString &line : asRole)
            QVERIFY2(whyWithRole.contains("    " + line + "\n"), qPrintable(line));
    }
    QVERIFY(whyWithRole.contains("UPDATE: yes"));
    // The findings of check, the window's and the command line's for the same project.
    const CliBesideProject beside(databases.record);
    QVERIFY(beside.ready);
    QStringList cliFindings;
    for (const QString &line :
         fixtures::runProgram(beside.program, {"check", "--project", "Access"}, databases.place).out.split('\n'))
        if (!line.startsWith("--") && line.count('\t') >= 4)
            cliFindings << line.section('\t', 1, 1) + ' ' + line.section('\t', 2, 2) + ' ' + line.section('\t', 3, 3);
    windowFindings.sort();
    cliFindings.sort();
    // Two empty lists would be equal too, so the window must have shown findings for the
    // comparison to mean something.
    QVERIFY(!windowFindings.isEmpty());
    QCOMPARE(cliFindings, windowFindings);
}

void TestMainForm::planFromGrantsFileInTheWindow()
{
    Databases databases(Engine::Embedded, "Plan", "checks");
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    QTemporaryDir folder;
    // The file manages two tables only, so the "*" for CHK_ANN means ORDERS and NOTES. PUBLIC is
    // listed for NOTES alone, and its Select on ORDERS therefore has to be revoked.
    const QString grantsFile = fixtures::writeText(folder, "grants.yaml",
                                                   "permora: 1\nmanage: {objects: [ORDERS, NOTES]}\ngrants:\n"
                                                   "  - {to: user CHK_ANN, privileges: [SELECT], on: {tables: \"*\"}}\n"
                                                   "  - {to: PUBLIC, privileges: [SELECT], on: {table: NOTES}}\n");
    const QString saved = folder.filePath("plan.sql");
    // The open dialog is asked for the grants file (nothing suggested), the save dialog for the SQL.
    ui::setFileAnswerer(
        [&](const QString &, const QString &suggested) { return suggested.isEmpty() ? grantsFile : saved; });
    const auto noFiles = qScopeGuard([] { ui::setFileAnswerer({}); });
    // A recorder of this test's own. It takes the boxes from here on, so the counts below start at
    // zero and the App's recorder does not see them.
    BoxRecorder boxes;
    QVERIFY(app.w->PlanAction->isEnabled());
    App::whenModal([&](QWidget *modal) {
        auto *form = static_cast<TPlanForm *>(modal);
        // Closed whatever a check below says, or the window would wait for ever.
        const auto closed = qScopeGuard([form] { form->reject(); });
        // The rows are sorted as text, so the expectations do not depend on the order in which the
        // trees show them.
        auto texts = [](const QTreeWidget *tree) {
            QStringList rows;
            for (int k = 0; k < tree->topLevelItemCount(); ++k)
                rows << tree->topLevelItem(k)->text(0) + " " + tree->topLevelItem(k)->text(1) + " "
                            + tree->topLevelItem(k)->text(2);
            rows.sort();
            return rows;
        };
        // CHK_ANN holds SELECT on NOTES already.
        QCOMPARE(texts(form->ToGrant), (QStringList{"PUBLIC SELECT TABLE NOTES", "USER CHK_ANN SELECT TABLE ORDERS"}));
        QCOMPARE(texts(form->ToRevoke), QStringList{"PUBLIC SELECT TABLE ORDERS"});
        QVERIFY(form->LeftAlone->topLevelItemCount() > 0);
        QVERIFY(form->LeftLabel->text().startsWith("Left alone ("));
        QVERIFY2(form->Sql->toPlainText().contains("REVOKE SELECT ON TABLE ORDERS FROM PUBLIC;\n"),
                 qPrintable(form->Sql->toPlainText()));
        // Saved before Apply, because a plan that was applied is replaced by a new one with
        // nothing in it.
        form->SaveButton->click();
        // Sortable, filtered together.
        form->Filter->setText("NOTES");
        // The one revoke is on ORDERS, so a filter on NOTES hides it. One filter serves the three
        // lists together.
        QVERIFY(form->ToRevoke->topLevelItem(0)->isHidden());
        form->Filter->clear();
        // The confirmation gets the recorder's default answer, which agrees, and the write is
        // finished before this line returns.
        form->ApplyButton->click();
        // Applied, planned again: nothing left to do.
        QCOMPARE(form->ToGrant->topLevelItemCount(), 0);
        QCOMPARE(form->ToRevoke->topLevelItemCount(), 0);
        QVERIFY(!form->ApplyButton->isEnabled());
        form->CloseButton->click();
    });
    app.w->PlanFromFileClick();
    // The number of boxes is checked before they are used by index. The confirmation comes first
    // and the outcome second.
    QVERIFY(boxes.boxes.size() >= 2);
    QCOMPARE(boxes.boxes[0].kind, ui::BoxKind::Confirm);
    QVERIFY2(boxes.boxes[1].text.startsWith("The plan was applied"), qPrintable(boxes.boxes[1].text));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readAll()).contains("GRANT SELECT ON TABLE NOTES TO PUBLIC;"));
    QCOMPARE(
        fixtures::selectRows(databases.place, "target.fdb",
                             "select trim(rdb$user) || ' ' || trim(rdb$relation_name) from rdb$user_privileges "
                             "where rdb$user in ('CHK_ANN', 'PUBLIC') and rdb$relation_name in ('ORDERS', 'NOTES') "
                             "and rdb$privilege = 'S' order by 1"),
        (QStringList{"CHK_ANN NOTES", "CHK_ANN ORDERS", "PUBLIC NOTES"}));

    // A database changed after the plan was shown: Apply runs nothing, and says so.
    boxes.boxes.clear();
    QStringList before;
    // The file asks for DELETE now, which CHK_ANN does not hold, so the second plan has something
    // to apply.
    fixtures::writeText(folder, "grants.yaml",
                        "permora: 1\nmanage: {objects: [ORDERS, NOTES]}\ngrants:\n"
                        "  - {to: user CHK_ANN, privileges: [SELECT, DELETE], on: {tables: \"*\"}}\n");
    App::whenModal([&](QWidget *modal) {
        auto *form = static_cast<TPlanForm *>(modal);
        const auto closed = qScopeGuard([form] { form->reject(); });
        // Run after the plan was made and before Apply. The rows are recorded after this grant, so
        // the comparison at the end would catch even a part of the plan being written.
        fixtures::executeEach(databases.place, "target.fdb", {"GRANT INSERT ON NOTES TO CHK_BOB"});
        before = fixtures::privilegeRows(databases.place, "target.fdb");
        form->ApplyButton->click();
        form->CloseButton->click();
    });
    app.w->PlanFromFileClick();
    QCOMPARE(fixtures::privilegeRows(databases.place, "target.fdb"), before);
    QVERIFY(boxes.boxes.size() >= 2);
    QCOMPARE(boxes.boxes[1].kind, ui::BoxKind::Error);
    QCOMPARE(boxes.boxes[1].text, QStringLiteral("Nothing was changed."));
    QVERIFY2(boxes.boxes[1].detail.contains("changed since the plan was made"), qPrintable(boxes.boxes[1].detail));
}

void TestMainForm::checkGrantsInTheWindow()
{
    Databases databases(Engine::Embedded, "Checks", "checks");
    QStringList windowFindings;
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    QTemporaryDir folder;
    const QString saved = folder.filePath("mend.sql");
    ui::setFileAnswerer([&](const QString &, const QString &) { return saved; });
    const auto noFiles = qScopeGuard([] { ui::setFileAnswerer({}); });
    App::whenModal([&](QWidget *modal) {
        auto *form = static_cast<TCheckForm *>(modal);
        // Grouped by severity; the users the security database lists are known, the others orphans.
        QStringList groups;
        for (int k = 0; k < form->Findings->topLevelItemCount(); ++k)
            groups << form->Findings->topLevelItem(k)->text(0);
        // Also fixes the positions: group 0 holds the high findings and group 1 the warnings,
        // which the steps below use by index.
        QCOMPARE(groups, (QStringList{"high", "warning", "info"}));
        QStringList high;
        for (int k = 0; k < form->Findings->topLevelItem(0)->childCount(); ++k)
            high << form->Findings->topLevelItem(0)->child(k)->text(0) + ' '
                        + form->Findings->topLevelItem(0)->child(k)->text(1);
        QVERIFY2(high.contains("ORPHAN_GRANTEE CHK_GONE") && high.contains("PUBLIC_PASS_ON PUBLIC"),
                 qPrintable(high.join(", ")));
        for (int group = 0; group < form->Findings->topLevelItemCount(); ++group)
            for (int k = 0; k < form->Findings->topLevelItem(group)->childCount(); ++k) {
                const QTreeWidgetItem *item = form->Findings->topLevelItem(group)->child(k);
                windowFindings << item->text(0) + ' ' + item->text(1);
            }
        // No finding is selected yet, so there is no SQL to save.
        QVERIFY(!form->SaveButton->isEnabled());
        // The SQL of the selected finding, saved; nothing runs.
        QTreeWidgetItem *warnings = form->Findings->topLevelItem(1);
        // Only the findings of one kind are selected, so the SQL can be compared as a whole: one
        // revoke and the commit.
        for (int k = 0; k < warnings->childCount(); ++k)
            if (warnings->child(k)->text(0) == "PUBLIC_ACCESS")
                warnings->child(k)->setSelected(true);
        QCOMPARE(form->Sql->toPlainText(), QStringLiteral("REVOKE SELECT ON TABLE ORDERS FROM PUBLIC;\nCOMMIT;\n"));
        form->SaveButton->click();
        form->CloseButton->click();
    });
    app.w->CheckGrantsClick();
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("REVOKE SELECT ON TABLE ORDERS FROM PUBLIC;\nCOMMIT;\n"));
    // The row is still there, which shows that saving the SQL did not run it.
    QVERIFY(fixtures::selectRows(databases.place, "target.fdb",
                                 "select count(*) from rdb$user_privileges where rdb$user = 'PUBLIC' and "
                                 "rdb$relation_name = 'ORDERS'")
            == QStringList{"1"});

    // permora-cli checks the project alike: the users of its security database, the same findings.
    const CliBesideProject beside(databases.record);
    QVERIFY(beside.ready);
    // Closes the program's connections before the command line opens the same database.
    app.w->close();
    const fixtures::ProgramRun run =
        fixtures::runProgram(beside.program, {"check", "--project", "Checks"}, databases.place);
    QStringList cliFindings;
    for (const QString &line : run.out.split('\n'))
        if (!line.startsWith("--") && line.count('\t') >= 3)
            cliFindings << line.section('\t', 1, 1) + ' ' + line.section('\t', 2, 2);
    windowFindings.sort();
    cliFindings.sort();
    // The exit status is 1 here, where there are findings to report. The error output is shown if
    // it is not.
    QVERIFY2(run.status == 1, qPrintable(run.err));
    QCOMPARE(cliFindings, windowFindings);
}

void TestMainForm::keysOpenTheirWindows()
{
    Databases databases(Engine::Embedded);
    App app({databases.record});
    Tmainformf *w = app.w;
    // After Open, the password is what is left to type.
    app.take(0);
    app.activate();
    // Taking a project fills in the user, so the focus moves to the one box that is still empty.
    QCOMPARE(QApplication::focusWidget(), w->Edit2);
    app.connect(databases.place.password());
    app.activate();
    // The window about access needs an object, and the one about reasons needs a user as well.
    // Without both selections these two keys would have nothing to ask about.
    w->TreeView1->setCurrentIndex(app.node("Tables", "CUSTOMERS"));
    app.selectUser("ANN");
    // Each key opens its window, and its menu shows the key.
    struct Key
    {
        QKeySequence key;
        QAction *action;
        QString title;
    };
    // An empty title means that the key must open some titled window, whichever it is. No file
    // answerer is set in this test, so Export opens a real dialog.
    const QList<Key> keys{{QKeySequence(Qt::CTRL | Qt::Key_U), w->WhoAction, "Who has access to CUSTOMERS"},
                          {QKeySequence(Qt::CTRL | Qt::Key_Y), w->WhyAction, "Why ANN may or may not use CUSTOMERS"},
                          {QKeySequence(Qt::CTRL | Qt::Key_G), w->CheckAction, "Check grants"},
                          {QKeySequence(Qt::CTRL | Qt::Key_K), w->CompareAction, ""},
                          {QKeySequence(Qt::CTRL | Qt::Key_E), w->ExportAction, ""}};
    for (const Key &key : keys) {
        QCOMPARE(key.action->shortcut(), key.key);
        QVERIFY(key.action->isShortcutVisibleInContextMenu());
        QString title;
        App::whenModal([&](QWidget *modal) {
            title = modal->windowTitle();
            modal->close();
            // A dialog is rejected as well as closed, so that its modal loop ends in either case
            // and the key press returns.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
        app.activate();
        w->TreeView1->setFocus();
        QTest::keySequence(w, key.key);
        // The title stays empty if no window came up, so this check also names the key that did
        // nothing.
        QVERIFY2(!title.isEmpty(), qPrintable(key.key.toString()));
        if (!key.title.isEmpty())
            QVERIFY2(title.startsWith(key.title), qPrintable(title));
    }
}

void TestMainForm::findFiltersTheListsAndRestores()
{
    Databases databases(Engine::Embedded);
    App app({databases.record});
    Tmainformf *w = app.w;
    app.take(0);
    app.connect(databases.place.password());
    app.activate();
    auto shownUsers = [&] {
        QStringList names;
        for (int row = 0; row < w->DBGrid1->model()->rowCount(); ++row)
            if (!w->DBGrid1->isRowHidden(row))
                names << w->DBGrid1->model()->index(row, 0).data().toString();
        return names;
    };
    // The full list is kept for two uses: the expected matches are worked out from it, and Escape
    // has to bring exactly this list back.
    const QStringList everyone = shownUsers();
    QVERIFY(everyone.contains("ANN") && everyone.contains("BOB"));

    // The user list: Ctrl+F, then the names holding the text in any case.
    w->DBGrid1->setFocus();
    QTest::keySequence(w->DBGrid1, QKeySequence::Find);
    QVERIFY(w->UsersFind->isVisible());
    QCOMPARE(QApplication::focusWidget(), w->UsersFind->Text);
    QTest::keyClicks(w->UsersFind->Text, "an");
    QStringList expected;
    for (const QString &name : everyone)
        if (name.contains("an", Qt::CaseInsensitive))
            expected << name;
    QCOMPARE(shownUsers(), expected);
    // The count is followed by "match" for one and "matches" otherwise.
    QCOMPARE(w->UsersFind->Count->text(),
             QStringLiteral("%1 match%2").arg(expected.size()).arg(expected.size() == 1 ? "" : "es"));
    QTest::keyClick(w->UsersFind->Text, Qt::Key_Return);
    // Return goes to the first match, and the dataset has to follow the grid, since the privileges
    // shown depend on its current user.
    QCOMPARE(app.forms->dm->usernames.FieldByName("USER_NAME").AsUnpadded(), expected.first());
    // Escape: everyone again, the selection kept.
    w->UsersFind->Text->setFocus();
    QTest::keyClick(w->UsersFind->Text, Qt::Key_Escape);
    QVERIFY(!w->UsersFind->isVisible());
    QCOMPARE(shownUsers(), everyone);
    QCOMPARE(app.forms->dm->usernames.FieldByName("USER_NAME").AsUnpadded(), expected.first());

    // The tree: objects whose name, or one of whose columns' names, holds the text; groups with such objects.
    auto shown = [&](const QModelIndex &node) { return !w->TreeView1->isRowHidden(node.row(), node.parent()); };
    w->TreeView1->setFocus();
    QTest::keySequence(w->TreeView1, QKeySequence::Find);
    QVERIFY(w->TreeFind->isVisible());
    QTest::keyClicks(w->TreeFind->Text, "CIT");
    QVERIFY(shown(app.node("Tables")));
    QVERIFY(shown(app.node("Tables", "CUSTOMERS")));
    QVERIFY(shown(app.node("Tables", "CUSTOMERS", "CITY")));
    QVERIFY(!shown(app.node("Tables", "CUSTOMERS", "NAME")));
    QVERIFY(!shown(app.node("Tables", "ORDERS")));
    QVERIFY(!shown(app.node("Stored procedures")));
    // The count is of names that hold the text. CUSTOMERS and its group are shown only because
    // CITY lies below them, and they are not counted.
    QCOMPARE(w->TreeFind->Count->text(), QStringLiteral("1 match"));
    QTest::keyClick(w->TreeFind->Text, Qt::Key_Return);
    QCOMPARE(w->TreeView1->currentIndex(), app.node("Tables", "CUSTOMERS", "CITY"));
    // An object that matches shows all its columns.
    w->TreeFind->Text->setFocus();
    w->TreeFind->Text->clear();
    QTest::keyClicks(w->TreeFind->Text, "custom");
    QVERIFY(shown(app.node("Tables", "CUSTOMERS", "NAME")));
    QTest::keyClick(w->TreeFind->Text, Qt::Key_Escape);
    QVERIFY(!w->TreeFind->isVisible());
    for (const QModelIndex &node :
         {app.node("Tables", "ORDERS"), app.node("Stored procedures"), app.node("Tables", "CUSTOMERS", "NAME")})
        QVERIFY(shown(node));
    // The filter is gone but the selection made with Return stays, even though the nodes around it
    // are back.
    QCOMPARE(w->TreeView1->currentIndex(), app.node("Tables", "CUSTOMERS", "CITY"));
}

void TestMainForm::ticksNotYetSetAreKept()
{
    Databases databases(Engine::Embedded);
    App app({databases.record});
    Tmainformf *w = app.w;
    app.take(0);
    app.connect(databases.place.password());
    app.activate();
    app.selectUser("BOB");
    const QModelIndex orders = app.node("Tables", "ORDERS"), customers = app.node("Tables", "CUSTOMERS");
    w->TreeView1->setCurrentIndex(orders);
    QCOMPARE(app.ticks(), QStringLiteral("......."));
    const QStringList before = fixtures::privilegeRows(databases.place, "target.fdb");
    // A box that differs from the database carries the property "changed". It is read in the same
    // order as the ticks, so both strings can be compared place by place.
    auto marked = [&] {
        QString text;
        for (int box = 0; box < SevenBoxes; ++box)
            text += w->Box(privileges::Box(box))->property("changed").toBool() ? '1' : '.';
        return text;
    };
    w->CheckBox1->click();
    QCOMPARE(marked(), QStringLiteral("1......"));
    // Ticking it off again: nothing differs from the database, nothing is marked, nothing asked.
    w->CheckBox1->click();
    QCOMPARE(marked(), QStringLiteral("......."));
    w->CheckBox1->click();

    // Cancel: the object stays selected, the tick and its mark with it, nothing written.
    app.boxes.chooseNext(ui::Choice::Cancel);
    w->TreeView1->setCurrentIndex(customers);
    QCOMPARE(app.boxes.questions.size(), 1);
    QVERIFY2(app.boxes.questions.last().text.startsWith("Set the changes to BOB on ORDERS in ")
                 && app.boxes.questions.last().text.endsWith("target.fdb?"),
             qPrintable(app.boxes.questions.last().text));
    QCOMPARE(w->TreeView1->currentIndex(), orders);
    QCOMPARE(app.ticks(), QStringLiteral("1......"));
    QCOMPARE(marked(), QStringLiteral("1......"));
    // So with the mouse: the selection comes back to the object the ticks are about.
    app.boxes.chooseNext(ui::Choice::Cancel);
    w->TreeView1->scrollTo(customers);
    // A real click goes through the view's own mouse handling, which also selects the row. Current
    // node and selection are therefore checked separately afterwards: both must be back on ORDERS.
    QTest::mouseClick(w->TreeView1->viewport(), Qt::LeftButton, {}, w->TreeView1->visualRect(customers).center());
    QCoreApplication::processEvents();
    QCOMPARE(app.boxes.questions.size(), 2);
    QCOMPARE(w->TreeView1->currentIndex(), orders);
    QVERIFY(w->TreeView1->selectionModel()->isSelected(orders));
    QVERIFY(!w->TreeView1->selectionModel()->isSelected(customers));
    QCOMPARE(app.ticks(), QStringLiteral("1......"));
    // Another user asks too, and Cancel keeps BOB.
    app.boxes.chooseNext(ui::Choice::Cancel);
    // The grid row is selected directly and selectUser() is not used, because that function moves
    // the dataset itself. Here the dataset must stay on BOB unless the question lets the move
    // happen.
    for (int row = 0; row < w->DBGrid1->model()->rowCount(); ++row)
        if (w->DBGrid1->model()->index(row, 0).data().toString() == "ANN")
            w->DBGrid1->selectRow(row);
    QCOMPARE(app.boxes.questions.size(), 3);
    QCOMPARE(app.forms->dm->usernames.FieldByName("USER_NAME").AsUnpadded(), QStringLiteral("BOB"));
    QCOMPARE(w->DBGrid1->currentIndex().data().toString(), QStringLiteral("BOB"));
    QCOMPARE(app.ticks(), QStringLiteral("1......"));
    // Closing asks, and Cancel keeps the window.
    app.boxes.chooseNext(ui::Choice::Cancel);
    w->close();
    QVERIFY(w->isVisible());
    // Four questions were cancelled by now, and the database must not have changed through any of
    // them.
    QCOMPARE(fixtures::privilegeRows(databases.place, "target.fdb"), before);

    // Discard: the other object is shown, nothing written; back on ORDERS, no tick.
    app.boxes.chooseNext(ui::Choice::Discard);
    w->TreeView1->setCurrentIndex(customers);
    QCOMPARE(w->TreeView1->currentIndex(), customers);
    QCOMPARE(fixtures::privilegeRows(databases.place, "target.fdb"), before);
    w->TreeView1->setCurrentIndex(orders);
    QCOMPARE(app.ticks(), QStringLiteral("......."));

    // Set: exactly that row is written, then the other object is shown.
    w->CheckBox1->click();
    app.boxes.chooseNext(ui::Choice::Set);
    w->TreeView1->setCurrentIndex(customers);
    QCOMPARE(w->TreeView1->currentIndex(), customers);
    const QStringList after = fixtures::privilegeRows(databases.place, "target.fdb");
    // The rows are compared both ways, so the test sees a row that was wrongly removed as well as
    // one that was wrongly added. Exactly one new row is right.
    QStringList added, gone;
    for (const QString &row : after)
        if (!before.contains(row))
            added << row;
    for (const QString &row : before)
        if (!after.contains(row))
            gone << row;
    QCOMPARE(gone, QStringList());
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().contains("BOB") && added.first().contains("ORDERS") && added.first().contains("|S|"),
             qPrintable(added.first()));
    QCOMPARE(marked(), QStringLiteral("......."));
    w->TreeView1->setCurrentIndex(orders);
    QCOMPARE(app.ticks(), QStringLiteral("1......"));
}

void TestMainForm::newerWindowsKeepTheirSize()
{
    Databases databases(Engine::Embedded, "Checks", "checks");
    // An unlikely size, so that a window opening at its default size cannot pass by chance.
    QSize chosen(901, 633);
    QStringList copied;
    {
        App app({databases.record});
        app.take(0);
        app.connect(databases.place.password());
        App::whenModal([&](QWidget *modal) {
            auto *form = static_cast<TCheckForm *>(modal);
            QVERIFY(form->maximumSize().width() > 2000); // resizable
            form->resize(chosen);
            // Sorted by a click on a header; Copy gives what permora-cli check prints of the findings shown.
            // A click on the Grantee header sorts the findings of each severity by grantee.
            form->Findings->header()->sectionClicked(1);
            for (int group = 0; group < form->Findings->topLevelItemCount(); ++group) {
                const QTreeWidgetItem *top = form->Findings->topLevelItem(group);
                for (int k = 1; k < top->childCount(); ++k)
                    QVERIFY(top->child(k - 1)->text(1) <= top->child(k)->text(1));
            }
            form->Filter->setText("PUBLIC");
            form->CopyButton->click();
            copied = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
            form->CloseButton->click();
        });
        app.w->CheckGrantsClick();
        // The form is opened a second time in the same program, and its size is read before it is
        // touched.
        App::whenModal([&](QWidget *modal) {
            QCOMPARE(modal->size(), chosen);
            static_cast<TCheckForm *>(modal)->CloseButton->click();
        });
        app.w->CheckGrantsClick();
    }
    QVERIFY(!copied.isEmpty());
    // Only the findings left by the filter may be copied. Notes are passed over, as they need not
    // hold the filter's text.
    for (const QString &line : copied)
        if (!line.startsWith("--") && line.count('\t') >= 4)
            QVERIFY2(line.contains("PUBLIC", Qt::CaseInsensitive), qPrintable(line));
}

void TestMainForm::windowSizesAreNeverReadFromAFifoOrFolder()
{
    Databases databases(Engine::Embedded, "Checks", "checks");
    for (const bool fifo : {true, false}) {
        App app({databases.record});
        // The file for window sizes lies beside the project file. Something that is no regular
        // file is put in its place before a window that uses it is opened.
        const QString settings = app.folder.filePath("windows.ini");
        QVERIFY(fifo ? ::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0 : QDir().mkdir(settings));
        app.take(0);
        app.connect(databases.place.password());
        // The window opens and closes as ever (a FIFO read would wait for a writer that never comes).
        bool shown = false;
        App::whenModal([&](QWidget *modal) {
            shown = true;
            static_cast<TCheckForm *>(modal)->CloseButton->click();
        });
        app.w->CheckGrantsClick();
        // Reached only if opening and closing the window did not block on the FIFO. The flag shows
        // that the window really came up.
        QVERIFY(shown);
        const QFileInfo after(settings);
        // The object must still be what it was. Saving the size may not replace a FIFO or a folder
        // with a regular file.
        QVERIFY(fifo ? !after.isFile() && after.exists() && !after.isDir() : after.isDir());
    }
}

void TestMainForm::previewLeavesOutWhatItIsTold()
{
    Databases databases(Engine::Embedded);
    App app({databases.record});
    app.take(0);
    app.connect(databases.place.password());
    int all = 0, withoutEngine = 0;
    QStringList notes;
    app.whenPreview([&](report::PreviewWindow *preview) {
        all = preview->document().pageCount();
        preview->LeaveOutSystemObjectsAction->trigger();
        // The pages are laid out again within the trigger, so the new count can be read at once.
        // With fewer rows there are fewer pages, but not none, which is checked at the end.
        withoutEngine = preview->document().pageCount();
        notes = preview->document().leftOut();
        for (const ReportRow &row : preview->document().rows())
            QVERIFY(!row.system);
        // Off again: every row.
        preview->LeaveOutSystemObjectsAction->trigger();
        // Switching the option off gives the first page count back, so the rows were only left out
        // of the layout and not lost.
        QCOMPARE(preview->document().pageCount(), all);
        QVERIFY(preview->document().leftOut().isEmpty());
        preview->close();
    });
    app.w->BitBtn5->click();
    QVERIFY(withoutEngine > 0 && withoutEngine < all);
    QCOMPARE(notes, QStringList{"Engine's objects left out"});
}

// Supplies main(). Tests are found through the class declaration, so the one defined below this
// line runs too.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"

// Journal...: the window's Set is listed with the SQL that undoes it; Undo brings the rows before it back
// exactly, and once a row it would undo changed since, names it and runs nothing.
void TestMainForm::undoASetFromTheJournal()
{
    // A data folder of its own, set before the program is created, so the journal starts empty and
    // the numbers of writes below are exact. The guard puts the former value back even when a
    // check ends the test early.
    QTemporaryDir home;
    const QByteArray kept = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const auto restore = qScopeGuard([kept] { qputenv("XDG_DATA_HOME", kept); });
    Databases databases(Engine::Embedded);
    App app({databases.record});
    Tmainformf *w = app.w;
    app.take(0);
    app.connect(databases.place.password());
    app.activate();
    app.selectUser("BOB");
    w->TreeView1->setCurrentIndex(app.node("Tables", "ORDERS"));
    const QStringList before = fixtures::privilegeRows(databases.place, "target.fdb");
    w->CheckBox1->setFocus();
    w->CheckBox1->click();
    w->CheckBox4->click();
    w->BitBtn3->click();
    QCOMPARE(app.boxes.last(), QStringLiteral("Grants successfully updated"));
    // The rows before and after Set are both kept: Undo has to lead back to the first, and it may
    // run only while the database still matches the second.
    const QStringList afterSet = fixtures::privilegeRows(databases.place, "target.fdb");
    QVERIFY(afterSet != before);

    // Changed since: BOB's DELETE revoked behind the window's back.
    fixtures::executeEach(databases.place, "target.fdb", {"REVOKE DELETE ON ORDERS FROM USER BOB"});
    const QStringList changed = fixtures::privilegeRows(databases.place, "target.fdb");
    app.boxes.clear();
    App::whenModal([&](QWidget *modal) {
        auto *form = qobject_cast<TJournalForm *>(modal);
        QVERIFY(form);
        QCOMPARE(form->Writes->topLevelItemCount(), 1);
        QVERIFY2(form->Sql->toPlainText().contains("REVOKE DELETE ON TABLE ORDERS FROM USER BOB"),
                 qPrintable(form->Sql->toPlainText()));
        // The confirmation is agreed to by default, so it is the check against the database that
        // stops the undo, and a warning follows.
        form->UndoButton->click();
        form->CloseButton->click();
    });
    w->JournalAction->trigger();
    QCOMPARE(app.boxes.boxes.size(), 2);
    QCOMPARE(app.boxes.boxes[0].kind, ui::BoxKind::Confirm);
    QVERIFY2(app.boxes.boxes[1].kind == ui::BoxKind::Warning && app.boxes.last().contains("is gone since")
                 && app.boxes.last().contains("Nothing was run"),
             qPrintable(app.boxes.last()));
    // Select from the same write is still there. It must stay, since an undo that cannot be done
    // whole does not run in part.
    QCOMPARE(fixtures::privilegeRows(databases.place, "target.fdb"), changed);

    // Put back as the Set left it, Undo restores the rows before the Set, and the boxes show them.
    fixtures::executeEach(databases.place, "target.fdb", {"GRANT DELETE ON ORDERS TO USER BOB"});
    QCOMPARE(fixtures::privilegeRows(databases.place, "target.fdb"), afterSet);
    app.boxes.clear();
    App::whenModal([&](QWidget *modal) {
        auto *form = static_cast<TJournalForm *>(modal);
        form->UndoButton->click();
        // The undo is a write of its own, newest first.
        QCOMPARE(form->Writes->topLevelItemCount(), 2);
        form->CloseButton->click();
    });
    w->JournalAction->trigger();
    QCOMPARE(app.boxes.last(), QStringLiteral("The write was undone."));
    QCOMPARE(fixtures::privilegeRows(databases.place, "target.fdb"), before);
    // No node was changed since the undo, so the window must have refreshed the boxes by itself.
    QCOMPARE(app.ticks(), QStringLiteral("......."));
}
