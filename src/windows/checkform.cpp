#include "checkform.h"

#include "savesql.h"

#include "ui/messages.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

TCheckForm::TCheckForm(QWidget *parent) : TForm(QStringLiteral("Check grants"), 720, 480, parent)
{
    setObjectName(QStringLiteral("CheckForm"));
    setModal(true);
    Findings = new QTreeWidget(Client());
    Findings->setObjectName(QStringLiteral("Findings"));
    Findings->setHeaderLabels(
        {QStringLiteral("Rule"), QStringLiteral("Grantee"), QStringLiteral("Object"), QStringLiteral("Finding")});
    Findings->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Findings->header()->setStretchLastSection(true);
    place(Findings, 8, 8, 704, 250);
    Sql = new QPlainTextEdit(Client());
    Sql->setObjectName(QStringLiteral("Sql"));
    Sql->setReadOnly(true);
    Sql->setPlaceholderText(QStringLiteral("Select findings to see the SQL that would mend them."));
    place(Sql, 8, 266, 704, 150);
    Notes = new QLabel(Client());
    Notes->setObjectName(QStringLiteral("Notes"));
    Notes->setWordWrap(true);
    place(Notes, 8, 420, 540, 52);
    SaveButton = new QPushButton(QStringLiteral("Save SQL..."), Client());
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    place(SaveButton, 556, 447, 75, 25);
    CloseButton = new QPushButton(QStringLiteral("Close"), Client());
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    place(CloseButton, 637, 447, 75, 25);
    SetCancelButton(CloseButton);
    connect(Findings, &QTreeWidget::itemSelectionChanged, this, [this] { ShowSql(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { ui::guard([this] { SaveSql(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TCheckForm::Show(const QString &target, const checks::Result &result)
{
    SetCaption(QStringLiteral("Check grants of ") + target);
    m_findings = result.findings;
    Findings->clear();
    const checks::Severity order[] = {checks::Severity::High, checks::Severity::Warning, checks::Severity::Info};
    for (const checks::Severity severity : order) {
        QTreeWidgetItem *group = nullptr;
        for (size_t k = 0; k < m_findings.size(); ++k) {
            const checks::Finding &finding = m_findings[k];
            if (finding.severity != severity)
                continue;
            if (!group) {
                group = new QTreeWidgetItem(Findings, {checks::severityWord(severity)});
                group->setFlags(Qt::ItemIsEnabled);
                group->setExpanded(true);
            }
            auto *item = new QTreeWidgetItem(group, {finding.rule, vocabulary::escaped(finding.grantee),
                                                     vocabulary::escaped(finding.object), finding.sentence});
            item->setData(0, Qt::UserRole, int(k));
            item->setToolTip(3, finding.sentence);
        }
    }
    Findings->resizeColumnToContents(0);
    QStringList notes = result.notes;
    if (m_findings.empty())
        notes.prepend(QStringLiteral("Nothing was found."));
    Notes->setText(notes.join(QLatin1Char('\n')));
    ShowSql();
    exec();
}

std::vector<checks::Finding> TCheckForm::Selected() const
{
    std::vector<checks::Finding> selected;
    for (const QTreeWidgetItem *item : Findings->selectedItems())
        if (item->data(0, Qt::UserRole).isValid())
            selected.push_back(m_findings[size_t(item->data(0, Qt::UserRole).toInt())]);
    std::sort(selected.begin(), selected.end());
    return selected;
}

void TCheckForm::ShowSql()
{
    const std::vector<checks::Finding> selected = Selected();
    Sql->setPlainText(checks::mendingScript(selected));
    SaveButton->setEnabled(!selected.empty());
}

bool TCheckForm::SaveSql()
{
    return saveSqlAs(QStringLiteral("mend-grants.sql"), Sql->toPlainText());
}
