/*
 * Runs the main window: it opens a project, connects to its two databases, shows what the selected
 * grantee holds on the selected tree node as eight check boxes, and writes the changed ticks back.
 * Two project records steer it: m_project is the one the header names, m_connected the one whose
 * data is loaded, and the boxes show and write only while the two agree. A move in the tree or the
 * user list passes through ChangesSettled, then ShowDisplay, which records in m_about whom and
 * what the boxes concern and in m_held what the database gave. Set goes through CurrentWriteInputs
 * to WriteShown, which brings m_held up to date and journals the change. Attach must run after the
 * constructor and before the window is used, since it supplies the data module and the other
 * windows.
 */
#include "mainform.h"

#include "grants/grants.h"
#include "grants/sources.h"
#include "projects/wholefile.h"
#include "privileges/datam.h"
#include "privileges/membership.h"
#include "privileges/writer.h"
#include "windows/prjmanager.h"
#include "windows/journalform.h"
#include "journal/journal.h"
#include "preview/qrepgrants.h"
#include "report/reportrows.h"
#include "ui/dbcontrols.h"
#include "usecases/usecases.h"
#include "windows/planform.h"
#include "ui/findbox.h"
#include "ui/focus.h"
#include "ui/messages.h"
#include "ui/pictures.h"
#include "windows/aboutunit.h"
#include "windows/compareform.h"
#include "windows/rolesform.h"
#include "windows/accessform.h"
#include "windows/checkform.h"
#include "effective/access.h"
#include "privileges/systemprivileges.h"
#include "windows/sysinfounit.h"

#include "objecttree.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeView>

#include <optional>

using namespace privileges;

namespace {

// Hands back the pointer it was given with its own type, so a control can be created, named and
// assigned to its typed member in one expression.
template <class T> T *named(T *control, const char *name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

TRxLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top)
{
    auto *control = named(new TRxLabel(text, parent), name);
    control->move(left, top);
    control->adjustSize();
    return control;
}

// Auto-default is turned off because a focused push button in a Qt dialog would otherwise become
// the one that Enter presses; here Enter should stay with the button made default explicitly,
// which is BitBtn1.
QPushButton *button(QWidget *parent, const char *name, const QString &caption, ui::Picture picture, const QString &hint,
                    bool hintShown, int left, int top, int width, int height)
{
    auto *control = named(new QPushButton(ui::picture(picture), caption, parent), name);
    control->setAutoDefault(false);
    // A hint is always kept; it shows as a tool tip only where the design shows it.
    control->setStatusTip(hint);
    if (hintShown)
        control->setToolTip(hint);
    place(control, left, top, width, height);
    return control;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, bool red, int left, int top, int width,
                    int height)
{
    auto *control = named(new QCheckBox(caption, parent), name);
    place(control, left, top, width, height);
    if (red) {
        QPalette palette = control->palette();
        // Red while enabled; a disabled box greys as the others do.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, Qt::red);
            palette.setColor(group, QPalette::ButtonText, Qt::red);
        }
        control->setPalette(palette);
    }
    return control;
}

} // namespace

