#pragma once

#include "ui/controls.h"

#include <QStringList>

#include <vector>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// Who has access to an object, and why a user has or lacks it: a table of
// grantees by privilege, each cell saying how ("granted by SYSDBA",
// "through role CLERK, when connecting with it", ...); or, for one user,
// each privilege with yes or no and every path in a sentence.
class TAccessForm : public TForm
{
    Q_OBJECT
public:
    explicit TAccessForm(QWidget *parent = nullptr);

    // One cell of the table: a grantee's ways to one privilege, and what
    // permora-cli who says of each (for the tests: "SELECT\tUSER\tANN\tGRANTED\t\tNO").
    struct Cell
    {
        QString grantee; // "User ANN", "Role CLERK", "PUBLIC"
        int privilege; // the column
        QStringList words;
        QStringList lines;
    };
    // Shows the table modally.
    void ShowWho(const QString &object, const QStringList &privileges, const std::vector<Cell> &cells);
    // Shows the answers for one user modally.
    void ShowWhy(const QString &user, const QString &object, const QString &text);

    QTableWidget *Paths;
    QPlainTextEdit *Reasons;
    QPushButton *CloseButton;
};
