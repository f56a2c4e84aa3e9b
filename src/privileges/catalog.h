#pragma once

#include "vocabulary/vocabulary.h"

#include <QString>

#include <vector>

class TFIBDatabase;
class TFIBTransaction;

// What the target's system tables say of grants and owners, read the one
// way every room reads them, in the transaction given (which must be active).
namespace privileges {

// The database's owner (RDB$DATABASE's row in RDB$RELATIONS).
QString databaseOwner(TFIBDatabase &database, TFIBTransaction &transaction);

// Who owns what: tables and views, procedures and functions outside
// packages, packages, sequences, exceptions and roles; system marks the
// engine's own. Domains, character sets and collations are left out: no
// statement grants or revokes on them, and a database has a domain for
// nearly every column.
struct Owned
{
    vocabulary::Kind kind;
    QString name;
    QString owner;
    bool system = false;
};
std::vector<Owned> owners(TFIBDatabase &database, TFIBTransaction &transaction);

// Every row of RDB$USER_PRIVILEGES as the vocabulary names it; without
// engineRows, only those a grantor made (no engine rows without a grantor).
// Rows on domains, character sets and collations are left out: the engine
// makes them with the object (the usage of its owner, and of PUBLIC on its
// own), and no statement names them.
std::vector<vocabulary::Grant> privilegeRows(TFIBDatabase &database, TFIBTransaction &transaction, bool engineRows);

} // namespace privileges
