/*
 * Shows a plan made from a grants file as three lists, with its warnings and its SQL, and lets the
 * user copy it, save it or have it applied. Show stores the caller's apply function, then Fill
 * draws the plan and keeps a copy in m_plan, from which the copied text and the run are taken.
 * ApplyPlan hands m_plan to the stored function, and where the outcome brings another plan it goes
 * through Fill again, so the window and m_plan change together.
 */
#include "planform.h"

#include "savesql.h"

#include "ui/messages.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QStringList columns()
{
    // The labels match the cells built below by position, so the two must change in step.
    return {QStringLiteral("Grantee"), QStringLiteral("Privilege"), QStringLiteral("On"), QStringLiteral("Granted by"),
            QStringLiteral("Option")};
}

// A row's cells: grantee, privilege (and column), object, grantor, option.
QStringList cells(const plan::Grant &row)
{
    using namespace vocabulary;
    const QString grantee = granteeClause(row.granteeType, row.grantee);
    // Membership is tested first and DDL second; only the remaining rows have a plain privilege
    // word. For DDL the privilege and the object together make the text.
    QString privilege = isMembership(row)             ? QStringLiteral("member")
                        : row.objectType == Kind::Ddl ? ddlText(row.privilege, row.object)
                                                      : privilegeWord(row.privilege);
    // A privilege on a single column has the column's name added in brackets.
    if (isColumnRow(row))
        privilege += QStringLiteral(" (") + quoted(row.field) + QLatin1Char(')');
    QString on =
        isMembership(row) ? QStringLiteral("ROLE ") + quoted(row.object) : objectClause(row.objectType, row.object);
    // Replaces the object clause, since the object of a DDL row has already gone into the
    // privilege text.
    if (row.objectType == Kind::Ddl)
        on = QStringLiteral("DDL");
    QString option;
    if (row.option != 0)
        option = isMembership(row) ? QStringLiteral("admin option") : QStringLiteral("grant option");
    // Both words can apply: a default role held with the admin option reads "admin option,
    // default", and one without it reads just "default".
    if (isDefaultRole(row))
        option += option.isEmpty() ? QStringLiteral("default") : QStringLiteral(", default");
    // When no clause could be made for the grantee or the object, the quoted name stands in, so
    // the cell is not blank. Escaping comes last, over the finished text; the option needs none,
    // being made of fixed words.
    return {escaped(grantee.isEmpty() ? quoted(row.grantee) : grantee), escaped(privilege),
            escaped(on.isEmpty() ? quoted(row.object) : on), escaped(quoted(row.grantor)), option};
}

QTreeWidget *list(QWidget *parent, const QString &name)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setHeaderLabels(columns());
    tree->header()->setStretchLastSection(true);
    // Only the revoke list gets child rows and so needs the expand arrows. It is recognised by its
    // object name, so a change of that name must be made here too.
    tree->setRootIsDecorated(name == QLatin1String("ToRevoke"));
    ui::sortableByHeader(tree);
    return tree;
}

// A titled list in a pane of its own.
QWidget *pane(QWidget *parent, QLabel *label, QTreeWidget *tree)
{
    // Adding the label and the tree to this layout makes them children of the new widget, whatever
    // parent they were created with.
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(tree);
    return widget;
}

} // namespace

