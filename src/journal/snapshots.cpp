// Snapshots of a database's grants: stored when they differ from the last, the rows that changed
// logged; the grants as they were at a time, and the SQL back to them.
#include "journal.h"

#include "db/errors.h"
#include "projects/wholefile.h"
#include "vocabulary/vocabulary.h"

#include <QDir>
#include <QFile>

namespace journal {

namespace {

// The last snapshot taken at or before at (nothing: the last of all), from the log's entries.
const Entry *snapshotAt(const std::vector<Entry> &entries, const std::optional<QDateTime> &at)
{
    const Entry *found = nullptr;
    for (const Entry &entry : entries)
        if (entry.kind == Entry::Snapshot && (!at || entry.time <= *at))
            found = &entry;
    return found;
}

grants::Snapshot readSnapshot(const Journal &journal, const Entry &entry)
{
    Source file;
    file.scriptFile = QDir(journal.path()).filePath(entry.file);
    file.title = file.scriptFile;
    try {
        return grants::snapshotOf(file);
    } catch (const EDatabaseError &error) {
        throw Refused(QStringLiteral("The snapshot %1 cannot be read back: %2")
                          .arg(file.scriptFile, QString::fromUtf8(error.what())));
    }
}

const Entry &snapshotOrRefuse(const std::vector<Entry> &entries, const QDateTime &at, const Journal &journal)
{
    const Entry *entry = snapshotAt(entries, at);
    if (!entry)
        throw Refused(QStringLiteral("The journal %1 holds no snapshot taken at or before %2.")
                          .arg(journal.path(), timeText(at)));
    return *entry;
}

} // namespace

Taken snapshot(const Source &source, const QString &folder)
{
    const Journal journal(folder, source.login.connection);
    journal.ensureFolder();
    // One snapshot at a time: two at once would store the same change twice.
    const Journal::Lock held(journal, QStringLiteral("snapshot.lock"), 60000,
                             QStringLiteral("Another snapshot of this database is being taken."));
    const std::vector<Entry> entries = journal.read(); // a damaged log stops here, untouched
    const grants::Snapshot now = grants::snapshotOf(source);
    const QDateTime time = QDateTime::currentDateTimeUtc();
    const Entry *last = snapshotAt(entries, std::nullopt);
    Taken taken;
    std::vector<Entry> changes;
    if (last) {
        const grants::Comparison comparison = grants::compare(now, readSnapshot(journal, *last), QString());
        if (comparison.equal())
            return taken;
        auto add = [&](const std::vector<Grant> &rows, const QString &change) {
            for (const Grant &row : rows) {
                Entry entry;
                entry.kind = Entry::Change;
                entry.time = time;
                entry.since = last->time;
                entry.change = change;
                entry.row = row;
                changes.push_back(entry);
            }
        };
        add(comparison.onlyInA, QStringLiteral("added"));
        add(comparison.onlyInB, QStringLiteral("removed"));
        // An owner's own right given up is a row gone; given back, a row there again.
        add(comparison.withdrawnOnlyInA, QStringLiteral("removed"));
        add(comparison.withdrawnOnlyInB, QStringLiteral("added"));
        // Roles made and dropped, and their system privileges, as the rows an export makes for them.
        for (const auto &[roles, change] :
             {std::pair{&comparison.rolesOnlyInA, "added"}, std::pair{&comparison.rolesOnlyInB, "removed"}})
            for (const QString &role : *roles) {
                Grant row;
                row.grantee = role;
                row.granteeType = vocabulary::Kind::Role;
                row.object = role;
                row.objectType = vocabulary::Kind::Role;
                row.privilege = QLatin1Char('O'); // the role itself: CREATE ROLE / DROP ROLE
                add({row}, QLatin1String(change));
            }
        taken.changes = int(changes.size());
    } else {
        taken.first = true;
    }
    // The file first, then the log that names it: a log never names a snapshot that is not there.
    QString name = time.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z.sql'"));
    for (int k = 2; QFile::exists(QDir(journal.path()).filePath(name)); ++k)
        name = time.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'")) + QStringLiteral("-%1.sql").arg(k);
    QString why;
    if (!files::writeWhole(QDir(journal.path()).filePath(name), grants::script(now, source.title).toUtf8(), &why))
        throw Refused(
            QStringLiteral("The snapshot %1 cannot be written: %2").arg(QDir(journal.path()).filePath(name), why));
    Entry stored;
    stored.kind = Entry::Snapshot;
    stored.time = time;
    stored.since = last ? last->time : QDateTime();
    stored.file = name;
    changes.push_back(stored);
    journal.append(changes);
    taken.stored = true;
    taken.file = QDir(journal.path()).filePath(name);
    return taken;
}

QString showAt(const Source &source, const QString &folder, const QDateTime &at)
{
    const Journal journal(folder, source.login.connection);
    const std::vector<Entry> entries = journal.read();
    const Entry &entry = snapshotOrRefuse(entries, at, journal);
    QFile file(QDir(journal.path()).filePath(entry.file));
    if (!file.open(QIODevice::ReadOnly))
        throw Refused(QStringLiteral("The snapshot %1 cannot be read: %2").arg(file.fileName(), file.errorString()));
    return QString::fromUtf8(file.readAll());
}

QString revertTo(const Source &source, const QString &folder, const QDateTime &at)
{
    const Journal journal(folder, source.login.connection);
    const std::vector<Entry> entries = journal.read();
    const Entry &entry = snapshotOrRefuse(entries, at, journal);
    const grants::Snapshot then = readSnapshot(journal, entry);
    const grants::Snapshot now = grants::snapshotOf(source);
    const grants::Comparison comparison = grants::compare(then, now, vocabulary::loginName(source.login.user));
    const QString name = QStringLiteral("the snapshot of %1").arg(timeText(entry.time));
    return grants::comparisonScript(comparison, name, source.title);
}

} // namespace journal
