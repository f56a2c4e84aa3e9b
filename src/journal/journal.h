#pragma once

#include "grants/grants.h"
#include "grants/sources.h"
#include "privileges/catalog.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class TFIBDatabase;
class TFIBTransaction;

// A journal of grants: what changed, when, by whom, and the way back. Each database has a folder of
// its own in the journal folder, holding the snapshots of its grants (exports, stored only when they
// differ from the last) and a change log: one JSON object a line, appended, never rewritten. The
// log holds four kinds of entry: the rows two snapshots differ by, the writes this program made with
// their inverse, the grant statements a trace of the server saw, and the gaps of that trace.
namespace journal {

using grants::Grant;
using grants::Source;

// $XDG_DATA_HOME/permora/journal (the user's data folder).
QString defaultFolder();

// Bad input a journal use case cannot go on with: a folder it may not write, a damaged log, a time
// it cannot read. The message says which and why.
struct Refused : std::runtime_error
{
    explicit Refused(const QString &message) : std::runtime_error(message.toStdString()) {}
};

struct Entry
{
    enum Kind { Snapshot, Change, Write, Statement, Gap } kind = Change;
    QDateTime time; // when it happened, or (a change a snapshot found) when it was seen
    QDateTime since; // a change: after this (the snapshot before); a gap: its start
    // Change: "added" or "removed", and the row.
    QString change;
    Grant row;
    // Snapshot: its file in the database's folder.
    QString file;
    // Write and Statement: who, and what ran.
    QString login, role, address, process;
    QStringList statements;
    // Write: the statements that undo it, and the rows within its scope after it (for Undo to see
    // whether they changed since).
    // What it added and removed: Undo runs the inverse only while those rows stay as it left them.
    QStringList inverse;
    std::vector<Grant> added, removed;
    QStringList rolesAdded, rolesRemoved; // Write: the roles it made and dropped
    std::map<QString, QStringList> systemPrivilegesBefore; // Write: of the roles whose system privileges it set
    // Statement: "ok" or "refused", and the server's words for a refusal. Gap: what happened.
    QString result, note;
};

QString kindWord(Entry::Kind kind); // snapshot, change, write, statement, gap

// One database's journal.
class Journal
{
public:
    // The journal of connection (the database as the client library takes it) within folder.
    Journal(const QString &folder, const QString &connection);

    QString path() const { return m_path; } // the database's folder
    QString logPath() const;
    // Every entry in the log's order; a line that is no entry is a damaged log (Refused, with the
    // line), which is left as it is.
    std::vector<Entry> read() const;
    // Appends entries, made whole on disk before it returns; the folder is made where missing.
    void append(const std::vector<Entry> &entries) const;
    // The folder made and writable; Refused where it cannot be.
    void ensureFolder() const;

    // Holds one of the folder's lock files (snapshot.lock, watch.lock) while it lives: an flock the
    // system lets go of however the process ends. Refused with busy where another holds it longer than
    // waitMs, and in the system's words where the file cannot be made.
    class Lock
    {
    public:
        Lock(const Journal &journal, const QString &name, int waitMs, const QString &busy);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        int m_fd = -1;
    };

private:
    QString m_path;
};

// A time as an administrator types it: 2026-12-19, 2026-12-19 02:00, 2026-12-19T02:00:00Z, ... (local
// time unless it says otherwise); Refused otherwise.
QDateTime parseTime(const QString &text);
// The time as the log shows it: local time, to the second.
QString timeText(const QDateTime &time);

// What the log shows: entries at or after since, about grantee or object (names as stored, in any
// case; empty: all).
struct Filter
{
    QDateTime since;
    QString grantee, object;
};
std::vector<Entry> filtered(const std::vector<Entry> &entries, const Filter &filter);
// The entries a line each, in order; JSON: an array of objects.
QString logText(const std::vector<Entry> &entries);
QByteArray logJson(const std::vector<Entry> &entries);

// What a snapshot did: stored or not (nothing changed), the file, the rows that changed.
struct Taken
{
    bool stored = false;
    QString file;
    int changes = 0;
    bool first = false; // the first snapshot of the database: nothing to compare with
};
// Reads the grants of source and, where they differ from the last snapshot in folder, stores them
// and logs the rows that changed.
Taken snapshot(const Source &source, const QString &folder);
// The grants as the snapshot in effect at a time held them (the last taken at or before it).
QString showAt(const Source &source, const QString &folder, const QDateTime &at);
// The SQL that brings the database's grants back to the snapshot in effect at that time: compare's
// statements from the database to it. Nothing runs.
QString revertTo(const Source &source, const QString &folder, const QDateTime &at);

// ---- This program's own writes ----

// The entry of a write this program made as login (with role): its statements, what it added and
// removed, and the statements that undo it (compare's, from the grants after it back to those before).
Entry writeEntry(const QString &login, const QString &role, const QStringList &statements,
                 const grants::Snapshot &before, const grants::Snapshot &after);
// The same from the rows within a write's reach, read before and after it (ods: the database's).
Entry writeEntry(const QString &login, const QString &role, const privileges::RowsChange &change, int ods);
// Appends a write's entry to the journal of connection in the default folder: nothing, or why it could
// not be (the write itself stands).
std::optional<QString> recordWrite(const QString &connection, const Entry &entry) noexcept;

// This program's writes on a database, newest first.
std::vector<Entry> writesOf(const QString &connection);

// Undoes a write through the one write path, on the database attached (connection as the journal knows
// it), and journals that as a write of its own: refused, naming the row, where a row the write added is
// gone or one it removed is back since.
struct Undone
{
    enum Status { Done, Changed, Failed } status = Failed;
    QString message; // the row changed since, or the server's words
    std::optional<QString> journalError;
};
Undone undo(TFIBDatabase &database, TFIBTransaction &transaction, const QString &connection, const Entry &write);

// ---- Who and when, from the server itself ----

// The configuration of a trace session that sees every grant and role statement on the database the
// server has as databaseFile: the statements whole, however fast. A server administrator may install it
// as the server's audit session (with its log_filename) instead.
QString traceConfiguration(const QString &databaseFile);

// Reads trace output, a line at a time, into the journal's statements of one database file (every
// database where it is empty): kept are GRANT, REVOKE and the role statements, passwords masked, a
// refused one with the server's words; a suspended session is a gap.
class TraceReader
{
public:
    explicit TraceReader(const QString &databaseFile);
    std::vector<Entry> line(const QString &text);
    // The event under way and the refusals still waiting for their reason.
    std::vector<Entry> flush();

private:
    struct Event
    {
        QDateTime time;
        QString name;
        QStringList lines;
    };
    std::vector<Entry> endEvent();
    QString m_databaseFile;
    Event m_event;
    bool m_in = false;
    std::map<QString, Entry> m_refused; // by attachment
};

struct WatchOptions
{
    std::function<bool()> stopped; // asked about once a second; true ends the watch
    std::function<void(const QString &)> said; // told when it watches
};
// Watches the database (through its server) until stopped, the server ends the session or goes: every
// grant statement into its journal as it comes, the start, the end and any suspension as gaps. Refused
// for a database without a server, and for a login that may not trace others.
void watch(const Source &source, const QString &folder, const WatchOptions &options);
// Reads the log of the server's audit session (trace output) into the journal of the database; how many
// statements were new to it.
int importAudit(const QString &path, const Source &source, const QString &folder);

} // namespace journal
