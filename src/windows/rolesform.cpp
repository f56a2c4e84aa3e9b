#include "rolesform.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QPushButton>
#include <QTableWidget>

TRolesForm::TRolesForm(QWidget *parent) : TForm(QStringLiteral("Role membership"), 360, 240, parent)
{
    setObjectName(QStringLiteral("RolesForm"));
    setModal(true);
    Roles = new QTableWidget(0, 3, Client());
    Roles->setObjectName(QStringLiteral("Roles"));
    Roles->setHorizontalHeaderLabels(
        {QStringLiteral("Role"), QStringLiteral("Member"), QStringLiteral("Admin option")});
    Roles->verticalHeader()->hide();
    Roles->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    Roles->setSelectionMode(QAbstractItemView::NoSelection);
    Roles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    place(Roles, 8, 8, 344, 190);
    OkButton = new QPushButton(QStringLiteral("OK"), Client());
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    place(OkButton, 196, 208, 75, 25);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), Client());
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    place(CancelButton, 277, 208, 75, 25);
    SetCancelButton(CancelButton);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Admin option goes with membership: ticking it makes a member, unticking membership takes it.
    connect(Roles, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        const QSignalBlocker blocker(Roles);
        const int row = item->row();
        if (item->column() == 2 && item->checkState() == Qt::Checked)
            Roles->item(row, 1)->setCheckState(Qt::Checked);
        if (item->column() == 1 && item->checkState() == Qt::Unchecked)
            Roles->item(row, 2)->setCheckState(Qt::Unchecked);
    });
}

void TRolesForm::Fill(const std::vector<Role> &roles)
{
    const QSignalBlocker blocker(Roles);
    Roles->setRowCount(int(roles.size()));
    for (int row = 0; row < int(roles.size()); ++row) {
        auto *name = new QTableWidgetItem(roles[size_t(row)].name);
        name->setFlags(Qt::ItemIsEnabled);
        Roles->setItem(row, 0, name);
        for (int column : {1, 2}) {
            auto *tick = new QTableWidgetItem();
            tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            const bool on = column == 1 ? roles[size_t(row)].member : roles[size_t(row)].admin;
            tick->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            Roles->setItem(row, column, tick);
        }
    }
    Roles->resizeColumnToContents(1);
    Roles->resizeColumnToContents(2);
}

std::vector<TRolesForm::Role> TRolesForm::Ticks() const
{
    std::vector<Role> roles;
    for (int row = 0; row < Roles->rowCount(); ++row)
        roles.push_back({Roles->item(row, 0)->text(), Roles->item(row, 1)->checkState() == Qt::Checked,
                         Roles->item(row, 2)->checkState() == Qt::Checked});
    return roles;
}

bool TRolesForm::Edit(const QString &grantee, std::vector<Role> &roles)
{
    SetCaption(QStringLiteral("Role membership of ") + grantee);
    Fill(roles);
    if (exec() != QDialog::Accepted)
        return false;
    roles = Ticks();
    return true;
}
