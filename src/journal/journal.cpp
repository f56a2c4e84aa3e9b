/*
 * Stores a change log as one compact JSON object per line, reads it back into entries, and filters
 * and prints them. Journal::append writes what entryJson builds and Journal::read hands each line
 * to entryOf, so a key or word changed on one side must be changed on the other. A Journal holds
 * only a path: nothing is cached, and each read parses the log anew. append makes the folder
 * itself, but a Lock doesn't, so on a new database ensureFolder has to run before a Lock is taken.
 * Failures leave as Refused, with a message meant for the user.
 */
#include "journal.h"

#include "projects/wholefile.h"
#include "vocabulary/vocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal {

using vocabulary::escaped;

// The generic data location carries no application name, so programs with different names that
// call this share one journal.
QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/permora/journal");
}

// These words are stored in the log and matched again by entryOf: changing one makes lines already
// written unreadable. With no default case, a compiler can warn when a new kind is left out here.
QString kindWord(Entry::Kind kind)
{
    switch (kind) {
    case Entry::Snapshot: return QStringLiteral("snapshot");
    case Entry::Change: return QStringLiteral("change");
    case Entry::Write: return QStringLiteral("write");
    case Entry::Statement: return QStringLiteral("statement");
    case Entry::Gap: return QStringLiteral("gap");
    }
    return {};
}

