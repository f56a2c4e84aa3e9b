// This program's own writes in the journal: what each ran, added and removed, and the way back.
#include "journal.h"

#include "db/database.h"
#include "privileges/catalog.h"
#include "privileges/systemprivileges.h"
#include "db/errors.h"
#include "db/transaction.h"
#include "vocabulary/vocabulary.h"

#include <algorithm>
#include <iterator>

namespace journal {

namespace {

// Turns plain privilege rows into the form grants::compare takes. The rows keep their order, and
// only those with a grantor go in, so no statement is derived for the others.
grants::Snapshot snapshotOfRows(const std::vector<Grant> &rows, int ods,
                                const std::map<QString, QStringList> &systemPrivileges)
{
    grants::Snapshot snapshot;
    snapshot.ods = ods;
    // Only the roles that hold any, as a snapshot has them.
    for (const auto &[role, names] : systemPrivileges)
        if (!names.isEmpty())
            snapshot.systemPrivileges[role] = names;
    // The engine's own rows (no grantor) no statement makes or takes.
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(snapshot.grants),
                 [](const Grant &row) { return !row.grantor.isEmpty(); });
    return snapshot;
}

// The rows of a that b lacks. Both lists must be sorted by the operator< of Grant, as
// std::set_difference requires; the result is sorted too. With a = {1, 2, 3} and b = {2} it gives
// {1, 3}.
std::vector<Grant> minus(const std::vector<Grant> &a, const std::vector<Grant> &b)
{
    std::vector<Grant> left;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(left));
    return left;
}

// The rows a write's undo must leave: those held now, without what it added, with what it removed.
std::vector<Grant> rowsBefore(const std::vector<Grant> &now, const Entry &write)
{
    std::vector<Grant> added = write.added, removed = write.removed;
    std::sort(added.begin(), added.end());
    std::sort(removed.begin(), removed.end());
    std::vector<Grant> rows = minus(now, added);
    rows.insert(rows.end(), removed.begin(), removed.end());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The way back: compare's statements from the grants now to those before the write, made of the rows
// now without what it added and with what it removed, the roles it made gone and those it dropped
// back, and the system privileges it set as they were (system: every role's now).
QStringList wayBack(const std::vector<Grant> &now, const std::vector<Grant> &wanted, int ods, const Entry &write,
                    const std::map<QString, QStringList> &system, const QString &runAs)
{
    std::map<QString, QStringList> systemBefore = system;
    for (const auto &[role, names] : write.systemPrivilegesBefore)
        systemBefore[role] = names;
    grants::Snapshot from = snapshotOfRows(now, ods, system), to = snapshotOfRows(wanted, ods, systemBefore);
    // Only the roles it made or dropped: the others are on both sides alike.
    from.roles = write.rolesAdded;
    to.roles = write.rolesRemoved;
    from.roles.sort();
    to.roles.sort();
    return grants::compare(to, from, runAs).statements;
}

} // namespace

Entry writeEntry(const QString &login, const QString &role, const QStringList &statements,
                 const grants::Snapshot &before, const grants::Snapshot &after)
{
    const grants::Comparison back = grants::compare(before, after, login);
    Entry entry;
    entry.kind = Entry::Write;
    entry.time = QDateTime::currentDateTimeUtc();
    entry.login = login;
    entry.role = role;
    entry.statements = statements;
    entry.inverse = back.statements;
    entry.added = back.onlyInB;
    entry.removed = back.onlyInA;
    entry.rolesAdded = back.rolesOnlyInB;
    entry.rolesRemoved = back.rolesOnlyInA;
    for (const auto &[role, sides] : back.systemPrivileges)
        entry.systemPrivilegesBefore[role] = sides.first;
    return entry;
}

Entry writeEntry(const QString &login, const QString &role, const privileges::RowsChange &change, int ods)
{
    // The inverse comes from the filtered snapshots, but the added and removed rows are then
    // replaced by differences of the full lists, because undo compares them with rows read
    // straight from the database.
    Entry entry = writeEntry(login, role, change.statements, snapshotOfRows(change.before, ods, change.systemBefore),
                             snapshotOfRows(change.after, ods, change.systemAfter));
    // Every row, the engine's too, as Undo will find them.
    entry.added = minus(change.after, change.before);
    entry.removed = minus(change.before, change.after);
    return entry;
}

