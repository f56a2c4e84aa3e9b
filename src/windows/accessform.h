#pragma once

#include "ui/toolwindow.h"

#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// Who has access to an object, and why a user has or lacks it: a table of
// grantees by privilege, each cell saying how ("granted by SYSDBA",
// "through role CLERK, when connecting with it", ...), sortable, filtered,
// copied as permora-cli who prints it; or, for one user, logging in with a
// role or none, each privilege with yes or no and every path in a sentence.
class TAccessForm : public ui::ToolWindow
{
    Q_OBJECT
public:
    explicit TAccessForm(QWidget *parent = nullptr);

    // One cell of the table: a grantee's ways to one privilege, and what
    // permora-cli who says of each (for the tests: "SELECT\tUSER\tANN\tGRANTED\t\tNO").
    struct Cell
    {
        QString grantee; // "User ANN", "Role CLERK", "PUBLIC"
        int privilege; // the privilege's column, counted from 0 after the grantee's
        QStringList words;
        QStringList lines;
    };
    // Shows the table modally.
    void ShowWho(const QString &object, const QStringList &privileges, const std::vector<Cell> &cells);
    // The answers for one user logging in with role (empty: none).
    using Why = std::function<QString(const QString &role)>;
    // Shows the answers modally, with the roles the user may name.
    void ShowWhy(const QString &user, const QString &object, const QStringList &roles, Why why);

    QLineEdit *Filter;
    QTableWidget *Paths;
    QComboBox *Role;
    QPlainTextEdit *Reasons;
    QPushButton *CopyButton, *CloseButton;

private:
    QString CopiedText() const;
    Why m_why;
    QLabel *m_roleLabel;
};
