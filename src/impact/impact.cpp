/*
 * Tells what a list of grant statements would do to access by running them for real in a
 * transaction that is then rolled back. grantStatements() filters a script down to the statements
 * that may run, and measure() executes them between two reads of the access model. measure()
 * compares the rows of the two reads, works out which objects and columns the differences can
 * touch, and asks both models who reaches those. text() and json() only render the resulting
 * Impact and need no database.
 */
#include "impact.h"

#include "db/database.h"
#include "db/fib.h"
#include "db/script.h"
#include "db/transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>

namespace impact {

using namespace vocabulary;

namespace {

// The export's one block: it makes each role the database lacks, and nothing else.
bool makesMissingRoles(const QString &statement)
{
    // Compiled once and anchored at both ends, so text before or after the block makes it fail. It
    // matches case exactly, as script() in the grants module writes the block. A quoted name may
    // hold doubled quotes: 'O''BRIEN' is read as one literal. A block with no IF in it matches
    // too.
    static const QRegularExpression block(
        QStringLiteral("^EXECUTE BLOCK AS\\s+BEGIN\\s+(?:IF \\(NOT EXISTS \\(SELECT \\* FROM RDB\\$ROLES WHERE "
                       "RDB\\$ROLE_NAME = '(?:[^']|'')*'\\)\\) THEN\\s+EXECUTE STATEMENT 'CREATE ROLE "
                       "(?:[^']|'')*';\\s+)*END$"));
    return block.match(statement.trimmed()).hasMatch();
}

// Both inputs must be sorted by Grant's own order, as std::set_difference requires. Copies are
// counted: a row held twice in a and once in b is left once in the result.
std::vector<Grant> minus(const std::vector<Grant> &a, const std::vector<Grant> &b)
{
    std::vector<Grant> left;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(left));
    return left;
}

using Key = std::tuple<Kind, QString, QChar, Kind, QString, QString>; // grantee, privilege, target

// A kind for which objectClause() gives nothing falls back to the quoted name alone. A column is
// appended after a dot, and both parts are escaped on their own.
QString targetWords(const effective::Target &target)
{
    const QString clause = objectClause(target.kind, target.name);
    return escaped(clause.isEmpty() ? quoted(target.name) : clause)
           + (target.column.isEmpty() ? QString() : QLatin1Char('.') + escaped(quoted(target.column)));
}

QString granteeWords(const Access &access)
{
    if (isPublic(access.granteeKind, access.grantee))
        return QStringLiteral("PUBLIC");
    return escaped(granteeClause(access.granteeKind, access.grantee));
}

// Paths that read alike are told once. measure() compares these lists to decide whether an access
// changed, so two paths worded the same before and one of them after count as no change. The order
// of the words counts in that comparison.
QStringList waysWords(const std::vector<effective::Path> &ways)
{
    QStringList words;
    for (const effective::Path &path : ways)
        words << effective::cellWords(path);
    words.removeDuplicates();
    return words;
}

// Names go in as stored, neither quoted nor escaped for SQL, because QJsonDocument does the
// escaping JSON needs. An empty "before" marks a gain, an empty "after" a loss.
QJsonObject accessJson(const Access &access)
{
    auto ways = [](const std::vector<effective::Path> &paths) {
        QJsonArray list;
        for (const effective::Path &path : paths)
            list.append(QJsonObject{{QStringLiteral("how"), effective::howWord(path.how)},
                                    {QStringLiteral("via"), path.via},
                                    {QStringLiteral("role"), path.loginRole},
                                    {QStringLiteral("grantOption"), path.passOn},
                                    {QStringLiteral("words"), effective::cellWords(path)}});
        return list;
    };
    return QJsonObject{{QStringLiteral("granteeKind"), isPublic(access.granteeKind, access.grantee)
                                                           ? QStringLiteral("PUBLIC")
                                                           : granteeKindName(access.granteeKind).toUpper()},
                       {QStringLiteral("grantee"), access.grantee},
                       {QStringLiteral("privilege"), privilegeWord(access.privilege)},
                       {QStringLiteral("objectKind"), objectKindName(access.target.kind)},
                       {QStringLiteral("object"), access.target.name},
                       {QStringLiteral("column"), access.target.column},
                       {QStringLiteral("before"), ways(access.before)},
                       {QStringLiteral("after"), ways(access.after)}};
}

} // namespace

