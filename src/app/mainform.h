#pragma once

#include "grants/sources.h"
#include "privileges/engine.h"
#include "privileges/catalog.h"
#include "privileges/writer.h"
#include "projects/stdtypes.h"
#include "ui/controls.h"

#include <QHash>
#include <QModelIndex>
#include <QPersistentModelIndex>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ObjectTree;
namespace ui {
class FindBox;
}
class QModelIndex;
class QTreeView;
class TAboutForm;
class TDBGrid;
class TDBNavigator;
class TDBText;
class Tdm;
class TPrjmanager;
class TqRepGrants;
class TSystemInformation;
class TRolesForm;
class TAccessForm;
class TCheckForm;
class TCompareForm;
class TJournalForm;
class TPlanForm;
class QAction;

// The main window: connection inputs, user list, privilege boxes, object tree.
class Tmainformf : public TForm, private privileges::ConnectSink
{
    Q_OBJECT
public:
    Tmainformf();
    ~Tmainformf() override;

    // The other windows and the data module, created after this window.
    void Attach(Tdm *dm, TPrjmanager *prjmanager, TAboutForm *about, TSystemInformation *progress, TqRepGrants *report);

    // Panels.
    QWidget *Panel1, *Panel2, *Panel3, *Panel4;
    // Panel1.
    TRxLabel *RxLabel1, *RxLabel2, *RxLabel6, *RxLabel7;
    QLabel *Label1, *Label2;
    QLineEdit *Edit1, *Edit2;
    QPushButton *BitBtn4, *BitBtn1;
    // Panel2.
    TBevel *Bevel1, *Bevel2;
    TRxLabel *RxLabel3, *RxLabel4;
    TDBGrid *DBGrid1;
    TDBNavigator *DBNavigator1;
    TDBText *DBText1;
    QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6, *CheckBox7;
    // Usage, for sequences and exceptions: beside All, where the frame has room.
    QCheckBox *CheckBox8;
    QPushButton *BitBtn3;
    // Panel4.
    TBevel *Bevel3;
    TRxLabel *RxLabel5;
    QTreeView *TreeView1;
    ObjectTree *Tree;
    QList<QIcon> ImageList1;
    // Panel3.
    QPushButton *BitBtn5, *BitBtn2;

    // Handlers of the window.
    void FormCreate();
    void FormShow();
    void FormClose();
    void BitBtn2Click();
    void BitBtn4Click();
    void Edit2Change();
    void Edit2Exit();
    // Connecting.
    void BitBtn1Click();
    void ConnectAndLoad();
    // Showing privileges.
    void TreeView1Changing(const QModelIndex &node);
    void DataSource1DataChange();
    void CheckBox5Click();
    void CheckBox1Enter();
    // Writing privileges.
    void BitBtn3Click();
    // Grant options: shown in bold; given or taken from a box's context menu, written by Set.
    void BoxContextMenu(privileges::Box box, const QPoint &where);
    void ToggleGrantOption(privileges::Box box);
    // The statements Set would run now, shown without running them (the boxes' menu).
    void ShowSqlClick();
    // The selected user's roles, in a dialog of their own (the user list's menu).
    void RoleMembershipClick();
    // The grants report.
    void BitBtn5Click();
    // Grants as SQL, from the object tree's menu (or Ctrl+E, Ctrl+K): the
    // connected target's grants saved as a script, and compared with another
    // project's target.
    void ExportGrantsClick();
    // Who has access to the selected object or column, and why the selected user has it or not.
    void WhoHasAccessClick();
    void WhyClick();
    // Risky and stale grants of the target, with the SQL that would mend them.
    void CheckGrantsClick();
    void CompareGrantsClick();
    void PlanFromFileClick();
    void JournalClick();
    QAction *ExportAction, *CompareAction, *WhoAction, *CheckAction, *WhyAction, *PlanAction, *JournalAction;
    ui::FindBox *UsersFind, *TreeFind;

