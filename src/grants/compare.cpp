// Comparing two snapshots, and the SQL that turns one into the other.
#include "units.h"

#include "privileges/catalog.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace grants {

using namespace vocabulary;

namespace {

// A membership's field says only whether the role is a default one: like the
// admin option, a change of it changes the row, not which row it is.
QString fieldOf(const Grant &g)
{
    return isMembership(g) ? QString() : g.field;
}

// A row without its option: rows equal in this differ only in the option (or default).
auto withoutOption(const Grant &g)
{
    return std::make_tuple(g.granteeType, g.grantee, g.objectType, g.object, g.privilege, fieldOf(g), g.grantor);
}

// What a privilege is on: kind, object and letter.
using Privilege = std::tuple<Kind, QString, QChar>;

Privilege privilegeOf(const Grant &g)
{
    return {g.objectType, g.object, g.privilege};
}

// A grantee's rows of one privilege on one object, whatever their column, grantor and option.
using Holding = std::tuple<Kind, QString, Kind, QString, QChar>;
Holding holdingOf(const Grant &g)
{
    return {g.granteeType, g.grantee, g.objectType, g.object, g.privilege};
}

// Revokes that run together; with optionOnly only the option goes.
struct Revoke
{
    std::vector<Grant> rows;
    bool optionOnly;
};

// What a REVOKE takes (measured on 3.0.11, 4.0.7 and 5.0.4). On Firebird 3
// it takes the row of the grantor it names, and a table-level UPDATE or
// REFERENCES the column rows of that letter from that grantor too. Firebird
// 4 and later, run by the owner or an administrator, take the rows of every
// grantor whatever GRANTED BY names, but for a column's revoke, which takes
// only the row of the grantor it names; and a REVOKE GRANT OPTION FOR (or
// REVOKE DEFAULT) stores every grantor's row again under the grantor it
// names, so that there only whole revokes are written, and what is to stay is
// granted again. Beyond that a revoke passes down: the rows the grantee gave
// of that privilege may go with it, and theirs in turn (on Firebird 3 where
// the grantee holds it from no other grantor; on 4 and later it depends on
// the order the rows are stored in). What may go and is to stay is granted
// again: granting what is held changes nothing, on every engine.
class Revokes
{
public:
    using Owners = std::map<std::pair<Kind, QString>, QString>;
    Revokes(bool everyGrantor, const Owners &owners) : m_everyGrantor(everyGrantor), m_owners(owners) {}

    void add(const Grant &row, bool optionOnly)
    {
        (optionOnly ? m_optionRows : m_rows).push_back(row);
        if (!optionOnly)
            m_byHolding.insert({holdingOf(row), row});
        m_reached.insert({row.grantee, privilegeOf(row)});
    }

    // Follows the passing on through the rows the database holds: whoever got a
    // privilege from a grantee who loses it may lose it too.
    void passDown(const std::vector<Grant> &held)
    {
        std::multimap<std::pair<QString, Privilege>, const Grant *> byGrantor;
        for (const Grant &row : held)
            byGrantor.insert({{row.grantor, privilegeOf(row)}, &row});
        std::vector<std::pair<QString, Privilege>> open(m_reached.begin(), m_reached.end());
        while (!open.empty()) {
            const auto from = open.back();
            open.pop_back();
            const auto range = byGrantor.equal_range(from);
            for (auto it = range.first; it != range.second; ++it)
                if (it->second->grantee != it->second->grantor
                    && m_reached.insert({it->second->grantee, from.second}).second)
                    open.push_back({it->second->grantee, from.second});
        }
    }

    // The rows revoked whole.
    const std::vector<Grant> &wholeRows() const { return m_rows; }

    // Whether the revokes may take row (or its option).
    bool mayTake(const Grant &row) const
    {
        if (m_reached.count({row.grantor, privilegeOf(row)}))
            return true;
        const auto range = m_byHolding.equal_range(holdingOf(row));
        for (auto it = range.first; it != range.second; ++it)
            if (covers(it->second, row))
                return true;
        return false;
    }