namespace {

// Stored in UTC with milliseconds, so the log doesn't depend on the machine's time zone: 02:00 at
// two hours ahead of UTC becomes 2026-12-19T00:00:00.000Z. An invalid time becomes an empty
// string, which entryJson then leaves out.
QString timeValue(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// A missing key reads as an empty string and so gives an invalid time, the counterpart of what
// timeValue does.
QDateTime timeOf(const QJsonValue &value)
{
    return value.toString().isEmpty() ? QDateTime() : QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// The grantee's kind goes through vocabulary::code and comes back through kindOf, while the
// object's kind is stored as the enum's own number and cast back in rowOf. Renumbering that enum
// would change the meaning of rows already logged.
QJsonObject rowJson(const Grant &row)
{
    return {{"grantee", row.grantee},
            {"grantee_type", vocabulary::code(row.granteeType)},
            {"object", row.object},
            {"object_type", int(row.objectType)},
            {"privilege", QString(row.privilege)},
            {"field", row.field},
            {"grantor", row.grantor},
            {"option", row.option}};
}

// Only the grantee and a privilege of exactly one character are required. Other keys fall back to
// an empty string or 0 when absent, so an older or shorter row still reads.
std::optional<Grant> rowOf(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Grant row;
    row.grantee = o.value("grantee").toString();
    row.granteeType = vocabulary::kindOf(o.value("grantee_type").toInt());
    row.object = o.value("object").toString();
    row.objectType = vocabulary::Kind(o.value("object_type").toInt());
    const QString letter = o.value("privilege").toString();
    // The size check also guards letter[0] below, which would be out of range for an empty string.
    if (row.grantee.isEmpty() || letter.size() != 1)
        return std::nullopt;
    row.privilege = letter[0];
    row.field = o.value("field").toString();
    row.grantor = o.value("grantor").toString();
    row.option = o.value("option").toInt();
    return row;
}

QJsonArray rowsJson(const std::vector<Grant> &rows)
{
    QJsonArray list;
    for (const Grant &row : rows)
        list.append(rowJson(row));
    return list;
}

QJsonObject entryJson(const Entry &entry)
{
    QJsonObject o{{"kind", kindWord(entry.kind)}, {"time", timeValue(entry.time)}};
    // Empty values are left out altogether; entryOf reads a missing key as empty, so nothing is
    // lost on the way back.
    auto put = [&o](const char *key, const QString &value) {
        if (!value.isEmpty())
            o.insert(QLatin1String(key), value);
    };
    put("since", timeValue(entry.since));
    switch (entry.kind) {
    case Entry::Snapshot: put("file", entry.file); break;
    case Entry::Change:
        o.insert("change", entry.change);
        o.insert("row", rowJson(entry.row));
        break;
    case Entry::Write:
    case Entry::Statement:
        put("login", entry.login);
        put("role", entry.role);
        put("address", entry.address);
        put("process", entry.process);
        o.insert("statements", QJsonArray::fromStringList(entry.statements));
        // Inverse and row lists are written even when empty, whereas the role lists and system
        // privileges appear only when there are some. Result and note belong to a traced statement
        // alone.
        if (entry.kind == Entry::Write) {
            o.insert("inverse", QJsonArray::fromStringList(entry.inverse));
            o.insert("added", rowsJson(entry.added));
            o.insert("removed", rowsJson(entry.removed));
            if (!entry.rolesAdded.isEmpty())
                o.insert("roles_added", QJsonArray::fromStringList(entry.rolesAdded));
            if (!entry.rolesRemoved.isEmpty())
                o.insert("roles_removed", QJsonArray::fromStringList(entry.rolesRemoved));
            if (!entry.systemPrivilegesBefore.empty()) {
                QJsonObject before;
                // A role with no names is still inserted, with an empty array, because its
                // presence says that the write touched it.
                for (const auto &[role, names] : entry.systemPrivilegesBefore)
                    before.insert(role, QJsonArray::fromStringList(names));
                o.insert("system_privileges_before", before);
            }
        } else {
            put("result", entry.result);
            put("note", entry.note);
        }
        break;
    case Entry::Gap: put("note", entry.note); break;
    }
    return o;
}

// Returns nothing for an object that can't be a whole entry, which read then reports as damage.
// Keys that don't belong to the entry's kind are not rejected.
std::optional<Entry> entryOf(const QJsonObject &o)
{
    Entry entry;
    const QString kind = o.value("kind").toString();
    bool known = false;
    // A new kind must be added to this list as well as to kindWord, or read refuses the whole log
    // once such an entry is in it.
    for (const Entry::Kind each : {Entry::Snapshot, Entry::Change, Entry::Write, Entry::Statement, Entry::Gap})
        if (kindWord(each) == kind) {
            entry.kind = each;
            known = true;
        }
    entry.time = timeOf(o.value("time"));
    if (!known || !entry.time.isValid())
        return std::nullopt;
    entry.since = timeOf(o.value("since"));
    entry.file = o.value("file").toString();
    entry.change = o.value("change").toString();
    entry.login = o.value("login").toString();
    entry.role = o.value("role").toString();
    entry.address = o.value("address").toString();
    entry.process = o.value("process").toString();
    entry.result = o.value("result").toString();
    entry.note = o.value("note").toString();
    for (const QJsonValue &each : o.value("statements").toArray())
        entry.statements << each.toString();
    for (const QJsonValue &each : o.value("inverse").toArray())
        entry.inverse << each.toString();
    for (const QJsonValue &each : o.value("roles_added").toArray())
        entry.rolesAdded << each.toString();
    for (const QJsonValue &each : o.value("roles_removed").toArray())
        entry.rolesRemoved << each.toString();
    const QJsonObject system = o.value("system_privileges_before").toObject();
    for (auto at = system.begin(); at != system.end(); ++at) {
        // The lookup itself creates the key, so a role with an empty array keeps its place in the
        // map.
        QStringList &names = entry.systemPrivilegesBefore[at.key()]; // none: they were dropped
        for (const QJsonValue &each : at.value().toArray())
            names << each.toString();
    }
    // One bad row rejects the whole entry: a write with part of its rows missing would misstate
    // what it changed.
    for (const auto &[key, rows] : {std::pair{"added", &entry.added}, std::pair{"removed", &entry.removed}})
        for (const QJsonValue &each : o.value(QLatin1String(key)).toArray()) {
            const std::optional<Grant> row = rowOf(each);
            if (!row)
                return std::nullopt;
            rows->push_back(*row);
        }
    // Only a change must have a row, and its word must be one of the two known ones.
    if (entry.kind == Entry::Change) {
        const std::optional<Grant> row = rowOf(o.value("row"));
        if (!row || (entry.change != QLatin1String("added") && entry.change != QLatin1String("removed")))
            return std::nullopt;
        entry.row = *row;
    }
    if (entry.kind == Entry::Snapshot && entry.file.isEmpty())
        return std::nullopt;
    return entry;
}

} // namespace

// Works out the path and touches nothing on disk, so a journal can be asked about before its
// folder exists.
Journal::Journal(const QString &folder, const QString &connection)
    : m_path(QDir(folder).filePath(files::safeFileName(connection)))
{
}

QString Journal::logPath() const
{
    return QDir(m_path).filePath(QStringLiteral("changes.log"));
}

void Journal::ensureFolder() const
{
    // Who holds what in a database is the administrator's to read: a new folder is theirs alone.
    const bool fresh = !QFileInfo::exists(m_path);
    // The directory test after mkpath makes sure that what stands at the path really is a folder.
    if (!QDir().mkpath(m_path) || !QFileInfo(m_path).isDir())
        throw Refused(QStringLiteral("The journal folder %1 cannot be made.").arg(m_path));
    if (::access(QFile::encodeName(m_path).constData(), W_OK) != 0)
        throw Refused(QStringLiteral("The journal folder %1 cannot be written.").arg(m_path));
    // The mode is set only on a folder made just now, so permissions an administrator chose for an
    // existing one stay. Parent folders that mkpath made keep their default mode.
    if (fresh)
        ::chmod(QFile::encodeName(m_path).constData(), 0700);
}

// All or nothing: one damaged line throws, and the entries before it are not returned. A log that
// doesn't exist yet is an empty journal, not an error.
std::vector<Entry> Journal::read() const
{
    std::vector<Entry> entries;
    QFile file(logPath());
    if (!file.exists())
        return entries;
    // The file type is tested before the open, since opening a FIFO for reading could block.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        throw Refused(QStringLiteral("The change log %1 cannot be read: %2").arg(logPath(), file.errorString()));
    int line = 0;
    while (!file.atEnd()) {
        const QByteArray text = file.readLine();
        // Blank lines are counted though skipped, so the number in the message matches what an
        // editor shows.
        ++line;
        if (text.trimmed().isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        std::optional<Entry> entry = document.isObject() ? entryOf(document.object()) : std::optional<Entry>();
        // A last line without its end is a write cut short (a full disk, a crash): damaged as well.
        if (!entry || !text.endsWith('\n'))
            throw Refused(QStringLiteral("The change log %1 is damaged at line %2; it is left as it is.")
                              .arg(logPath())
                              .arg(line));
        entries.push_back(*entry);
    }
    return entries;
}

void Journal::append(const std::vector<Entry> &entries) const
{
    // Returning here keeps an empty append from making the folder or the log.
    if (entries.empty())
        return;
    ensureFolder();
    // A FIFO or device of that name would hang the write or swallow it: only a regular file is the log.
    if (const QFileInfo log(logPath()); log.exists() && !log.isFile())
        throw Refused(QStringLiteral("The change log %1 is no regular file; it is left as it is.").arg(logPath()));
    // Everything is serialised before the file is opened. Compact JSON escapes line breaks inside
    // strings, so an entry always takes exactly one line.
    QByteArray bytes;
    for (const Entry &entry : entries)
        bytes += QJsonDocument(entryJson(entry)).toJson(QJsonDocument::Compact) + '\n';
    // One write of whole lines, appended under O_APPEND, then made durable: two writers never mix.
    const int fd = ::open(QFile::encodeName(logPath()).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Refused(QStringLiteral("The change log %1 cannot be written: %2")
                          .arg(logPath(), QString::fromLocal8Bit(strerror(errno))));
    qint64 written = 0;
    // A write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is retried; a result of zero counts as failure, which keeps the loop from
    // spinning.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The reason is copied first because ftruncate and close may overwrite errno. For the
            // cut, take a log of 5000 bytes of which 300 new ones went in: the end is 5300, and
            // 5300 - 300 brings it back to 5000.
            const QString why = QString::fromLocal8Bit(strerror(errno));
            // What part went in is cut off again, so that the log stays whole lines.
            if (written > 0 && ::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - written) != 0) {}
            ::close(fd);
            throw Refused(QStringLiteral("The change log %1 cannot be written: %2").arg(logPath(), why));
        }
        written += n;
    }
    // The result is kept so that the descriptor is closed before a failure is thrown.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        throw Refused(QStringLiteral("The change log %1 cannot be written: %2")
                          .arg(logPath(), QString::fromLocal8Bit(strerror(errno))));
}

