/*
 * Offers two modal views built from one set of widgets: a table of grantees by privilege, and a
 * text that answers for one user and a chosen role. ShowWho and ShowWhy each hide the other's
 * widgets, fill their own and then block in exec(). The callback in m_why is set only for the
 * second view and runs again whenever another role is picked. CopiedText serves both and tells
 * them apart by which widget is visible.
 */
#include "accessform.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TAccessForm::TAccessForm(QWidget *parent)
    : ui::ToolWindow(QStringLiteral("AccessForm"), QStringLiteral("Who has access"), QSize(720, 420), parent)
{
    setModal(true);
    Paths = new QTableWidget(this);
    Paths->setObjectName(QStringLiteral("Paths"));
    Paths->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Paths->setWordWrap(true);
    ui::sortableByHeader(Paths);
    Paths->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Paths->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Paths->verticalHeader()->hide();
    Filter = ui::filterBox(Paths, this);
    auto *roleLabel = new QLabel(QStringLiteral("Connecting with role"), this);
    Role = new QComboBox(this);
    Role->setObjectName(QStringLiteral("Role"));
    roleLabel->setBuddy(Role);
    Reasons = new QPlainTextEdit(this);
    Reasons->setObjectName(QStringLiteral("Reasons"));
    Reasons->setReadOnly(true);
    CopyButton = ui::copyButton(this, [this] { return CopiedText(); });
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    // Filling or clearing the combo box also changes its index, so this runs while ShowWhy
    // prepares the list. The test of m_why makes those calls do nothing. The role comes from the
    // item's data and not its text, so "(none)" reaches the callback as an empty string.
    connect(Role, &QComboBox::currentIndexChanged, this, [this] {
        if (m_why)
            Reasons->setPlainText(m_why(Role->currentData().toString()));
    });

    auto *top = new QHBoxLayout;
    top->addWidget(Filter, 1);
    top->addWidget(roleLabel);
    top->addWidget(Role, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(CopyButton);
    bottom->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Paths, 1);
    layout->addWidget(Reasons, 1);
    layout->addLayout(bottom);
    m_roleLabel = roleLabel;
}

// Each cell's privilege must be an index into privileges. The order of cells decides the order of
// the rows, because a grantee gets its row where it is first met.
void TAccessForm::ShowWho(const QString &object, const QStringList &privileges, const std::vector<Cell> &cells)
{
    setWindowTitle(QStringLiteral("Who has access to ") + object);
    m_why = nullptr;
    Reasons->hide();
    Role->hide();
    m_roleLabel->hide();
    Filter->show();
    // A filter text left from the last showing would otherwise still apply to the new rows.
    Filter->clear();
    Paths->show();
    QStringList grantees;
    for (const Cell &cell : cells)
        if (!grantees.contains(cell.grantee))
            grantees << cell.grantee;
    // The new rows come in the order of cells, so a sort mark from an earlier showing would be
    // untrue.
    Paths->horizontalHeader()->setSortIndicatorShown(false);
    // QTableWidget::clear() removes the header texts along with the items, so the labels are set
    // again below, once the column count is right.
    Paths->clear();
    Paths->setColumnCount(int(privileges.size()) + 1);
    Paths->setHorizontalHeaderLabels(QStringList{QStringLiteral("Grantee")} + privileges);
    Paths->setRowCount(int(grantees.size()));
    for (int row = 0; row < grantees.size(); ++row)
        Paths->setItem(row, 0, new QTableWidgetItem(grantees[row]));
    for (const Cell &cell : cells) {
        auto *item = new QTableWidgetItem(cell.words.join(QLatin1Char('\n')));
        item->setData(Qt::UserRole, cell.lines);
        item->setToolTip(cell.words.join(QLatin1Char('\n')));
        // Column 0 holds the grantee, so privilege 0 goes to column 1 and privilege 2 to column 3.
        // A second cell for the same grantee and privilege would replace the first. Pairs without
        // a cell keep no item at all, which CopiedText has to allow for.
        Paths->setItem(int(grantees.indexOf(cell.grantee)), cell.privilege + 1, item);
    }
    exec();
}

// The callback is called from inside exec(), so whatever it captures must live until this method
// returns.
void TAccessForm::ShowWhy(const QString &user, const QString &object, const QStringList &roles, Why why)
{
    setWindowTitle(QStringLiteral("Why %1 may or may not use %2").arg(user, object));
    Paths->hide();
    Filter->hide();
    Reasons->show();
    Role->show();
    m_roleLabel->show();
    // Must come before the combo box is touched: clear() and the first addItem change the index,
    // and the callback of an earlier showing would be asked about the wrong user.
    m_why = nullptr;
    Role->clear();
    Role->addItem(QStringLiteral("(none)"), QString());
    for (const QString &role : roles)
        Role->addItem(role, role);
    m_why = std::move(why);
    // The index settled on "(none)" while m_why was null, so no signal will fill the text; the
    // first answer is asked for here.
    Reasons->setPlainText(m_why ? m_why(QString()) : QString());
    exec();
}

QString TAccessForm::CopiedText() const
{
    if (Reasons->isVisible())
        return Reasons->toPlainText();
    // The rows shown, as permora-cli who prints them: a line a way, sorted, each once.
    QStringList lines;
    // Rows hidden by the filter are left out. Column 0 is skipped because its items carry a name
    // but no lines.
    for (int row = 0; row < Paths->rowCount(); ++row)
        if (!Paths->isRowHidden(row))
            for (int column = 1; column < Paths->columnCount(); ++column)
                if (const QTableWidgetItem *item = Paths->item(row, column))
                    lines << item->data(Qt::UserRole).toStringList();
    lines.sort();
    lines.removeDuplicates();
    // Nothing to copy gives an empty string and not a lone line break.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