    // The statements' rows, each taken once: none for a row another revoke of the list takes.
    // Whether the row's grantee owns what it is on: what the owner passed on hangs on the owner's own
    // rights, not on a row someone gave the owner back.
    bool toOwner(const Grant &row) const
    {
        if (implicitLetters(row.objectType).isEmpty())
            return false;
        const auto owner = m_owners.find({row.objectType, row.object});
        return owner != m_owners.end() && owner->second == row.grantee && row.granteeType == Kind::User
               && row.grantor != row.grantee;
    }

    std::vector<Revoke> ordered() const
    {
        std::vector<Grant> rows, optionRows;
        std::set<Grant> done;
        // Every grantor's rows go with one revoke there: the first of a holding and column stands for all.
        std::set<std::pair<Holding, QString>> doneHoldings;
        for (const Grant &row : m_rows) {
            bool underAnother = false;
            const auto range = m_byHolding.equal_range(holdingOf(row));
            for (auto it = range.first; it != range.second && !underAnother; ++it)
                underAnother = !(it->second == row) && covers(it->second, row) && !covers(row, it->second);
            const bool first = everyGrantor(row) ? doneHoldings.insert({holdingOf(row), fieldOf(row)}).second
                                                 : done.insert(row).second;
            if (!underAnother && first)
                rows.push_back(row);
        }
        for (const Grant &row : m_optionRows)
            if (!mayTakeWhole(row) && done.insert(row).second)
                optionRows.push_back(row);
        return downstreamFirst(optionRows, rows, [this](const Grant &row) { return toOwner(row); });
    }

private:
    // Whether a revoke of that row takes the rows of every grantor.
    bool everyGrantor(const Grant &revoked) const { return m_everyGrantor && fieldOf(revoked).isEmpty(); }
    // Whether a revoke of revoked takes row whole.
    bool covers(const Grant &revoked, const Grant &row) const
    {
        if (!everyGrantor(revoked) && revoked.grantor != row.grantor)
            return false;
        if (isMembership(row) || revoked.field == row.field)
            return true;
        return revoked.field.isEmpty() && row.objectType != Kind::Ddl;
    }
    bool mayTakeWhole(const Grant &row) const
    {
        const auto range = m_byHolding.equal_range(holdingOf(row));
        for (auto it = range.first; it != range.second; ++it)
            if (covers(it->second, row))
                return true;
        return false;
    }

    // The revokes in an order where the rows a grantee passed on are revoked
    // before the rows that grantee holds, each step's option revokes first:
    // no revoke then meets a row an earlier one took with it.
    static std::vector<Revoke> downstreamFirst(const std::vector<Grant> &optionRows, const std::vector<Grant> &rows,
                                               const std::function<bool(const Grant &)> &toOwner)
    {
        std::vector<std::pair<Grant, bool>> items;
        for (const Grant &row : optionRows)
            items.push_back({row, true});
        for (const Grant &row : rows)
            items.push_back({row, false});
        std::multimap<std::pair<QString, Privilege>, size_t> byGrantor;
        for (size_t k = 0; k < items.size(); ++k)
            byGrantor.insert({{items[k].first.grantor, privilegeOf(items[k].first)}, k});
        // How many steps of passing on hang below a row; a circle counts once.
        std::vector<int> depth(items.size(), -1);
        std::function<int(size_t)> depthOf = [&](size_t k) {
            if (depth[k] >= 0)
                return depth[k];
            depth[k] = 0;
            int below = 0;
            const Grant &row = items[k].first;
            if (toOwner(row))
                return 0;
            const auto range = byGrantor.equal_range({row.grantee, privilegeOf(row)});
            for (auto it = range.first; it != range.second; ++it)
                if (it->second != k && items[it->second].first.grantee != items[it->second].first.grantor)
                    below = std::max(below, depthOf(it->second) + 1);
            return depth[k] = below;
        };
        std::map<int, std::pair<std::vector<Grant>, std::vector<Grant>>> levels;
        for (size_t k = 0; k < items.size(); ++k)
            (items[k].second ? levels[depthOf(k)].first : levels[depthOf(k)].second).push_back(items[k].first);
        std::vector<Revoke> list;
        for (auto &[level, sides] : levels) {
            list.push_back({sides.first, true});
            list.push_back({sides.second, false});
        }
        return list;
    }