// Each Lock opens the file for itself, and an flock belongs to that open, so two Locks on one name
// exclude each other even within one process. A constructor that throws gets no destructor call,
// hence the close by hand before the throw.
Journal::Lock::Lock(const Journal &journal, const QString &name, int waitMs, const QString &busy)
{
    const QString path = QDir(journal.path()).filePath(name);
    // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would go on
    // holding it. O_NOFOLLOW makes the open fail where the name is a symbolic link.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        throw Refused(
            QStringLiteral("The lock file %1 cannot be made: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    QElapsedTimer waited;
    waited.start();
    // Tries without blocking and sleeps 50 ms between tries, so the wait can overrun a little:
    // with waitMs 120 the tries fall at about 0, 50, 100 and 150 ms, and the last gives up. With 0
    // there is a single try. An error other than "held by another" ends the wait at once.
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || waited.elapsed() >= waitMs) {
            ::close(m_fd);
            throw Refused(busy);
        }
        QThread::msleep(50);
    }
}

Journal::Lock::~Lock()
{
    ::close(m_fd); // lets go of the lock
}

QDateTime parseTime(const QString &text)
{
    QString t = text.trimmed();
    // Index 10 is the place just after yyyy-MM-dd, so "2026-12-19 02:00" becomes
    // "2026-12-19T02:00". Without a zone it is taken as local time; a trailing Z makes it UTC.
    if (t.size() > 10 && t[10] == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        // A bare date means the first moment of that local day, which startOfDay finds even where
        // a clock change skips midnight.
        if (day.isValid())
            time = day.startOfDay();
    }
    if (!time.isValid())
        throw Refused(QStringLiteral("%1 is no time: write it as 2026-12-19, 2026-12-19 02:00 or "
                                     "2026-12-19T02:00:00Z.")
                          .arg(escaped(text)));
    return time;
}

