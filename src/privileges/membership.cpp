/*
 * Reads who holds which role and turns a wanted set of memberships into the GRANT and REVOKE
 * statements that lead there. Reading and writing both start from one query of the grantee's rows,
 * grouped by role, because a role can be held through several grantors at once and each of those
 * rows has to be revoked in its own grantor's name. The write compares wanted with held inside its
 * transaction, builds the full statement list, and only then runs it. Both directions use the
 * shared datasets and FIBTransaction2 of the data module, so they cannot be interleaved.
 */
#include "membership.h"

#include "db/transaction.h"

#include "catalog.h"
#include "systemprivileges.h"
#include "datam.h"

#include <algorithm>
#include <map>

namespace privileges {

namespace {

// One grant of a role to the grantee. The role itself is the key of the map these rows are kept
// in.
struct Held
{
    QString grantor;
    bool admin = false;
    bool isDefault = false;
};

// The options are judged over all grantors together: with one row from ANNA without the admin
// option and one from BOB with it, the grantee has it.
bool anyAdmin(const std::vector<Held> &rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const Held &row) { return row.admin; });
}
bool anyDefault(const std::vector<Held> &rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const Held &row) { return row.isDefault; });
}

// The grantee's membership rows by role.
std::map<QString, std::vector<Held>> heldRoles(Tdm &dm, const Grantee &grantee)
{
    // A role the grantee does not hold has no entry at all, so callers look it up with find and
    // treat a miss as no rows. The D in the field name is what marks a default role.
    std::map<QString, std::vector<Held>> held;
    dm.memberships.Close();
    dm.memberships.ParamByName(QStringLiteral("user")).SetAsString(grantee.name);
    dm.memberships.ParamByName(QStringLiteral("user_type")).SetAsInteger(vocabulary::code(grantee.type));
    dm.memberships.Open();
    for (; !dm.memberships.Eof(); dm.memberships.Next())
        held[dm.memberships.FieldByName(QStringLiteral("rdb$relation_name")).AsUnpadded()].push_back(
            {dm.memberships.FieldByName(QStringLiteral("rdb$grantor")).AsUnpadded(),
             dm.memberships.FieldByName(QStringLiteral("rdb$grant_option")).AsInteger() != 0,
             dm.memberships.FieldByName(QStringLiteral("rdb$field_name")).AsUnpadded() == QLatin1String("D")});
    dm.memberships.Close();
    return held;
}

} // namespace

std::vector<Membership> memberships(Tdm &dm, const Grantee &grantee)
{
    // An already active transaction is reused, yet it is ended below all the same, so a caller
    // cannot count on it staying open across this call.
    if (!dm.FIBTransaction2.Active())
        dm.FIBTransaction2.StartTransaction();
    const auto held = heldRoles(dm, grantee);
    std::vector<Membership> list;
    dm.roles.Close();
    dm.roles.Open();
    for (; !dm.roles.Eof(); dm.roles.Next()) {
        Membership membership;
        membership.role = dm.roles.FieldByName(QStringLiteral("rdb$role_name")).AsUnpadded();
        // The kind is tested along with the name: a user who happens to have the same name as a
        // role still gets that role listed.
        if (grantee.type == RoleGrantee && membership.role == grantee.name)
            continue;
        if (const auto found = held.find(membership.role); found != held.end()) {
            membership.member = true;
            membership.admin = anyAdmin(found->second);
            membership.isDefault = anyDefault(found->second);
        }
        list.push_back(membership);
    }
    dm.roles.Close();
    dm.FIBTransaction2.SetActive(false);
    return list;
}

