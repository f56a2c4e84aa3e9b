#pragma once

#include <QString>
#include <QStringList>

#include <tuple>
#include <vector>

class TFIBDatabase;
class TFIBTransaction;

// The grants of a database as data, and as SQL: an export that replays them,
// a comparison of two databases (or of a database and an earlier export),
// and the SQL that turns one into the other.
namespace grants {

// One row of RDB$USER_PRIVILEGES.
struct Grant
{
    QString grantee;
    int granteeType = 8; // RDB$USER_TYPE: 8 user (PUBLIC too), 13 role, 5 procedure, 2 trigger, 1 view, 15 function, 18 package
    QString object;      // the object, the role of a membership, or SQL$TABLES and the like for a DDL privilege
    int objectType = 0;
    QChar privilege;     // S I U D R X G (usage), M (membership), C L O (create, alter any, drop any)
    QString field;       // the column, "D" on a default role, or empty
    QString grantor;     // empty where the engine made the row itself
    int option = 0;      // 1 with grant option, 2 with admin option

    auto key() const { return std::tie(granteeType, grantee, objectType, object, privilege, field, grantor, option); }
    bool operator<(const Grant &other) const { return key() < other.key(); }
    bool operator==(const Grant &other) const { return key() == other.key(); }
};

// The grants an administrator made, in a stable order. The engine's own rows
// (those without a grantor) and an owner's implicit rights on what they
// created are left out.
struct Snapshot
{
    QString owner;           // the database owner: grants without GRANTED BY are theirs
    QStringList roles;       // the roles users created, sorted
    std::vector<Grant> grants; // sorted
};

// Reads the grants of the database attached by database, in transaction
// (started when inactive, rolled back afterwards).
Snapshot read(TFIBDatabase &database, TFIBTransaction &transaction);
// Attaches connectionString as user, reads its grants, and detaches.
Snapshot readDatabase(const QString &connectionString, const QString &user, const QString &password);

// Only one grantee's grants (the name as stored, case-sensitive; a user or
// PUBLIC, a role, a procedure, ... of that name), with its memberships.
Snapshot onlyGrantee(const Snapshot &snapshot, const QString &grantee);

// The grants as a script for isql-fb: one statement per grant (a column list
// for the columns of one privilege), in the snapshot's order, plain UTF-8,
// with no CONNECT. source names the database in the first comment line. The
// roles are created first unless the snapshot is one grantee's.
QString script(const Snapshot &snapshot, const QString &source, bool createRoles = true);
// Reads a script written by script() back. False, with the reason and line,
// for anything else.
bool parseScript(const QString &text, Snapshot *snapshot, QString *error);

// What differs between a and b, and the statements that turn b into a when
// run on b by the user runAs (GRANTED BY is written wherever the grantor is
// another user).
struct Comparison
{
    std::vector<Grant> onlyInA, onlyInB;
    QStringList rolesOnlyInA, rolesOnlyInB;
    QStringList statements;
    bool equal() const { return onlyInA.empty() && onlyInB.empty() && rolesOnlyInA.empty() && rolesOnlyInB.empty(); }
};
Comparison compare(const Snapshot &a, const Snapshot &b, const QString &runAs);

// The differences as text, grantee by grantee and object by object, with
// what each database holds, for people to read.
QString describe(const Comparison &comparison, const QString &nameA, const QString &nameB);

// The statements as a script: what compare() gives, ready to run with isql-fb.
QString alignScript(const Comparison &comparison, const QString &nameA, const QString &nameB);

// A name as SQL writes it: as it is where it is a regular identifier that is
// no reserved word, otherwise in double quotes with inner quotes doubled.
QString quoted(const QString &name);

} // namespace grants
