#pragma once

#include "journal/journal.h"
#include "ui/toolwindow.h"

#include <functional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// This program's writes on the connected database, newest first: who wrote, when, the statements run,
// and below the selected one's statements and the SQL that undoes it. Undo shows that SQL, and once
// the administrator agrees runs it through the one write path.
class TJournalForm : public ui::ToolWindow
{
    Q_OBJECT
public:
    explicit TJournalForm(QWidget *parent = nullptr);

    // The writes to show, read again after an Undo; Undo of one of them.
    using Reader = std::function<std::vector<journal::Entry>()>;
    using Undoer = std::function<journal::Undone(const journal::Entry &)>;
    // Shows the writes modally.
    void Show(const QString &database, Reader read, Undoer undo);
    // Undoes the selected write, after asking; true when it was undone.
    bool UndoSelected();

    QLineEdit *Filter;
    QTreeWidget *Writes;
    QPlainTextEdit *Sql;
    QPushButton *UndoButton, *CopyButton, *CloseButton;

private:
    void Fill();
    void ShowSelected();
    const journal::Entry *Selected() const;
    Reader m_read;
    Undoer m_undo;
    std::vector<journal::Entry> m_writes;
};