TPlanForm::TPlanForm(QWidget *parent)
    : ui::ToolWindow(QStringLiteral("PlanForm"), QStringLiteral("Plan from grants file"), QSize(900, 640), parent)
{
    setModal(true);
    ToGrant = list(this, QStringLiteral("ToGrant"));
    ToRevoke = list(this, QStringLiteral("ToRevoke"));
    LeftAlone = list(this, QStringLiteral("LeftAlone"));
    GrantLabel = new QLabel(this);
    RevokeLabel = new QLabel(this);
    LeftLabel = new QLabel(this);
    // One filter over the three lists.
    Filter = ui::filterBox(ToGrant, this);
    // Each filter box serves one tree. The other two trees get hidden boxes that repeat the text
    // of the visible one, so typing or clearing there reaches all three lists.
    for (QTreeWidget *other : {ToRevoke, LeftAlone}) {
        QLineEdit *hidden = ui::filterBox(other, this);
        hidden->hide();
        connect(Filter, &QLineEdit::textChanged, hidden, &QLineEdit::setText);
    }
    Warnings = new QPlainTextEdit(this);
    Warnings->setObjectName(QStringLiteral("Warnings"));
    Warnings->setReadOnly(true);
    Warnings->setMaximumHeight(64);
    Sql = new QPlainTextEdit(this);
    Sql->setObjectName(QStringLiteral("Sql"));
    Sql->setReadOnly(true);
    // Made from m_plan and not from the rows, so neither the filter nor the limit on the rows left
    // alone shortens the copied text.
    CopyButton = ui::copyButton(this, [this] { return plan::planText(m_plan); });
    SaveButton = new QPushButton(QStringLiteral("Save SQL..."), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    ApplyButton = new QPushButton(QStringLiteral("Apply"), this);
    ApplyButton->setObjectName(QStringLiteral("ApplyButton"));
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    connect(SaveButton, &QPushButton::clicked, this, [this] { ui::guard([this] { SaveSql(); }); });
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ui::guard([this] { ApplyPlan(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *lists = new QSplitter(Qt::Vertical, this);
    lists->addWidget(pane(lists, GrantLabel, ToGrant));
    lists->addWidget(pane(lists, RevokeLabel, ToRevoke));
    lists->addWidget(pane(lists, LeftLabel, LeftAlone));
    lists->addWidget(Sql);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(CopyButton);
    bottom->addWidget(SaveButton);
    bottom->addWidget(ApplyButton);
    bottom->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Filter);
    layout->addWidget(Warnings);
    layout->addWidget(lists, 1);
    layout->addLayout(bottom);
}

void TPlanForm::Fill(const plan::Plan &made)
{
    // A copy, because ApplyPlan passes in plans that belong to a local result and end with that
    // call.
    m_plan = made;
    setWindowTitle(QStringLiteral("Plan of %1 for %2")
                       .arg(vocabulary::escaped(QFileInfo(made.file).fileName()), vocabulary::escaped(made.database)));
    for (QTreeWidget *tree : {ToGrant, ToRevoke, LeftAlone}) {
        tree->header()->setSortIndicatorShown(false);
        tree->clear();
    }
    for (const plan::Grant &row : made.toGrant)
        new QTreeWidgetItem(ToGrant, cells(row));
    // A revoke that takes two other grants with it becomes one row with two children, and the
    // label below counts it as 1.
    for (const plan::Revoked &revoked : made.toRevoke) {
        auto *item = new QTreeWidgetItem(ToRevoke, cells(revoked.row));
        for (const plan::Grant &taken : revoked.takes) {
            QStringList row = cells(taken);
            row[0] = QStringLiteral("takes with it, granted again: ") + row[0];
            new QTreeWidgetItem(item, row);
        }
        item->setExpanded(true);
    }
    // What is left alone may be most of a big database: the first rows show what kind it is.
    constexpr size_t shownLeftAlone = 5000;
    // Of 12000 rows, those with index 0 to 4999 are listed. The label's two counts come from the
    // plan itself and are not cut down.
    for (size_t k = 0; k < made.leftAlone.size() && k < shownLeftAlone; ++k)
        new QTreeWidgetItem(LeftAlone, cells(made.leftAlone[k]));
    // The last column stretches by itself, so with five columns only 0 to 3 are sized.
    for (QTreeWidget *tree : {ToGrant, ToRevoke, LeftAlone})
        for (int column = 0; column + 1 < tree->columnCount(); ++column)
            tree->resizeColumnToContents(column);
    GrantLabel->setText(QStringLiteral("To grant (%1)").arg(made.toGrant.size()));
    RevokeLabel->setText(QStringLiteral("To revoke (%1), with what each takes with it").arg(made.toRevoke.size()));
    LeftLabel->setText(QStringLiteral("Left alone (%1 outside the scope, %2 within it that the file does not decide)%3")
                           .arg(made.outsideScope)
                           .arg(made.notListed)
                           .arg(made.leftAlone.size() > shownLeftAlone
                                    ? QStringLiteral(": the first %L1 shown").arg(shownLeftAlone)
                                    : QString()));
    QStringList notes;
    for (const plan::Problem &problem : made.problems)
        notes << plan::problemText(QFileInfo(made.file).fileName(), problem);
    for (const QString &role : made.rolesToCreate)
        notes << QStringLiteral("Role to create: ") + vocabulary::escaped(vocabulary::quoted(role));
    for (const QString &role : made.rolesToDrop)
        notes << QStringLiteral("Role to drop: ") + vocabulary::escaped(vocabulary::quoted(role));
    for (const plan::Owner &owner : made.owners)
        notes << QStringLiteral("Owner differs (no statement changes it): ") + plan::ownerWords(owner);
    // The good news is given only when no problem, role or owner was noted. A plan that still has
    // work to do then reads "No warnings." and not that it is in step.
    if (notes.isEmpty())
        notes << (made.inStep() ? QStringLiteral("The database is in step with the file.")
                                : QStringLiteral("No warnings."));
    Warnings->setPlainText(notes.join(QLatin1Char('\n')));
    Sql->setPlainText(plan::planSql(made));
    // One problem that counts as an error, or a plan without statements, turns off both saving and
    // applying.
    const bool runnable = !plan::anyError(made.problems) && !made.statements.isEmpty();
    // Applying also needs a function to do it: with an empty one the plan can be viewed and saved
    // only.
    ApplyButton->setEnabled(runnable && m_apply != nullptr);
    SaveButton->setEnabled(runnable);
}

void TPlanForm::Show(const plan::Plan &made, Applier apply)
{
    // Set before Fill, which decides from m_apply whether the Apply button is enabled.
    m_apply = std::move(apply);
    // The change signal carries the clearing on to the two hidden filter boxes.
    Filter->clear();
    Fill(made);
    exec();
}

bool TPlanForm::SaveSql()
{
    return saveSqlAs(QStringLiteral("grants-plan.sql"), Sql->toPlainText());
}

bool TPlanForm::ApplyPlan()
{
    // An empty function would throw when called, and without statements there is nothing to ask
    // about.
    if (!m_apply || m_plan.statements.isEmpty())
        return false;
    // The database name is filled in last, so a percent sign in it is not taken for a place to
    // fill.
    if (!ui::confirm(QStringLiteral("Run the %1 statements of the plan on %2 in one transaction?")
                         .arg(m_plan.statements.size())
                         .arg(vocabulary::escaped(m_plan.database))))
        return false;
    const plan::Applied applied = m_apply(m_plan);
    // Reported apart from the status: a journal that failed does not alter what is returned below.
    if (applied.journalError)
        ui::warning(QStringLiteral("The grants were written; the journal could not be: ") + *applied.journalError);
    // True is returned only for InStep. The cases that bring a plan worth showing refill the
    // window; the others leave the present plan in place.
    switch (applied.status) {
    case plan::Applied::InStep:
        // Told before the refill, because Fill replaces m_plan and the count would then be that of
        // the new plan.
        ui::plain(QStringLiteral("The plan was applied: %1 statements; planned again, nothing remains.")
                      .arg(m_plan.statements.size()));
        Fill(applied.after);
        return true;
    case plan::Applied::NothingToDo: Fill(applied.plan); return false;
    // Ends without a message and keeps the plan on show.
    case plan::Applied::Cancelled: return false;
    case plan::Applied::Failed: ui::error(QStringLiteral("Nothing was changed."), applied.message); return false;
    case plan::Applied::Refused:
        // The entries of notAllowed follow the message, one to a line; when there are none, no
        // empty line is added.
        ui::error(QStringLiteral("Nothing was changed."),
                  applied.message
                      + (applied.notAllowed.isEmpty()
                             ? QString()
                             : QLatin1Char('\n') + applied.notAllowed.join(QLatin1Char('\n'))));
        return false;
    case plan::Applied::Remains:
        ui::error(QStringLiteral("The plan was applied, but not all of it holds."), applied.message);
        // Statements have been run here although false is returned, so the earlier plan no longer
        // fits and the one in after takes its place.
        Fill(applied.after);
        return false;
    }
    // The switch has no default, so this covers a value outside the listed cases.
    return false;
}
