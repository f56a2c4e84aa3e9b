#pragma once

#include "ui/controls.h"

#include <QStringList>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

// The roles a grantee holds, to be ticked and unticked: one row per role of
// the target database, with Member and Admin option. On Firebird 4 and later
// also Default (the role applies at login without naming it), and for a role
// its system privileges, in a list beside the roles.
class TRolesForm : public TForm
{
    Q_OBJECT
public:
    struct Role
    {
        QString name;
        bool member = false;
        bool admin = false;
        bool isDefault = false;
    };

    explicit TRolesForm(QWidget *parent = nullptr);

    // Shows the roles of the grantee modally; on OK the ticks are written
    // back into roles and true is returned.
    bool Edit(const QString &grantee, std::vector<Role> &roles);

    // Puts the roles into the table, and reads them back from it.
    void Fill(const std::vector<Role> &roles);
    std::vector<Role> Ticks() const;

    // The Default column: shown where the server has default roles.
    void ShowDefaults(bool shown);
    // The system privileges a role may hold (the engine's list) and those it
    // holds; an empty list hides the panel.
    void ShowSystemPrivileges(const QStringList &all, const QStringList &held);
    QStringList SystemPrivilegeTicks() const;

    QTableWidget *Roles;
    QLabel *SystemPrivilegesLabel;
    QListWidget *SystemPrivileges;
    QPushButton *OkButton, *CancelButton;

private:
    void Arrange(bool withSystemPrivileges);
};
