/*
 * Lists the findings of one check under a heading row for each severity that has some, and shows
 * below them the SQL for the selected ones. Show copies the findings into m_findings and gives
 * each finding's row its index into that vector, so a row still leads to its data after it is
 * sorted or filtered. A change of selection runs ShowSql, which collects the findings through
 * Selected and fills the SQL box; SaveSql then writes out what that box holds.
 */
#include "checkform.h"

#include "savesql.h"

#include "ui/messages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TCheckForm::TCheckForm(QWidget *parent)
    : ui::ToolWindow(QStringLiteral("CheckForm"), QStringLiteral("Check grants"), QSize(760, 520), parent)
{
    setModal(true);
    Findings = new QTreeWidget(this);
    Findings->setObjectName(QStringLiteral("Findings"));
    Findings->setHeaderLabels(
        {QStringLiteral("Rule"), QStringLiteral("Grantee"), QStringLiteral("Object"), QStringLiteral("Finding")});
    Findings->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Findings->header()->setStretchLastSection(true);
    ui::sortableByHeader(Findings);
    Filter = ui::filterBox(Findings, this);
    Sql = new QPlainTextEdit(this);
    Sql->setObjectName(QStringLiteral("Sql"));
    // SaveSql takes its text from this box, so read-only keeps the saved script equal to the
    // generated one.
    Sql->setReadOnly(true);
    Sql->setPlaceholderText(QStringLiteral("Select findings to see the SQL that would mend them."));
    Notes = new QLabel(this);
    Notes->setObjectName(QStringLiteral("Notes"));
    Notes->setWordWrap(true);
    CopyButton = ui::copyButton(this, [this] { return CopiedText(); });
    SaveButton = new QPushButton(QStringLiteral("Save SQL..."), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    connect(Findings, &QTreeWidget::itemSelectionChanged, this, [this] { ShowSql(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { ui::guard([this] { SaveSql(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Notes, 1);
    bottom->addWidget(CopyButton);
    bottom->addWidget(SaveButton);
    bottom->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Filter);
    layout->addWidget(Findings, 3);
    layout->addWidget(Sql, 2);
    layout->addLayout(bottom);
}

void TCheckForm::Show(const QString &target, const checks::Result &result)
{
    setWindowTitle(QStringLiteral("Check grants of ") + target);
    // Replaced before the rows are built, because their indices count into m_findings.
    m_findings = result.findings;
    Filter->clear();
    Findings->header()->setSortIndicatorShown(false);
    Findings->clear();
    const checks::Severity order[] = {checks::Severity::High, checks::Severity::Warning, checks::Severity::Info};
    for (const checks::Severity severity : order) {
        QTreeWidgetItem *group = nullptr;
        for (size_t k = 0; k < m_findings.size(); ++k) {
            const checks::Finding &finding = m_findings[k];
            if (finding.severity != severity)
                continue;
            // The heading is made at the first finding of its severity: two warnings and nothing
            // else give a single heading with two rows.
            if (!group) {
                group = new QTreeWidgetItem(Findings, {checks::severityWord(severity)});
                // Enabled but not selectable, so that a click on a heading does not count as
                // choosing a finding.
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
    // Put in front of the check's own notes, which stay: an empty list may come with notes that
    // qualify it.
    if (m_findings.empty())
        notes.prepend(QStringLiteral("Nothing was found."));
    Notes->setText(notes.join(QLatin1Char('\n')));
    // Called outright, since a list that had no selection sends no signal, and the SQL box and
    // Save button must match the empty selection from the start.
    ShowSql();
    exec();
}

std::vector<checks::Finding> TCheckForm::Selected() const
{
    std::vector<checks::Finding> selected;
    // Heading rows carry no index. Without the test a missing index would read as 0 and add the
    // first finding.
    for (const QTreeWidgetItem *item : Findings->selectedItems())
        if (item->data(0, Qt::UserRole).isValid())
            selected.push_back(m_findings[size_t(item->data(0, Qt::UserRole).toInt())]);
    // Ordered by the findings' own comparison, so the script does not depend on the order of
    // clicks or on a header sort.
    std::sort(selected.begin(), selected.end());
    return selected;
}

void TCheckForm::ShowSql()
{
    const std::vector<checks::Finding> selected = Selected();
    Sql->setPlainText(checks::mendingScript(selected));
    SaveButton->setEnabled(!selected.empty());
}

QString TCheckForm::CopiedText() const
{
    // The findings shown, as permora-cli check prints them.
    std::vector<checks::Finding> shown;
    // Walks the rows as they now stand, so a header sort carries over into the copied text and
    // rows hidden by the filter are left out.
    for (int group = 0; group < Findings->topLevelItemCount(); ++group)
        for (int k = 0; k < Findings->topLevelItem(group)->childCount(); ++k)
            if (const QTreeWidgetItem *item = Findings->topLevelItem(group)->child(k); !item->isHidden())
                shown.push_back(m_findings[size_t(item->data(0, Qt::UserRole).toInt())]);
    return checks::text(shown);
}

bool TCheckForm::SaveSql()
{
    return saveSqlAs(QStringLiteral("mend-grants.sql"), Sql->toPlainText());
}