// Builds the controls at fixed positions in a client area of 603 by 451. The panels tile it
// exactly: 101 + 309 + 41 = 451 down, and 265 + 338 = 603 across the middle. Changing one panel's
// size therefore means moving its neighbours and what they hold. No data module exists for the
// window yet; the handlers connected here meet one after Attach.
Tmainformf::Tmainformf() : TForm(QStringLiteral("Permora"), 603, 451)
{
    setObjectName(QStringLiteral("mainformf"));
    setModal(false);
    QWidget *c = Client();
    Panel1 = named(new QWidget(c), "Panel1");
    place(Panel1, 0, 0, 603, 101);
    Panel2 = named(new QWidget(c), "Panel2");
    place(Panel2, 0, 101, 265, 309);
    Panel4 = named(new QWidget(c), "Panel4");
    place(Panel4, 265, 101, 338, 309);
    Panel3 = named(new QWidget(c), "Panel3");
    place(Panel3, 0, 410, 603, 41);
    // Each frame is made before the panel's other children, so Qt stacks it beneath them. It
    // copies the panel's rectangle once, which is why the panels must already have been placed.
    for (QWidget *panel : {Panel1, Panel2, Panel3, Panel4}) {
        auto *frame = new QFrame(panel);
        frame->setFrameShape(QFrame::Panel);
        frame->setFrameShadow(QFrame::Raised);
        frame->setGeometry(panel->rect());
    }

    // Panel1: paths, user, password, Connect, Project manager.
    RxLabel1 = label(Panel1, "RxLabel1", QStringLiteral("ISC4.GDB"), 16, 14);
    QFont bold = font();
    bold.setBold(true);
    Label1 = named(new QLabel(Panel1), "Label1");
    Label1->setFont(bold);
    place(Label1, 72, 14, 309, 13);
    RxLabel2 = label(Panel1, "RxLabel2", QStringLiteral("Database"), 16, 36);
    Label2 = named(new QLabel(Panel1), "Label2");
    Label2->setFont(bold);
    place(Label2, 72, 36, 317, 13);
    RxLabel6 = label(Panel1, "RxLabel6", QStringLiteral("User"), 410, 14);
    Edit1 = named(new QLineEdit(QStringLiteral("SYSDBA"), Panel1), "Edit1");
    place(Edit1, 466, 10, 121, 21);
    RxLabel7 = label(Panel1, "RxLabel7", QStringLiteral("Password"), 410, 36);
    Edit2 = named(new QLineEdit(Panel1), "Edit2");
    Edit2->setEchoMode(QLineEdit::Password);
    place(Edit2, 466, 34, 121, 21);
    BitBtn4 = button(Panel1, "BitBtn4", QStringLiteral("Project manager"), ui::Picture::ProjectManager,
                     QStringLiteral("Open Project manager"), true, 12, 64, 127, 25);
    BitBtn1 = button(Panel1, "BitBtn1", QStringLiteral("Connect !"), ui::Picture::Connect,
                     QStringLiteral("Connect to the databases"), false, 464, 66, 127, 25);
    BitBtn1->setDefault(true);
    BitBtn1->setEnabled(false);

    // Panel2: user list, privilege boxes, Set.
    Bevel1 = named(new TBevel(Panel2), "Bevel1");
    place(Bevel1, 8, 14, 253, 177);
    RxLabel3 = named(frameTitle(Panel2, QStringLiteral(" User names "), 20, 8), "RxLabel3");
    DBGrid1 = named(new TDBGrid(QStringLiteral("USER_NAME"), QStringLiteral("User name"), Panel2), "DBGrid1");
    place(DBGrid1, 12, 24, 243, 93);
    DBNavigator1 = named(new TDBNavigator(Panel2), "DBNavigator1");
    DBNavigator1->SetHints({QStringLiteral("First user"), QStringLiteral("Previous user"), QStringLiteral("Next user"),
                            QStringLiteral("Last user")});
    place(DBNavigator1, 176, 120, 80, 18);
    DBText1 = named(new TDBText(QStringLiteral("fullname"), Panel2), "DBText1");
    place(DBText1, 16, 142, 237, 39);
    Bevel2 = named(new TBevel(Panel2), "Bevel2");
    place(Bevel2, 8, 200, 253, 107);
    RxLabel4 = named(frameTitle(Panel2, QStringLiteral(" Grants "), 20, 192), "RxLabel4");
    CheckBox1 = checkBox(Panel2, "CheckBox1", QStringLiteral("Select"), false, 20, 210, 75, 17);
    CheckBox3 = checkBox(Panel2, "CheckBox3", QStringLiteral("Update"), false, 144, 210, 97, 17);
    CheckBox2 = checkBox(Panel2, "CheckBox2", QStringLiteral("Insert"), false, 20, 230, 75, 17);
    CheckBox4 = checkBox(Panel2, "CheckBox4", QStringLiteral("Delete"), false, 144, 230, 97, 17);
    CheckBox7 = checkBox(Panel2, "CheckBox7", QStringLiteral("References"), false, 20, 252, 97, 17);
    CheckBox6 = checkBox(Panel2, "CheckBox6", QStringLiteral("Execute"), true, 144, 252, 97, 17);
    CheckBox5 = checkBox(Panel2, "CheckBox5", QStringLiteral("All"), true, 20, 272, 45, 17);
    CheckBox8 = checkBox(Panel2, "CheckBox8", QStringLiteral("Usage"), false, 80, 272, 90, 17);
    BitBtn3 = button(Panel2, "BitBtn3", QStringLiteral("Set"), ui::Picture::Set, QStringLiteral("Set user grants"),
                     true, 176, 276, 75, 25);

    // Panel4: the object tree.
    Bevel3 = named(new TBevel(Panel4), "Bevel3");
    place(Bevel3, 6, 14, 325, 293);
    RxLabel5 = named(frameTitle(Panel4, QStringLiteral(" Database objects "), 22, 8), "RxLabel5");
    TreeView1 = named(new QTreeView(Panel4), "TreeView1");
    place(TreeView1, 12, 24, 313, 277);
    TreeView1->setHeaderHidden(true);
    Tree = new ObjectTree(this);
    TreeView1->setModel(Tree);
    TreeView1->setIndentation(19);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setMouseTracking(true);
    TreeView1->setAttribute(Qt::WA_Hover);
    TreeView1->setUniformRowHeights(true);
    ImageList1 = ui::treeImages();
    // A node keeps its own picture while it is selected: a selected table is still a table, not a folder.
    QList<QIcon> nodeIcons;
    for (const QIcon &image : ImageList1) {
        QIcon icon;
        icon.addPixmap(image.pixmap(16, 16), QIcon::Normal);
        icon.addPixmap(image.pixmap(16, 16), QIcon::Selected);
        nodeIcons << icon;
    }
    Tree->SetIcons(nodeIcons);
    // Which of the two lists has the keyboard focus shows in its frame and selection.
    ui::showFocus(TreeView1);
    ui::showFocus(DBGrid1);
    // Ctrl+F in either list: a find box over it that filters it.
    UsersFind = new ui::FindBox(
        DBGrid1, [this](const QString &text) { return FilterUsers(text); }, [this] { TakeFirstUser(); });
    TreeFind = new ui::FindBox(
        TreeView1, [this](const QString &text) { return FilterTree(text); }, [this] { TakeFirstNode(); });

    // Panel3: Print, Close.
    BitBtn5 = button(Panel3, "BitBtn5", QStringLiteral("Print"), ui::Picture::Print, QStringLiteral("Print report"),
                     true, 424, 10, 83, 25);
    BitBtn5->setEnabled(false);
    BitBtn2 = button(Panel3, "BitBtn2", QStringLiteral("Close"), ui::Picture::Close, QStringLiteral("Close Permora"),
                     true, 512, 10, 83, 25);
    SetCancelButton(BitBtn2);

    // setTabOrder links one pair at a time, so the pairs must be chained in sequence: 18 controls
    // give 17 calls, each starting from the control the last one ended with.
    const QList<QWidget *> tabOrder{BitBtn1,   BitBtn4,   Edit1,        Edit2,     DBGrid1,   CheckBox1,
                                    CheckBox3, CheckBox2, CheckBox4,    CheckBox7, CheckBox6, CheckBox5,
                                    CheckBox8, BitBtn3,   DBNavigator1, BitBtn2,   BitBtn5,   TreeView1};
    for (int k = 0; k + 1 < tabOrder.size(); ++k)
        setTabOrder(tabOrder[k], tabOrder[k + 1]);

    // The User box holds upper case only.
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString &text) {
        // setText emits textChanged again; the nested call finds the text already in upper case
        // and stops there. The cursor is put back because setText moves it to the end, which would
        // disturb typing in the middle of a name.
        const QString upper = text.toUpper();
        if (upper != text) {
            const int cursor = Edit1->cursorPosition();
            Edit1->setText(upper);
            Edit1->setCursorPosition(cursor);
        }
    });
    connect(Edit2, &QLineEdit::textChanged, this, [this] { ui::guard([this] { Edit2Change(); }); });
    ui::onExit(Edit2, [this] { Edit2Exit(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::guard([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { ui::guard([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { ui::guard([this] { BitBtn3Click(); }); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { ui::guard([this] { BitBtn5Click(); }); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { ui::guard([this] { BitBtn4Click(); }); });
    // This has to come after setModel, which gives the view a new selection model; a connection
    // made earlier would listen to the old one. ConnectAndLoad blocks the signals of this same
    // object while it rebuilds the tree.
    connect(TreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &node) { ui::guard([this, node] { TreeView1Changing(node); }); });
    // A box whose tick (or grant option) differs from what the database holds is marked.
    for (QCheckBox *box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox7, CheckBox8})
        connect(box, &QCheckBox::toggled, this, [this] { MarkChanges(); });
    // toggled also fires when code changes the tick, so ApplyDisplay sets off CheckBox5Click as a
    // mouse click does. ApplyDisplay counts on that and sets the enabled states and the Set button
    // again afterwards.
    connect(CheckBox5, &QCheckBox::toggled, this, [this] { ui::guard([this] { CheckBox5Click(); }); });
    for (QCheckBox *box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox7, CheckBox8})
        ui::onEnter(box, [this] { CheckBox1Enter(); });
    // Role membership of the selected user: a menu on the user list.
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint &where) {
        QMenu menu(DBGrid1);
        QAction *roles = menu.addAction(QStringLiteral("Role membership..."));
        // Users and PUBLIC hold roles; on Firebird 4 and later roles hold roles too.
        const Grantee grantee = SelectedGrantee();
        roles->setEnabled(dm && dm->FIBDatabase2.Connected() && !grantee.name.isEmpty()
                          && (grantee.type == UserGrantee || (grantee.type == RoleGrantee && hasRoleModel(*dm))));
        connect(roles, &QAction::triggered, this, [this] { ui::guard([this] { RoleMembershipClick(); }); });
        // Why the user may or may not use the object selected in the tree.
        UpdateActions();
        menu.addAction(WhyAction);
        menu.exec(DBGrid1->mapToGlobal(where));
    });
    // Grants as SQL: a menu on the object tree, and keys on the window.
    ExportAction = new QAction(QStringLiteral("Export grants as SQL..."), this);
    ExportAction->setObjectName(QStringLiteral("ExportAction"));
    ExportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    CompareAction = new QAction(QStringLiteral("Compare grants with another project..."), this);
    CompareAction->setObjectName(QStringLiteral("CompareAction"));
    CompareAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    WhoAction = new QAction(QStringLiteral("Who has access..."), this);
    WhoAction->setObjectName(QStringLiteral("WhoAction"));
    WhoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(WhoAction, &QAction::triggered, this, [this] { ui::guard([this] { WhoHasAccessClick(); }); });
    CheckAction = new QAction(QStringLiteral("Check grants..."), this);
    CheckAction->setObjectName(QStringLiteral("CheckAction"));
    CheckAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(CheckAction, &QAction::triggered, this, [this] { ui::guard([this] { CheckGrantsClick(); }); });
    PlanAction = new QAction(QStringLiteral("Plan from grants file..."), this);
    PlanAction->setObjectName(QStringLiteral("PlanAction"));
    connect(PlanAction, &QAction::triggered, this, [this] { ui::guard([this] { PlanFromFileClick(); }); });
    JournalAction = new QAction(QStringLiteral("Journal..."), this);
    JournalAction->setObjectName(QStringLiteral("JournalAction"));
    connect(JournalAction, &QAction::triggered, this, [this] { ui::guard([this] { JournalClick(); }); });
    WhyAction = new QAction(QStringLiteral("Why..."), this);
    WhyAction->setObjectName(QStringLiteral("WhyAction"));
    WhyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    connect(WhyAction, &QAction::triggered, this, [this] { ui::guard([this] { WhyClick(); }); });
    // Each window of the menus is a key of the main window too, shown in its menu.
    for (QAction *action : {ExportAction, CompareAction, WhoAction, CheckAction, WhyAction}) {
        // Adding the actions to the window is what makes their keys work without a menu open.
        // PlanAction and JournalAction have no key and are reached through the tree's menu.
        action->setShortcutVisibleInContextMenu(true);
        addAction(action);
    }
    connect(ExportAction, &QAction::triggered, this, [this] { ui::guard([this] { ExportGrantsClick(); }); });
    connect(CompareAction, &QAction::triggered, this, [this] { ui::guard([this] { CompareGrantsClick(); }); });
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &where) {
        QMenu menu(TreeView1);
        UpdateActions();
        menu.addAction(ExportAction);
        menu.addAction(CompareAction);
        menu.addAction(WhoAction);
        menu.addAction(CheckAction);
        menu.addAction(PlanAction);
        menu.addAction(JournalAction);
        menu.exec(TreeView1->viewport()->mapToGlobal(where));
    });
    // The grant option of a privilege: a menu on its box.
    for (int box = 0; box < BoxCount; ++box) {
        // Inside this class the plain name Box means the method, so the enumeration has to be
        // written privileges::Box. The loop index is captured by value, giving each check box a
        // menu for its own privilege.
        QCheckBox *control = Box(privileges::Box(box));
        control->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(control, &QWidget::customContextMenuRequested, this, [this, box](const QPoint &where) {
            ui::guard([this, box, where] { BoxContextMenu(privileges::Box(box), where); });
        });
    }

    ui::guard([this] { FormCreate(); });
}

// The data module's callback captures this window, so it is cleared before the window is gone.
// That needs the data module to be still alive, which Forms ensures by resetting mainformf before
// dm.
Tmainformf::~Tmainformf()
{
    if (dm)
        dm->DataSource1DataChange = nullptr;
}

// The second half of construction: createForms needs this window as the parent of the others, so
// they can be handed over only once it exists. The pointers are kept, not owned through this call,
// and Forms deletes the data module after the window. The change callback is set last, when the
// windows and the data controls are already in place.
void Tmainformf::Attach(Tdm *dataModule, TPrjmanager *prjmanager, TAboutForm *about, TSystemInformation *progress,
                        TqRepGrants *report)
{
    RolesForm = new TRolesForm(this);
    AccessForm = new TAccessForm(this);
    CheckForm = new TCheckForm(this);
    CompareForm = new TCompareForm(this);
    PlanForm = new TPlanForm(this);
    JournalForm = new TJournalForm(this);
    dm = dataModule;
    Prjmanager = prjmanager;
    AboutForm = about;
    SystemInformation = progress;
    qRepGrants = report;
    // The report's long work shows in the progress window.
    qRepGrants->Work = {[this] { SystemInformation->BeginWork(ReportProgressDelayMs); },
                        [this](const QString &step) { return SystemInformation->Step(step); },
                        [this] { SystemInformation->EndWork(); }};
    DBGrid1->SetDataSource(&dm->DataSource1);
    DBNavigator1->SetDataSource(&dm->DataSource1);
    DBText1->SetDataSource(&dm->DataSource1);
    dm->DataSource1DataChange = [this] { DataSource1DataChange(); };
}

// The one place that ties a privilege to its control. The numbers in the control names don't
// follow the privileges: Update is CheckBox3 while Insert is CheckBox2, and All sits at CheckBox5
// between Delete and Execute. BoxCount gives null, and callers use the result unchecked, so they
// must pass values below BoxCount.
QCheckBox *Tmainformf::Box(privileges::Box box) const
{
    switch (box) {
    case Select: return CheckBox1;
    case Insert: return CheckBox2;
    case Update: return CheckBox3;
    case Delete: return CheckBox4;
    case References: return CheckBox7;
    case Execute: return CheckBox6;
    case All: return CheckBox5;
    case Usage: return CheckBox8;
    case BoxCount: break;
    }
    return nullptr;
}

// Points into the optional member itself, so the pointer is null until a project has been opened
// and its contents change when another one is.
const TProject *Tmainformf::CurrentProject() const
{
    return m_project ? &*m_project : nullptr;
}

// Null from the moment ConnectAndLoad drops the old connection until a load has succeeded, so a
// non-null result means the lists on screen belong to this project.
const TProject *Tmainformf::ConnectedProject() const
{
    return m_connected ? &*m_connected : nullptr;
}

// Tells whether header and loaded data belong together. The project's user name is left out of the
// comparison: reopening the same project with another user stored still counts as shown. The name
// is part of it, so two projects with different names over the same database count as different,
// and the boxes stay empty until Connect.
bool Tmainformf::ShowsOpenedProject() const
{
    if (!m_connected || !m_project)
        return false;
    const TProject &a = *m_connected, &b = *m_project;
    return a.Name.Get() == b.Name.Get() && a.Protocol.Get() == b.Protocol.Get() && a.Server.Get() == b.Server.Get()
           && a.Database.Get() == b.Database.Get() && a.SecurityDatabase.Get() == b.SecurityDatabase.Get();
}

// Uses the login that made the connection, not what the User and Password boxes hold now, since
// those can be edited while connected. Without a connected project the result is an empty source,
// so callers check for a project first.
grants::Source Tmainformf::ConnectedSource() const
{
    return m_connected ? usecases::sourceOf(*m_connected, m_connectedUser, m_connectedPassword) : grants::Source();
}

// ---- Start-up, closing, project manager, password ----------------------------------

void Tmainformf::FormCreate()
{
    Label1->clear();
    Label2->clear();
}

// Runs FormShow once, ahead of the first real show, so the About box is answered before the main
// window appears. The flag is set before the call because the About box runs its own event loop,
// during which a second show could arrive and must not start FormShow again.
void Tmainformf::setVisible(bool visible)
{
    if (visible && !m_shown) {
        m_shown = true;
        ui::guard([this] { FormShow(); });
    }
    TForm::setVisible(visible);
}

void Tmainformf::FormShow()
{
    if (AboutForm)
        AboutForm->exec();
    BitBtn3->setEnabled(false);
    for (int box = 0; box < BoxCount; ++box)
        Box(privileges::Box(box))->setEnabled(false);
}

// stay becomes true only when ChangesSettled reports that the user cancelled or that the write did
// not go through; the event is then ignored and the connection kept. Disconnecting comes after the
// question because answering Set still needs the connection. A termination signal calls FormClose
// directly from runProgram and so asks nothing.
void Tmainformf::closeEvent(QCloseEvent *event)
{
    bool stay = false;
    ui::guard([this, &stay] { stay = !ChangesSettled(); });
    if (stay) {
        event->ignore();
        return;
    }
    ui::guard([this] { FormClose(); });
    TForm::closeEvent(event);
}

void Tmainformf::FormClose()
{
    if (dm)
        privileges::disconnect(*dm);
}

// This question is about closing; close() then goes through closeEvent, which asks separately
// about ticks not yet set.
void Tmainformf::BitBtn2Click()
{
    if (ui::confirm(QStringLiteral("Close Permora?")))
        close();
}

// Takes the project picked in the manager as the one the header names. An existing connection is
// left as it is; what changes is whether the boxes may show it.
void Tmainformf::BitBtn4Click()
{
    if (!ChangesSettled())
        return;
    const int result = Prjmanager->exec();
    const TProject *project = Prjmanager->CurrentProject();
    // With no entry selected there is no project to take.
    if (result == QDialog::Accepted && Prjmanager->Store().LastProject >= 0 && project) {
        // A copy, so m_project keeps the values picked here even if the manager's list changes
        // later. ConnectAndLoad reads from this copy.
        m_project = *project;
        Label1->setText(project->SecurityDatabase.Get());
        Label2->setText(project->Database.Get());
        SetCaption(QStringLiteral("Permora - ") + project->Name.Get());
        Edit1->setText(project->UserName.Get());
        BitBtn1->setEnabled(!Edit2->text().trimmed().isEmpty());
        // The header names another database now: the boxes and Set belong to none until Connect.
        if (dm->FIBDatabase2.Connected() && !ShowsOpenedProject()) {
            // m_about is emptied before the display is cleared, because Changed reports no change
            // without it. In the other order, clearing the ticks would mark boxes as edited along
            // the way. Picking the connected project again skips this branch and keeps the ticks.
            m_about.reset();
            ApplyDisplay(noDisplay());
            BitBtn3->setEnabled(false);
        }
        // The password is what is left to type.
        Edit2->setFocus(Qt::OtherFocusReason);
    }
    // Runs after a cancelled manager too. m_project keeps its old value here, so the empty labels
    // are what make ConnectAndLoad ask for a project instead of connecting to the earlier one.
    if (Prjmanager->Store().LastProject < 0) {
        Label1->clear();
        Label2->clear();
    }
}

// Each edit turns Connect on, even one that empties the box; the blank test waits until the focus
// leaves, in Edit2Exit. ConnectAndLoad tests user and password once more, as Enter can press the
// button without the focus leaving the box.
void Tmainformf::Edit2Change()
{
    BitBtn1->setEnabled(true);
}

void Tmainformf::Edit2Exit()
{
    if (Edit2->text().trimmed().isEmpty())
        BitBtn1->setEnabled(false);
}

// ---- Connecting ------------------------------------------------------------------

void Tmainformf::BitBtn1Click()
{
    // Settling comes first: connecting clears the boxes, and a Set chosen here must still write
    // over the old connection.
    if (!ChangesSettled())
        return;
    if (dm->FIBDatabase1.Connected() || dm->FIBDatabase2.Connected()) {
        // The project to close is the one connected, not the one opened since.
        const TProject *project = ConnectedProject();
        const QString name = project ? project->Name.Get() : QString();
        if (ui::confirm(QStringLiteral("Close project ") + name + QLatin1Char('?')))
            ConnectAndLoad();
        return;
    }
    ConnectAndLoad();
}

// Works in three stages. The inputs are checked while nothing has been touched, so a warning
// leaves the old connection and its lists standing. Then the old state is dropped and the load
// runs. Only after the load returns is the project recorded as connected; when it throws, the
// window ends up empty and the error goes on to the caller with a line saying that nothing is
// connected.
void Tmainformf::ConnectAndLoad()
{
    if (Edit1->text().trimmed().isEmpty() || Edit2->text().trimmed().isEmpty()) {
        ui::warning(QStringLiteral("Please type User and Password and try again"));
        return;
    }
    const TProject *project = CurrentProject();
    if (Label1->text().isEmpty() || Label2->text().isEmpty() || !project) {
        ui::warning(QStringLiteral("Open or create new project"));
        return;
    }
    ConnectInputs inputs;
    inputs.user = Edit1->text();
    inputs.password = Edit2->text();
    inputs.protocol = project->Protocol.Get();
    inputs.server = project->Server.Get();
    inputs.securityDatabase = project->SecurityDatabase.Get();
    inputs.database = project->Database.Get();
    if (const QString tooLong = connectionStringTooLong(inputs); !tooLong.isEmpty()) {
        ui::warning(tooLong);
        return;
    }
    setCursor(Qt::WaitCursor);
    // Neither success nor failure turns Connect on again in this method. It comes back with the
    // next edit of the password or with the next project picked in the manager.
    BitBtn1->setEnabled(false);
    SystemInformation->SetMessage(QStringLiteral("Connecting: Security database"));
    SystemInformation->ShowWindow();
    SystemInformation->RepaintText();
    BitBtn3->setEnabled(false);
    // Nothing of the old connection may be shown or written into the new one:
    // no old node, no old ticks, and no report until the new one is loaded.
    BitBtn5->setEnabled(false);
    m_connected.reset();
    m_about.reset();
    // A find box of the old lists goes with them.
    for (ui::FindBox *find : {UsersFind, TreeFind})
        if (find->isVisible())
            find->close();
    // The record holds indexes of nodes that are about to be removed. Kept, it would make the next
    // FilterTree unhide rows of the old tree and take new rows for ones already hidden.
    m_treeHidden.clear();
    {
        const QSignalBlocker quietTree(TreeView1->selectionModel());
        ClearTree();
    }
    // Print has been disabled above, and UpdateActions, which runs inside ApplyDisplay, takes that
    // as the sign that no target is loaded. This call therefore also disables the export, compare,
    // check, plan and journal actions with their keys.
    ApplyDisplay(noDisplay());
    try {
        // Building the tree selects nothing: no display runs for the nodes it adds.
        const QSignalBlocker quietTree(TreeView1->selectionModel());
        // The scope guard pairs EndLoad with BeginLoad even when the load throws. It is declared
        // after the signal blocker and so is destroyed before it: EndLoad still runs with the
        // selection signals blocked, and both are finished before the catch block clears the tree.
        Tree->BeginLoad();
        const auto loaded = qScopeGuard([this] { Tree->EndLoad(); });
        // The window passes itself along; the progress methods, ClearTree and AddNode below are
        // what it offers to the loader.
        connectAndLoad(*dm, inputs, *this);
    } catch (const EDatabaseError &error) {
        // The engine closed both connections: nothing half-loaded stays. The
        // progress window goes (it would show a failure as work in progress);
        // the box says why.
        {
            const QSignalBlocker quietTree(TreeView1->selectionModel());
            ClearTree();
        }
        ApplyDisplay(noDisplay());
        SystemInformation->CloseWindow();
        unsetCursor();
        throw EDatabaseError(error.message().trimmed() + QStringLiteral("\nNothing is connected"));
    }
    SystemInformation->CloseWindow();
    // The login comes from the inputs captured before connecting, so it matches the connection
    // whatever the edit boxes say by now. ConnectedSource builds later reads from these three
    // members.
    m_connected = *project;
    m_connectedUser = inputs.user;
    m_connectedPassword = inputs.password;
    // Print must be enabled before UpdateActions, which reads the button's state to decide whether
    // the grants windows are available.
    BitBtn5->setEnabled(true);
    UpdateActions();
    unsetCursor();
}

void Tmainformf::SetProgress(const QString &text)
{
    SystemInformation->SetMessage(text);
}

void Tmainformf::RepaintProgressText()
{
    SystemInformation->RepaintText();
}

void Tmainformf::RepaintProgressWindow()
{
    SystemInformation->RepaintWindow();
}

void Tmainformf::ClearTree()
{
    Tree->Clear();
}

int Tmainformf::AddNode(int parent, const QString &text, int imageIndex, vocabulary::Kind kind)
{
    return Tree->Add(parent, text, imageIndex, kind);
}

// ---- Finding in the lists ----------------------------------------------------------

int Tmainformf::FilterUsers(const QString &text)
{
    // Rows are hidden in the view while the data stays whole, so record numbers such as the one
    // kept in m_about still fit. An empty text is contained in every name, so clearing the find
    // box shows all users again and counts them all.
    int matches = 0;
    const QAbstractItemModel *users = DBGrid1->model();
    for (int row = 0; row < users->rowCount(); ++row) {
        const bool match = users->index(row, 0).data().toString().contains(text, Qt::CaseInsensitive);
        DBGrid1->setRowHidden(row, !match);
        matches += match ? 1 : 0;
    }
    return matches;
}

// Takes the topmost row the filter left visible. When nothing matches, the selection stays where
// it was.
void Tmainformf::TakeFirstUser()
{
    for (int row = 0; row < DBGrid1->model()->rowCount(); ++row)
        if (!DBGrid1->isRowHidden(row)) {
            DBGrid1->selectRow(row);
            return;
        }
}

// Works out the set of rows to hide, then applies the difference from the last set. Take the text
// ID and a table ORDERS with columns ID and NAME: the table doesn't match, ID counts as one match,
// NAME goes into the hidden set, and since 1 hidden column is fewer than 2, the table stays and is
// expanded. A table LOG with no matching column is hidden as one row, and its columns are not
// listed.
int Tmainformf::FilterTree(const QString &text)
{
    // An object shows where its name or one of its columns' names holds the text; a group where one of its
    // objects shows. An object that matches shows all its columns. Only the fewest rows are hidden (a hidden
    // group hides its objects, a hidden object its columns), and only rows whose state changes are touched:
    // a tree of 10,000 tables has over 200,000 nodes.
    auto holds = [&](const QModelIndex &node) { return Tree->Text(node).contains(text, Qt::CaseInsensitive); };
    // The key is the node's internalId, so the comparison with m_treeHidden relies on the tree
    // giving each node its own id and keeping it from one call to the next. The stored indexes
    // hold good only while the tree is unchanged, which is why a reconnect clears the record.
    QHash<quintptr, QModelIndex> hidden;
    int matches = 0;
    // An empty text skips the walk altogether: the hidden set stays empty, the rows hidden before
    // are shown again, and the count returned is 0.
    for (int g = 0; g < Tree->rowCount() && !text.isEmpty(); ++g) {
        const QModelIndex group = Tree->index(g, 0);
        QHash<quintptr, QModelIndex> inGroup;
        bool anyInGroup = false;
        for (int o = 0; o < Tree->rowCount(group); ++o) {
            const QModelIndex object = Tree->index(o, 0, group);
            const bool objectMatches = holds(object);
            QHash<quintptr, QModelIndex> columns;
            for (int c = 0; c < Tree->rowCount(object); ++c) {
                const QModelIndex column = Tree->index(c, 0, object);
                // Matching columns count even when their table matches too, so a table named ID
                // with a column ID gives two matches. Columns that don't match are collected for
                // hiding only when the table itself doesn't match.
                if (holds(column))
                    ++matches;
                else if (!objectMatches)
                    columns.insert(column.internalId(), column);
            }
            // At least one column escaped hiding. An object without columns gives 0 < 0, which is
            // false, so it is shown on the strength of its own name alone.
            const bool anyColumn = int(columns.size()) < Tree->rowCount(object);
            if (objectMatches) {
                ++matches;
            } else if (anyColumn) {
                inGroup.insert(columns);
                if (!TreeView1->isExpanded(object))
                    TreeView1->expand(object);
            } else {
                inGroup.insert(object.internalId(), object);
            }
            anyInGroup |= objectMatches || anyColumn;
        }
        // The rows found inside a group matter only if the group stays. Otherwise they are dropped
        // and the single group row is hidden in their place.
        if (anyInGroup) {
            hidden.insert(inGroup);
            if (!TreeView1->isExpanded(group))
                TreeView1->expand(group);
        } else {
            hidden.insert(group.internalId(), group);
        }
    }
    // First the rows that were hidden and no longer are, then the rows newly hidden; rows in both
    // sets are left alone. Typing one more letter thus costs view calls only for the rows it
    // changes.
    for (auto shown = m_treeHidden.cbegin(); shown != m_treeHidden.cend(); ++shown)
        if (!hidden.contains(shown.key()))
            TreeView1->setRowHidden(shown->row(), shown->parent(), false);
    for (auto each = hidden.cbegin(); each != hidden.cend(); ++each)
        if (!m_treeHidden.contains(each.key()))
            TreeView1->setRowHidden(each->row(), each->parent(), true);
    m_treeHidden = std::move(hidden);
    return matches;
}

void Tmainformf::TakeFirstNode()
{
    // The first object or column shown whose name holds the text.
    const QString text = TreeFind->Text->text();
    // Goes in tree order, an object before its columns. The objects of a hidden group are not
    // hidden themselves, but they are passed over because neither they nor their columns hold the
    // text. Making a node current goes through TreeView1Changing, so it may first ask about unset
    // changes.
    for (int g = 0; g < Tree->rowCount(); ++g) {
        const QModelIndex group = Tree->index(g, 0);
        for (int o = 0; o < Tree->rowCount(group); ++o) {
            const QModelIndex object = Tree->index(o, 0, group);
            if (TreeView1->isRowHidden(o, group))
                continue;
            if (Tree->Text(object).contains(text, Qt::CaseInsensitive)) {
                TreeView1->setCurrentIndex(object);
                return;
            }
            for (int c = 0; c < Tree->rowCount(object); ++c)
                if (Tree->Text(Tree->index(c, 0, object)).contains(text, Qt::CaseInsensitive)) {
                    TreeView1->setCurrentIndex(Tree->index(c, 0, object));
                    return;
                }
        }
    }
}

// ---- Showing privileges ----------------------------------------------------------

privileges::Node Tmainformf::NodeOf(const QModelIndex &item) const
{
    // Level 1 is an object and level 2 a column. For column ID under table ORDERS, text is ID and
    // objectText is ORDERS; for the table itself, text is ORDERS and objectText is left alone. The
    // strings are taken out of the tree, so the result can be kept in m_about.
    privileges::Node node;
    if (!item.isValid())
        return node;
    node.level = Tree->Level(item);
    node.text = Tree->Text(item);
    if (node.level == 2)
        node.objectText = Tree->Text(item.parent());
    node.kind = Tree->Kind(item);
    return node;
}

// With no user list open the name is empty and the type falls back to a user, so the type alone
// says nothing: callers test the name as well. The data module must be attached.
Grantee Tmainformf::SelectedGrantee() const
{
    return Grantee{SelectedUser(), dm->usernames.Active() ? dm->GranteeTypeAt(dm->usernames.RecNo()) : UserGrantee};
}

QString Tmainformf::SelectedUser() const
{
    // No user list, or an empty one: no user.
    if (!dm->usernames.Active() || dm->usernames.RecordCount() == 0)
        return QString();
    // Only the padding at the end goes: " ANN" is not ANN.
    return dm->usernames.FieldByName(QStringLiteral("USER_NAME")).AsUnpadded();
}

// Puts a display on the boxes and takes it as what the database holds. m_held is replaced first,
// because each tick below runs MarkChanges, which compares against it. The marks can be wrong for
// a moment while the ticks are half applied; the MarkChanges at the end settles them.
void Tmainformf::ApplyDisplay(const privileges::Display &display)
{
    m_held = display;
    for (privileges::Box box : {Select, Insert, Update, Delete, All, Execute, References, Usage})
        Box(box)->setChecked(false);
    for (int box = 0; box < BoxCount; ++box)
        Box(privileges::Box(box))->setEnabled(display.enabled[size_t(box)]);
    // The ticks as the rows give them; ticking All runs its reaction.
    for (privileges::Box box : {Select, Insert, Update, Delete, References, Execute, Usage, All})
        Box(box)->setChecked(display.checked[size_t(box)]);
    // Enabled states are applied a second time because a change of All runs CheckBox5Click, which
    // enables or disables Select, Insert, Update, Delete and References as a group. The same
    // reaction turns Set on, so the display's own value for Set must also come after the ticks.
    for (int box = 0; box < BoxCount; ++box)
        Box(privileges::Box(box))->setEnabled(display.enabled[size_t(box)]);
    BitBtn3->setEnabled(display.setEnabled);
    m_grantable = display.grantable;
    ShowGrantOptions();
    UpdateActions();
    MarkChanges();
}

// A box differs when its tick differs, or when it is ticked and its grant option differs. An
// option left over on an unticked box doesn't count, because there is no privilege to attach it
// to. Without m_about the boxes concern nobody and nothing counts as changed.
bool Tmainformf::Changed(int box) const
{
    const QCheckBox *control = Box(privileges::Box(box));
    return m_about
           && (control->isChecked() != m_held.checked[size_t(box)]
               || (control->isChecked() && m_grantable[size_t(box)] != m_held.grantable[size_t(box)]));
}

bool Tmainformf::HasChanges() const
{
    for (int box = 0; box < BoxCount; ++box)
        if (Changed(box))
            return true;
    return false;
}

void Tmainformf::MarkChanges()
{
    for (int box = 0; box < BoxCount; ++box) {
        QCheckBox *control = Box(privileges::Box(box));
        const bool changed = Changed(box);
        // The dynamic property remembers which ground was last painted, so palettes are touched
        // only when a box flips. A box that never had the property set reads as false, which fits
        // its unmarked start.
        if (control->property("changed").toBool() == changed)
            continue;
        control->setProperty("changed", changed);
        // Marked: a pale yellow ground behind the box and its caption.
        control->setAutoFillBackground(changed);
        QPalette palette = control->palette();
        palette.setColor(QPalette::Window, changed ? QColor(255, 236, 140) : Panel2->palette().color(QPalette::Window));
        control->setPalette(palette);
    }
}

// Answers whether the caller may move on. True means nothing was changed, the user discarded the
// changes, or WriteShown succeeded; false means Cancel, or a write that was refused, cancelled or
// failed. Discard doesn't reset the ticks: they stay until the next ApplyDisplay. m_about can be
// read here because HasChanges is false without it.
bool Tmainformf::ChangesSettled()
{
    if (!HasChanges())
        return true;
    const QString object = m_about->node.level == 2 ? m_about->node.objectText + QLatin1Char('.') + m_about->node.text
                                                    : m_about->node.text;
    switch (ui::setDiscardCancel(QStringLiteral("Set the changes to %1 on %2 in %3?")
                                     .arg(vocabulary::escaped(m_about->grantee.name), vocabulary::escaped(object),
                                          vocabulary::escaped(ConnectedSource().title)))) {
    case ui::Choice::Set: return WriteShown();
    case ui::Choice::Discard: return true;
    case ui::Choice::Cancel: break;
    }
    return false;
}

void Tmainformf::UpdateActions()
{
    // The grants' windows go with Print: there once a target is loaded; who and why need an object.
    const bool loaded = BitBtn5->isEnabled();
    const bool onObject = loaded && NodeOf(TreeView1->currentIndex()).level >= 1;
    const Grantee grantee = dm ? SelectedGrantee() : Grantee{};
    // A disabled action's key doesn't fire either, so these states govern the keys as well as the
    // menus. That is why ApplyDisplay calls this method on each change of node or user, not just
    // when a menu opens.
    for (QAction *action : {ExportAction, CompareAction, CheckAction, PlanAction, JournalAction})
        action->setEnabled(loaded);
    WhoAction->setEnabled(onObject);
    WhyAction->setEnabled(onObject && !grantee.name.isEmpty() && grantee.type == UserGrantee);
}

void Tmainformf::ShowGrantOptions()
{
    // A privilege held with grant option shows in bold, with a tip that says so.
    for (int box = 0; box < BoxCount; ++box) {
        QCheckBox *control = Box(privileges::Box(box));
        QFont font = control->font();
        font.setBold(m_grantable[size_t(box)]);
        control->setFont(font);
        control->setToolTip(m_grantable[size_t(box)] ? QStringLiteral("With grant option") : QString());
    }
}

void Tmainformf::ToggleGrantOption(privileges::Box box)
{
    // All gives or takes the option of the five it stands for.
    const std::vector<privileges::Box> boxes =
        box == All ? std::vector<privileges::Box>{Select, Insert, Update, Delete, References}
                   : std::vector<privileges::Box>{box};
    // For All, the state of Select decides for the five. With Select without the option and Insert
    // with it, give is true and all five end up with it; choosing it again takes it from all five.
    // The option kept for All itself is not touched. Nothing is written until Set.
    const bool give = !m_grantable[size_t(boxes.front())];
    for (privileges::Box each : boxes)
        m_grantable[size_t(each)] = give;
    ShowGrantOptions();
    MarkChanges();
    BitBtn3->setEnabled(true);
}

void Tmainformf::BoxContextMenu(privileges::Box box, const QPoint &where)
{
    QCheckBox *control = Box(box);
    QMenu menu(control);
    QAction *option = menu.addAction(QStringLiteral("With grant option"));
    option->setCheckable(true);
    // All shows the option of Select, the same box ToggleGrantOption consults, so the tick in the
    // menu and the direction of the toggle agree.
    option->setChecked(m_grantable[size_t(box == All ? Select : box)]);
    // Only a privilege that is to be held can be held with grant option.
    option->setEnabled(control->isEnabled() && control->isChecked());
    connect(option, &QAction::triggered, this, [this, box] { ToggleGrantOption(box); });
    QAction *sql = menu.addAction(QStringLiteral("Show SQL..."));
    sql->setObjectName(QStringLiteral("ShowSqlAction"));
    const int level = Tree->Level(TreeView1->currentIndex());
    sql->setEnabled(dm && dm->FIBDatabase2.Connected() && (level == 1 || level == 2));
    connect(sql, &QAction::triggered, this, [this] { ui::guard([this] { ShowSqlClick(); }); });
    menu.exec(control->mapToGlobal(where));
}

// Runs after the tree has already made the new node current, so refusing the move means going
// back. Group nodes are passed on to ShowDisplay like the others; an invalid node, as when the
// current one is lost, is ignored.
void Tmainformf::TreeView1Changing(const QModelIndex &node)
{
    if (!node.isValid() || m_restoring)
        return;
    if (!ChangesSettled()) {
        // Cancel: back to the node the ticks are about, selected too. A click selects the node it
        // made current after this signal: the way back comes after that.
        auto back = [this] {
            if (!m_about || !m_about->index.isValid())
                return;
            // Setting the node back emits the signal this method handles. The flag makes that
            // nested call return at once; without it the user would be asked about the same
            // changes again.
            m_restoring = true;
            const auto restored = qScopeGuard([this] { m_restoring = false; });
            TreeView1->selectionModel()->setCurrentIndex(m_about->index, QItemSelectionModel::ClearAndSelect);
        };
        // Done twice: now, so that the current node and the ticks agree at once, and again when
        // control returns to the event loop, after the click has selected its own node. The timer
        // is bound to this window and so doesn't fire once the window is destroyed, and the
        // persistent index is tested in case the node has gone.
        back();
        QTimer::singleShot(0, this, back);
        return;
    }
    ShowDisplay(node);
}

// The user list's counterpart of TreeView1Changing. When the changes aren't settled, it moves the
// record back to the row kept in m_about, with m_restoring set so that the change this causes
// isn't handled as a new move. With no current node, as while a new tree is loading, the boxes are
// cleared instead.
void Tmainformf::DataSource1DataChange()
{
    if (m_restoring)
        return;
    if (!ChangesSettled()) {
        m_restoring = true;
        const auto restored = qScopeGuard([this] { m_restoring = false; });
        dm->usernames.SetRecNo(m_about->userRow);
        return;
    }
    const QModelIndex node = TreeView1->currentIndex();
    if (!node.isValid()) {
        m_about.reset();
        ApplyDisplay(noDisplay());
        return;
    }
    ShowDisplay(node);
}

// Fills the boxes for the selected grantee and the given node, but not while the header names a
// project other than the connected one. It does not ask about unset ticks; it replaces them.
void Tmainformf::ShowDisplay(const QModelIndex &node)
{
    if (!ShowsOpenedProject()) {
        m_about.reset();
        ApplyDisplay(noDisplay());
        return;
    }
    // What the boxes are about: the grantee and node they show, until another is shown.
    const int row = dm->usernames.Active() ? dm->usernames.RecNo() : -1;
    // m_about is set before the rows are read, and the display is built from it, so the boxes and
    // the record of whom they concern can't drift apart. The row number lets DataSource1DataChange
    // go back; it is -1 when no user list is open. The index is persistent so that it turns
    // invalid if its node is removed.
    m_about = Shown{SelectedGrantee(), NodeOf(node), QPersistentModelIndex(node), row};
    ApplyDisplay(display(*dm, m_about->grantee, m_about->node));
}

// All stands for Select, Insert, Update, Delete and References, so while it is ticked those five
// can't be changed one by one. Execute and Usage are outside it and keep their state. Unticking
// enables all five whatever the node allows, which is why ApplyDisplay applies the enabled states
// after its ticks.
void Tmainformf::CheckBox5Click()
{
    const bool all = CheckBox5->isChecked();
    for (QCheckBox *box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox7})
        box->setEnabled(!all);
    BitBtn3->setEnabled(true);
}

