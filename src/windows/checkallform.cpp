/*
 * Runs the check of many projects side by side and shows each one's state in a grid. Show fills
 * m_rows and the grid, Check collects passwords and calls Start for each ticked row, and Start
 * hands the work to a thread pool. The worker sends its outcome back through the event queue to
 * Ended, so m_rows, m_running and the widgets are touched on the window's thread alone and need no
 * lock. An index into m_rows ties it all together; it is stored in each grid item, and it stays
 * valid because the rows are not rebuilt while m_running is above zero.
 */
#include "checkallform.h"

#include "checkform.h"

#include "privileges/catalog.h"
#include "report/reportrows.h"
#include "ui/messages.h"
#include "usecases/usecases.h"
#include "vocabulary/vocabulary.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// Who checks a project: its user, otherwise the one permora-cli takes.
QString userOf(const TProject &project)
{
    // A name of nothing but spaces counts as empty. The result is kept in the row, so the password
    // question and the login use the same user.
    const QString user = project.UserName.Get().trimmed();
    return user.isEmpty() ? privileges::defaultUser() : user;
}

// The server a project's password belongs to: its host, or none for the Local engine.
QString serverOf(const TProject &project)
{
    // Lower case makes "DB1" and "db1" one server, so their projects share a password question.
    // User and password are left empty because only the connection is read.
    return privileges::serverOf(usecases::sourceOf(project, QString(), QString()).login.connection).toLower();
}

} // namespace

