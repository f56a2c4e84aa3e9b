#include "compareform.h"

#include "savesql.h"

#include "ui/messages.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <optional>

TCompareForm::TCompareForm(QWidget *parent) : TForm(QStringLiteral("Compare grants"), 640, 480, parent)
{
    setObjectName(QStringLiteral("CompareForm"));
    setModal(true);
    auto *intro = new QLabel(QStringLiteral("The grants of"), Client());
    place(intro, 8, 10, 90, 16);
    Target = new QLabel(Client());
    Target->setObjectName(QStringLiteral("Target"));
    QFont bold = Target->font();
    bold.setBold(true);
    Target->setFont(bold);
    place(Target, 100, 10, 532, 16);
    auto *with = new QLabel(QStringLiteral("against the target of"), Client());
    place(with, 8, 38, 130, 16);
    Projects = new QComboBox(Client());
    Projects->setObjectName(QStringLiteral("Projects"));
    place(Projects, 140, 34, 180, 24);
    auto *userLabel = new QLabel(QStringLiteral("User"), Client());
    place(userLabel, 330, 38, 30, 16);
    User = new QLineEdit(Client());
    User->setObjectName(QStringLiteral("User"));
    place(User, 362, 34, 90, 24);
    auto *passwordLabel = new QLabel(QStringLiteral("Password"), Client());
    place(passwordLabel, 460, 38, 56, 16);
    Password = new QLineEdit(Client());
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    place(Password, 516, 34, 116, 24);
    CompareButton = new QPushButton(QStringLiteral("Compare"), Client());
    CompareButton->setObjectName(QStringLiteral("CompareButton"));
    CompareButton->setDefault(true);
    place(CompareButton, 557, 64, 75, 25);
    Summary = new QLabel(Client());
    Summary->setObjectName(QStringLiteral("Summary"));
    place(Summary, 8, 68, 540, 16);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto *differencesLabel = new QLabel(QStringLiteral("Differences"), Client());
    place(differencesLabel, 8, 94, 200, 16);
    Differences = new QPlainTextEdit(Client());
    Differences->setObjectName(QStringLiteral("Differences"));
    Differences->setReadOnly(true);
    Differences->setFont(fixed);
    Differences->setLineWrapMode(QPlainTextEdit::NoWrap);
    place(Differences, 8, 112, 624, 160);
    auto *sqlLabel = new QLabel(QStringLiteral("SQL that makes the other target's grants these"), Client());
    place(sqlLabel, 8, 280, 400, 16);
    Sql = new QPlainTextEdit(Client());
    Sql->setObjectName(QStringLiteral("Sql"));
    Sql->setReadOnly(true);
    Sql->setFont(fixed);
    Sql->setLineWrapMode(QPlainTextEdit::NoWrap);
    place(Sql, 8, 298, 624, 144);
    SaveButton = new QPushButton(QStringLiteral("Save SQL..."), Client());
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    SaveButton->setEnabled(false);
    place(SaveButton, 476, 450, 75, 25);
    CloseButton = new QPushButton(QStringLiteral("Close"), Client());
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    place(CloseButton, 557, 450, 75, 25);
    SetCancelButton(CloseButton);

    connect(CompareButton, &QPushButton::clicked, this, [this] { ui::guard([this] { Run(); }); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { ui::guard([this] { SaveSql(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(Projects, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < m_users.size())
            User->setText(m_users[index]);
    });
}

void TCompareForm::Compare(const QString &title, const QStringList &projects, const QStringList &users, int current,
                           const QString &password, Comparer comparer)
{
    Target->setText(title);
    m_users = users;
    m_comparer = std::move(comparer);
    Projects->clear();
    Projects->addItems(projects);
    // The first other project is the likely one.
    Projects->setCurrentIndex(projects.size() > 1 && current == 0 ? 1 : 0);
    if (Projects->currentIndex() >= 0 && Projects->currentIndex() < users.size())
        User->setText(users[Projects->currentIndex()]);
    Password->setText(password);
    Summary->clear();
    Differences->clear();
    Sql->clear();
    SaveButton->setEnabled(false);
    exec();
    // The password typed here does not stay in the window.
    Password->clear();
}

void TCompareForm::Run()
{
    if (!m_comparer || Projects->currentIndex() < 0)
        return;
    setCursor(Qt::WaitCursor);
    const std::optional<Result> result = m_comparer(Projects->currentIndex(), User->text(), Password->text());
    unsetCursor();
    if (!result)
        return;
    Summary->setText(result->equal ? QStringLiteral("The grants are the same.")
                                   : QStringLiteral("The grants differ: the SQL below makes %1's target like this one.")
                                         .arg(Projects->currentText()));
    Differences->setPlainText(result->differences);
    Sql->setPlainText(result->sql);
    SaveButton->setEnabled(!result->equal);
}

bool TCompareForm::SaveSql()
{
    return saveSqlAs(Projects->currentText() + QStringLiteral("-align.sql"), Sql->toPlainText());
}