// Set becomes available as soon as the focus enters a box, before anything is changed. Pressing it
// then can end as NothingToWrite, which WriteShown treats as success without a message.
void Tmainformf::CheckBox1Enter()
{
    BitBtn3->setEnabled(true);
}

// ---- Writing privileges ----------------------------------------------------------

WriteInputs Tmainformf::CurrentWriteInputs() const
{
    // Both ShowSqlClick and WriteShown take their inputs from here, so the statements shown and
    // the write start from the same ticks, options, grantee and node.
    WriteInputs inputs;
    // The grantee and node the boxes show (the selection may be moving on to another).
    inputs.user = m_about ? m_about->grantee.name : SelectedUser();
    inputs.userType = m_about ? m_about->grantee.type : SelectedGrantee().type;
    inputs.node = m_about ? m_about->node : NodeOf(TreeView1->currentIndex());
    for (int box = 0; box < BoxCount; ++box) {
        inputs.checked[size_t(box)] = Box(privileges::Box(box))->isChecked();
        inputs.enabled[size_t(box)] = Box(privileges::Box(box))->isEnabled();
    }
    inputs.grantOptions = true;
    inputs.grantable = m_grantable;
    return inputs;
}

void Tmainformf::ShowSqlClick()
{
    const WriteInputs inputs = CurrentWriteInputs();
    if (inputs.user == QLatin1String("SYSDBA")) {
        ui::warning(QStringLiteral("Grants SYSDBA can not be changed"));
        return;
    }
    // Each statement on a line of its own, as it will run: what is inside a name made visible.
    QStringList statements;
    for (const QString &statement : plannedStatements(*dm, inputs))
        statements << vocabulary::escaped(statement);
    ui::plain(statements.isEmpty() ? QStringLiteral("Set would change nothing.")
                                   : QStringLiteral("Set would run:\n\n") + statements.join(QLatin1Char('\n')));
}