TCheckAllForm::TCheckAllForm(QWidget *parent)
    : ui::ToolWindow(QStringLiteral("CheckAllForm"), QStringLiteral("Check all projects"), QSize(820, 420), parent)
{
    setModal(true);
    // At most this many checks run at once; further ones wait in the pool's queue, though their
    // rows already say "checking".
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    Grid = new QTreeWidget(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setRootIsDecorated(false);
    Grid->setHeaderLabels({QStringLiteral("Project"), QStringLiteral("Database"), QStringLiteral("Status"),
                           QStringLiteral("Findings"), QStringLiteral("High"), QStringLiteral("Seconds"),
                           QStringLiteral("Message")});
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->header()->setStretchLastSection(true);
    ui::sortableByHeader(Grid);
    Filter = ui::filterBox(Grid, this);
    Summary = new QLabel(this);
    Summary->setObjectName(QStringLiteral("Summary"));
    CheckForm = new TCheckForm(this);
    CheckButton = new QPushButton(QStringLiteral("Check"), this);
    CheckButton->setObjectName(QStringLiteral("CheckButton"));
    CheckButton->setToolTip(QStringLiteral("Check the ticked projects"));
    OpenButton = new QPushButton(QStringLiteral("Findings..."), this);
    OpenButton->setObjectName(QStringLiteral("OpenButton"));
    OpenButton->setToolTip(QStringLiteral("Show the findings of the selected project"));
    CopyButton = ui::copyButton(this, [this] { return SummaryText(); });
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    // Push buttons in a QDialog are auto-default, so Enter in the filter box could press one of
    // these and, for instance, start the checks.
    for (QPushButton *button : {CheckButton, OpenButton, CloseButton})
        button->setAutoDefault(false);
    connect(CheckButton, &QPushButton::clicked, this, [this] { ui::guard([this] { Check(); }); });
    connect(OpenButton, &QPushButton::clicked, this,
            [this] { ui::guard([this] { OpenFindings(Grid->currentItem()); }); });
    connect(Grid, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { ui::guard([this, item] { OpenFindings(item); }); });
    // The Findings button depends on the current row, and ShowSummary is where it is enabled or
    // disabled.
    connect(Grid, &QTreeWidget::currentItemChanged, this, [this] { ShowSummary(); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Summary, 1);
    for (QPushButton *button : {CheckButton, OpenButton, CopyButton, CloseButton})
        bottom->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Filter);
    layout->addWidget(Grid, 1);
    layout->addLayout(bottom);
}

// The tasks hold a pointer to this window, so it must not go before the last of them has ended. An
// Ended call still queued by then is dropped by Qt together with the object.
TCheckAllForm::~TCheckAllForm()
{
    // Checks not yet begun are dropped; those running end (a silent server within the connect timeout).
    m_pool.clear();
    m_pool.waitForDone();
}

// The given projects are ignored while earlier checks run, since those checks report back by index
// into the present m_rows.
void TCheckAllForm::Show(const std::vector<TProject> &projects)
{
    if (m_running > 0) {
        // Checks of an earlier showing still run: their rows stay until they end.
        exec();
        return;
    }
    m_rows.clear();
    Filter->clear();
    Grid->header()->setSortIndicatorShown(false);
    Grid->clear();
    for (const TProject &project : projects) {
        const int row = int(m_rows.size());
        m_rows.push_back({project, userOf(project), false, std::nullopt, std::nullopt});
        auto *item = new QTreeWidgetItem(Grid);
        // Sorting moves the items, so the place in the grid says nothing about the row. This must
        // be set before ShowRow, which finds its item by it.
        item->setData(0, Qt::UserRole, row);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(ProjectColumn, Qt::Checked);
        item->setText(ProjectColumn, project.Name.Get());
        item->setText(DatabaseColumn,
                      report::databaseLine(project.Protocol.Get(), project.Server.Get(), project.Database.Get()));
        ShowRow(row);
    }
    FitColumns();
    if (Grid->topLevelItemCount() > 0)
        Grid->setCurrentItem(Grid->topLevelItem(0));
    ShowSummary();
    exec();
}

// Returns true once the checks are started, not when they are done. On false nothing was started.
bool TCheckAllForm::Check()
{
    std::vector<int> ticked;
    for (int k = 0; k < Grid->topLevelItemCount(); ++k) {
        const QTreeWidgetItem *item = Grid->topLevelItem(k);
        const int row = item->data(0, Qt::UserRole).toInt();
        // A tick counts even if the filter hides its row. A row already being checked is left out,
        // so two workers never report to the same row.
        if (item->checkState(ProjectColumn) == Qt::Checked && !m_rows[size_t(row)].checking)
            ticked.push_back(row);
    }
    if (ticked.empty()) {
        ui::warning(QStringLiteral("Tick the projects to check."));
        return false;
    }
    // One password a login on a server, asked before anything starts.
    std::map<std::pair<QString, QString>, QStringList> logins;
    // For two projects on "DB1" and "db1" with the same user there is one key and so one question,
    // which names both projects. User names are compared as written, so a difference in case asks
    // twice.
    for (const int row : ticked)
        logins[{serverOf(m_rows[size_t(row)].project), m_rows[size_t(row)].user}]
            << m_rows[size_t(row)].project.Name.Get();
    std::map<std::pair<QString, QString>, QString> passwords;
    for (const auto &[login, names] : logins) {
        const QString where =
            login.first.isEmpty() ? QStringLiteral("the Local engine") : vocabulary::escaped(login.first);
        const std::optional<QString> typed =
            ui::password(QStringLiteral("Password of %1 on %2 (%3):")
                             .arg(vocabulary::escaped(login.second), where, names.join(QStringLiteral(", "))));
        // Giving up on one question cancels the whole run, including logins already answered. An
        // empty string is still an answer and goes on to the login.
        if (!typed)
            return false;
        passwords[login] = *typed;
    }
    // The key is built exactly as above. With any other key the map would quietly add and return
    // an empty password.
    for (const int row : ticked)
        Start(row, passwords[{serverOf(m_rows[size_t(row)].project), m_rows[size_t(row)].user}]);
    ShowSummary();
    return true;
}

// Call it only for a row that is not being checked: every call raises m_running by one, and
// exactly one Ended lowers it again.
void TCheckAllForm::Start(int row, const QString &password)
{
    Row &state = m_rows[size_t(row)];
    state.checking = true;
    // The old outcome goes at once, so that neither the grid nor the Findings button offers
    // results from before this check.
    state.outcome.reset();
    state.result.reset();
    ++m_running;
    ShowRow(row);
    grants::Source source = usecases::sourceOf(state.project, state.user, password);
    // The same number is compared with the elapsed seconds when a check fails, so both must stay
    // in seconds.
    source.login.connectTimeout = ConnectTimeout;
    const QString name = state.project.Name.Get();
    // The window waits for its checks as it goes, so a check may tell it of its end.
    const int timeout = ConnectTimeout;
    // Everything the worker reads is captured as a copy. It must not look into m_rows, which the
    // window may be changing meanwhile.
    m_pool.start([this, row, source, name, timeout] {
        QElapsedTimer clock;
        clock.start();
        fleet::Outcome outcome;
        outcome.name = name;
        std::optional<checks::Result> result;
        // No exception may leave a pool task, as that would end the program. Catching everything
        // also makes sure that Ended is reached and m_running comes down.
        try {
            result = usecases::check(source);
            outcome.count = int(result->findings.size());
            outcome.status = result->findings.empty() ? fleet::Outcome::Clean : fleet::Outcome::Findings;
        } catch (...) {
            outcome.status = fleet::Outcome::Failed;
            // Line breaks become spaces and empty lines vanish, so the message fits one grid row:
            // "a", an empty line and "b" give "a b".
            outcome.message =
                ui::messageOf(std::current_exception()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(' ');
        }
        // From milliseconds, so 2500 becomes 2.5. It is set for failures too, since the test below
        // needs it.
        outcome.seconds = double(clock.elapsed()) / 1000.0;
        // A server silent for the whole connect timeout: the client's words alone hardly say so.
        if (outcome.status == fleet::Outcome::Failed && outcome.seconds >= timeout)
            outcome.message = QStringLiteral("No answer within %1 s: ").arg(timeout) + outcome.message;
        // Told on the window's own thread.
        QMetaObject::invokeMethod(
            this, [this, row, outcome, result] { Ended(row, outcome, result); }, Qt::QueuedConnection);
    });
}

// Runs on the window's thread, possibly while the dialog is closed; the rows are kept up to date
// all the same. The state is stored first because the three calls at the end read it.
void TCheckAllForm::Ended(int row, const fleet::Outcome &outcome, const std::optional<checks::Result> &result)
{
    Row &state = m_rows[size_t(row)];
    state.checking = false;
    state.outcome = outcome;
    state.result = result;
    --m_running;
    ShowRow(row);
    FitColumns();
    ShowSummary();
}

void TCheckAllForm::FitColumns()
{
    // Every column but the message as wide as what it shows; a status word has room from the start.
    for (int column = ProjectColumn; column < MessageColumn; ++column)
        Grid->resizeColumnToContents(column);
    // Comes after the loop, which would otherwise shrink the column again. If "findings" takes 48
    // pixels, the column gets at least 64, even while no row has a status.
    Grid->setColumnWidth(StatusColumn,
                         std::max(Grid->columnWidth(StatusColumn),
                                  Grid->fontMetrics().horizontalAdvance(QStringLiteral("findings")) + 16));
}

// A plain search, because sorting can put a row's item anywhere. Null if no item carries the
// number.
QTreeWidgetItem *TCheckAllForm::ItemOf(int row) const
{
    for (int k = 0; k < Grid->topLevelItemCount(); ++k)
        if (Grid->topLevelItem(k)->data(0, Qt::UserRole).toInt() == row)
            return Grid->topLevelItem(k);
    return nullptr;
}

// Draws a row in one of three states: being checked, not checked yet, or ended. It derives
// everything from m_rows, so it can be called again after any change.
void TCheckAllForm::ShowRow(int row)
{
    QTreeWidgetItem *item = ItemOf(row);
    if (!item)
        return;
    const Row &state = m_rows[size_t(row)];
    // Cleared before the early returns below, so a second check does not show the numbers of the
    // first. An empty value is used because 0 would read as a finished check without findings.
    for (const int column : {FindingsColumn, HighColumn, TimeColumn})
        item->setData(column, Qt::DisplayRole, QVariant());
    item->setText(MessageColumn, QString());
    item->setToolTip(MessageColumn, QString());
    if (state.checking) {
        item->setText(StatusColumn, QStringLiteral("checking"));
        return;
    }
    if (!state.outcome) {
        item->setText(StatusColumn, QString());
        return;
    }
    item->setText(StatusColumn, fleet::statusWord(state.outcome->status));
    // Rounded to two decimals: 1.2345 becomes 123.45, then 123, then 1.23. The value stays a
    // number and not text, so that QTreeWidgetItem compares 9 as less than 10.
    item->setData(TimeColumn, Qt::DisplayRole, qRound(state.outcome->seconds * 100) / 100.0);
    // A result exists only if the check ran to its end. Without one the two counts stay empty and
    // the message tells why.
    if (state.result) {
        item->setData(FindingsColumn, Qt::DisplayRole, int(state.result->findings.size()));
        item->setData(
            HighColumn, Qt::DisplayRole,
            int(std::count_if(state.result->findings.begin(), state.result->findings.end(),
                              [](const checks::Finding &f) { return f.severity == checks::Severity::High; })));
        item->setText(MessageColumn, state.result->notes.join(QLatin1Char(' ')));
    } else {
        item->setText(MessageColumn, state.outcome->message);
    }
    // The last column may be too narrow for a long message, so the tip repeats it in full.
    item->setToolTip(MessageColumn, item->text(MessageColumn));
}

void TCheckAllForm::ShowSummary()
{
    // Rows still being checked are counted by m_running alone and rows never checked not at all,
    // so the three numbers may add up to less than the grid has rows.
    int clean = 0, findings = 0, failed = 0;
    for (const Row &row : m_rows)
        if (row.outcome && !row.checking) {
            // Each comparison adds 1 or 0.
            clean += row.outcome->status == fleet::Outcome::Clean;
            findings += row.outcome->status == fleet::Outcome::Findings;
            failed += row.outcome->status == fleet::Outcome::Failed;
        }
    QString text = QStringLiteral("%1 clean, %2 with findings, %3 failed").arg(clean).arg(findings).arg(failed);
    if (m_running > 0)
        text += QStringLiteral("; %1 being checked").arg(m_running);
    Summary->setText(text + QLatin1Char('.'));
    const QTreeWidgetItem *current = Grid->currentItem();
    // Start resets the outcome, so the button goes off for a row being checked and comes back when
    // Ended calls this. A failed check enables it too, as OpenFindings then shows the error.
    OpenButton->setEnabled(current && m_rows[size_t(current->data(0, Qt::UserRole).toInt())].outcome);
}

// A double click gets here whatever the state of the button, so the row is tested again.
void TCheckAllForm::OpenFindings(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const Row &state = m_rows[size_t(item->data(0, Qt::UserRole).toInt())];
    if (state.checking || !state.outcome)
        return;
    // An outcome without a result means that the check threw, so there is a message to show but no
    // findings.
    if (!state.result) {
        ui::error(QStringLiteral("The project %1 could not be checked: %2")
                      .arg(vocabulary::escaped(state.project.Name.Get()), state.outcome->message));
        return;
    }
    CheckForm->Show(state.project.Name.Get(), *state.result);
}

QString TCheckAllForm::SummaryText() const
{
    // In the grid's order, the projects whose check ended.
    std::vector<fleet::Outcome> ended;
    // After sorting, the text follows the order on the screen. Rows hidden by the filter are
    // included.
    for (int k = 0; k < Grid->topLevelItemCount(); ++k)
        if (const Row &row = m_rows[size_t(Grid->topLevelItem(k)->data(0, Qt::UserRole).toInt())];
            row.outcome && !row.checking)
            ended.push_back(*row.outcome);
    return fleet::summaryText(ended);
}
