#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

class TFIBDatabase;
class TFIBTransaction;

// System privileges of roles (Firebird 4 and later): USER_MANAGEMENT,
// READ_RAW_PAGES, ... A role holds them as a bit set in
// RDB$ROLES.RDB$SYSTEM_PRIVILEGES (privilege n is bit n % 8 of byte n / 8);
// their names and numbers are the engine's own, in RDB$TYPES. Nothing here
// on Firebird 3, which has none.
namespace privileges {

// The engine's system privileges by number; empty where there are none.
using SystemPrivilegeNames = std::map<int, QString>;
SystemPrivilegeNames systemPrivilegeNames(TFIBDatabase &database, TFIBTransaction &transaction);

// The names of the bits set, in the engine's order; a bit the engine has no name for is left out.
QStringList namesOfBits(const QByteArray &bits, const SystemPrivilegeNames &names);

// The system privileges of the roles users created, by role, for the roles
// that hold any; the engine's names read here unless given.
std::map<QString, QStringList> roleSystemPrivileges(TFIBDatabase &database, TFIBTransaction &transaction,
                                                    const SystemPrivilegeNames *names = nullptr);

} // namespace privileges
