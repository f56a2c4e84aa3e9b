// Writing a snapshot as a script that replays it.
#include "units.h"

#include <algorithm>
#include <set>

namespace grants {

using namespace vocabulary;

// Written after the final COMMIT, so a script that ends with it was written to its end.
const QString EndMarker = QStringLiteral("-- End of the grants written by Permora");
const QString OdsLine = QStringLiteral("On-disk structure of the database:");
const QString OwnerLine = QStringLiteral("-- Owner: ");
const QString NoStatementLine = QStringLiteral("-- no statement can write: ");

// Makes an SQL string literal by doubling each single quote: O'Neil becomes 'O''Neil'. The text is
// copied first because replace() changes a string in place.
QString literal(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Folds column rows that differ only in their field into one unit, so that one statement covers
// them: rows for columns A and B of one table, alike in the rest, give a single unit with fields
// A, B. A row on a whole object gets a unit of its own with no fields, even where it is there
// twice.
std::vector<Unit> units(std::vector<Grant> rows)
{
    auto byStatement = [](const Grant &g) {
        // The field has to stay last: the rows of one statement then lie next to each other, and
        // the loop below need only look at the last unit.
        return std::tie(g.granteeType, g.grantee, g.objectType, g.object, g.privilege, g.grantor, g.option, g.field);
    };
    std::sort(rows.begin(), rows.end(),
              [&](const Grant &a, const Grant &b) { return byStatement(a) < byStatement(b); });
    std::vector<Unit> list;
    for (const Grant &row : rows) {
        const bool column = isColumnRow(row);
        if (column && !list.empty()) {
            Unit &last = list.back();
            const Grant &g = last.first;
            // A unit without fields stands for the whole object, so a column row never joins it.
            // The grantor and the option are compared too, as one statement can carry only one of
            // each.
            if (!last.fields.isEmpty() && g.granteeType == row.granteeType && g.grantee == row.grantee
                && g.objectType == row.objectType && g.object == row.object && g.privilege == row.privilege
                && g.grantor == row.grantor && g.option == row.option) {
                last.fields << row.field;
                continue;
            }
        }
        list.push_back({row, column ? QStringList{row.field} : QStringList()});
    }
    return list;
}

std::vector<Unit> rolesHeldByRolesFirst(std::vector<Unit> list)
{
    // Stable, so both groups keep the order units() gave them and the rows of a grantee stay
    // together within each group.
    std::stable_partition(list.begin(), list.end(), [](const Unit &unit) {
        return isMembership(unit.first) && unit.first.granteeType == Kind::Role;
    });
    return list;
}

QString script(const Snapshot &snapshot, const QString &source, bool createRoles)
{
    // Every name in a comment is escaped: a line break in a name must not end the comment.
    QString text;
    text += QStringLiteral("-- Grants of %1, written by Permora\n").arg(escaped(source));
    text += QStringLiteral("-- Database owner: %1\n").arg(escaped(quoted(snapshot.owner)));
    text += QStringLiteral("-- Run on a database with the same objects: isql-fb -ch UTF8 DATABASE -i FILE\n");
    text += QStringLiteral(
        "-- Grants without GRANTED BY are the owner's: run it as the owner, or as SYSDBA where SYSDBA owns it.\n");
    if (snapshot.ods)
        text += QStringLiteral("-- %1 %2 (%3)\n")
                    .arg(OdsLine)
                    .arg(snapshot.ods)
                    .arg(snapshot.ods >= 13 ? QStringLiteral("Firebird 4 or later") : QStringLiteral("Firebird 3"));
    // Who owns what the rows are on: an owner's own rights are the engine's, and a revoke may take them.
    {
        std::set<std::pair<Kind, QString>> named;
        for (const auto *rows : {&snapshot.grants, &snapshot.withdrawn})
            for (const Grant &row : *rows)
                named.insert({row.objectType, row.object});
        bool first = true;
        for (const auto &object : named) {
            const auto owner = snapshot.owners.find(object);
            const QString clause = objectClause(object.first, object.second);
            if (owner == snapshot.owners.end() || clause.isEmpty() || implicitLetters(object.first).isEmpty())
                continue;
            if (first)
                text += QStringLiteral("\n-- Owners of the objects granted on\n");
            first = false;
            text += QStringLiteral("%1%2 of %3\n").arg(OwnerLine, escaped(quoted(owner->second)), escaped(clause));
        }
    }
    if (createRoles && !snapshot.roles.isEmpty()) {
        // Each role is made only where the database lacks it: a CREATE ROLE that fails would stop a
        // replay run with -b before any grant.
        text += QStringLiteral("\n-- Roles, each made where the database does not have it yet\n");
        for (const QString &role : snapshot.roles) {
            // CREATE ROLE makes whoever runs it the owner: say so where that is not the role's.
            const auto owner = snapshot.owners.find({Kind::Role, role});
            if (owner != snapshot.owners.end() && owner->second != snapshot.owner)
                text +=
                    QStringLiteral("-- %1 is owned by %2: run as the database owner, this CREATE ROLE makes "
                                   "the role %3's instead\n")
                        .arg(escaped(quoted(role)), escaped(quoted(owner->second)), escaped(quoted(snapshot.owner)));
        }
        text += QStringLiteral("SET TERM ^ ;\nEXECUTE BLOCK AS\nBEGIN\n");
        for (const QString &role : snapshot.roles)
            text += QStringLiteral("  IF (NOT EXISTS (SELECT * FROM RDB$ROLES WHERE RDB$ROLE_NAME = %1)) THEN\n"
                                   "    EXECUTE STATEMENT %2;\n")
                        .arg(literal(role), literal(QStringLiteral("CREATE ROLE ") + quoted(role)));
        text += QStringLiteral("END^\nSET TERM ; ^\nCOMMIT;\n");
    }
    if (!snapshot.systemPrivileges.empty()) {
        text += QStringLiteral("\n-- System privileges of roles\n");
        for (const auto &[role, names] : snapshot.systemPrivileges)
            text += systemPrivilegesText(role, names) + QLatin1Char('\n');
    }
    if (!snapshot.withdrawn.empty()) {
        // The engine gives an owner these rights with what they create; these they gave up
        // since. First: a revoke later would take the grants the owner made with them.
        text += QStringLiteral("\n-- Rights the owners gave up on what they created\n");
        for (const Grant &gone : snapshot.withdrawn)
            text += revokeText(gone, {}, snapshot.owner, gone.option != 0) + QLatin1Char('\n');
    }
    // A row the engine holds twice (its own copy) is written once: no statement makes the second.
    std::vector<Grant> rows = snapshot.grants, twice;
    std::sort(rows.begin(), rows.end());
    for (auto at = std::adjacent_find(rows.begin(), rows.end()); at != rows.end();
         at = std::adjacent_find(at + 1, rows.end()))
        if (twice.empty() || !(twice.back() == *at))
            twice.push_back(*at);
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (!twice.empty()) {
        text += QStringLiteral("\n-- Rows the database holds twice (the engine's own copy): no statement makes the "
                               "second, so each is written once\n");
        for (const Grant &row : twice)
            text += QStringLiteral("-- twice: ") + rowText(row) + QLatin1Char('\n');
    }
    QString current;
    for (const Unit &unit : rolesHeldByRolesFirst(units(rows))) {
        const Grant &g = unit.first;
        const QString clause = granteeClause(g.granteeType, g.grantee);
        const QString heading =
            clause.isEmpty() ? QStringLiteral("grantee type %1 %2").arg(code(g.granteeType)).arg(quoted(g.grantee))
                             : clause;
        if (heading != current) {
            text += QStringLiteral("\n-- ") + escaped(heading) + QLatin1Char('\n');
            current = heading;
        }
        const QString statement = grantText(g, unit.fields, snapshot.owner);
        if (statement.isEmpty())
            text += NoStatementLine + rowText(g)
                    + (g.option != 0 ? QStringLiteral(", option %1").arg(g.option) : QString()) + QLatin1Char('\n');
        else
            text += statement + QLatin1Char('\n');
    }
    text += QStringLiteral("\nCOMMIT;\n") + EndMarker + QLatin1Char('\n');
    return text;
}

} // namespace grants