void Tmainformf::BitBtn3Click()
{
    WriteShown();
}

// Returns true when the database now holds what the boxes show, whether something was written or
// nothing needed to be. ChangesSettled passes this result on, so false also keeps the window from
// closing or moving to another node.
bool Tmainformf::WriteShown()
{
    // Never under a header that names another database.
    if (!ShowsOpenedProject())
        return false;
    const WriteInputs inputs = CurrentWriteInputs();
    // Revoking what the grantee passed on takes those grants too: ask first.
    const auto confirm = [&](const QStringList &passedOn) {
        QStringList shown;
        for (const QString &line : passedOn)
            shown << vocabulary::escaped(line);
        return ui::confirm(QStringLiteral("These grants that %1 passed on are revoked with it:\n\n%2\n\nGo ahead?")
                               .arg(vocabulary::escaped(inputs.user), shown.join(QLatin1Char('\n'))));
    };
    QString reason;
    RowsChange change;
    // write calls confirm back when revoking would also take grants the grantee passed on.
    // Answering no gives Cancelled, which returns before any message and leaves the ticks, their
    // marks and the Set button as they were.
    const Outcome outcome = write(*dm, inputs, Writer::ByServer, &reason, confirm, &change);
    if (outcome == Outcome::Cancelled)
        return false;
    ReportOutcome(outcome, reason);
    if (outcome == Outcome::Written)
        JournalWrite(change);
    // A refusal for SYSDBA leaves Set as it is. The other outcomes that get here, a failure among
    // them, disable it until a box is entered or changed again.
    if (outcome != Outcome::RefusedSysdba)
        BitBtn3->setEnabled(false);
    if (outcome != Outcome::Written && outcome != Outcome::NothingToWrite)
        return false;
    // Written: what the database now holds is what the boxes show.
    for (int box = 0; box < BoxCount; ++box)
        m_held.checked[size_t(box)] = Box(privileges::Box(box))->isChecked();
    m_held.grantable = m_grantable;
    MarkChanges();
    return true;
}