    const bool m_everyGrantor;
    const Owners m_owners;
    std::vector<Grant> m_rows, m_optionRows;
    std::multimap<Holding, Grant> m_byHolding;
    std::set<std::pair<QString, Privilege>> m_reached;
};

// The owners' rows the engine made on what they created, as b holds them:
// those that are not given up, with their option.
std::vector<Grant> ownersRows(const Snapshot &b)
{
    std::vector<Grant> rows;
    for (const auto &[object, owner] : b.owners)
        for (const QChar letter : vocabulary::implicitLetters(object.first)) {
            Grant implicit;
            implicit.grantee = owner;
            implicit.object = object.second;
            implicit.objectType = object.first;
            implicit.privilege = letter;
            implicit.grantor = owner;
            implicit.option = GrantOption;
            Grant whole = implicit;
            whole.option = 0;
            if (!std::binary_search(b.withdrawn.begin(), b.withdrawn.end(), implicit)
                && !std::binary_search(b.withdrawn.begin(), b.withdrawn.end(), whole))
                rows.push_back(implicit);
        }
    return rows;
}

} // namespace

namespace {

// What differs: rows (as multisets: a row held twice differs from one held once), the owners'
// rights given up, roles, and roles' system privileges (a role that goes takes its own along).
void differences(const Snapshot &a, const Snapshot &b, Comparison &result)
{
    std::set_difference(a.grants.begin(), a.grants.end(), b.grants.begin(), b.grants.end(),
                        std::back_inserter(result.onlyInA));
    std::set_difference(b.grants.begin(), b.grants.end(), a.grants.begin(), a.grants.end(),
                        std::back_inserter(result.onlyInB));
    std::set_difference(a.withdrawn.begin(), a.withdrawn.end(), b.withdrawn.begin(), b.withdrawn.end(),
                        std::back_inserter(result.withdrawnOnlyInA));
    std::set_difference(b.withdrawn.begin(), b.withdrawn.end(), a.withdrawn.begin(), a.withdrawn.end(),
                        std::back_inserter(result.withdrawnOnlyInB));
    const QSet<QString> rolesA(a.roles.begin(), a.roles.end()), rolesB(b.roles.begin(), b.roles.end());
    for (const QString &role : a.roles)
        if (!rolesB.contains(role))
            result.rolesOnlyInA << role;
    for (const QString &role : b.roles)
        if (!rolesA.contains(role))
            result.rolesOnlyInB << role;
    std::set<QString> roles;
    for (const auto *side : {&a.systemPrivileges, &b.systemPrivileges})
        for (const auto &held : *side)
            roles.insert(held.first);
    for (const QString &role : roles) {
        const auto inA = a.systemPrivileges.find(role), inB = b.systemPrivileges.find(role);
        const QStringList wanted = inA == a.systemPrivileges.end() ? QStringList() : inA->second;
        const QStringList held = inB == b.systemPrivileges.end() ? QStringList() : inB->second;
        if (wanted != held && (rolesA.contains(role) || !rolesB.contains(role)))
            result.systemPrivileges[role] = {wanted, held};
    }
}

// The plan as it is made: what is revoked, and what is granted after.
struct Plan
{
    Plan(bool newEngine, const Revokes::Owners &owners) : newEngine(newEngine), revokes(newEngine, owners) {}
    bool newEngine; // Firebird 4 and later
    Revokes revokes;
    std::vector<Grant> grants;
    // Firebird 3: a row whose option alone is taken, and the row it is to be then.
    std::vector<std::pair<Grant, Grant>> optionTaken;
};

Grant withOption(Grant row, int option)
{
    row.option = option;
    return row;
}

bool gives(const std::vector<Grant> &withdrawn, const Grant &row, int option)
{
    return std::binary_search(withdrawn.begin(), withdrawn.end(), withOption(row, option));
}

// The names no user may hold or give rows under while the statements run: a role cannot be made
// while rows name a user of its name (as grantee or grantor), and on Firebird 4 and later its system
// privileges cannot be set then either.
QSet<QString> namesToFree(const Comparison &result, bool newEngine)
{
    QSet<QString> names(result.rolesOnlyInA.begin(), result.rolesOnlyInA.end());
    if (newEngine)
        for (const auto &[role, sides] : result.systemPrivileges)
            names.insert(role);
    return names;
}

bool namesUser(const Grant &row, const QSet<QString> &names)
{
    return (row.granteeType == Kind::User && names.contains(row.grantee)) || names.contains(row.grantor);
}

// The rows only one side holds. A row that differs only in its option (or default) changes: more is
// granted again, which adds it to the row; less is taken (Firebird 3 takes the option alone; on 4 and
// later the row goes and comes back as wanted; so it does where the row names a user whose name must
// be free). Any other row of B goes, any other of A is granted.
void rowsThatDiffer(const Comparison &result, Plan &plan)
{
    const QSet<QString> toFree = namesToFree(result, plan.newEngine);
    std::multimap<decltype(withoutOption(Grant())), size_t> wantedByRow;
    for (size_t k = 0; k < result.onlyInA.size(); ++k)
        wantedByRow.insert({withoutOption(result.onlyInA[k]), k});
    std::vector<bool> handled(result.onlyInA.size(), false);
    for (const Grant &old : result.onlyInB) {
        bool changed = false;
        const auto range = wantedByRow.equal_range(withoutOption(old));
        for (auto it = range.first; it != range.second && !changed; ++it) {
            const size_t k = it->second;
            if (handled[k])
                continue;
            const Grant &wanted = result.onlyInA[k];
            changed = handled[k] = true;
            const bool less = wanted.option < old.option || (isDefaultRole(old) && !isDefaultRole(wanted));
            if (namesUser(old, toFree)) {
                plan.revokes.add(old, false);
                plan.grants.push_back(wanted);
                continue;
            }
            if (less && !plan.newEngine && !isDefaultRole(old)) {
                plan.revokes.add(old, true);
                plan.optionTaken.push_back({old, wanted});
                continue;
            }
            if (less)
                plan.revokes.add(old, false);
            plan.grants.push_back(wanted);
        }
        if (!changed)
            plan.revokes.add(old, false);
    }
    for (size_t k = 0; k < result.onlyInA.size(); ++k)
        if (!handled[k])
            plan.grants.push_back(result.onlyInA[k]);
}

// The owners' rows the engine made: what A's owners gave up and B's did not is taken from B, what
// only B's gave up is given back. A row without its option in one and gone in the other changes by one step.
void ownersRights(const Snapshot &a, const Snapshot &b, const Comparison &result, Plan &plan)
{
    for (const Grant &gone : result.withdrawnOnlyInA) {
        if (gone.option != 0) {
            // A keeps the row without its option.
            if (gives(b.withdrawn, gone, 0)) {
                plan.grants.push_back(withOption(gone, 0));
            } else {
                plan.revokes.add(withOption(gone, GrantOption), !plan.newEngine);
                if (plan.newEngine)
                    plan.grants.push_back(withOption(gone, 0));
            }
        } else {
            // A has no such row; B holds it, with its option unless B gave that up.
            plan.revokes.add(withOption(gone, gives(b.withdrawn, gone, GrantOption) ? 0 : GrantOption), false);
        }
    }
    for (const Grant &gone : result.withdrawnOnlyInB)
        if (!gives(a.withdrawn, gone, gone.option != 0 ? 0 : GrantOption))
            plan.grants.push_back(withOption(gone, GrantOption));
}

// Rows both hold that must go for a while: those naming a user whose name must be free, and on
// Firebird 4 and later, PUBLIC's default role that a role is to be granted to (the engine refuses
// that). They are revoked first and given back once that is done.
void rowsInTheWay(const Comparison &result, const std::vector<Grant> &common, Plan &plan)
{
    const QSet<QString> toFree = namesToFree(result, plan.newEngine);
    for (const Grant &row : common)
        if (namesUser(row, toFree))
            plan.revokes.add(row, false);
    if (!plan.newEngine)
        return;
    std::set<QString> receiving;
    for (const Grant &row : plan.grants)
        if (isMembership(row) && row.granteeType == Kind::Role)
            receiving.insert(row.grantee);
    for (const Grant &row : common)
        if (isDefaultRole(row) && isPublic(row.granteeType, row.grantee) && receiving.count(row.object))
            plan.revokes.add(row, false);
}

// Firebird 3: a revoke of a column's UPDATE (and a role that holds one, dropped) leaves every other
// holder of UPDATE on that column refused by the engine, though their rows stay (measured on 3.0.11,
// embedded and through a server); revoking and granting a holder's row again gives it back. So the
// other holders' rows that stay go and come back with the rest.
void columnHoldersAgain(const Snapshot &b, const Comparison &result, const std::vector<Grant> &common, Plan &plan)
{
    if (plan.newEngine)
        return;
    auto columnUpdate = [](const Grant &row) {
        return row.privilege == QChar(Letter::Update) && isColumnRow(row) && !isMembership(row);
    };
    std::set<std::pair<QString, QString>> columns; // object, column
    for (const Grant &row : plan.revokes.wholeRows())
        if (columnUpdate(row))
            columns.insert({row.object, row.field});
    const QSet<QString> dropped(result.rolesOnlyInB.begin(), result.rolesOnlyInB.end());
    for (const Grant &row : b.grants)
        if (columnUpdate(row) && row.granteeType == Kind::Role && dropped.contains(row.grantee))
            columns.insert({row.object, row.field});
    if (columns.empty())
        return;
    for (const Grant &row : common)
        if (columnUpdate(row) && columns.count({row.object, row.field}))
            plan.revokes.add(row, false);
}

// What the revokes may take and A keeps is granted again: the rows both hold, the owners' rows that
// neither gave up, and a row that was to lose only its option.
void grantAgainWhatMayGo(const Snapshot &a, const Snapshot &b, const std::vector<Grant> &common, Plan &plan)
{
    std::vector<Grant> owners;
    for (const Grant &row : ownersRows(b))
        if (!gives(a.withdrawn, row, GrantOption) && !gives(a.withdrawn, row, 0))
            owners.push_back(row);
    std::vector<Grant> held = b.grants;
    held.insert(held.end(), owners.begin(), owners.end());
    plan.revokes.passDown(held);
    for (const std::vector<Grant> *rows : std::initializer_list<const std::vector<Grant> *>{&common, &owners})
        for (const Grant &row : *rows)
            if (plan.revokes.mayTake(row))
                plan.grants.push_back(row);
    for (const auto &[old, wanted] : plan.optionTaken)
        if (plan.revokes.mayTake(old))
            plan.grants.push_back(wanted);
}

// The statements: revokes first (they may free a name a new role takes), then the roles, then the grants.
QStringList statementsOf(const Comparison &result, Plan &plan, const QString &runAs)
{
    QStringList statements;
    auto add = [&](const QString &statement) {
        if (!statement.isEmpty())
            statements << statement;
    };
    for (const Revoke &revoke : plan.revokes.ordered())
        for (const Unit &unit : units(revoke.rows))
            add(revokeText(unit.first, unit.fields, runAs, revoke.optionOnly));
    for (const QString &role : result.rolesOnlyInB)
        statements << QStringLiteral("DROP ROLE ") + quoted(role) + QLatin1Char(';');
    for (const QString &role : result.rolesOnlyInA)
        statements << QStringLiteral("CREATE ROLE ") + quoted(role) + QLatin1Char(';');
    for (const auto &[role, sides] : result.systemPrivileges)
        statements << systemPrivilegesText(role, sides.first);
    std::sort(plan.grants.begin(), plan.grants.end());
    plan.grants.erase(std::unique(plan.grants.begin(), plan.grants.end()), plan.grants.end());
    for (const Unit &unit : rolesHeldByRolesFirst(units(plan.grants)))
        add(grantText(unit.first, unit.fields, runAs));
    return statements;
}

// The snapshot with each row once, and the rows it held twice.
Snapshot eachRowOnce(const Snapshot &snapshot, std::vector<Grant> &twice)
{
    Snapshot once = snapshot;
    once.grants.clear();
    for (const Grant &row : snapshot.grants)
        if (!once.grants.empty() && once.grants.back() == row) {
            if (twice.empty() || !(twice.back() == row))
                twice.push_back(row);
        } else {
            once.grants.push_back(row);
        }
    return once;
}

} // namespace

