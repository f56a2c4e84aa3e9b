/*
 * Reads owners, names, privileges, memberships and users from Firebird's system tables, and guards
 * the writing of grants. Most functions work in the database and transaction the caller hands in;
 * securityDatabaseUsers opens its own attachment, to a copy where the file is local. The functions
 * that return privilege rows share one column list and one taker. writingGrants runs the caller's
 * work between two calls of loginsRefused and refuses a write that brings in a loop of default
 * roles.
 */
#include "catalog.h"

#include "connection.h"
#include "datam.h"

#include "db/dataset.h"
#include "db/errors.h"
#include "db/transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace privileges {

using vocabulary::Kind;

QString databaseOwner(TFIBDatabase &database, TFIBTransaction &transaction)
{
    QString owner;
    fib::eachRow(database, transaction,
                 QStringLiteral("select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE'"),
                 [&](TFIBDataSet &data) { owner = data.Fields(0).AsUnpadded(); });
    return owner;
}

Names names(TFIBDatabase &database, TFIBTransaction &transaction, const std::optional<QStringList> &columnsOf)
{
    Names names;
    fib::eachRow(database, transaction,
                 QStringLiteral("select rdb$relation_name from rdb$relations where rdb$view_blr is not null"),
                 [&](TFIBDataSet &data) { names.views.insert(data.Fields(0).AsUnpadded()); });
    fib::eachRow(database, transaction, QStringLiteral("select rdb$trigger_name from rdb$triggers"),
                 [&](TFIBDataSet &data) { names.triggers.insert(data.Fields(0).AsUnpadded()); });
    if (!columnsOf) {
        QHash<QByteArray, QString> seen;
        fib::eachRow(database, transaction,
                     QStringLiteral("select rdb$relation_name, rdb$field_name from rdb$relation_fields"),
                     [&](TFIBDataSet &data) {
                         names.columns[data.Fields(0).AsUnpadded(seen)].insert(data.Fields(1).AsUnpadded(seen));
                     });
        return names;
    }
    if (columnsOf->isEmpty())
        return names;
    // By the index on the relation's name, one relation at a time.
    TFIBDataSet columns;
    columns.SetDatabase(&database);
    columns.SetTransaction(&transaction);
    columns.SetSQL({QStringLiteral("select rdb$field_name from rdb$relation_fields where rdb$relation_name = :name")});
    for (const QString &relation : *columnsOf) {
        columns.ParamByName(QStringLiteral("name")).SetAsString(relation);
        columns.Open();
        // Taking the reference creates the entry, so a name asked for but not in the database has
        // an empty set rather than no entry.
        std::set<QString> &set = names.columns[relation];
        for (; !columns.Eof(); columns.Next())
            set.insert(columns.Fields(0).AsUnpadded());
        columns.Close();
    }
    return names;
}

std::vector<Owned> owners(TFIBDatabase &database, TFIBTransaction &transaction, const std::optional<QStringList> &names)
{
    // Each text ends in the column that holds the name, so that the condition below completes it.
    // For a role with names given, the select ends "rdb$role_name from rdb$roles where
    // rdb$role_name = :name". Routines inside a package are left out; the package itself is
    // listed.
    const std::pair<Kind, const char *> owned[] = {
        {Kind::Relation, "rdb$relation_name from rdb$relations where rdb$relation_name"},
        {Kind::Procedure,
         "rdb$procedure_name from rdb$procedures where rdb$package_name is null and rdb$procedure_name"},
        {Kind::Function, "rdb$function_name from rdb$functions where rdb$package_name is null and rdb$function_name"},
        {Kind::Package, "rdb$package_name from rdb$packages where rdb$package_name"},
        {Kind::Sequence, "rdb$generator_name from rdb$generators where rdb$generator_name"},
        {Kind::Exception, "rdb$exception_name from rdb$exceptions where rdb$exception_name"},
        {Kind::Role, "rdb$role_name from rdb$roles where rdb$role_name"}};
    // Every object's, or, by the index on each name, those of the names given.
    const QString condition = names ? QStringLiteral(" = :name") : QStringLiteral(" is not null");
    QStringList parts;
    // Gives the four columns read below by position: kind code, owner, system flag (null counts as
    // 0) and name.
    for (const auto &[kind, from] : owned)
        parts << QStringLiteral("select %1, rdb$owner_name, coalesce(rdb$system_flag, 0), ").arg(vocabulary::code(kind))
                     + QString::fromLatin1(from) + condition;
    std::vector<Owned> list;
    TFIBDataSet data;
    data.SetDatabase(&database);
    data.SetTransaction(&transaction);
    data.SetUniDirectional(true);
    data.SetSQL({parts.join(QStringLiteral("\nunion all "))});
    // One dummy entry makes the loop run once when no names are given; the SQL then has no
    // parameter, so none is set. An empty list of names runs it not at all and returns nothing.
    const QStringList every{QString()};
    for (const QString &name : names ? *names : every) {
        if (names)
            data.ParamByName(QStringLiteral("name")).SetAsString(name);
        data.Open();
        for (; !data.Eof(); data.Next())
            list.push_back({vocabulary::kindOf(int(data.Fields(0).AsInteger())), data.Fields(3).AsUnpadded(),
                            data.Fields(1).AsUnpadded(), data.Fields(2).AsInteger() != 0});
        data.Close();
    }
    return list;
}

