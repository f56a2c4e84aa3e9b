#pragma once

#include "vocabulary/vocabulary.h"

#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <utility>
#include <vector>

class TFIBDatabase;
class TFIBTransaction;

// The grants of a database as data, and as SQL: an export that replays them,
// a comparison of two databases (or of a database and an earlier export),
// and the SQL that turns one into the other. Reading (snapshot.cpp), writing
// the script (script.cpp), reading a script back (parse.cpp), and compare
// with its aligning SQL (compare.cpp) each live in a file of their own.
namespace grants {

// One row of RDB$USER_PRIVILEGES.
using Grant = vocabulary::Grant;
using vocabulary::Kind;

// The grants an administrator made, in a stable order. The engine's own rows
// (those without a grantor) and the rows the engine makes for an owner on
// what they create (vocabulary::implicitLetters) are left out; where an
// owner gave such a right up, or only its grant option, that is kept in
// withdrawn (option 1: only the grant option is gone; 0: the privilege).
struct Snapshot
{
    QString owner; // the database owner: grants without GRANTED BY are theirs
    QStringList roles; // the roles users created, sorted
    std::vector<Grant> grants; // sorted
    std::vector<Grant> withdrawn; // sorted: the owners' rows the engine made and that are gone
    // Who owns what, by kind and name, as the database told it (empty for a script read back).
    std::map<std::pair<Kind, QString>, QString> owners;
    // The engine's own objects among them.
    std::set<std::pair<Kind, QString>> system;
    // The on-disk structure's major version (12: Firebird 3; 13: Firebird 4
    // and 5), 0 for a script read back. It tells how revokes behave there.
    int ods = 0;
    // The system privileges of roles (Firebird 4 and later), for the roles that hold any.
    std::map<QString, QStringList> systemPrivileges;
};

// Reads the grants of the database attached by database, in transaction
// (started when inactive, rolled back afterwards).
Snapshot read(TFIBDatabase &database, TFIBTransaction &transaction);

// Only one grantee's grants (the name as stored, case-sensitive; a user or
// PUBLIC, a role, a procedure, ... of that name), with its memberships.
Snapshot onlyGrantee(const Snapshot &snapshot, const QString &grantee);

// The grants as a script for isql-fb: one statement per grant (a column list
// for the columns of one privilege), in the snapshot's order, plain UTF-8,
// with no CONNECT. source names the database in the first comment line. The
// roles are created first unless the snapshot is one grantee's. Its last
// line is EndMarker: a script without it was cut short.
QString script(const Snapshot &snapshot, const QString &source, bool createRoles = true);
extern const QString EndMarker;
// Reads a script written by script() back. False, with the reason and line,
// for anything else.
bool parseScript(const QString &text, Snapshot *snapshot, QString *error);

// What differs between a and b, and the statements that turn b into a when
// run on b by the user runAs, the server's name of that user (GRANTED BY is
// written wherever the grantor is another user).
struct Comparison
{
    std::vector<Grant> onlyInA, onlyInB;
    std::vector<Grant> withdrawnOnlyInA, withdrawnOnlyInB;
    QStringList rolesOnlyInA, rolesOnlyInB;
    // Roles whose system privileges differ: what A and what B holds (empty: none).
    std::map<QString, std::pair<QStringList, QStringList>> systemPrivileges;
    QStringList statements;
    QString runAs; // who runs the statements
    // Rows the engine holds twice (its own copy, on Firebird 4 and later), on either side: no statement
    // makes a second one or takes one of two, so they are told of, and no difference.
    std::vector<Grant> twiceInA, twiceInB;
    bool equal() const
    {
        return onlyInA.empty() && onlyInB.empty() && withdrawnOnlyInA.empty() && withdrawnOnlyInB.empty()
               && rolesOnlyInA.empty() && rolesOnlyInB.empty() && systemPrivileges.empty();
    }
};
Comparison compare(const Snapshot &a, const Snapshot &b, const QString &runAs);

// The differences as text, grantee by grantee and object by object, with
// what each database holds, for people to read. Names are escaped.
QString describe(const Comparison &comparison, const QString &nameA, const QString &nameB);

// The statements as a script: what compare() gives, ready to run with isql-fb.
QString alignScript(const Comparison &comparison, const QString &nameA, const QString &nameB);

// The differences as comments, then the aligning SQL: what permora-cli
// compare prints, runnable as it stands.
QString comparisonScript(const Comparison &comparison, const QString &nameA, const QString &nameB);

// A name as SQL writes it (the vocabulary's rule).
inline QString quoted(const QString &name)
{
    return vocabulary::quoted(name);
}

} // namespace grants