Comparison compare(const Snapshot &wholeA, const Snapshot &wholeB, const QString &runAs)
{
    Comparison result;
    result.runAs = runAs;
    const Snapshot a = eachRowOnce(wholeA, result.twiceInA), b = eachRowOnce(wholeB, result.twiceInB);
    differences(a, b, result);
    // A file read back says nothing of its engine: it is taken as the other side's.
    Plan plan((b.ods ? b.ods : a.ods) >= 13, b.owners.empty() ? a.owners : b.owners);
    rowsThatDiffer(result, plan);
    ownersRights(a, b, result, plan);
    std::vector<Grant> common;
    std::set_intersection(a.grants.begin(), a.grants.end(), b.grants.begin(), b.grants.end(),
                          std::back_inserter(common));
    rowsInTheWay(result, common, plan);
    columnHoldersAgain(b, result, common, plan);
    grantAgainWhatMayGo(a, b, common, plan);
    result.statements = statementsOf(result, plan, runAs);
    return result;
}

namespace {

// The rows held twice, as comment lines.
QString heldTwice(const Comparison &comparison, const QString &nameA, const QString &nameB)
{
    QString text;
    for (const auto &[rows, name] : {std::pair{&comparison.twiceInA, nameA}, std::pair{&comparison.twiceInB, nameB}})
        for (const Grant &row : *rows)
            text +=
                QStringLiteral("%1 holds this row twice, the engine's own copy: no statement makes or takes "
                               "one of two, so it is no difference: %2\n")
                    .arg(escaped(name),
                         escaped(grantText(row, isColumnRow(row) ? QStringList{row.field} : QStringList(), QString())));
    return text;
}

} // namespace