    // The seven boxes by what they stand for.
    QCheckBox *Box(privileges::Box box) const;
    // A tree node as the engines see it.
    privileges::Node NodeOf(const QModelIndex &item) const;

    // Shows the window; the show handler (the About box) runs first.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *event) override;

    // The current project: the one last taken with Open, whose name and paths the window shows.
    const TProject *CurrentProject() const;
    // The project connected (none before a connection, or after one failed), and as a source of grants
    // with the login it was connected with: what the use cases read.
    const TProject *ConnectedProject() const;
    // Whether the grants shown are those of the project the header names: after Open without Connect
    // they are the connected one's, and nothing of them is shown or written until Connect.
    bool ShowsOpenedProject() const;
    grants::Source ConnectedSource() const;

private:
    QString SelectedUser() const;
    // What Set is given: the selected grantee, the node, the boxes as they stand.
    privileges::WriteInputs CurrentWriteInputs() const;
    // The user list's current grantee: a user, PUBLIC or a role.
    privileges::Grantee SelectedGrantee() const;
    void ApplyDisplay(const privileges::Display &display);
    // The message boxes of a write: the same for Set and for role membership.
    void ReportOutcome(privileges::Outcome outcome, const QString &reason);
    // Puts a write of the window into the journal; a journal that cannot be written is said.
    void JournalWrite(const privileges::RowsChange &change);
    void ShowGrantOptions();
    // The menus' windows enabled where they can show something (their keys work only then).
    void UpdateActions();
    // Ticks not yet Set: whether there are any, their marks, and the question before they would be lost
    // (true: written or discarded, go on; false: stay).
    bool Changed(int box) const;
    bool HasChanges() const;
    void MarkChanges();
    bool ChangesSettled();
    void ShowDisplay(const QModelIndex &node);
    // Set of what the boxes show; true when written (or nothing was to write).
    bool WriteShown();
    // The find boxes: the user list and the tree shown only where a name holds the text; the first taken.
    int FilterUsers(const QString &text);
    void TakeFirstUser();
    int FilterTree(const QString &text);
    void TakeFirstNode();

    // Connecting reports here.
    void SetProgress(const QString &text) override;
    void RepaintProgressText() override;
    void RepaintProgressWindow() override;
    void ClearTree() override;
    int AddNode(int parent, const QString &text, int imageIndex, vocabulary::Kind kind) override;

    Tdm *dm = nullptr;
    TPrjmanager *Prjmanager = nullptr;
    TAboutForm *AboutForm = nullptr;
    TSystemInformation *SystemInformation = nullptr;
    TqRepGrants *qRepGrants = nullptr;

public:
    TRolesForm *RolesForm = nullptr;
    TAccessForm *AccessForm = nullptr;
    TCheckForm *CheckForm = nullptr;
    TCompareForm *CompareForm = nullptr;
    TPlanForm *PlanForm = nullptr;
    TJournalForm *JournalForm = nullptr;
    // How long the report's work runs before the progress window shows it.
    int ReportProgressDelayMs = 300;

private:
    bool m_shown = false;
    // A copy: the project manager's list may change or lose it meanwhile.
    std::optional<TProject> m_project;
    // The project whose databases are connected, as it was when connected, and its login: what the
    // lists show, the report prints and Export writes is of it, whatever project is open since.
    std::optional<TProject> m_connected;
    QString m_connectedUser, m_connectedPassword;
    // Where each privilege is to be held with grant option: as read, then as the menus changed it.
    std::array<bool, privileges::BoxCount> m_grantable{};
    // What the boxes are about and what the database held when they were shown.
    struct Shown
    {
        privileges::Grantee grantee;
        privileges::Node node;
        QPersistentModelIndex index;
        int userRow = -1;
    };
    std::optional<Shown> m_about;
    privileges::Display m_held;
    bool m_restoring = false; // putting the selection back after Cancel
    QHash<quintptr, QModelIndex> m_treeHidden; // the tree's rows the find box hides, by node
};