// Shared by the grant boxes and the role window. NothingToWrite and Cancelled pass in silence: the
// first has nothing to tell, the second was the user's own choice.
void Tmainformf::ReportOutcome(Outcome outcome, const QString &reason)
{
    switch (outcome) {
    case Outcome::RefusedSysdba: ui::warning(QStringLiteral("Grants SYSDBA can not be changed")); break;
    case Outcome::NothingToWrite:
    case Outcome::Cancelled: break;
    case Outcome::Written:
        ui::plain(QStringLiteral("Grants successfully updated"),
                  QStringLiteral("In %1").arg(vocabulary::escaped(ConnectedSource().title)));
        break;
    case Outcome::Failed:
        // The server's own reason tells the administrator what to do.
        ui::error(QStringLiteral("Has occurred incurable error!"), reason);
        break;
    }
}

// Edits the roles held by the selected user, or by a selected role where the database has the role
// model. The conditions of the menu are tested again here, as this method relies on them itself.
void Tmainformf::RoleMembershipClick()
{
    const Grantee grantee = SelectedGrantee();
    const bool roleModel = dm->FIBDatabase2.Connected() && hasRoleModel(*dm);
    const bool isRole = grantee.type == RoleGrantee;
    if (grantee.name.isEmpty() || !dm->FIBDatabase2.Connected()
        || (grantee.type != UserGrantee && !(isRole && roleModel)))
        return;
    std::vector<TRolesForm::Role> roles;
    for (const Membership &held : memberships(*dm, grantee))
        roles.push_back({held.role, held.member, held.admin, held.isDefault});
    RolesForm->ShowDefaults(roleModel);
    // A role's system privileges, from the engine's list.
    QStringList all, held;
    if (isRole && roleModel) {
        const SystemPrivilegeNames names = systemPrivilegeNames(dm->FIBDatabase2, dm->FIBTransaction2);
        for (const auto &[number, name] : names)
            all << name;
        // The lookup by name gives an empty list for a role that has no system privileges, so held
        // can be compared with the ticks without a special case.
        held = roleSystemPrivileges(dm->FIBDatabase2, dm->FIBTransaction2, &names)[grantee.name];
    }
    RolesForm->ShowSystemPrivileges(all, held);
    if (!RolesForm->Edit(grantee.name, roles))
        return;
    std::vector<Membership> wanted;
    // Firebird 3 has no default roles: whatever its hidden column says is not written.
    for (const TRolesForm::Role &role : roles)
        wanted.push_back({role.name, role.member, role.admin, role.isDefault && roleModel});
    const QStringList ticked = RolesForm->SystemPrivilegeTicks();
    QString reason;
    RowsChange change;
    // The ticked system privileges are handed over only if they differ from those held; otherwise
    // the pointer is null. The two lists are compared item by item in order, so the window has to
    // return the names in the order of held for an untouched list to count as unchanged.
    const Outcome outcome = writeMemberships(*dm, grantee, wanted, &reason,
                                             isRole && roleModel && ticked != held ? &ticked : nullptr, &change);
    ReportOutcome(outcome, reason);
    if (outcome == Outcome::Written)
        JournalWrite(change);
}

