#pragma once

#include "db/fib.h"
#include "vocabulary/vocabulary.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class TFIBDatabase;
class TFIBTransaction;
class TFIBDataSet;

// What the target's system tables say of grants and owners, read the one
// way every room reads them, in the transaction given (which must be active).
namespace privileges {

// The database's owner (RDB$DATABASE's row in RDB$RELATIONS).
QString databaseOwner(TFIBDatabase &database, TFIBTransaction &transaction);

// Who owns what: tables and views, procedures and functions outside
// packages, packages, sequences, exceptions and roles; system marks the
// engine's own. Domains, character sets and collations are left out: no
// statement grants or revokes on them, and a database has a domain for
// nearly every column. With names, only the objects of those names.
struct Owned
{
    vocabulary::Kind kind;
    QString name;
    QString owner;
    bool system = false;
};
std::vector<Owned> owners(TFIBDatabase &database, TFIBTransaction &transaction,
                          const std::optional<QStringList> &names = std::nullopt);

// The names of what a grants file may name besides the owned objects: views, triggers, and the
// columns of the tables and views named in columnsOf (nullopt: of every one).
struct Names
{
    std::set<QString> views, triggers;
    std::map<QString, std::set<QString>> columns;
};
Names names(TFIBDatabase &database, TFIBTransaction &transaction, const std::optional<QStringList> &columnsOf);

// Every row of RDB$USER_PRIVILEGES as the vocabulary names it; without
// engineRows, only those a grantor made (no engine rows without a grantor).
// Rows on domains, character sets and collations are left out: the engine
// makes them with the object (the usage of its owner, and of PUBLIC on its
// own), and no statement names them. Rows on a domain or collation that no
// longer exists stay in: Firebird 3 and 4 leave their owner's rows on a table's
// implicit domains (RDB$1, ...) when the table is dropped.
// With objects, only the rows on those objects (any kind of that name, by
// the index on it) and every membership of a role: what a question about
// them needs.
std::vector<vocabulary::Grant> privilegeRows(TFIBDatabase &database, TFIBTransaction &transaction, bool engineRows,
                                             const std::optional<QStringList> &objects = std::nullopt);
// Every row (the engine's too) on the objects named (a role's memberships are rows on the role), as
// stored, sorted, each once: by the index on the object's name.
std::vector<vocabulary::Grant> privilegeRowsOn(TFIBDatabase &database, TFIBTransaction &transaction,
                                               const QStringList &objects);
// The same through a dataset of privilegeRowsOnSql() kept prepared (the data module's rowson): a write
// reads them twice.
std::vector<vocabulary::Grant> privilegeRowsOn(TFIBDataSet &query, const QStringList &objects);
QStringList privilegeRowsOnSql();
// What a write did, for the journal: the statements it ran, and the rows within its reach (those on
// its objects: a Set's object, the roles of memberships) before and after them, read in its own
// transaction.
struct RowsChange
{
    QStringList statements;
    QStringList objects;
    std::vector<vocabulary::Grant> before, after;
    // A role's system privileges where the write set them (Firebird 4 and later), by role.
    std::map<QString, QStringList> systemBefore, systemAfter;
};
// Whether a row of that object type is on an object that no longer exists
// (a domain or collation: privilegeRows reads only those rows of them).
bool onVanishedObject(vocabulary::Kind objectType);

// Where a list of the server's users is read from.
enum class UsersFrom {
    SecurityDatabase, // a security database attached as a database (a project's): its USERS table, or SEC$USERS
    Target, // the target itself: SEC$USERS, the users of its server (or of the embedded engine's security database)
};
// The names of the users the server knows. Nothing where the list cannot be
// read or is not shown in full to this login (SEC$USERS shows a
// non-administrator only their own entry, which says nothing of the others).
// The one reader of the user list: the window, check and can use it.
std::optional<QStringList> serverUserNames(TFIBDatabase &database, TFIBTransaction &transaction, UsersFrom from);
// The users a security database lists (a project's, --security-database, a fleet target's),
// attached as a database with login's user and password. A Local file is read from a copy made for
// the read, so that reading changes nothing in it (an attachment writes the file's header pages);
// throws where it cannot be read.
struct Login;
std::optional<QStringList> securityDatabaseUsers(const Login &login);
// A copy of the Local file path in folder, to attach instead of it; throws where it cannot be made or
// path is not a regular file. A name that is no file here (an alias) comes back as it is.
QString readingCopy(const QString &path, const QTemporaryDir &folder);
// Whether the rows a write leaves would make the server refuse logins (Firebird 4 and later, measured
// on 4.0.7 and 5.0.4): a login's default roles are followed by name, a user's default-role rows taken
// for a role's of its name, so that a chain of defaults that comes back to a name fails every connection
// it starts from ("Too many concurrent executions of the same request"): PUBLIC's, every login's. The
// logins refused, in words; nothing where none is.
std::optional<QString> loginsRefused(TFIBDatabase &database, TFIBTransaction &transaction);
// The one way a grant write runs: work in one transaction, committed only where the rows it leaves let
// in every login the rows before it let in (loginsRefused), and otherwise rolled back with why.
fib::Written writingGrants(TFIBDatabase &database, TFIBTransaction &transaction, const std::function<bool()> &work,
                           QString *reason);

// Why no user list is read for a Local database whose security database nobody named: the users
// that count are those of the server that serves the file, which this program cannot know.
extern const QString LocalUsersUnnamed;
// Whether a connection string names a Local database (a path, no server).
bool isLocal(const QString &connection);
// The server a connection string names ("db1/3051" of "db1/3051:/data/shop.fdb"), empty for a Local
// path; and the database as that server names it (the part after the server).
QString serverOf(const QString &connection);
QString pathOf(const QString &connection);

} // namespace privileges
