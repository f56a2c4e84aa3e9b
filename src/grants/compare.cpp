// Comparing two snapshots, and the SQL that turns one into the other.
#include "units.h"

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

// A row of any grantor.
using AnyGrantor = std::tuple<Kind, QString, Kind, QString, QChar, QString>;
AnyGrantor anyGrantor(const Grant &g)
{
    return {g.granteeType, g.grantee, g.objectType, g.object, g.privilege, fieldOf(g)};
}

// What a privilege is on: kind, object and letter.
using Privilege = std::tuple<Kind, QString, QChar>;

Privilege privilegeOf(const Grant &g)
{
    return {g.objectType, g.object, g.privilege};
}

// The rows that revokes take with them besides their own (as Firebird 3
// does, measured): a table-level UPDATE or REFERENCES takes the grantee's
// column rows of that letter from the same grantor; and where the revoked row (or only its grant
// or admin option) held the option and the grantee keeps no other row of
// that privilege with it, the rows the grantee passed on (granted by them,
// one level) go too. Built once, asked per row: linear in the rows.
class Cascade
{
public:
    // Rows with the option that stay: they keep a grantee able to pass the privilege on.
    void keeps(const Grant &row)
    {
        if (row.option != 0)
            m_kept.insert({row.grantee, privilegeOf(row)});
    }
    void revoke(const Grant &row, bool optionOnly)
    {
        if (row.objectType == Kind::Ddl)
            return;
        if (!optionOnly && row.field.isEmpty() && !isMembership(row))
            m_tableLevel.insert({row.granteeType, row.grantee, row.objectType, row.object, row.privilege, row.grantor});
        if (row.option != 0 && (row.granteeType == Kind::User || isMembership(row)))
            m_passing.insert({row.grantee, privilegeOf(row)});
    }
    bool takes(const Grant &row) const
    {
        if (!row.field.isEmpty() && !isMembership(row)
            && m_tableLevel.count(
                {row.granteeType, row.grantee, row.objectType, row.object, row.privilege, row.grantor}))
            return true;
        const std::pair<QString, Privilege> from{row.grantor, privilegeOf(row)};
        return m_passing.count(from) && !m_kept.count(from) && !(row.grantee == row.grantor);
    }

private:
    std::set<std::tuple<Kind, QString, Kind, QString, QChar, QString>> m_tableLevel;
    std::set<std::pair<QString, Privilege>> m_passing, m_kept;
};

// Revokes that run together; with optionOnly only the option goes.
struct Revoke
{
    std::vector<Grant> rows;
    bool optionOnly;
};

using TableLevel = std::tuple<Kind, QString, Kind, QString, QChar>;
TableLevel tableLevelOf(const Grant &g)
{
    return {g.granteeType, g.grantee, g.objectType, g.object, g.privilege};
}