// Called after the write has succeeded, so a journal that can't be written brings a warning and
// does not undo the grants. A change with equal rows before and after and no statements is not
// recorded.
void Tmainformf::JournalWrite(const RowsChange &change)
{
    if (change.before == change.after && change.statements.isEmpty())
        return;
    const journal::Entry entry =
        journal::writeEntry(connectedUser(*dm), dm->FIBDatabase2.ParamValue(QStringLiteral("sql_role_name")), change,
                            dm->FIBDatabase2.OdsMajor());
    if (const std::optional<QString> why = journal::recordWrite(dm->FIBDatabase2.DBName, entry))
        ui::warning(QStringLiteral("The grants were written; the journal could not be: ") + *why);
}

// ---- Who has access ------------------------------------------------------------------

namespace {

// The object (and column) a node of the tree stands for, as effective access asks about it.
effective::Target targetOf(const privileges::Node &node)
{
    effective::Target target;
    // For column ID of table ORDERS the tree gives text ID and objectText ORDERS, and the target
    // becomes name ORDERS with column ID. For an object the column stays empty, which targetText
    // uses to leave out the dot.
    target.name = node.level == 2 ? node.objectText : node.text;
    target.column = node.level == 2 ? node.text : QString();
    // Views are stored as relations where they are the object.
    target.kind = node.kind == vocabulary::Kind::View ? vocabulary::Kind::Relation : node.kind;
    return target;
}

QString targetText(const effective::Target &target)
{
    return vocabulary::escaped(target.column.isEmpty() ? target.name : target.name + QLatin1Char('.') + target.column);
}

} // namespace