// Milliseconds are dropped, so entries that differ by less than a second can show the same time.
QString timeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An entry must pass every filter that is set, and the order is kept. An entry exactly at since is
// included.
std::vector<Entry> filtered(const std::vector<Entry> &entries, const Filter &filter)
{
    auto same = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    auto names = [&](const std::vector<Grant> &rows, bool grantee, const QString &name) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const Grant &row) { return same(grantee ? row.grantee : row.object, name); });
    };
    // The grantee and the object are tested in separate calls, so different rows of one write may
    // satisfy them: a write with ANN on ITEMS and BOB on ORDERS is kept for grantee ANN and object
    // ORDERS.
    auto about = [&](const Entry &entry, bool grantee, const QString &name) {
        switch (entry.kind) {
        case Entry::Change: return same(grantee ? entry.row.grantee : entry.row.object, name);
        case Entry::Write: return names(entry.added, grantee, name) || names(entry.removed, grantee, name);
        // A traced statement is held as text, not rows, so this searches the text: grantee and
        // object aren't told apart, and ANN also finds JOANNA.
        case Entry::Statement: return entry.statements.join(QLatin1Char(' ')).contains(name, Qt::CaseInsensitive);
        case Entry::Snapshot:
        case Entry::Gap: return true; // what the log knows of every name
        }
        return false;
    };
    std::vector<Entry> kept;
    for (const Entry &entry : entries) {
        if (filter.since.isValid() && entry.time < filter.since)
            continue;
        if (!filter.grantee.isEmpty() && !about(entry, true, filter.grantee))
            continue;
        if (!filter.object.isEmpty() && !about(entry, false, filter.object))
            continue;
        kept.push_back(entry);
    }
    return kept;
}

