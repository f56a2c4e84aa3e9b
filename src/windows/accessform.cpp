#include "accessform.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

TAccessForm::TAccessForm(QWidget *parent) : TForm(QStringLiteral("Who has access"), 640, 380, parent)
{
    setObjectName(QStringLiteral("AccessForm"));
    setModal(true);
    Paths = new QTableWidget(Client());
    Paths->setObjectName(QStringLiteral("Paths"));
    Paths->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Paths->setWordWrap(true);
    Paths->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Paths->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    place(Paths, 8, 8, 624, 326);
    Reasons = new QPlainTextEdit(Client());
    Reasons->setObjectName(QStringLiteral("Reasons"));
    Reasons->setReadOnly(true);
    place(Reasons, 8, 8, 624, 326);
    CloseButton = new QPushButton(QStringLiteral("Close"), Client());
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);
    place(CloseButton, 557, 346, 75, 25);
    SetCancelButton(CloseButton);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAccessForm::ShowWho(const QString &object, const QStringList &privileges, const std::vector<Cell> &cells)
{
    SetCaption(QStringLiteral("Who has access to ") + object);
    Reasons->hide();
    Paths->show();
    QStringList grantees;
    for (const Cell &cell : cells)
        if (!grantees.contains(cell.grantee))
            grantees << cell.grantee;
    Paths->clear();
    Paths->setColumnCount(int(privileges.size()));
    Paths->setHorizontalHeaderLabels(privileges);
    Paths->setRowCount(int(grantees.size()));
    Paths->setVerticalHeaderLabels(grantees);
    for (const Cell &cell : cells) {
        auto *item = new QTableWidgetItem(cell.words.join(QLatin1Char('\n')));
        item->setData(Qt::UserRole, cell.lines);
        item->setToolTip(cell.words.join(QLatin1Char('\n')));
        Paths->setItem(int(grantees.indexOf(cell.grantee)), cell.privilege, item);
    }
    exec();
}

void TAccessForm::ShowWhy(const QString &user, const QString &object, const QString &text)
{
    SetCaption(QStringLiteral("Why %1 may or may not use %2").arg(user, object));
    Paths->hide();
    Reasons->show();
    Reasons->setPlainText(text);
    exec();
}