// Failure comes back as text and nullopt means success: callers come here after their commit, when
// a throw would make a finished write look failed.
std::optional<QString> recordWrite(const QString &connection, const Entry &entry) noexcept
{
    try {
        Journal(defaultFolder(), connection).append({entry});
        return std::nullopt;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

std::vector<Entry> writesOf(const QString &connection)
{
    std::vector<Entry> writes;
    // Each write goes in at the front, so the list is the reverse of what read() gives: 1, 2, 3
    // becomes 3, 2, 1.
    for (const Entry &entry : Journal(defaultFolder(), connection).read())
        if (entry.kind == Entry::Write)
            writes.insert(writes.begin(), entry);
    return writes;
}

Undone undo(TFIBDatabase &database, TFIBTransaction &transaction, const QString &connection, const Entry &write)
{
    QStringList objects;
    for (const auto *rows : {&write.added, &write.removed})
        for (const Grant &row : *rows)
            if (!objects.contains(row.object))
                objects << row.object;
    Undone undone;
    privileges::RowsChange change{{}, objects, {}, {}, {}, {}};
    const QString login = vocabulary::loginName(database.ParamValue(QStringLiteral("user_name")));
    QString reason;
    const fib::Written written = privileges::writingGrants(
        database, transaction,
        [&] {
            change.before = privileges::privilegeRowsOn(database, transaction, objects);
            auto held = [&](const Grant &row) {
                return std::binary_search(change.before.begin(), change.before.end(), row);
            };
            // Seen in the transaction that undoes: nothing can change in between.
            for (const Grant &row : write.added)
                if (!held(row)) {
                    undone.status = Undone::Changed;
                    undone.message = QStringLiteral("%1 is gone since.").arg(vocabulary::rowText(row));
                    return false;
                }
            for (const Grant &row : write.removed)
                if (held(row)) {
                    undone.status = Undone::Changed;
                    undone.message = QStringLiteral("%1 is there again since.").arg(vocabulary::rowText(row));
                    return false;
                }
            // The way back is made from the entry's rows and the engine's rules, never run as stored: an
            // entry whose statements are not what its rows give was changed since it was written.
            const std::vector<Grant> wanted = rowsBefore(change.before, write);
            const int ods = database.OdsMajor();
            const std::map<QString, QStringList> system =
                ods >= 13 ? privileges::roleSystemPrivileges(database, transaction) : std::map<QString, QStringList>();
            const QStringList asWritten = wayBack(change.before, wanted, ods, write, system, write.login);
            if (asWritten != write.inverse) {
                undone.status = Undone::Changed;
                undone.message = QStringLiteral("The entry's statements are not those its rows give back: the entry "
                                                "was changed since it was written, or the grants on its objects. "
                                                "Nothing ran.");
                return false;
            }
            // Run by the login that wrote it, the same; by another, GRANTED BY where the grantors differ.
            change.statements =
                login == write.login ? asWritten : wayBack(change.before, wanted, ods, write, system, login);
            for (const QString &statement : change.statements)
                fib::executeImmediate(transaction, statement);
            change.after = privileges::privilegeRowsOn(database, transaction, objects);
            // What it leaves must be the rows before the write, exactly, or nothing is kept.
            auto granted = [](std::vector<Grant> rows) {
                rows.erase(
                    std::remove_if(rows.begin(), rows.end(), [](const Grant &row) { return row.grantor.isEmpty(); }),
                    rows.end());
                rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
                return rows;
            };
            if (granted(change.after) != granted(wanted)) {
                undone.status = Undone::Changed;
                undone.message = QStringLiteral("The way back would not give the rows before the write back exactly. "
                                                "Nothing was kept.");
                return false;
            }
            return true;
        },
        &reason);
    if (written == fib::Written::Committed) {
        undone.status = Undone::Done;
        undone.journalError =
            recordWrite(connection, writeEntry(login, database.ParamValue(QStringLiteral("sql_role_name")), change,
                                               database.OdsMajor()));
    } else if (written == fib::Written::Failed) {
        undone.status = Undone::Failed;
        undone.message = reason;
    }
    return undone;
}

} // namespace journal
