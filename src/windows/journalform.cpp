/*
 * Lists recorded writes, shows what the current one ran and what would undo it, and carries out
 * the undo once confirmed. Show stores two functions from the caller, one that reads the entries
 * and one that undoes an entry, and Fill loads the entries into m_writes and gives each row its
 * index there. Moving to another row leads to ShowSelected. UndoSelected works on the same current
 * entry and, after a success, calls Fill so that the list is read anew.
 */
#include "journalform.h"

#include "ui/messages.h"
#include "vocabulary/vocabulary.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TJournalForm::TJournalForm(QWidget *parent)
    : ui::ToolWindow(QStringLiteral("JournalForm"), QStringLiteral("Journal"), QSize(760, 520), parent)
{
    setModal(true);
    Writes = new QTreeWidget(this);
    Writes->setObjectName(QStringLiteral("Writes"));
    Writes->setRootIsDecorated(false);
    Writes->setHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("Login"), QStringLiteral("Rows"), QStringLiteral("Statements")});
    Writes->header()->setStretchLastSection(true);
    ui::sortableByHeader(Writes);
    Filter = ui::filterBox(Writes, this);
    Sql = new QPlainTextEdit(this);
    Sql->setObjectName(QStringLiteral("Sql"));
    Sql->setReadOnly(true);
    Sql->setPlaceholderText(QStringLiteral("Select a write to see what it ran and the SQL that undoes it."));
    UndoButton = new QPushButton(QStringLiteral("Undo..."), this);
    UndoButton->setObjectName(QStringLiteral("UndoButton"));
    CopyButton = ui::copyButton(this, [this] { return Sql->toPlainText(); });
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    connect(Writes, &QTreeWidget::currentItemChanged, this, [this] { ShowSelected(); });
    connect(UndoButton, &QPushButton::clicked, this, [this] { ui::guard([this] { UndoSelected(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(UndoButton);
    bottom->addWidget(CopyButton);
    bottom->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Filter);
    layout->addWidget(Writes, 3);
    layout->addWidget(Sql, 2);
    layout->addLayout(bottom);
}

void TJournalForm::Show(const QString &database, Reader read, Undoer undo)
{
    setWindowTitle(QStringLiteral("Journal of ") + vocabulary::escaped(database));
    // Both functions are stored before Fill, which calls m_read without a test; an empty one would
    // throw. They are kept so that UndoSelected can use them while the window is open.
    m_read = std::move(read);
    m_undo = std::move(undo);
    Fill();
    exec();
}

void TJournalForm::Fill()
{
    // Read before the list is cleared: if reading throws, the old rows and entries stay together.
    // The assignment ends the life of the old entries, so a pointer from Selected must not be used
    // after it.
    m_writes = m_read();
    Filter->clear();
    Writes->header()->setSortIndicatorShown(false);
    Writes->clear();
    for (size_t k = 0; k < m_writes.size(); ++k) {
        const journal::Entry &write = m_writes[k];
        auto *item =
            new QTreeWidgetItem(Writes, {journal::timeText(write.time), vocabulary::escaped(write.login), QString(),
                                         vocabulary::escaped(write.statements.join(QLatin1Char(' ')))});
        item->setData(0, Qt::UserRole, int(k));
        // Stored as a number so that the column sorts by value: as text, 10 would come before 9.
        // Three added and two removed rows show 5.
        item->setData(2, Qt::DisplayRole, int(write.added.size() + write.removed.size()));
    }
    for (int column = 0; column < 3; ++column)
        Writes->resizeColumnToContents(column);
    // The first row becomes current, so the window opens with a write already shown.
    if (Writes->topLevelItemCount() > 0)
        Writes->setCurrentItem(Writes->topLevelItem(0));
    // With no entries there may be no change signal, so the text and the Undo button are set here
    // in any case.
    ShowSelected();
}

const journal::Entry *TJournalForm::Selected() const
{
    const QTreeWidgetItem *item = Writes->currentItem();
    // Points into m_writes and holds until the next Fill; null when no row is current.
    return item ? &m_writes[size_t(item->data(0, Qt::UserRole).toInt())] : nullptr;
}

void TJournalForm::ShowSelected()
{
    const journal::Entry *write = Selected();
    // A write with no inverse statements can still be read, but not undone.
    UndoButton->setEnabled(write && !write->inverse.isEmpty());
    if (!write) {
        Sql->clear();
        return;
    }
    QString text =
        QStringLiteral("-- Ran by %1 at %2:\n").arg(vocabulary::escaped(write->login), journal::timeText(write->time));
    // A statement as a script line: ended by one semicolon.
    auto line = [](const QString &statement) {
        // A statement that already ends in a semicolon gets only the line break.
        return statement.endsWith(QLatin1Char(';')) ? statement + QLatin1Char('\n') : statement + QStringLiteral(";\n");
    };
    for (const QString &statement : write->statements)
        text += line(statement);
    text += QStringLiteral("\n-- Undone by:\n");
    for (const QString &statement : write->inverse)
        text += line(statement);
    Sql->setPlainText(text);
}

bool TJournalForm::UndoSelected()
{
    const journal::Entry *write = Selected();
    if (!write || write->inverse.isEmpty())
        return false;
    QStringList shown;
    // These escaped copies are for the question alone; the undo is given the entry itself.
    for (const QString &statement : write->inverse)
        shown << vocabulary::escaped(statement);
    // The three values are filled in by one call, so a %1 or %2 inside a login or statement stays
    // as text.
    if (!ui::confirm(
            QStringLiteral("Undo the write of %1 at %2? It runs:\n\n%3")
                .arg(vocabulary::escaped(write->login), journal::timeText(write->time), shown.join(QLatin1Char('\n')))))
        return false;
    const journal::Undone undone = m_undo(*write);
    // Changed and Failed end here with the list as it was; only Done goes on to read it again.
    switch (undone.status) {
    case journal::Undone::Changed:
        ui::warning(QStringLiteral("The grants changed since that write: %1 Nothing was run.").arg(undone.message));
        return false;
    case journal::Undone::Failed: ui::error(QStringLiteral("Nothing was changed."), undone.message); return false;
    case journal::Undone::Done: break;
    }
    // A journal that could not be written does not turn the undo into a failure: the user is
    // warned and the method still returns true.
    if (undone.journalError)
        ui::warning(QStringLiteral("The write was undone; the journal could not take the undo: ")
                    + *undone.journalError);
    else
        ui::plain(QStringLiteral("The write was undone."));
    // Replaces m_writes, so write must not be used from here on.
    Fill();
    return true;
}
