/*
 * Keeps a dialog's size in an INI file between openings and wires a filter box, header sorting and
 * a Copy button to views. The path is one static shared by all windows, so SetSettingsFile must
 * run before a window is shown for that showing to restore its size; showEvent reads the size and
 * done writes it. The helpers keep no state: their lambdas look at the view or its header at each
 * signal.
 */
#include "toolwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTreeWidget>

namespace ui {

namespace {

QString &settingsFile()
{
    static QString path;
    return path;
}

// The settings file where it may be read and written: a regular file, or none yet. A FIFO or device of
// that name would hang the window or feed it without end; a folder cannot hold settings.
bool settingsUsable()
{
    const QFileInfo info(settingsFile());
    // exists() follows links, so a link to a missing target would pass for no file yet;
    // isSymLink() rules that out. A link to a regular file is accepted.
    return !settingsFile().isEmpty() && (info.isFile() || (!info.exists() && !info.isSymLink()));
}

} // namespace

ToolWindow::ToolWindow(const QString &name, const QString &title, const QSize &size, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    // The name is also the settings key (name/size), so windows given the same name share one kept
    // size.
    setObjectName(name);
    setWindowTitle(title);
    setSizeGripEnabled(true);
    resize(size);
}

void ToolWindow::SetSettingsFile(const QString &path)
{
    settingsFile() = path;
}

void ToolWindow::showEvent(QShowEvent *event)
{
    // Set only once the file is usable, so a later showing can still restore; after that, hiding
    // and showing again leaves the user's current size alone.
    if (!m_restored && settingsUsable()) {
        m_restored = true;
        const QSize kept = QSettings(settingsFile(), QSettings::IniFormat).value(objectName() + "/size").toSize();
        if (kept.isValid())
            resize(kept);
    }
    QDialog::showEvent(event);
}

void ToolWindow::done(int result)
{
    // Accepting, rejecting and closing a shown dialog all end in done(), so the size is written
    // here once, whatever the result.
    if (settingsUsable())
        QSettings(settingsFile(), QSettings::IniFormat).setValue(objectName() + "/size", size());
    QDialog::done(result);
}

QLineEdit *filterBox(QAbstractItemView *view, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QStringLiteral("Filter"));
    box->setPlaceholderText(QStringLiteral("Filter"));
    box->setClearButtonEnabled(true);
    // With the view as context the connection ends when the view is destroyed. The filter runs
    // only when the text changes: rows added later stay shown until the next change.
    QObject::connect(box, &QLineEdit::textChanged, view, [view](const QString &text) {
        auto holds = [&](const QString &cell) { return cell.contains(text, Qt::CaseInsensitive); };
        if (auto *table = qobject_cast<QTableWidget *>(view)) {
            for (int row = 0; row < table->rowCount(); ++row) {
                // Starting from true for an empty text also brings back rows without any items,
                // which the cell loop could not match, as item() is null for a cell never filled.
                bool shown = text.isEmpty();
                for (int column = 0; column < table->columnCount() && !shown; ++column)
                    shown = table->item(row, column) && holds(table->item(row, column)->text());
                table->setRowHidden(row, !shown);
            }
        } else if (auto *tree = qobject_cast<QTreeWidget *>(view)) {
            auto matches = [&](const QTreeWidgetItem *item) {
                bool shown = text.isEmpty();
                for (int column = 0; column < tree->columnCount() && !shown; ++column)
                    shown = holds(item->text(column));
                return shown;
            };
            // A row of a group is filtered; a group stays. A row of its own (no rows under it) is filtered too.
            for (int group = 0; group < tree->topLevelItemCount(); ++group) {
                QTreeWidgetItem *top = tree->topLevelItem(group);
                for (int k = 0; k < top->childCount(); ++k)
                    top->child(k)->setHidden(!matches(top->child(k)));
                if (top->childCount() == 0)
                    top->setHidden(!matches(top));
            }
        }
    });
    return box;
}

void sortableByHeader(QAbstractItemView *view)
{
    QHeaderView *header = nullptr;
    if (auto *table = qobject_cast<QTableWidget *>(view))
        header = table->horizontalHeader();
    else if (auto *tree = qobject_cast<QTreeWidget *>(view))
        header = tree->header();
    if (!header)
        return;
    header->setSectionsClickable(true);
    QObject::connect(header, &QHeaderView::sectionClicked, view, [view, header](int column) {
        // A first click on a column sorts ascending, a second descending, a third ascending again.
        // Whether the indicator is shown is tested because the header holds a section and an order
        // even before any click.
        const Qt::SortOrder order = header->isSortIndicatorShown() && header->sortIndicatorSection() == column
                                            && header->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, order);
        if (auto *table = qobject_cast<QTableWidget *>(view))
            table->sortItems(column, order);
        else if (auto *tree = qobject_cast<QTreeWidget *>(view))
            tree->sortItems(column, order);
    });
}

QPushButton *copyButton(QWidget *parent, std::function<QString()> text)
{
    auto *button = new QPushButton(QStringLiteral("Copy"), parent);
    button->setObjectName(QStringLiteral("CopyButton"));
    // In a dialog push buttons are auto-default, so Enter in a field such as the filter box could
    // press Copy.
    button->setAutoDefault(false);
    // text() runs at each click, not when the button is made, so whatever it captures must live as
    // long as the button.
    QObject::connect(button, &QPushButton::clicked, button,
                     [text = std::move(text)] { QApplication::clipboard()->setText(text()); });
    return button;
}

} // namespace ui
