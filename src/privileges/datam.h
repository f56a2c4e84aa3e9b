#pragma once

#include "db/fib.h"
#include "vocabulary/vocabulary.h"

#include <QSet>
#include <QTemporaryDir>

#include <memory>

#include <optional>

#include <functional>

// The data module: both connections, their transactions, the user list with
// its data source, and every statement of the program.
class Tdm
{
public:
    Tdm();
    Tdm(const Tdm &) = delete;
    Tdm &operator=(const Tdm &) = delete;

    // The server's security database and the target database.
    TFIBDatabase FIBDatabase1;
    TFIBDatabase FIBDatabase2;
    TFIBTransaction FIBTransaction1;
    TFIBTransaction FIBTransaction2;
    // Where a Local security database is read from: a copy of it, so that reading changes nothing in it.
    std::unique_ptr<QTemporaryDir> securityCopy;
    QString securityDatabase; // the security database as the project names it (FIBDatabase1 may read a copy)

    // On FIBDatabase1 / FIBTransaction1.
    TFIBDataSet usernames;
    // On FIBDatabase2 / FIBTransaction2.
    TFIBDataSet tables;
    TFIBDataSet fields;
    TFIBDataSet sprocs;
    TFIBDataSet views;
    // Functions, packages, sequences and exceptions that carry privileges, and
    // the engine's own objects (system flag 1) that do: name and object type.
    TFIBDataSet functions;
    TFIBDataSet packages;
    TFIBDataSet sequences;
    TFIBDataSet exceptions;
    TFIBDataSet systemobjects;
    TFIBDataSet systemtables;
    TFIBDataSet objects;
    TFIBDataSet grants;
    TFIBDataSet grantfield;
    TFIBDataSet RepGrants;
    TFIBDataSet RepGrantsAll;
    TFIBQuery ins_grant;
    TFIBQuery ins_grantfield;
    TFIBQuery deletegrant;
    TFIBQuery deletegrantfield;
    // For servers that refuse direct writes to system tables (ODS 12 and
    // later): the user's object-level rows and column rows on a relation,
    // with grantor, kinds and grant option, and the GRANT or REVOKE to run.
    TFIBDataSet objectgrants;
    TFIBDataSet columngrants;
    TFIBQuery grantstatement;
    // The roles one grantee holds: role, grantor, admin option.
    TFIBDataSet memberships;
    // The grants a grantor passed on, of one privilege on one object.
    TFIBDataSet passedon;
    // Every row on one object: what a write changed, read before and after it for the journal.
    TFIBDataSet rowson;

    // The user list's data source; the main window's grid, navigator and text bind to it.
    TDataSource DataSource1{&usernames};

    // Runs on opening the user list and on every change of its current row;
    // the main window sets what it does.
    std::function<void()> DataSource1DataChange;

    // A grantee the user list shows behind the server's users: PUBLIC, a
    // role, or a holder of privileges that is no user of the server (a
    // deleted user, a procedure, trigger, view, ...), with its kind and the
    // text the full-name line shows for it.
    struct ListedGrantee
    {
        QString name;
        vocabulary::Kind kind;
        QString label;
    };
    // Opens the user list. A server of ODS 12 or later has no USERS table in
    // its security database: there the list comes from SEC$USERS of the
    // database the security connection names, with the same columns.
    // Behind the users come the grantee PUBLIC and the roles given (those of
    // the target database), each by its name as stored; then the other
    // holders given, those of kind user only where the server does not list
    // them ("Not a server user").
    void OpenUsernames(const QStringList &roles = {}, const std::vector<ListedGrantee> &holders = {});
    // The names of the server's users, as the user list reads them; nothing
    // where the list is not the whole (SEC$USERS read by a non-administrator).
    std::optional<QSet<QString>> ServerUserNames();
    // The kind of grantee of the user list's row: a user (PUBLIC too), a role, ...
    vocabulary::Kind GranteeTypeAt(int row);
    // Every holder of privileges of the target that is no role, each once: name and kind.
    TFIBDataSet grantees;
    // The target database's roles, without the engine's own (RDB$ADMIN).
    TFIBDataSet roles;
    static const QStringList UsernamesSQL;
    static const QStringList SecUsersSQL;

    void usernamesCalcFields(TFIBDataSet &dataSet);

private:
    // The rows behind the server's users, in their order.
    std::vector<ListedGrantee> m_listed;

public:
};

namespace privileges {
// Removes every character with a code from 0 to 32 from both ends: for what
// the administrator types and for user names of the security database.
QString trimmed(const QString &text);
// A name as the database stores it, without the blanks that pad a CHAR value
// at its end. Leading blanks belong to the name: " LEAD2" is not "LEAD2".
QString unpadded(const QString &text);
} // namespace privileges
