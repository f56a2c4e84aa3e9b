#pragma once

#include "ui/toolwindow.h"

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Compares the grants of the connected target with another project's target:
// the differences, grantee by grantee and object by object, and the SQL
// that turns the other target into this one, ready to save or copy.
class TCompareForm : public ui::ToolWindow
{
    Q_OBJECT
public:
    explicit TCompareForm(QWidget *parent = nullptr);

    // What a comparison gives: the differences for people, the SQL, and
    // whether anything differs.
    struct Result
    {
        QString differences;
        QString sql;
        bool equal = false;
    };
    // Runs the comparison with the chosen project (its index among the
    // names), user and password; it reports its own errors and then returns
    // no result.
    using Comparer = std::function<std::optional<Result>(int project, const QString &user, const QString &password)>;

    // Shows the window modally for the target named by title, with the
    // projects to choose from (each with its user).
    void Compare(const QString &title, const QStringList &projects, const QStringList &users, int current,
                 const QString &password, Comparer comparer);

    // Saves the SQL shown to a file the administrator picks; false when
    // nothing was saved.
    bool SaveSql();

    QLabel *Target;
    QComboBox *Projects;
    QLineEdit *User, *Password;
    QPushButton *CompareButton;
    QLabel *Summary;
    QPlainTextEdit *Differences, *Sql;
    QPushButton *CopyButton, *SaveButton, *CloseButton;

private:
    void Run();

    QStringList m_users;
    Comparer m_comparer;
};
