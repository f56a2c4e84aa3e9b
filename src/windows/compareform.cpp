/*
 * Lets the user pick another project with a user and password, hands these to a function supplied
 * by the caller, and shows the differences and the SQL that come back. Compare resets the widgets,
 * stores that function and opens the window modally; the Compare button then leads to Run, which
 * can be repeated with other choices while the window is open. The index in the project box ties
 * the parts together: it finds the user name in m_users and tells the function which project is
 * meant.
 */
#include "compareform.h"

#include "savesql.h"

#include "ui/messages.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

TCompareForm::TCompareForm(QWidget *parent)
    : ui::ToolWindow(QStringLiteral("CompareForm"), QStringLiteral("Compare grants"), QSize(700, 520), parent)
{
    setModal(true);
    Target = new QLabel(this);
    Target->setObjectName(QStringLiteral("Target"));
    QFont bold = Target->font();
    bold.setBold(true);
    Target->setFont(bold);
    Projects = new QComboBox(this);
    Projects->setObjectName(QStringLiteral("Projects"));
    User = new QLineEdit(this);
    User->setObjectName(QStringLiteral("User"));
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    CompareButton = new QPushButton(QStringLiteral("Compare"), this);
    CompareButton->setObjectName(QStringLiteral("CompareButton"));
    // Enter in the user or password field starts the comparison.
    CompareButton->setDefault(true);
    Summary = new QLabel(this);
    Summary->setObjectName(QStringLiteral("Summary"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    Differences = new QPlainTextEdit(this);
    Differences->setObjectName(QStringLiteral("Differences"));
    Differences->setReadOnly(true);
    Differences->setFont(fixed);
    // Without wrapping, a long difference stays on one line and can be scrolled to.
    Differences->setLineWrapMode(QPlainTextEdit::NoWrap);
    Sql = new QPlainTextEdit(this);
    Sql->setObjectName(QStringLiteral("Sql"));
    Sql->setReadOnly(true);
    Sql->setFont(fixed);
    Sql->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The SQL shown, to paste into a script or a ticket.
    CopyButton = ui::copyButton(this, [this] { return Sql->toPlainText(); });
    // Copy and Save stay off until a comparison has found a difference.
    CopyButton->setEnabled(false);
    SaveButton = new QPushButton(QStringLiteral("Save SQL..."), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    SaveButton->setEnabled(false);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    // Buttons in a dialog are auto-default, so Close would take over Enter while it has the focus;
    // switched off, Enter stays with the default button.
    CloseButton->setAutoDefault(false);

    auto *first = new QHBoxLayout;
    first->addWidget(new QLabel(QStringLiteral("The grants of"), this));
    first->addWidget(Target, 1);
    auto *second = new QHBoxLayout;
    second->addWidget(new QLabel(QStringLiteral("against the target of"), this));
    second->addWidget(Projects, 2);
    second->addWidget(new QLabel(QStringLiteral("User"), this));
    second->addWidget(User, 1);
    second->addWidget(new QLabel(QStringLiteral("Password"), this));
    second->addWidget(Password, 1);
    auto *third = new QHBoxLayout;
    third->addWidget(Summary, 1);
    third->addWidget(CompareButton);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(CopyButton);
    bottom->addWidget(SaveButton);
    bottom->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(first);
    layout->addLayout(second);
    layout->addLayout(third);
    layout->addWidget(new QLabel(QStringLiteral("Differences"), this));
    layout->addWidget(Differences, 1);
    layout->addWidget(new QLabel(QStringLiteral("SQL that makes the other target's grants these"), this));
    layout->addWidget(Sql, 1);
    layout->addLayout(bottom);

    connect(CompareButton, &QPushButton::clicked, this, [this] { ui::guard([this] { Run(); }); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { ui::guard([this] { SaveSql(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(Projects, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Emptying the box sends index -1, and the list of users may be shorter than the list of
        // projects, so both ends are checked.
        if (index >= 0 && index < m_users.size())
            User->setText(m_users[index]);
    });
}

void TCompareForm::Compare(const QString &title, const QStringList &projects, const QStringList &users, int current,
                           const QString &password, Comparer comparer)
{
    Target->setText(title);
    // Stored before the box is filled, because filling it changes the index and the handler then
    // reads m_users.
    m_users = users;
    m_comparer = std::move(comparer);
    Projects->clear();
    Projects->addItems(projects);
    // The first other project is the likely one.
    Projects->setCurrentIndex(projects.size() > 1 && current == 0 ? 1 : 0);
    // With three projects, current 0 preselects index 1 and current 2 preselects index 0; a single
    // project stays at 0. The user is set here for whichever was chosen, without relying on a
    // change signal, and can still be edited.
    if (Projects->currentIndex() >= 0 && Projects->currentIndex() < users.size())
        User->setText(users[Projects->currentIndex()]);
    Password->setText(password);
    Summary->clear();
    Differences->clear();
    Sql->clear();
    // A result from an earlier showing has just been cleared, so there is nothing to save or copy.
    SaveButton->setEnabled(false);
    CopyButton->setEnabled(false);
    // Blocks until the window is closed, so the line after it runs at closing and not at opening.
    exec();
    // The password typed here does not stay in the window.
    Password->clear();
}

void TCompareForm::Run()
{
    // An empty function would throw when called, and the index is -1 when there are no projects.
    if (!m_comparer || Projects->currentIndex() < 0)
        return;
    setCursor(Qt::WaitCursor);
    const std::optional<Result> result = m_comparer(Projects->currentIndex(), User->text(), Password->text());
    unsetCursor();
    // The function has already reported its error. The texts and buttons are left as they were
    // before this attempt.
    if (!result)
        return;
    Summary->setText(result->equal ? QStringLiteral("The grants are the same.")
                                   : QStringLiteral("The grants differ: the SQL below makes %1's target like this one.")
                                         .arg(Projects->currentText()));
    Differences->setPlainText(result->differences);
    Sql->setPlainText(result->sql);
    // Set from each result, so an equal outcome turns the buttons off again after one that
    // differed.
    SaveButton->setEnabled(!result->equal);
    CopyButton->setEnabled(!result->equal);
}

bool TCompareForm::SaveSql()
{
    // The suggested name comes from the chosen project: Billing gives Billing-align.sql.
    return saveSqlAs(Projects->currentText() + QStringLiteral("-align.sql"), Sql->toPlainText());
}
