/*
 * Shows the roles of a grantee as a table of ticks and turns the ticks back into data. Edit is the
 * main path: Fill builds the rows, the dialog runs, and Ticks reads them back if OK was pressed.
 * The table itself holds the state in between, and a handler on its itemChanged signal keeps the
 * ticks of a row consistent. ShowDefaults and ShowSystemPrivileges set up the optional parts and
 * belong before Edit; SystemPrivilegeTicks is read after it, as Edit does not return those ticks.
 */
#include "rolesform.h"

#include "vocabulary/vocabulary.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {
// Column 0 holds the role's name. These numbers must match the order of the header labels in the
// constructor.
constexpr int MemberColumn = 1, AdminColumn = 2, DefaultColumn = 3;
}

TRolesForm::TRolesForm(QWidget *parent) : TForm(QStringLiteral("Role membership"), 360, 240, parent)
{
    setObjectName(QStringLiteral("RolesForm"));
    setModal(true);
    Roles = new QTableWidget(0, 4, Client());
    Roles->setObjectName(QStringLiteral("Roles"));
    Roles->setHorizontalHeaderLabels(
        {QStringLiteral("Role"), QStringLiteral("Member"), QStringLiteral("Admin option"), QStringLiteral("Default")});
    Roles->verticalHeader()->hide();
    Roles->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    Roles->setSelectionMode(QAbstractItemView::NoSelection);
    // Stops the cells' text from being edited; the ticks still work, as they depend on the item
    // flag ItemIsUserCheckable.
    Roles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Roles->setColumnHidden(DefaultColumn, true);
    SystemPrivilegesLabel = new QLabel(QStringLiteral("System privileges of the role:"), Client());
    SystemPrivilegesLabel->setObjectName(QStringLiteral("SystemPrivilegesLabel"));
    SystemPrivileges = new QListWidget(Client());
    SystemPrivileges->setObjectName(QStringLiteral("SystemPrivileges"));
    SystemPrivileges->setToolTip(QStringLiteral("System privileges of the role"));
    SystemPrivileges->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SystemPrivilegesLabel->setBuddy(SystemPrivileges);
    SystemPrivileges->hide();
    SystemPrivilegesLabel->hide();
    OkButton = new QPushButton(QStringLiteral("OK"), Client());
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), Client());
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Needs the list, its label and both buttons, so it comes after they are made.
    Arrange(false);
    SetCancelButton(CancelButton);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Admin option and Default go with membership: ticking one makes a member, unticking membership takes both.
    connect(Roles, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // The setCheckState calls below would send itemChanged again and re-enter this handler.
        // Only the table widget's signals are blocked; its model's are not, so the changed cells
        // are still redrawn.
        const QSignalBlocker blocker(Roles);
        const int row = item->row();
        if ((item->column() == AdminColumn || item->column() == DefaultColumn) && item->checkState() == Qt::Checked)
            Roles->item(row, MemberColumn)->setCheckState(Qt::Checked);
        if (item->column() == MemberColumn && item->checkState() == Qt::Unchecked) {
            Roles->item(row, AdminColumn)->setCheckState(Qt::Unchecked);
            Roles->item(row, DefaultColumn)->setCheckState(Qt::Unchecked);
        }
    });
}

// The buttons are placed from the right edge: at width 360 OK starts at 196 and Cancel at 277, at
// width 620 they start at 456 and 537. Cancel, 75 wide, thus ends 8 pixels before the edge in both
// cases.
void TRolesForm::Arrange(bool withSystemPrivileges)
{
    // The system privileges sit beside the roles; the buttons stay at the bottom right.
    const int width = withSystemPrivileges ? 620 : 360;
    SetClientSize(width, 240);
    place(Roles, 8, 8, 344, 190);
    place(SystemPrivilegesLabel, 360, 8, 252, 16);
    place(SystemPrivileges, 360, 26, 252, 172);
    SystemPrivileges->setVisible(withSystemPrivileges);
    SystemPrivilegesLabel->setVisible(withSystemPrivileges);
    place(OkButton, width - 164, 208, 75, 25);
    place(CancelButton, width - 83, 208, 75, 25);
}

void TRolesForm::Fill(const std::vector<Role> &roles)
{
    // The itemChanged handler reads other cells of the row, which may not exist while the row is
    // being built. Blocked, it also leaves the given values as they are, without applying its
    // rules to them.
    const QSignalBlocker blocker(Roles);
    Roles->setRowCount(int(roles.size()));
    for (int row = 0; row < int(roles.size()); ++row) {
        const Role &role = roles[size_t(row)];
        // Shown with what cannot be seen made visible; the name as stored stays with the row.
        auto *name = new QTableWidgetItem(vocabulary::escaped(role.name));
        name->setData(Qt::UserRole, role.name);
        name->setFlags(Qt::ItemIsEnabled);
        // A name of 63 characters does not fit: the tip shows it whole.
        name->setToolTip(vocabulary::escaped(role.name));
        // The table takes ownership of the item and deletes the one it replaces, so Fill can be
        // called again.
        Roles->setItem(row, 0, name);
        for (int column : {MemberColumn, AdminColumn, DefaultColumn}) {
            auto *tick = new QTableWidgetItem();
            tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            const bool on = column == MemberColumn ? role.member : column == AdminColumn ? role.admin : role.isDefault;
            tick->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            Roles->setItem(row, column, tick);
        }
    }
    for (int column : {MemberColumn, AdminColumn, DefaultColumn})
        Roles->resizeColumnToContents(column);
}

// Gives the roles in the order Fill received them, with the stored name and not the displayed one.
// The Default ticks are read even while that column is hidden, so isDefault survives for a role
// whose membership is not unticked.
std::vector<TRolesForm::Role> TRolesForm::Ticks() const
{
    std::vector<Role> roles;
    for (int row = 0; row < Roles->rowCount(); ++row)
        roles.push_back({Roles->item(row, 0)->data(Qt::UserRole).toString(),
                         Roles->item(row, MemberColumn)->checkState() == Qt::Checked,
                         Roles->item(row, AdminColumn)->checkState() == Qt::Checked,
                         Roles->item(row, DefaultColumn)->checkState() == Qt::Checked});
    return roles;
}

void TRolesForm::ShowDefaults(bool shown)
{
    Roles->setColumnHidden(DefaultColumn, !shown);
}

// The rows come from all, so a name that is only in held is not shown and will not be read back:
// with all A, B and held B, C, only B is ticked. The panel stays as set here until the next call.
void TRolesForm::ShowSystemPrivileges(const QStringList &all, const QStringList &held)
{
    SystemPrivileges->clear();
    for (const QString &name : all) {
        auto *item = new QListWidgetItem(name, SystemPrivileges);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(held.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
    Arrange(!all.isEmpty());
}

// Gives the ticked names in the order of the list; empty when the panel was never filled.
QStringList TRolesForm::SystemPrivilegeTicks() const
{
    QStringList held;
    for (int row = 0; row < SystemPrivileges->count(); ++row)
        if (SystemPrivileges->item(row)->checkState() == Qt::Checked)
            held << SystemPrivileges->item(row)->text();
    return held;
}

bool TRolesForm::Edit(const QString &grantee, std::vector<Role> &roles)
{
    SetCaption(QStringLiteral("Role membership of ") + vocabulary::escaped(grantee));
    Fill(roles);
    // On Cancel the caller's vector is left untouched.
    if (exec() != QDialog::Accepted)
        return false;
    roles = Ticks();
    return true;
}