namespace {

// RowTaker reads these columns by number, so their order must match it. The text ends in "where ",
// so whoever uses it has to add a condition.
const QString PrivilegeColumns =
    QStringLiteral("select rdb$user, rdb$user_type, rdb$relation_name, rdb$object_type, rdb$privilege,\n"
                   "  rdb$field_name, rdb$grantor, rdb$grant_option\nfrom rdb$user_privileges\nwhere ");

// Reads rows of PrivilegeColumns into a list, each name decoded once.
struct RowTaker
{
    std::vector<vocabulary::Grant> &rows;
    QHash<QByteArray, QString> names;
    void operator()(TFIBDataSet &data)
    {
        vocabulary::Grant grant;
        grant.grantee = data.Fields(0).AsUnpadded(names);
        grant.granteeType = vocabulary::kindOf(int(data.Fields(1).AsInteger()));
        grant.object = data.Fields(2).AsUnpadded(names);
        const QString letter = trimmed(data.Fields(4).AsString());
        grant.privilege = letter.isEmpty() ? QChar() : letter[0];
        // Needs the object's name and the letter besides the type number, so it has to follow the
        // lines that set them.
        grant.objectType = vocabulary::kindOfRow(int(data.Fields(3).AsInteger()), grant.object, grant.privilege);
        grant.field = data.Fields(5).IsNull() ? QString() : data.Fields(5).AsUnpadded(names);
        grant.grantor = data.Fields(6).IsNull() ? QString() : data.Fields(6).AsUnpadded(names);
        grant.option = data.Fields(7).IsNull() ? 0 : int(data.Fields(7).AsInteger());
        rows.push_back(grant);
    }
};

} // namespace

QStringList privilegeRowsOnSql()
{
    return {PrivilegeColumns + QStringLiteral("rdb$relation_name = :name")};
}

// The query must carry the text of privilegeRowsOnSql. That matches by name alone, so objects of
// different kinds with one name all give their rows.
std::vector<vocabulary::Grant> privilegeRowsOn(TFIBDataSet &query, const QStringList &objects)
{
    std::vector<vocabulary::Grant> rows;
    RowTaker take{rows, {}};
    for (const QString &name : objects) {
        query.ParamByName(QStringLiteral("name")).SetAsString(name);
        query.Open();
        for (; !query.Eof(); query.Next())
            take(query);
        query.Close();
    }
    // unique drops only equal neighbours, so the sort has to come first. Thus a name given twice
    // still gives each row once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<vocabulary::Grant> privilegeRowsOn(TFIBDatabase &database, TFIBTransaction &transaction,
                                               const QStringList &objects)
{
    TFIBDataSet data;
    data.SetDatabase(&database);
    data.SetTransaction(&transaction);
    data.SetUniDirectional(true);
    data.SetSQL(privilegeRowsOnSql());
    return privilegeRowsOn(data, objects);
}

