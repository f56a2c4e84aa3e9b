#pragma once

#include "grants.h"

#include <vector>

// What the files of the grants module share, not shown to their users.
namespace grants {

// The rows one statement writes: a privilege on the columns of one object.
struct Unit
{
    Grant first;
    QStringList fields; // the columns, or empty
};

// Rows that differ only in their column become one statement with a column list.
std::vector<Unit> units(std::vector<Grant> rows);

// The same with the roles that roles hold first: Firebird 4 and later refuse
// to grant a role to a role that PUBLIC already holds as a default role
// (measured on 4.0.7 and 5.0.4), and accept it the other way round.
std::vector<Unit> rolesHeldByRolesFirst(std::vector<Unit> list);

// The comment lines an export carries for compare: the database's on-disk
// structure, and the owner of each object its rows are on.
extern const QString OdsLine, OwnerLine;
// A row no statement can write (one on an object that no longer exists), as
// a comment an export carries: this text, then vocabulary::rowText and its option.
extern const QString NoStatementLine;
// Text as an SQL string literal, inner quotes doubled.
QString literal(const QString &text);

// Sorted (a row held twice stays twice); the roles sorted, each once.
void sortSnapshot(Snapshot &snapshot);
// Puts rows into snapshot: the engine's rows for an owner stay out, the ones
// that are gone go to withdrawn. Needs the snapshot's owners and system objects.
void separateImplicit(Snapshot &snapshot, const std::vector<Grant> &rows);

} // namespace grants
