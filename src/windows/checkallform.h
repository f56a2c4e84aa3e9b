#pragma once

#include "checks/checks.h"
#include "fleet/fleet.h"
#include "projects/stdtypes.h"
#include "ui/toolwindow.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCheckForm;

// Checks the grants of many projects side by side: a row a project, its status filled in as its check
// ends (clean, findings, failed with the server's words), a double-click opening its findings. The
// checks run in this process, a few at once, each through an attachment of its own; nothing is written.
class TCheckAllForm : public ui::ToolWindow
{
    Q_OBJECT
public:
    explicit TCheckAllForm(QWidget *parent = nullptr);
    ~TCheckAllForm() override;

    // Shows the projects modally, all ticked; Check runs the ticked ones.
    void Show(const std::vector<TProject> &projects);
    // Asks each server's password once and starts the ticked projects that are not being checked;
    // false when a password was not given (then nothing starts).
    bool Check();
    // Opens the findings of the project in the grid's row (a failed one says why).
    void OpenFindings(QTreeWidgetItem *item);
    // How many checks have not ended yet.
    int Running() const { return m_running; }
    // The summary of the ended checks, a line a project, as permora-cli fleet prints it.
    QString SummaryText() const;

    // Seconds a server has to answer a connection before its project is reported failed.
    int ConnectTimeout = 20;

    QLineEdit *Filter;
    QTreeWidget *Grid;
    QLabel *Summary;
    TCheckForm *CheckForm;
    QPushButton *CheckButton, *OpenButton, *CopyButton, *CloseButton;

    enum Column { ProjectColumn, DatabaseColumn, StatusColumn, FindingsColumn, HighColumn, TimeColumn, MessageColumn };

private:
    struct Row
    {
        TProject project;
        QString user;
        bool checking = false;
        std::optional<fleet::Outcome> outcome; // once its check ended
        std::optional<checks::Result> result; // where it could be read
    };
    void Start(int row, const QString &password);
    void Ended(int row, const fleet::Outcome &outcome, const std::optional<checks::Result> &result);
    void ShowRow(int row);
    void ShowSummary();
    void FitColumns();
    QTreeWidgetItem *ItemOf(int row) const;

    std::vector<Row> m_rows;
    int m_running = 0;
    QThreadPool m_pool;
};