// With objects, reads the rows on them and every role membership. The result is neither sorted nor
// freed of duplicates, so each object should be named once: named twice, its rows come twice.
std::vector<vocabulary::Grant> privilegeRows(TFIBDatabase &database, TFIBTransaction &transaction, bool engineRows,
                                             const std::optional<QStringList> &objects)
{
    std::vector<vocabulary::Grant> rows;
    const QString &columns = PrivilegeColumns;
    const QString grantors = engineRows ? QString() : QStringLiteral(" and rdb$grantor is not null");
    RowTaker taker{rows, {}};
    auto take = [&taker](TFIBDataSet &data) { taker(data); };
    if (objects) {
        // The rows on these objects (by the index on the relation's name), and every membership.
        TFIBDataSet on;
        on.SetDatabase(&database);
        on.SetTransaction(&transaction);
        on.SetUniDirectional(true);
        // Memberships are left out here because the next query reads them all; otherwise a role
        // among the objects would bring its members twice.
        on.SetSQL({columns + QStringLiteral("rdb$relation_name = :name and rdb$privilege <> 'M'") + grantors});
        for (const QString &object : *objects) {
            on.ParamByName(QStringLiteral("name")).SetAsString(object);
            on.Open();
            for (; !on.Eof(); on.Next())
                take(on);
            on.Close();
        }
        fib::eachRow(
            database, transaction,
            columns + QStringLiteral("rdb$privilege = 'M' and rdb$object_type = %1").arg(vocabulary::code(Kind::Role))
                + grantors,
            take);
        return rows;
    }
    // DDL rows are known by their names, whatever their type numbers.
    const QString named =
        QStringLiteral("(rdb$object_type not in (%1, %2, %3) or rdb$relation_name starting with 'SQL$'\n"
                       "  or (rdb$object_type = %1 and not exists (select * from rdb$fields f\n"
                       "        where f.rdb$field_name = rdb$user_privileges.rdb$relation_name))\n"
                       "  or (rdb$object_type = %3 and not exists (select * from rdb$collations c\n"
                       "        where c.rdb$collation_name = rdb$user_privileges.rdb$relation_name)))")
            .arg(vocabulary::code(Kind::Domain))
            .arg(vocabulary::code(Kind::CharacterSet))
            .arg(vocabulary::code(Kind::Collation));
    // Rows on domains, character sets and collations are passed over, save those with a SQL$ name
    // and those on a domain or collation that is gone: a row on domain D_NAME is kept only once
    // rdb$fields no longer has it. The outer brackets in named matter, since grantors starts with
    // " and " and must bind to the whole condition.
    fib::eachRow(database, transaction, columns + named + grantors, take);
    return rows;
}

// DDL rows aside, the kind alone is enough only for rows from privilegeRows without objects, whose
// query keeps rows on domains and collations just where the object is gone. Rows read for named
// objects had no such test.
bool onVanishedObject(Kind objectType)
{
    return objectType == Kind::Domain || objectType == Kind::Collation;
}

// A colon at position 1 is a drive letter's: C:\data\x.fdb is local, as is a name with no colon
// (-1). In srv:/data/x.fdb it stands at 3, so srv is a server. A path starting with a slash is
// local even with a colon in it.
bool isLocal(const QString &connection)
{
    const int colon = int(connection.indexOf(QLatin1Char(':')));
    return colon <= 1 || connection.startsWith(QLatin1Char('/'));
}

QString serverOf(const QString &connection)
{
    return isLocal(connection) ? QString() : connection.left(connection.indexOf(QLatin1Char(':')));
}

// Cuts at the first colon only, so srv:C:\data\x.fdb gives C:\data\x.fdb.
QString pathOf(const QString &connection)
{
    return isLocal(connection) ? connection : connection.mid(connection.indexOf(QLatin1Char(':')) + 1);
}

namespace {
void readUsers(TFIBDatabase &database, TFIBTransaction &transaction, UsersFrom from, const QString &secUsers,
               QStringList &users, bool &listed);
}

std::optional<QStringList> serverUserNames(TFIBDatabase &database, TFIBTransaction &transaction, UsersFrom from)
{
    // The engine shows a plain user just the user's own row of sec$users. The condition turns that
    // partial list into no rows at all, so it cannot pass for the full one.
    const QString secUsers = QStringLiteral("select sec$user_name from sec$users where current_user = 'SYSDBA' "
                                            "or current_role = 'RDB$ADMIN' or exists(select * from sec$users me "
                                            "where me.sec$user_name = current_user and me.sec$admin)");
    QStringList users;
    bool listed = false;
    try {
        readUsers(database, transaction, from, secUsers, users, listed);
    } catch (const EDatabaseError &) {
        if (from == UsersFrom::SecurityDatabase)
            throw;
        return std::nullopt;
    }
    // No rows from sec$users means the login may not see them, so the answer is unknown, not "no
    // users". listed is set only after USERS was read, where an empty table is a real answer.
    if (!listed && users.isEmpty())
        return std::nullopt;
    users.removeDuplicates();
    return users;
}

namespace {
// The list as it is read in one go; throws what the server says.
void readUsers(TFIBDatabase &database, TFIBTransaction &transaction, UsersFrom from, const QString &secUsers,
               QStringList &users, bool &listed)
{
    {
        fib::readingIn(transaction, [&] {
            if (from == UsersFrom::SecurityDatabase) {
                // A security database of before Firebird 3 keeps its users in USERS.
                try {
                    fib::eachRow(database, transaction, QStringLiteral("select user_name from users"),
                                 [&](TFIBDataSet &data) { users << data.Fields(0).AsUnpadded(); });
                    listed = true;
                    return;
                } catch (const EFIBInterBaseError &error) {
                    // Only a missing USERS table in a database of ODS 12 (Firebird 3) or later
                    // leads on to sec$users. Other failures go up: a refused read at ODS 12, say,
                    // or a missing table at ODS 11, which has no sec$users.
                    if (database.OdsMajor() < 12 || !error.hasGdsCode(TableUnknownCode))
                        throw;
                }
            }
            fib::eachRow(database, transaction, secUsers,
                         [&](TFIBDataSet &data) { users << data.Fields(0).AsUnpadded(); });
        });
    }
}

} // namespace

