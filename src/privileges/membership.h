#pragma once

#include "engine.h"
#include "writer.h"

#include <vector>

class Tdm;

// Who holds which role of the target database.
namespace privileges {

struct Membership
{
    QString role;
    bool member = false;
    bool admin = false; // WITH ADMIN OPTION: may grant the role on
    bool isDefault = false; // a default role (Firebird 4 and later): applied at login without naming it
};

// The target's roles, each with whether the grantee holds it, in
// FIBTransaction2 (started when inactive and rolled back at the end). A
// role (Firebird 4 and later) is not listed among its own.
std::vector<Membership> memberships(Tdm &dm, const Grantee &grantee);

// Grants and revokes membership, in one transaction, so that the grantee
// holds exactly the roles marked, with admin option and as a default role
// where marked. Only what changed is written (GRANTED BY where another
// grantor made the grant); SYSDBA is refused as Set refuses it, and a
// refused statement rolls everything back, with the server's reason in
// *reason. With systemPrivileges (a role's, Firebird 4 and later) its
// system privileges become exactly those, in the same transaction.
// With change, what was run and the rows it changed are put there.
Outcome writeMemberships(Tdm &dm, const Grantee &grantee, const std::vector<Membership> &wanted,
                         QString *reason = nullptr, const QStringList *systemPrivileges = nullptr,
                         struct RowsChange *change = nullptr);

// Whether the target knows default roles, roles held by roles and system
// privileges of roles: Firebird 4 and later.
bool hasRoleModel(Tdm &dm);

} // namespace privileges