namespace {

QString changedRowText(const Grant &row)
{
    // A role made or dropped.
    if (row.objectType == vocabulary::Kind::Role && row.privilege == QLatin1Char('O'))
        return QStringLiteral("ROLE ") + vocabulary::quoted(row.object);
    // An empty field or D gives no column list; any other field is passed on as the one column.
    return vocabulary::grantText(
        row, row.field.isEmpty() || row.field == QLatin1String("D") ? QStringList() : QStringList{row.field},
        QString());
}

} // namespace

// Times are shown as local time through timeText, and an entry adds one line break of its own.
QString logText(const std::vector<Entry> &entries)
{
    QString text;
    for (const Entry &entry : entries) {
        QString line;
        switch (entry.kind) {
        case Entry::Snapshot: line = timeText(entry.time) + QStringLiteral("  snapshot ") + entry.file; break;
        case Entry::Change:
            // A snapshot knows only that the change came after the one before it.
            line = (entry.since.isValid()
                        ? QStringLiteral("between %1 and %2").arg(timeText(entry.since), timeText(entry.time))
                        : timeText(entry.time))
                   + QStringLiteral("  ") + entry.change + QStringLiteral("  ") + escaped(changedRowText(entry.row));
            break;
        case Entry::Write:
            line = timeText(entry.time) + QStringLiteral("  written by ") + escaped(entry.login)
                   + (entry.role.isEmpty() ? QString() : QStringLiteral(" as ") + escaped(entry.role))
                   + QStringLiteral(" with Permora  ") + escaped(entry.statements.join(QLatin1Char(' ')));
            break;
        case Entry::Statement:
            line = timeText(entry.time) + QStringLiteral("  ") + escaped(entry.login)
                   + (entry.role.isEmpty() ? QString() : QStringLiteral(" as ") + escaped(entry.role))
                   + (entry.address.isEmpty() ? QString() : QStringLiteral(" from ") + escaped(entry.address))
                   + (entry.process.isEmpty() ? QString() : QStringLiteral(" (") + escaped(entry.process) + ')')
                   + QStringLiteral("  ") + escaped(entry.statements.join(QLatin1Char(' ')))
                   + (entry.result == QLatin1String("refused")
                          ? QStringLiteral("  [refused")
                                + (entry.note.isEmpty() ? QString() : ": " + escaped(entry.note)) + ']'
                          : QString());
            break;
        case Entry::Gap:
            // With a start known, a gap is a span whose changes are unknown; without one it is a
            // single moment, such as a note on the watch.
            line = (entry.since.isValid() ? QStringLiteral("%1 to %2").arg(timeText(entry.since), timeText(entry.time))
                                          : timeText(entry.time))
                   + QStringLiteral("  gap: ") + escaped(entry.note)
                   + (entry.since.isValid() ? QStringLiteral(" (changes in it are not known)") : QString());
            break;
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}

// Uses the same entryJson as the log, so keys match the stored lines and times stay in UTC, unlike
// in logText. No entries give an empty array.
QByteArray logJson(const std::vector<Entry> &entries)
{
    QJsonArray list;
    for (const Entry &entry : entries)
        list.append(entryJson(entry));
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

} // namespace journal