QString describe(const Comparison &comparison, const QString &nameA, const QString &nameB)
{
    const QString a = escaped(nameA), b = escaped(nameB);
    if (comparison.equal())
        return QStringLiteral("The grants of %1 and %2 are the same.\n").arg(a, b)
               + heldTwice(comparison, nameA, nameB);
    // Grantee by grantee, object by object.
    std::map<std::tuple<Kind, QString>, std::map<std::tuple<Kind, QString>, QStringList>> byGrantee;
    auto note = [&](const Grant &g, const QString &where) {
        QString what = privilegeWord(g.privilege);
        if (isMembership(g))
            what = isDefaultRole(g) ? QStringLiteral("default member") : QStringLiteral("member");
        if (what.isEmpty())
            what = escaped(g.privilege);
        if (isColumnRow(g))
            what += QStringLiteral(" (") + escaped(quoted(g.field)) + QLatin1Char(')');
        if (g.option != 0)
            what += isMembership(g) ? QStringLiteral(" with admin option") : QStringLiteral(" with grant option");
        what += QStringLiteral(", granted by ") + escaped(quoted(g.grantor)) + QStringLiteral(": only in ") + where;
        byGrantee[{g.granteeType, g.grantee}][{g.objectType, g.object}] << what;
    };
    for (const Grant &g : comparison.onlyInA)
        note(g, a);
    for (const Grant &g : comparison.onlyInB)
        note(g, b);
    // An owner's right the engine made, given up on one side.
    auto gaveUp = [&](const Grant &g, const QString &where) {
        const QString what =
            privilegeWord(g.privilege) + (g.option != 0 ? QStringLiteral(" (its grant option)") : QString());
        byGrantee[{g.granteeType, g.grantee}][{g.objectType, g.object}]
            << what + QStringLiteral(", the owner's own: given up only in ") + where;
    };
    for (const Grant &g : comparison.withdrawnOnlyInA)
        gaveUp(g, a);
    for (const Grant &g : comparison.withdrawnOnlyInB)
        gaveUp(g, b);
    QString text = heldTwice(comparison, nameA, nameB);
    for (const QString &role : comparison.rolesOnlyInA)
        text += QStringLiteral("Role %1: only in %2\n").arg(escaped(quoted(role)), a);
    for (const QString &role : comparison.rolesOnlyInB)
        text += QStringLiteral("Role %1: only in %2\n").arg(escaped(quoted(role)), b);
    auto listed = [](const QStringList &names) {
        return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
    };
    for (const auto &[role, sides] : comparison.systemPrivileges)
        text += QStringLiteral("Role %1: system privileges %2 in %3; %4 in %5\n")
                    .arg(escaped(quoted(role)), listed(sides.first), a, listed(sides.second), b);
    for (const auto &[grantee, objects] : byGrantee) {
        const QString clause = granteeClause(std::get<0>(grantee), std::get<1>(grantee));
        text += escaped(clause.isEmpty() ? quoted(std::get<1>(grantee)) : clause) + QLatin1Char('\n');
        for (const auto &[object, lines] : objects) {
            const Kind kind = std::get<0>(object);
            const QString &name = std::get<1>(object);
            QString on = kind == Kind::Role ? QStringLiteral("ROLE ") + quoted(name) : objectClause(kind, name);
            if (kind == Kind::Ddl)
                on = QStringLiteral("DDL ") + ddlWords(name);
            if (on.isEmpty())
                on = QStringLiteral("%1 (object type %2%3)")
                         .arg(quoted(name))
                         .arg(code(kind))
                         .arg(privileges::onVanishedObject(kind) ? QStringLiteral(", which no longer exists")
                                                                 : QString());
            text += QStringLiteral("  ") + escaped(on) + QLatin1Char('\n');
            for (const QString &line : lines)
                text += QStringLiteral("    ") + line + QLatin1Char('\n');
        }
    }
    return text;
}