void Tmainformf::WhoHasAccessClick()
{
    const privileges::Node node = NodeOf(TreeView1->currentIndex());
    if (node.level < 1 || !dm->FIBDatabase2.Connected())
        return;
    const effective::Target target = targetOf(node);
    const usecases::Access access = usecases::access(ConnectedSource(), target);
    const QString letters = effective::Model::privilegesOf(target);
    QStringList privileges;
    for (const QChar letter : letters)
        privileges << vocabulary::privilegeWord(letter);
    // One cell a grantee and privilege, with each way in words and as permora-cli who writes it.
    std::map<std::pair<QString, int>, TAccessForm::Cell> cells;
    for (const effective::Path &path : usecases::who(access)) {
        const bool isPublic = vocabulary::isPublic(path.granteeKind, path.grantee);
        const QString grantee = isPublic ? vocabulary::publicName()
                                         : vocabulary::granteeKindName(path.granteeKind) + QLatin1Char(' ')
                                               + vocabulary::escaped(path.grantee);
        const int column = int(letters.indexOf(path.privilege));
        TAccessForm::Cell &cell = cells[{grantee, column}];
        cell.grantee = grantee;
        cell.privilege = column;
        cell.words << effective::cellWords(path);
        cell.lines << effective::whoLine(path);
    }
    std::vector<TAccessForm::Cell> list;
    for (const auto &[key, cell] : cells)
        list.push_back(cell);
    AccessForm->ShowWho(targetText(target), privileges, list);
}

void Tmainformf::WhyClick()
{
    const privileges::Node node = NodeOf(TreeView1->currentIndex());
    const Grantee grantee = SelectedGrantee();
    if (node.level < 1 || grantee.name.isEmpty() || !dm->FIBDatabase2.Connected())
        return;
    const effective::Target target = targetOf(node);
    const usecases::Access access = usecases::access(ConnectedSource(), target);
    // The answers logging in with no role, or with a role of the database, as can --as-role asks.
    auto answers = [access, user = grantee.name](const QString &role) {
        // Builds the text for one role: a yes or no line for each privilege, the paths behind the
        // answer indented below it, then what would give it. The lambda holds its own copy of the
        // access data and the user's name, so a call for another role works on the data obtained
        // once above.
        QString text;
        for (const auto &[letter, answer] : usecases::why(access, user, role)) {
            text += vocabulary::privilegeWord(letter)
                    + (answer.allowed ? QStringLiteral(": yes\n") : QStringLiteral(": no\n"));
            for (const effective::Path &path : answer.paths)
                text += QStringLiteral("    ") + path.words + QLatin1Char('\n');
            for (const QString &would : answer.wouldGive)
                text += QStringLiteral("    What would give it: ") + would + QLatin1Char('\n');
        }
        return text;
    };
    QStringList roles;
    for (const QString &role : access.model.roles())
        roles << role;
    AccessForm->ShowWhy(vocabulary::escaped(grantee.name), targetText(target), roles, answers);
}