Outcome writeMemberships(Tdm &dm, const Grantee &grantee, const std::vector<Membership> &wanted, QString *reason,
                         const QStringList *systemPrivileges, RowsChange *change)
{
    // Compared by name alone, whatever the grantee's kind, and before the transaction is opened.
    if (grantee.name == QLatin1String("SYSDBA"))
        return Outcome::RefusedSysdba;
    if (grantee.name.isEmpty())
        return Outcome::NothingToWrite;
    const fib::Written written = writingGrants(
        dm.FIBDatabase2, dm.FIBTransaction2,
        [&] {
            // The rows on the roles listed: what the memberships change.
            QStringList roles;
            // A role missing from wanted is left as it is; to take a role away, it must be listed
            // with member false.
            for (const Membership &role : wanted)
                roles << role.role;
            auto within = [&] { return privilegeRowsOn(dm.rowson, roles); };
            // A role's system privileges, where they are written.
            auto systemOf = [&] {
                // Only this grantee's entry is kept. A role without system privileges gets an
                // empty list here, so before and after can still be compared.
                std::map<QString, QStringList> held;
                held[grantee.name] = roleSystemPrivileges(dm.FIBDatabase2, dm.FIBTransaction2, nullptr)[grantee.name];
                return held;
            };
            // A null pointer leaves the system privileges alone, while an empty list is a request
            // to hold none and still produces a statement.
            const bool system = systemPrivileges && grantee.type == RoleGrantee;
            // The state before is taken ahead of the first statement; the statements and the state
            // after are filled in further down, so they stay empty when something fails on the
            // way.
            if (change)
                *change = {{}, roles, within(), {}, system ? systemOf() : std::map<QString, QStringList>{}, {}};
            const auto held = heldRoles(dm, grantee);
            const QString connected = connectedUser(dm);
            // One membership row in the vocabulary's words.
            auto row = [&](const QString &role, bool admin, const QString &grantor, bool isDefault = false) {
                // A membership uses the same row shape as an object privilege: the role stands as
                // the object, the privilege is the member letter, and D in the field column means
                // default.
                vocabulary::Grant grant;
                grant.grantee = grantee.name;
                grant.granteeType = grantee.type;
                grant.object = role;
                grant.objectType = vocabulary::Kind::Role;
                grant.privilege = QChar(vocabulary::Letter::Member);
                grant.field = isDefault ? QStringLiteral("D") : QString();
                grant.grantor = grantor;
                grant.option = admin ? vocabulary::AdminOption : 0;
                return grant;
            };
            QStringList statements;
            if (systemPrivileges && grantee.type == RoleGrantee)
                statements << vocabulary::systemPrivilegesText(grantee.name, *systemPrivileges);
            // For example, a role held from ANNA with admin option and not as default, wanted as a
            // default role without admin option, gives two statements: a grant as default role in
            // the connected user's name, then a revoke of the admin option in ANNA's. A role
            // already held as marked gives none.
            for (const Membership &role : wanted) {
                const auto found = held.find(role.role);
                const std::vector<Held> rows = found == held.end() ? std::vector<Held>{} : found->second;
                // One revoke per grantor, since a single row left over would keep the grantee a
                // member.
                if (!role.member) {
                    for (const Held &each : rows)
                        statements << vocabulary::revokeText(row(role.role, each.admin, each.grantor), {}, connected);
                    continue;
                }
                // Granting again adds what is missing, the admin option or the default, to what is held.
                if (rows.empty() || (role.admin && !anyAdmin(rows)) || (role.isDefault && !anyDefault(rows)))
                    statements << vocabulary::grantText(row(role.role, role.admin, connected, role.isDefault), {},
                                                        connected);
                // Takes the option from the rows that carry it and leaves the membership itself in
                // place.
                if (!role.admin && anyAdmin(rows))
                    for (const Held &each : rows)
                        if (each.admin)
                            statements << vocabulary::revokeText(row(role.role, true, each.grantor), {}, connected,
                                                                 true);
                if (!role.isDefault && anyDefault(rows))
                    for (const Held &each : rows)
                        if (each.isDefault)
                            statements << vocabulary::revokeDefaultText(row(role.role, false, each.grantor), connected);
            }
            for (const QString &statement : statements) {
                // An empty text means the row could not be put into words. Throwing, rather than
                // skipping it, keeps a partial change from being committed as if it were complete.
                if (statement.isEmpty())
                    throw EDatabaseError(
                        QStringLiteral("A role of %1 cannot be written.").arg(vocabulary::escaped(grantee.name)));
                execute(dm, statement);
            }
            if (change) {
                change->statements = statements;
                // Read before the transaction ends, so it shows what these statements did,
                // cascades on the listed roles included.
                change->after = within();
                if (system)
                    change->systemAfter = systemOf();
            }
            return true;
        },
        reason);
    return written == fib::Written::Committed ? Outcome::Written : Outcome::Failed;
}

} // namespace privileges

namespace privileges {

bool hasRoleModel(Tdm &dm)
{
    // On-disk structure 13 came with Firebird 4. The connection is tested first, so without one
    // the answer is simply no.
    return dm.FIBDatabase2.Connected() && dm.FIBDatabase2.OdsMajor() >= 13;
}

} // namespace privileges
