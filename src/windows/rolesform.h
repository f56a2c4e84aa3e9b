#pragma once

#include "ui/controls.h"

#include <vector>

class QPushButton;
class QTableWidget;

// The roles a grantee holds, to be ticked and unticked: one row per role of
// the target database, with Member and Admin option.
class TRolesForm : public TForm
{
    Q_OBJECT
public:
    struct Role
    {
        QString name;
        bool member = false;
        bool admin = false;
    };

    explicit TRolesForm(QWidget *parent = nullptr);

    // Shows the roles of the grantee modally; on OK the ticks are written
    // back into roles and true is returned.
    bool Edit(const QString &grantee, std::vector<Role> &roles);

    // Puts the roles into the table, and reads them back from it.
    void Fill(const std::vector<Role> &roles);
    std::vector<Role> Ticks() const;

    QTableWidget *Roles;
    QPushButton *OkButton, *CancelButton;
};