std::optional<QString> loginsRefused(TFIBDatabase &database, TFIBTransaction &transaction)
{
    if (database.OdsMajor() < 13)
        return std::nullopt;
    // Default roles by the name that holds them, a user's and a role's alike: that is how the engine
    // follows them.
    std::map<QString, QStringList> defaults;
    fib::eachRow(database, transaction,
                 QStringLiteral("select rdb$user, rdb$relation_name from rdb$user_privileges "
                                "where rdb$privilege = 'M' and rdb$field_name = 'D'"),
                 [&](TFIBDataSet &row) { defaults[row.Fields(0).AsUnpadded()] << row.Fields(1).AsUnpadded(); });
    // Whether a chain of defaults from a name comes back to a name on it.
    auto loops = [&](const QString &start) {
        std::set<QString> done;
        std::function<bool(const QString &, std::set<QString> &)> walk = [&](const QString &name,
                                                                             std::set<QString> &onPath) {
            // This test must come before the one on done: a name on the path is in done too, and
            // the other order would miss every loop. With A to B to A, the third step finds A on
            // the path.
            if (onPath.count(name))
                return true;
            if (!done.insert(name).second)
                return false;
            onPath.insert(name);
            const auto next = defaults.find(name);
            if (next != defaults.end())
                for (const QString &role : next->second)
                    if (walk(role, onPath))
                        return true;
            onPath.erase(name);
            return false;
        };
        std::set<QString> onPath;
        return walk(start, onPath);
    };
    if (loops(vocabulary::publicName()))
        return QStringLiteral(
            "every login, SYSDBA's too (a chain of PUBLIC's default roles comes back to a name on it)");
    QStringList users;
    // Names that merely lead into a loop count too: with U to A to B to A, all of U, A and B are
    // listed.
    for (const auto &[name, roles] : defaults)
        if (loops(name))
            users << vocabulary::escaped(vocabulary::quoted(name));
    if (users.isEmpty())
        return std::nullopt;
    return QStringLiteral("the logins of %1 (a chain of default roles comes back to a name on it)")
        .arg(users.join(QStringLiteral(", ")));
}

fib::Written writingGrants(TFIBDatabase &database, TFIBTransaction &transaction, const std::function<bool()> &work,
                           QString *reason)
{
    return fib::writingIn(
        transaction,
        [&] {
            // Only what the write brings about: logins refused before it are not its doing.
            const std::optional<QString> before = loginsRefused(database, transaction);
            if (!work())
                return false;
            const std::optional<QString> after = loginsRefused(database, transaction);
            // Compares the messages, so a refusal that stood before the write and is unchanged
            // lets it through. With none before and BOB's login refused after, it throws, and
            // writingIn is left to undo the work.
            if (after && after != before)
                throw EDatabaseError(
                    QStringLiteral("Refused: after it, the server would refuse %1. Nothing was written.").arg(*after));
            return true;
        },
        reason);
}

// The copy lives in the caller's folder, which deletes it when destroyed, so folder must outlast
// every use of the returned path.
QString readingCopy(const QString &path, const QTemporaryDir &folder)
{
    // A name that is no file here (an alias of the engine's, or a file that is not there) is the
    // engine's to resolve or refuse in its own words.
    const QFileInfo file(path);
    if (!file.exists())
        return path;
    if (!file.isFile())
        throw EDatabaseError(
            QStringLiteral("The security database %1 is not a file that can be read.").arg(vocabulary::escaped(path)));
    const QString copy = folder.filePath(file.fileName());
    if (!folder.isValid() || !QFile::copy(path, copy))
        throw EDatabaseError(
            QStringLiteral("The security database %1 cannot be copied to be read (%2).")
                .arg(vocabulary::escaped(path), folder.isValid() ? QFile(path).errorString() : folder.errorString()));
    // QFile::copy carries the source's permissions over; this makes the copy readable and writable
    // for its owner, also where the source is read-only.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return copy;
}

const QString LocalUsersUnnamed =
    QStringLiteral("ORPHAN_GRANTEE was not checked: the users of a Local database are those of the server that "
                   "serves it; name its security database (--security-database FILE, a project's, a fleet "
                   "target's security_database).");

std::optional<QStringList> securityDatabaseUsers(const Login &login)
{
    Login read = login;
    // Declared before the attachment and so destroyed after it: the attachment goes before the
    // folder with its file is removed.
    QTemporaryDir copy;
    if (isLocal(login.connection))
        read.connection = readingCopy(login.connection, copy);
    Attachment attached(read);
    return serverUserNames(attached.database, attached.transaction, UsersFrom::SecurityDatabase);
}

} // namespace privileges