// One foreign statement refuses the whole script. The empty list returned then looks the same as
// that of a script with nothing to run, so only the text in refused tells the two apart; it is
// left untouched when nothing is refused.
QStringList grantStatements(const QString &script, QString *refused)
{
    static const QRegularExpression grantWords(
        QStringLiteral("^(GRANT|REVOKE|CREATE\\s+ROLE|ALTER\\s+ROLE|DROP\\s+ROLE)\\s"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    int number = 0;
    for (QString statement : fib::splitScript(script)) {
        statement = statement.trimmed();
        // The terminator is cut before the test for emptiness, so a lone semicolon is skipped and
        // not counted.
        if (statement.endsWith(QLatin1Char(';')))
            statement.chop(1);
        if (statement.isEmpty())
            continue;
        // Counted before COMMIT is dropped, so the number follows the script: in GRANT, COMMIT,
        // SELECT the refusal names statement 3.
        ++number;
        // A COMMIT must not reach measure(): it would make the statements before it permanent and
        // end the transaction that is to be rolled back.
        if (statement.compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) == 0)
            continue;
        if (!grantWords.match(statement).hasMatch() && !makesMissingRoles(statement)) {
            if (refused)
                *refused = QStringLiteral("Statement %1 is no grant, revoke or role statement: %2")
                               .arg(number)
                               .arg(escaped(statement.left(80)));
            return {};
        }
        statements << statement;
    }
    return statements;
}

// A statement that fails throws out of here with no partial result, and the guard still rolls
// back. The statements should come from grantStatements(), since nothing is checked again here.
Impact measure(TFIBDatabase &database, TFIBTransaction &transaction, const QStringList &statements)
{
    Impact impact;
    // A transaction the caller left open is ended first, so the rollback below covers just this
    // run.
    if (transaction.Active())
        transaction.SetActive(false);
    transaction.StartTransaction();
    // Nothing of it is kept, whatever happens.
    const auto rolledBack = qScopeGuard([&] {
        // An exception that leaves a scope guard terminates the program, so a failed rollback is
        // swallowed here.
        try {
            if (transaction.Active())
                transaction.Rollback();
        } catch (const EDatabaseError &) {
            // A lost connection rolls back on the server's side.
        }
    });
    // The models hold every row, the engine's too: the rows before and after are theirs.
    const effective::Model before = effective::Model::read(database, transaction);
    for (const QString &statement : statements)
        fib::executeImmediate(transaction, statement);
    // Read in the same transaction, since the changes are uncommitted and no other transaction
    // would see them.
    const effective::Model after = effective::Model::read(database, transaction);
    // Copies, because minus() needs sorted rows.
    std::vector<Grant> rowsBefore = before.rows(), rowsAfter = after.rows();
    std::sort(rowsBefore.begin(), rowsBefore.end());
    std::sort(rowsAfter.begin(), rowsAfter.end());
    impact.added = minus(rowsAfter, rowsBefore);
    impact.removed = minus(rowsBefore, rowsAfter);
    for (const QString &role : after.roles())
        if (!before.roles().count(role))
            impact.rolesMade << role;
    for (const QString &role : before.roles())
        if (!after.roles().count(role))
            impact.rolesDropped << role;
    // Roles from both sides: one that gains its first system privilege is only in after, one that
    // loses its last only in before.
    std::set<QString> systemRoles;
    for (const auto *model : {&before, &after})
        for (const auto &[role, names] : model->systemPrivileges())
            systemRoles.insert(role);
    for (const QString &role : systemRoles) {
        const auto a = before.systemPrivileges().find(role), b = after.systemPrivileges().find(role);
        const QStringList was = a == before.systemPrivileges().end() ? QStringList() : a->second;
        const QStringList is = b == after.systemPrivileges().end() ? QStringList() : b->second;
        // The pair is before, then after; text() and json() rely on that order.
        if (was != is)
            impact.systemPrivileges[role] = {was, is};
    }

    // What the changed rows are on, and, for a role whose holders changed, what the role (and every
    // role that brings it) holds rows on.
    std::set<std::tuple<Kind, QString, QString>> targets;
    std::set<QString> roles;
    for (const auto *rows : {&impact.added, &impact.removed})
        for (const Grant &row : *rows) {
            // In a membership row the object is the role held and the grantee its holder. Where
            // the holder is a role too, what it holds is looked at as well.
            if (isMembership(row)) {
                roles.insert(row.object);
                if (row.granteeType == Kind::Role)
                    roles.insert(row.grantee);
                continue;
            }
            // Objects of a kind that has no privileges to ask about give no target.
            if (effective::Model::privilegesOf({row.objectType, row.object, QString()}).isEmpty())
                continue;
            // A column row adds the whole relation as well as the column, because SELECT on a
            // column is reported only at the relation.
            targets.insert({row.objectType, row.object, QString()});
            if (isColumnRow(row))
                targets.insert({row.objectType, row.object, row.field});
        }
    // Climbs from each role to the roles that hold it until a pass adds none. With R1 held by R2
    // and R2 by R3, a change of R1's holders yields R1, R2 and R3. Both models are walked because
    // a revoked membership is only in before and a new one only in after. The insert stands left
    // of the ||, so it runs even when grew is already true. Circular memberships end too, as the
    // set stops growing.
    for (bool grew = !roles.empty(); grew;) {
        grew = false;
        for (const auto *model : {&before, &after})
            for (const Grant &row : model->rows())
                if (isMembership(row) && row.granteeType == Kind::Role && roles.count(row.object))
                    grew = roles.insert(row.grantee).second || grew;
    }
    for (const auto *model : {&before, &after})
        for (const Grant &row : model->rows())
            if (row.granteeType == Kind::Role && roles.count(row.grantee) && !isMembership(row)
                && !effective::Model::privilegesOf({row.objectType, row.object, QString()}).isEmpty()) {
                targets.insert({row.objectType, row.object, QString()});
                if (isColumnRow(row))
                    targets.insert({row.objectType, row.object, row.field});
            }

    for (const auto &[kind, name, column] : targets) {
        const effective::Target target{kind, name, column};
        // Joins the two sides by grantee, privilege and target. The grantee's kind is part of the
        // key, so a user and a role of the same name stay apart.
        std::map<Key, Access> held;
        for (const auto &[model, side] : {std::pair{&before, 0}, std::pair{&after, 1}})
            for (const effective::Path &path : model->who(target)) {
                // SELECT of a column is SELECT of its relation, told once there.
                if (!column.isEmpty() && path.privilege == QChar(Letter::Select))
                    continue;
                // An entry comes into being only when a path is added to it, so before and after
                // are never both empty.
                Access &access = held[{path.granteeKind, path.grantee, path.privilege, kind, name, column}];
                access.granteeKind = path.granteeKind;
                access.grantee = path.grantee;
                access.privilege = path.privilege;
                access.target = target;
                (side == 0 ? access.before : access.after).push_back(path);
            }
        // A user with a direct grant who also gets the privilege through a role has paths on both
        // sides with different words, and lands in changed. With no path before it would be
        // gained, with none after, lost.
        for (auto &[key, access] : held) {
            if (access.before.empty())
                impact.gained.push_back(access);
            else if (access.after.empty())
                impact.lost.push_back(access);
            else if (waysWords(access.before) != waysWords(access.after))
                impact.changed.push_back(access);
        }
    }
    return impact;
}

QString lossWords(const Access &access)
{
    return QStringLiteral("%1 loses %2 on %3")
        .arg(granteeWords(access), privilegeWord(access.privilege), targetWords(access.target));
}

QString text(const Impact &impact, const QString &database)
{
    QString text = QStringLiteral("Access this changes on %1:\n").arg(escaped(database));
    // "none" speaks of access alone: the last line may still count rows or name roles made or
    // dropped.
    if (impact.gained.empty() && impact.lost.empty() && impact.changed.empty() && impact.systemPrivileges.empty())
        text += QStringLiteral("  none\n");
    for (const Access &access : impact.lost)
        text += QStringLiteral("  %1 (held: %2)\n").arg(lossWords(access), waysWords(access.before).join("; "));
    for (const Access &access : impact.gained)
        text += QStringLiteral("  %1 gains %2 on %3 (%4)\n")
                    .arg(granteeWords(access), privilegeWord(access.privilege), targetWords(access.target),
                         waysWords(access.after).join("; "));
    for (const Access &access : impact.changed)
        text += QStringLiteral("  %1 keeps %2 on %3, now %4 (was %5)\n")
                    .arg(granteeWords(access), privilegeWord(access.privilege), targetWords(access.target),
                         waysWords(access.after).join("; "), waysWords(access.before).join("; "));
    // The new privileges come first in the sentence, so sides.second is printed before
    // sides.first.
    for (const auto &[role, sides] : impact.systemPrivileges)
        text += QStringLiteral("  ROLE %1: system privileges %2, were %3 (on every object)\n")
                    .arg(escaped(quoted(role)),
                         sides.second.isEmpty() ? QStringLiteral("none") : sides.second.join(QStringLiteral(", ")),
                         sides.first.isEmpty() ? QStringLiteral("none") : sides.first.join(QStringLiteral(", ")));
    text += QStringLiteral("Rows: %1 added, %2 removed").arg(impact.added.size()).arg(impact.removed.size());
    if (!impact.rolesMade.isEmpty())
        text += QStringLiteral("; roles made: ") + escaped(impact.rolesMade.join(QStringLiteral(", ")));
    if (!impact.rolesDropped.isEmpty())
        text += QStringLiteral("; roles dropped: ") + escaped(impact.rolesDropped.join(QStringLiteral(", ")));
    return text + QStringLiteral(".\n");
}

// Lists with nothing in them are written as empty arrays, so the top-level keys are the same for
// every result. QJsonObject sorts its keys, so the output does not follow the order written here.
QByteArray json(const Impact &impact, const QString &database)
{
    auto list = [](const std::vector<Access> &accesses) {
        QJsonArray array;
        for (const Access &access : accesses)
            array.append(accessJson(access));
        return array;
    };
    QJsonObject system;
    for (const auto &[role, sides] : impact.systemPrivileges)
        system.insert(role, QJsonObject{{QStringLiteral("before"), QJsonArray::fromStringList(sides.first)},
                                        {QStringLiteral("after"), QJsonArray::fromStringList(sides.second)}});
    const QJsonObject object{{QStringLiteral("format"), 1},
                             {QStringLiteral("database"), database},
                             {QStringLiteral("lost"), list(impact.lost)},
                             {QStringLiteral("gained"), list(impact.gained)},
                             {QStringLiteral("changed"), list(impact.changed)},
                             {QStringLiteral("systemPrivileges"), system},
                             {QStringLiteral("rowsAdded"), int(impact.added.size())},
                             {QStringLiteral("rowsRemoved"), int(impact.removed.size())},
                             {QStringLiteral("rolesMade"), QJsonArray::fromStringList(impact.rolesMade)},
                             {QStringLiteral("rolesDropped"), QJsonArray::fromStringList(impact.rolesDropped)}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace impact