// How revokes behave on Firebird 4 and later (measured on 4.0.7 and 5.0.4):
// a REVOKE by the owner or an administrator takes the row of every grantor,
// whatever GRANTED BY names, and a table-level UPDATE or REFERENCES every
// grantor's column rows; which of the rows a grantee passed on go with the
// one held with its option depends on the order the rows are stored in. So
// each row of every grantor is revoked once, and every row A keeps that a
// revoke may take is granted again: granting what is held changes nothing.
void everyGrantor(std::vector<Grant> &revokes, std::vector<Grant> &optionRevokes,
                  const std::vector<Grant> &optionWanted, std::vector<Grant> &defaultRevokes,
                  const std::vector<Grant> &defaultWanted, std::vector<Grant> &ownerRevokes,
                  std::vector<Grant> &ownerOptionRevokes, const std::vector<Grant> &common,
                  const std::vector<Grant> &ownersKept, std::vector<Grant> &grants)
{
    std::set<AnyGrantor> whole, optionTaken, defaultTaken;
    std::set<TableLevel> tableLevel;
    std::set<std::pair<QString, Privilege>> passing;
    for (const auto *rows : {&revokes, &ownerRevokes})
        for (const Grant &row : *rows) {
            whole.insert(anyGrantor(row));
            if (row.field.isEmpty() && !isMembership(row) && row.objectType != Kind::Ddl)
                tableLevel.insert(tableLevelOf(row));
            if (row.option != 0)
                passing.insert({row.grantee, privilegeOf(row)});
        }
    for (const auto *rows : {&optionRevokes, &ownerOptionRevokes})
        for (const Grant &row : *rows) {
            optionTaken.insert(anyGrantor(row));
            passing.insert({row.grantee, privilegeOf(row)});
        }
    for (const Grant &row : defaultRevokes)
        defaultTaken.insert(anyGrantor(row));
    auto goesWhole = [&](const Grant &row) {
        return whole.count(anyGrantor(row)) || (isColumnRow(row) && tableLevel.count(tableLevelOf(row)));
    };
    auto touched = [&](const Grant &row) {
        return goesWhole(row) || optionTaken.count(anyGrantor(row)) || defaultTaken.count(anyGrantor(row))
               || (passing.count({row.grantor, privilegeOf(row)}) && row.grantee != row.grantor);
    };

    // One revoke for the rows of every grantor; none for a column row that a table-level revoke takes.
    std::set<AnyGrantor> revoked;
    auto once = [&](std::vector<Grant> &rows) {
        std::vector<Grant> kept;
        for (const Grant &row : rows) {
            const bool underTable = isColumnRow(row) && tableLevel.count(tableLevelOf(row));
            if (!underTable && revoked.insert(anyGrantor(row)).second)
                kept.push_back(row);
        }
        rows = kept;
    };
    once(revokes);
    once(ownerRevokes);
    // An option or a default on a row that goes whole comes back with the row, as A has it.
    std::set<AnyGrantor> optionsRevoked;
    auto onceOrAgain = [&](std::vector<Grant> &rows, const std::vector<Grant> *wanted, std::set<AnyGrantor> &done) {
        std::vector<Grant> kept;
        for (size_t k = 0; k < rows.size(); ++k) {
            // A row that what its grantor loses may take goes whole there: it comes back as A has it.
            if (wanted && passing.count({rows[k].grantor, privilegeOf(rows[k])}) && rows[k].grantee != rows[k].grantor)
                grants.push_back((*wanted)[k]);
            if (goesWhole(rows[k])) {
                Grant again = wanted ? (*wanted)[k] : rows[k];
                if (!wanted)
                    again.option = 0;
                grants.push_back(again);
            } else if (done.insert(anyGrantor(rows[k])).second) {
                kept.push_back(rows[k]);
            }
        }
        rows = kept;
    };
    onceOrAgain(optionRevokes, &optionWanted, optionsRevoked);
    onceOrAgain(ownerOptionRevokes, nullptr, optionsRevoked);
    std::set<AnyGrantor> defaultsRevoked;
    onceOrAgain(defaultRevokes, &defaultWanted, defaultsRevoked);
    for (const auto *rows : {&common, &ownersKept})
        for (const Grant &row : *rows)
            if (touched(row))
                grants.push_back(row);
}

// The revokes in an order where the rows a grantee passed on are revoked
// before the rows that grantee holds, each step's option revokes first.
std::vector<Revoke> downstreamFirst(const std::vector<Grant> &optionRevokes,
                                    const std::vector<Grant> &ownerOptionRevokes, const std::vector<Grant> &revokes,
                                    const std::vector<Grant> &ownerRevokes)
{
    std::vector<std::pair<Grant, bool>> items;
    for (const Grant &row : optionRevokes)
        items.push_back({row, true});
    for (const Grant &row : ownerOptionRevokes)
        items.push_back({row, true});
    for (const Grant &row : revokes)
        items.push_back({row, false});
    for (const Grant &row : ownerRevokes)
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
        const auto range = byGrantor.equal_range({row.grantee, privilegeOf(row)});
        for (auto it = range.first; it != range.second; ++it)
            if (it->second != k)
                below = std::max(below, depthOf(it->second) + 1);
        return depth[k] = below;
    };
    std::map<int, std::pair<std::vector<Grant>, std::vector<Grant>>> levels;
    for (size_t k = 0; k < items.size(); ++k)
        (items[k].second ? levels[depthOf(k)].first : levels[depthOf(k)].second).push_back(items[k].first);
    std::vector<Revoke> ordered;
    for (auto &[level, rows] : levels) {
        ordered.push_back({rows.first, true});
        ordered.push_back({rows.second, false});
    }
    return ordered;
}

} // namespace