// ---- Grants as SQL ------------------------------------------------------------------

void Tmainformf::ExportGrantsClick()
{
    const TProject *project = ConnectedProject();
    if (!project || !dm->FIBDatabase2.Connected() || !BitBtn5->isEnabled())
        return;
    // completeBaseName drops the directories and the last extension only: /data/shop.v2.fdb
    // suggests shop.v2-grants.sql.
    const QString suggested = QFileInfo(project->Database.Get()).completeBaseName() + QStringLiteral("-grants.sql");
    const QString path = ui::saveFileName(QStringLiteral("Export grants as SQL"), suggested,
                                          QStringLiteral("SQL scripts (*.sql);;All files (*)"));
    if (path.isEmpty())
        return;
    const grants::Source source = ConnectedSource();
    // The whole script is made before the file is touched, so a database error at this point
    // leaves a file already at that path as it was.
    const QString text = usecases::exportScript(source);
    QString why;
    if (!files::writeWhole(path, text.toUtf8(), &why)) {
        ui::warning(QStringLiteral("The grants could not be saved in %1: %2").arg(path, why));
        return;
    }
    ui::plain(QStringLiteral("The grants of %1 were saved in %2.").arg(source.title, path));
}

void Tmainformf::CompareGrantsClick()
{
    const TProject *project = ConnectedProject();
    if (!project || !dm->FIBDatabase2.Connected() || !BitBtn5->isEnabled())
        return;
    // The projects as the file has them now.
    const TProjectArr projects = Prjmanager->Store().Projects;
    // The lists are filled in the order of projects, because the window hands back an index that
    // is used on that array. current selects the connected project to begin with and stays 0 when
    // no entry has its name.
    QStringList names, users;
    int current = 0;
    for (const TProject &each : projects) {
        if (each.Name.Get() == project->Name.Get())
            current = int(names.size());
        names << each.Name.Get();
        users << each.UserName.Get().trimmed();
    }
    // This side: the target as the window connected it, read afresh the way the other is.
    const grants::Source ours = ConnectedSource();
    const QString title = ours.title;
    CompareForm->Compare(title, names, users, current, Edit2->text(),
                         [this, projects, ours](int index, const QString &user,
                                                const QString &password) -> std::optional<TCompareForm::Result> {
                             const TProject &other = projects[size_t(index)];
                             // The user name is trimmed but the password goes through as typed,
                             // since blanks can be part of a password.
                             const grants::Source theirs = usecases::sourceOf(other, user.trimmed(), password);
                             SystemInformation->BeginWork(ReportProgressDelayMs);
                             // Ends the progress work on each way out, including the return of
                             // nullopt after a failed read, where the error box has already told
                             // the user why.
                             const auto endWork = qScopeGuard([this] { SystemInformation->EndWork(); });
                             grants::Comparison comparison;
                             try {
                                 comparison = grants::compareSources(
                                     ours, theirs, [this](const QString &step) { SystemInformation->Step(step); });
                             } catch (const EDatabaseError &error) {
                                 ui::error(QStringLiteral("The grants could not be compared with %1.")
                                               .arg(vocabulary::escaped(other.Name.Get())),
                                           error.message().trimmed());
                                 return std::nullopt;
                             }
                             return TCompareForm::Result{grants::describe(comparison, ours.title, theirs.title),
                                                         grants::alignScript(comparison, ours.title, theirs.title),
                                                         comparison.equal()};
                         });
}

// ---- The grants report -------------------------------------------------------------

void Tmainformf::BitBtn5Click()
{
    // The report names the database its rows come from: the connected one, whatever project is open since.
    if (!ConnectedProject())
        return;
    // Set before the lambda below runs, because each document it builds takes its title from this
    // label.
    qRepGrants->QRLabel2 = ConnectedSource().title;
    // Reading the rows and breaking them into pages can take a while on a
    // large database: the progress window shows it, and Cancel stops it.
    // The preview reads them again to leave out what its boxes name.
    const auto document = [this](const report::LeaveOut &leaveOut) -> std::optional<report::Document> {
        const report::LongWork &work = qRepGrants->Work;
        work.begin();
        // The guard ends the progress work both when the pages are done and when Cancel makes the
        // reading throw. A cancelled read comes back as nullopt: for the first document that means
        // no preview is opened.
        const auto endWork = qScopeGuard([&work] { work.end(); });
        try {
            // Read through the window's own connection and transaction, as its report always is
            // (usecases::reportRows reads the same rows the same way over a source of its own).
            report::Document read(qRepGrants->QRLabel2, QDateTime::currentDateTime(),
                                  report::readRows(*dm, work.step, leaveOut), work.step);
            read.setLeftOut(leaveOut.notes());
            return read;
        } catch (const report::Cancelled &) {
            return std::nullopt;
        }
    };
    // The first document leaves nothing out. The same lambda then goes to the preview, so a later
    // reading with exclusions goes through the same title, progress and cancel handling.
    std::optional<report::Document> first = document({});
    if (!first)
        return;
    qRepGrants->Preview(std::move(*first), this, document);
    dm->RepGrants.Close();
}

// Shows what the chosen file would change in the connected database and hands the window a
// function that applies it. The path and source are captured by value, so applying uses the file
// and login the plan was made from.
void Tmainformf::PlanFromFileClick()
{
    if (!dm->FIBDatabase2.Connected() || !ConnectedProject())
        return;
    const QString path = ui::openFileName(QStringLiteral("Plan from grants file"),
                                          QStringLiteral("Grants files (*.yaml *.yml);;All files (*)"));
    if (path.isEmpty())
        return;
    const grants::Source source = ConnectedSource();
    // Apply runs the plan shown, refused where the database or the file changed since, in the progress window.
    PlanForm->Show(plan::plan(path, source), [this, path, source](const plan::Plan &shown) {
        plan::ApplyOptions options;
        // The statements, the fingerprint and the file's hash travel with the request, so that
        // apply can hold the present state against the plan the user saw.
        options.saved = plan::SavedPlan{shown.statements, shown.fingerprint, shown.fileSha256};
        options.steps = [this](const QString &step) { SystemInformation->Step(step); };
        SystemInformation->BeginWork(0);
        plan::Applied applied;
        // The progress work must end before the error travels on, or the message would appear with
        // the progress still showing. Catching everything and rethrowing keeps the original error
        // intact for the caller.
        try {
            applied = plan::apply(path, source, options);
        } catch (...) {
            SystemInformation->EndWork();
            throw;
        }
        SystemInformation->EndWork();
        // The boxes show what the database holds now.
        if (TreeView1->currentIndex().isValid())
            ShowDisplay(TreeView1->currentIndex());
        return applied;
    });
}

void Tmainformf::JournalClick()
{
    if (!dm->FIBDatabase2.Connected() || !ConnectedProject())
        return;
    // The same name JournalWrite records under, so the window lists the writes made over this
    // connection. It is captured by value in both functions, which keeps the list and the undo on
    // one journal.
    const QString connection = dm->FIBDatabase2.DBName;
    JournalForm->Show(
        ConnectedSource().title, [connection] { return journal::writesOf(connection); },
        [this, connection](const journal::Entry &write) {
            const journal::Undone undone = journal::undo(dm->FIBDatabase2, dm->FIBTransaction2, connection, write);
            // The boxes show what the database holds now.
            if (undone.status == journal::Undone::Done && TreeView1->currentIndex().isValid())
                ShowDisplay(TreeView1->currentIndex());
            return undone;
        });
}

// Reads the grants through the connected source and shows the findings under its title. The
// connection is tested here too, because the action can also be started by its key.
void Tmainformf::CheckGrantsClick()
{
    if (!dm->FIBDatabase2.Connected())
        return;
    if (!ConnectedProject())
        return;
    const grants::Source source = ConnectedSource();
    CheckForm->Show(source.title, usecases::check(source));
}
