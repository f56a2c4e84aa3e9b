#pragma once

#include "checks/checks.h"
#include "ui/toolwindow.h"

#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// The findings of a check of the grants, grouped by severity (sortable,
// filtered, copied as permora-cli check prints them), and the SQL that would
// mend the selected ones, to save. Nothing is run from here.
class TCheckForm : public ui::ToolWindow
{
    Q_OBJECT
public:
    explicit TCheckForm(QWidget *parent = nullptr);

    // Shows the findings modally (and the notes of what was not checked).
    void Show(const QString &target, const checks::Result &result);
    // The findings selected, in the list's order.
    std::vector<checks::Finding> Selected() const;
    // Saves the SQL shown to a file the administrator picks; false when nothing was saved.
    bool SaveSql();

    QLineEdit *Filter;
    QTreeWidget *Findings;
    QPlainTextEdit *Sql;
    QLabel *Notes;
    QPushButton *CopyButton, *SaveButton, *CloseButton;

private:
    void ShowSql();
    QString CopiedText() const;
    std::vector<checks::Finding> m_findings;
};