Comparison compare(const Snapshot &a, const Snapshot &b, const QString &runAs)
{
    Comparison result;
    result.runAs = runAs;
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

    // System privileges of roles, where they differ; a role that goes takes its own along.
    {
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

    // A row that differs only in its option changes the option, not the row.
    std::multimap<decltype(withoutOption(Grant())), size_t> wantedByRow;
    for (size_t k = 0; k < result.onlyInA.size(); ++k)
        wantedByRow.insert({withoutOption(result.onlyInA[k]), k});
    std::vector<Grant> revokes, optionRevokes, optionWanted, defaultRevokes, defaultWanted, grants;
    std::vector<bool> handled(result.onlyInA.size(), false);
    for (const Grant &old : result.onlyInB) {
        bool changed = false;
        const auto range = wantedByRow.equal_range(withoutOption(old));
        for (auto it = range.first; it != range.second; ++it) {
            const size_t k = it->second;
            if (handled[k])
                continue;
            const Grant &wanted = result.onlyInA[k];
            changed = true;
            handled[k] = true;
            // Less option: take it; more: granting again adds it to the row. The same for a default role.
            bool grantAgain = wanted.option > old.option || (isDefaultRole(wanted) && !isDefaultRole(old));
            if (wanted.option < old.option) {
                optionRevokes.push_back(old);
                optionWanted.push_back(wanted);
            }
            if (isDefaultRole(old) && !isDefaultRole(wanted)) {
                defaultRevokes.push_back(old);
                defaultWanted.push_back(wanted);
            }
            if (grantAgain)
                grants.push_back(wanted);
            break;
        }
        if (!changed)
            revokes.push_back(old);
    }
    for (size_t k = 0; k < result.onlyInA.size(); ++k)
        if (!handled[k])
            grants.push_back(result.onlyInA[k]);
    // The owners' rows the engine made: what A's owners gave up and B's did not is taken from B, what
    // only B's gave up is given back. A row without its option in one and gone in the other changes by one step.
    std::vector<Grant> ownerRevokes, ownerOptionRevokes;
    auto withOption = [](Grant row, int option) {
        row.option = option;
        return row;
    };
    auto gives = [](const std::vector<Grant> &withdrawn, const Grant &row, int option) {
        Grant key = row;
        key.option = option;
        return std::binary_search(withdrawn.begin(), withdrawn.end(), key);
    };
    for (const Grant &gone : result.withdrawnOnlyInA) {
        if (gone.option != 0) {
            // A keeps the row without its option.
            if (gives(b.withdrawn, gone, 0))
                grants.push_back(withOption(gone, 0));
            else
                ownerOptionRevokes.push_back(withOption(gone, GrantOption));
        } else {
            // A has no such row; B holds it, with its option unless B gave that up.
            ownerRevokes.push_back(withOption(gone, gives(b.withdrawn, gone, GrantOption) ? 0 : GrantOption));
        }
    }
    for (const Grant &gone : result.withdrawnOnlyInB) {
        const bool stepped = gives(a.withdrawn, gone, gone.option != 0 ? 0 : GrantOption);
        if (!stepped)
            grants.push_back(withOption(gone, GrantOption));
    }

    std::vector<Grant> common;
    std::set_intersection(a.grants.begin(), a.grants.end(), b.grants.begin(), b.grants.end(),
                          std::back_inserter(common));
    // The owners' rows the engine made that B still has and keeps.
    std::vector<Grant> ownersKept;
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
            const bool gone = std::binary_search(b.withdrawn.begin(), b.withdrawn.end(), implicit)
                              || std::binary_search(b.withdrawn.begin(), b.withdrawn.end(), whole);
            const bool going =
                std::find(ownerRevokes.begin(), ownerRevokes.end(), implicit) != ownerRevokes.end()
                || std::find(ownerOptionRevokes.begin(), ownerOptionRevokes.end(), implicit) != ownerOptionRevokes.end()
                || std::find(ownerRevokes.begin(), ownerRevokes.end(), whole) != ownerRevokes.end();
            if (!gone && !going)
                ownersKept.push_back(implicit);
        }

    std::vector<Revoke> ordered;
    if (b.ods >= 13) {
        // Firebird 4 and later refuse to grant a role to a role that PUBLIC holds as a default role:
        // that default is taken first, and given back after.
        std::set<QString> receiving;
        for (const Grant &row : grants)
            if (isMembership(row) && row.granteeType == Kind::Role)
                receiving.insert(row.grantee);
        for (const Grant &row : common)
            if (isDefaultRole(row) && isPublic(row.granteeType, row.grantee) && receiving.count(row.object)) {
                defaultRevokes.push_back(row);
                defaultWanted.push_back(row);
            }
        everyGrantor(revokes, optionRevokes, optionWanted, defaultRevokes, defaultWanted, ownerRevokes,
                     ownerOptionRevokes, common, ownersKept, grants);
        // Passed-on rows are revoked before the rows they came from, so that no revoke meets a row already gone.
        ordered = downstreamFirst(optionRevokes, ownerOptionRevokes, revokes, ownerRevokes);
    } else {
        // Firebird 3: rows that both hold and that a revoke takes are granted
        // again; a row another revoke takes needs no revoke of its own (the
        // server would say it is not granted). What stays with its option:
        // the rows both hold, and the owners' rows the engine made that B still has.
        Cascade cascade;
        for (const Grant &row : common)
            cascade.keeps(row);
        for (const Grant &row : ownersKept)
            cascade.keeps(row);
        for (const Grant &row : revokes)
            cascade.revoke(row, false);
        for (const Grant &row : optionRevokes)
            cascade.revoke(row, true);
        for (const Grant &row : ownerRevokes)
            cascade.revoke(row, false);
        for (const Grant &row : ownerOptionRevokes)
            cascade.revoke(row, true);
        std::vector<Grant> ownRevokes, ownOptionRevokes;
        for (const Grant &row : revokes)
            if (!cascade.takes(row))
                ownRevokes.push_back(row);
        // A row another revoke takes whole is granted again as A has it, instead of losing its option.
        for (size_t k = 0; k < optionRevokes.size(); ++k) {
            if (cascade.takes(optionRevokes[k]))
                grants.push_back(optionWanted[k]);
            else
                ownOptionRevokes.push_back(optionRevokes[k]);
        }
        for (const Grant &row : common)
            if (cascade.takes(row))
                grants.push_back(row);
        ordered = {{ownOptionRevokes, true}, {ownerOptionRevokes, true}, {ownRevokes, false}, {ownerRevokes, false}};
    }

    auto add = [&](const QString &statement) {
        if (!statement.isEmpty())
            result.statements << statement;
    };
    // Revokes first (they may free a name a new role takes), then the roles, then the grants.
    for (const Revoke &revoke : ordered)
        for (const Unit &unit : units(revoke.rows))
            add(revokeText(unit.first, unit.fields, runAs, revoke.optionOnly));
    for (const Grant &row : defaultRevokes)
        add(revokeDefaultText(row, runAs));
    for (const QString &role : result.rolesOnlyInB)
        result.statements << QStringLiteral("DROP ROLE ") + quoted(role) + QLatin1Char(';');
    for (const QString &role : result.rolesOnlyInA)
        result.statements << QStringLiteral("CREATE ROLE ") + quoted(role) + QLatin1Char(';');
    for (const auto &[role, sides] : result.systemPrivileges)
        result.statements << systemPrivilegesText(role, sides.first);
    std::sort(grants.begin(), grants.end());
    grants.erase(std::unique(grants.begin(), grants.end()), grants.end());
    for (const Unit &unit : rolesHeldByRolesFirst(units(grants)))
        add(grantText(unit.first, unit.fields, runAs));
    return result;
}

QString describe(const Comparison &comparison, const QString &nameA, const QString &nameB)
{
    const QString a = escaped(nameA), b = escaped(nameB);
    if (comparison.equal())
        return QStringLiteral("The grants of %1 and %2 are the same.\n").arg(a, b);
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
    QString text;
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
                on = QStringLiteral("%1 (object type %2)").arg(quoted(name)).arg(code(kind));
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
