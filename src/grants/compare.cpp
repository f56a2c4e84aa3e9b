// Comparing two snapshots, and the SQL that turns one into the other.
#include "units.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <set>

namespace grants {

using namespace vocabulary;

namespace {

// A row without its option: rows equal in this differ only in the option.
auto withoutOption(const Grant &g)
{
    return std::make_tuple(g.granteeType, g.grantee, g.objectType, g.object, g.privilege, g.field, g.grantor);
}

// What a privilege is on: kind, object and letter.
using Privilege = std::tuple<Kind, QString, QChar>;
// A grantee's privilege.
using Held = std::tuple<Kind, QString, Kind, QString, QChar>;

// The rows that revokes take with them besides their own: a table-level
// UPDATE or REFERENCES takes the grantee's column rows of that letter, and
// a privilege or its option taken from a user takes what that user passed
// on (one level). Built once, asked per row: linear in the rows.
class Cascade
{
public:
    void add(const Grant &revoke, bool optionOnly)
    {
        if (isMembership(revoke) || revoke.objectType == Kind::Ddl)
            return;
        if (!optionOnly && revoke.field.isEmpty())
            m_tableLevel.insert(
                {revoke.granteeType, revoke.grantee, revoke.objectType, revoke.object, revoke.privilege});
        if (revoke.granteeType == Kind::User)
            ++m_passedOnBy[{revoke.grantee, {revoke.objectType, revoke.object, revoke.privilege}}];
        m_revokes.insert(revoke);
    }
    bool takes(const Grant &row) const
    {
        if (!row.field.isEmpty()
            && m_tableLevel.count({row.granteeType, row.grantee, row.objectType, row.object, row.privilege}))
            return true;
        const auto found = m_passedOnBy.find({row.grantor, {row.objectType, row.object, row.privilege}});
        if (found == m_passedOnBy.end())
            return false;
        // A row the grantee gave themself is not taken by its own revoke alone.
        const bool itself = row.granteeType == Kind::User && row.grantee == row.grantor && m_revokes.count(row);
        return found->second > (itself ? 1 : 0);
    }

private:
    std::set<Held> m_tableLevel;
    std::map<std::pair<QString, Privilege>, int> m_passedOnBy;
    std::set<Grant> m_revokes;
};

} // namespace

Comparison compare(const Snapshot &a, const Snapshot &b, const QString &runAs)
{
    Comparison result;
    std::set_difference(a.grants.begin(), a.grants.end(), b.grants.begin(), b.grants.end(),
                        std::back_inserter(result.onlyInA));
    std::set_difference(b.grants.begin(), b.grants.end(), a.grants.begin(), a.grants.end(),
                        std::back_inserter(result.onlyInB));
    const QSet<QString> rolesA(a.roles.begin(), a.roles.end()), rolesB(b.roles.begin(), b.roles.end());
    for (const QString &role : a.roles)
        if (!rolesB.contains(role))
            result.rolesOnlyInA << role;
    for (const QString &role : b.roles)
        if (!rolesA.contains(role))
            result.rolesOnlyInB << role;

    // A row that differs only in its option changes the option, not the row.
    std::multimap<decltype(withoutOption(Grant())), size_t> wantedByRow;
    for (size_t k = 0; k < result.onlyInA.size(); ++k)
        wantedByRow.insert({withoutOption(result.onlyInA[k]), k});
    std::vector<Grant> revokes, optionRevokes, grants;
    std::vector<bool> handled(result.onlyInA.size(), false);
    for (const Grant &old : result.onlyInB) {
        bool option = false;
        const auto range = wantedByRow.equal_range(withoutOption(old));
        for (auto it = range.first; it != range.second; ++it) {
            const size_t k = it->second;
            if (handled[k])
                continue;
            const Grant &wanted = result.onlyInA[k];
            option = true;
            handled[k] = true;
            // Less option: take it; more: granting again adds it to the row.
            if (wanted.option < old.option)
                optionRevokes.push_back(old);
            else
                grants.push_back(wanted);
        }
        if (!option)
            revokes.push_back(old);
    }
    for (size_t k = 0; k < result.onlyInA.size(); ++k)
        if (!handled[k])
            grants.push_back(result.onlyInA[k]);

    // Rows that both databases hold and that a revoke takes are granted again;
    // a row another revoke takes needs no revoke of its own (the server would
    // say it is not granted).
    Cascade cascade;
    for (const Grant &row : revokes)
        cascade.add(row, false);
    for (const Grant &row : optionRevokes)
        cascade.add(row, true);
    std::vector<Grant> ownRevokes;
    for (const Grant &row : revokes)
        if (!cascade.takes(row))
            ownRevokes.push_back(row);
    std::vector<Grant> common;
    std::set_intersection(a.grants.begin(), a.grants.end(), b.grants.begin(), b.grants.end(),
                          std::back_inserter(common));
    for (const Grant &row : common)
        if (cascade.takes(row))
            grants.push_back(row);
    revokes = ownRevokes;

    for (const QString &role : result.rolesOnlyInA)
        result.statements << QStringLiteral("CREATE ROLE ") + quoted(role) + QLatin1Char(';');
    auto add = [&](const QString &statement) {
        if (!statement.isEmpty())
            result.statements << statement;
    };
    for (const Unit &unit : units(optionRevokes))
        add(revokeText(unit.first, unit.fields, runAs, true));
    for (const Unit &unit : units(revokes))
        add(revokeText(unit.first, unit.fields, runAs));
    for (const Unit &unit : units(grants))
        add(grantText(unit.first, unit.fields, runAs));
    for (const QString &role : result.rolesOnlyInB)
        result.statements << QStringLiteral("DROP ROLE ") + quoted(role) + QLatin1Char(';');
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
    QString text;
    for (const QString &role : comparison.rolesOnlyInA)
        text += QStringLiteral("Role %1: only in %2\n").arg(escaped(quoted(role)), a);
    for (const QString &role : comparison.rolesOnlyInB)
        text += QStringLiteral("Role %1: only in %2\n").arg(escaped(quoted(role)), b);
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
    text += QStringLiteral("-- Run on %1: isql-fb -ch UTF8 DATABASE -i FILE\n").arg(escaped(nameB));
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