QString alignScript(const Comparison &comparison, const QString &nameA, const QString &nameB)
{
    QString text = QStringLiteral("-- Turns the grants of %1 into those of %2, written by Permora\n")
                       .arg(escaped(nameB), escaped(nameA));
    // GRANTED BY is written for every grantor but the one who runs it: run as anyone else, it records wrong grantors.
    const QString runAs = comparison.runAs.isEmpty() ? QStringLiteral("SYSDBA") : comparison.runAs;
    text +=
        QStringLiteral("-- Run on %1 as %2: isql-fb -ch UTF8 -user %3 DATABASE -i FILE\n")
            .arg(escaped(nameB), escaped(quoted(runAs)), escaped(runAs == quoted(runAs) ? runAs : delimited(runAs)));
    const auto vanished = [](const std::vector<Grant> &rows) {
        return std::any_of(rows.begin(), rows.end(),
                           [](const Grant &row) { return privileges::onVanishedObject(row.objectType); });
    };
    if (vanished(comparison.onlyInA) || vanished(comparison.onlyInB))
        text += QStringLiteral("-- No statement makes or takes the rows on objects that no longer exist (Firebird 3 "
                               "and 4 leave them on a dropped table's domains).\n");
    if (comparison.statements.isEmpty())
        text += QStringLiteral("-- Nothing differs.\n");
    for (const QString &statement : comparison.statements)
        text += statement + QLatin1Char('\n');
    text += QStringLiteral("COMMIT;\n");
    return text;
}

QString comparisonScript(const Comparison &comparison, const QString &nameA, const QString &nameB)
{
    QString text;
    for (const QString &line : describe(comparison, nameA, nameB).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        text += QStringLiteral("-- ") + line + QLatin1Char('\n');
    return text + alignScript(comparison, nameA, nameB);
}

} // namespace grants
