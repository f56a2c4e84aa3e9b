#pragma once

#include "plan/plan.h"
#include "ui/toolwindow.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// The plan of a grants file against the connected database: what it grants,
// what it revokes (with the rows each revoke takes with it), what it leaves
// alone, the file's warnings and the owners that differ, the SQL below; the
// SQL to save, and Apply, which runs the plan shown through the one write path.
class TPlanForm : public ui::ToolWindow
{
    Q_OBJECT
public:
    explicit TPlanForm(QWidget *parent = nullptr);

    // Applies the plan shown (refused where the database or the file changed since) and gives what
    // became of it; the window shows the plan made after.
    using Applier = std::function<plan::Applied(const plan::Plan &shown)>;
    // Shows the plan modally.
    void Show(const plan::Plan &made, Applier apply);
    bool SaveSql();
    bool ApplyPlan();

    QLineEdit *Filter;
    QTreeWidget *ToGrant, *ToRevoke, *LeftAlone;
    QLabel *GrantLabel, *RevokeLabel, *LeftLabel;
    QPlainTextEdit *Warnings, *Sql;
    QPushButton *CopyButton, *SaveButton, *ApplyButton, *CloseButton;

private:
    void Fill(const plan::Plan &made);
    plan::Plan m_plan;
    Applier m_apply;
};
