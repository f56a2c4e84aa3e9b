// A plan as people read it, as SQL, and as JSON (what a saved plan holds).
#include "plan.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace plan {

using vocabulary::escaped;
using vocabulary::quoted;

// Each name is quoted as it goes in, and the finished line is escaped once at the end, so a caller
// must not escape it again. rowJson stores the same words under "text".
QString rowWords(const Grant &row)
{
    // An empty clause means the vocabulary has none for this kind of grantee; the quoted name then
    // stands in, so the line still says who holds the right.
    const QString grantee = vocabulary::granteeClause(row.granteeType, row.grantee).isEmpty()
                                ? quoted(row.grantee)
                                : vocabulary::granteeClause(row.granteeType, row.grantee);
    QString what;
    if (vocabulary::isMembership(row)) {
        what = QStringLiteral("role %1 to %2").arg(quoted(row.object), grantee);
        if (vocabulary::isDefaultRole(row))
            what += QStringLiteral(" as a default role");
        if (row.option != 0)
            what += QStringLiteral(", with admin option");
    } else {
        QString privilege = row.objectType == Kind::Ddl ? vocabulary::ddlText(row.privilege, row.object)
                                                        : vocabulary::privilegeWord(row.privilege);
        // A privilege with no word is shown as the letter stored in the row rather than as a gap.
        if (privilege.isEmpty())
            privilege = row.privilege;
        if (vocabulary::isColumnRow(row))
            privilege += QStringLiteral(" (") + quoted(row.field) + QLatin1Char(')');
        const QString on = vocabulary::objectClause(row.objectType, row.object);
        // ddlText has been handed the object already, so a DDL right gets no "on" part. The
        // three-argument arg fills all places in one pass: a name that itself holds "%2" is not
        // filled in again, as it could be with chained calls.
        what = row.objectType == Kind::Ddl
                   ? privilege + QStringLiteral(" to ") + grantee
                   : QStringLiteral("%1 on %2 to %3").arg(privilege, on.isEmpty() ? quoted(row.object) : on, grantee);
        if (row.option != 0)
            what += QStringLiteral(", with grant option");
    }
    if (!row.grantor.isEmpty())
        what += QStringLiteral(", granted by ") + quoted(row.grantor);
    return escaped(what);
}

// A role's clause is put together here, the other kinds' come from objectClause; where that gives
// nothing, the quoted name alone is shown. The result is escaped already.
QString ownerWords(const Owner &owner)
{
    const QString on = owner.kind == Kind::Role ? QStringLiteral("ROLE ") + quoted(owner.object)
                                                : vocabulary::objectClause(owner.kind, owner.object);
    return escaped(QStringLiteral("%1 is owned by %2; the file says %3")
                       .arg(on.isEmpty() ? quoted(owner.object) : on, quoted(owner.owner), quoted(owner.wanted)));
}

namespace {

QString listed(const QStringList &names)
{
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// Values go in as they are, since QJsonDocument does the escaping JSON needs; only "text" carries
// the escaped words meant for people. A column right is known by its "column" key, which other
// rows do not have at all.
QJsonObject rowJson(const Grant &row)
{
    QJsonObject object{{"grantee", row.grantee},
                       {"grantee_kind", vocabulary::granteeKindName(row.granteeType)},
                       {"object", row.object},
                       {"privilege", vocabulary::isMembership(row) ? QStringLiteral("MEMBER")
                                     : row.objectType == Kind::Ddl ? vocabulary::ddlText(row.privilege, row.object)
                                                                   : vocabulary::privilegeWord(row.privilege)},
                       {"grantor", row.grantor},
                       {"text", rowWords(row)}};
    if (vocabulary::isColumnRow(row))
        object["column"] = row.field;
    // The keys tell a membership from a right. Both kinds of option come from the same number in
    // the row, where anything but 0 means yes.
    if (vocabulary::isMembership(row)) {
        object["admin_option"] = row.option != 0;
        object["default"] = vocabulary::isDefaultRole(row);
    } else {
        object["grant_option"] = row.option != 0;
    }
    return object;
}

} // namespace

QString planText(const Plan &plan)
{
    QString text =
        QStringLiteral("Plan of %1 for %2 (%3, run as %4)\n")
            .arg(escaped(plan.file), escaped(plan.database), modeWord(plan.mode), escaped(quoted(plan.runAs)));
    for (const Problem &problem : plan.problems)
        text += problemText(plan.file, problem) + QLatin1Char('\n');
    // Only errors end the text here; after mere warnings the plan follows. A text cut short so has
    // neither the lists nor the closing "In step." or "Drift."
    if (anyError(plan.problems))
        return text + QStringLiteral("Nothing is planned: the file has errors.\n");
    for (const QString &role : plan.rolesToCreate)
        text += QStringLiteral("Role to create: %1\n").arg(escaped(quoted(role)));
    for (const QString &role : plan.rolesToDrop)
        text += QStringLiteral("Role to drop: %1\n").arg(escaped(quoted(role)));
    // The second of the pair is what the role has now, the first what it is to have; swapped, the
    // line would report the change backwards.
    for (const auto &[role, sides] : plan.systemPrivileges)
        text += QStringLiteral("System privileges of role %1: %2 (now %3)\n")
                    .arg(escaped(quoted(role)), listed(sides.first), listed(sides.second));
    text += QStringLiteral("To grant (%1):\n").arg(plan.toGrant.size());
    for (const Grant &row : plan.toGrant)
        text += QStringLiteral("  ") + rowWords(row) + QLatin1Char('\n');
    text += QStringLiteral("To revoke (%1):\n").arg(plan.toRevoke.size());
    for (const Revoked &revoked : plan.toRevoke) {
        text += QStringLiteral("  ") + rowWords(revoked.row) + QLatin1Char('\n');
        for (const Grant &taken : revoked.takes)
            text += QStringLiteral("    takes with it, granted again: ") + rowWords(taken) + QLatin1Char('\n');
    }
    for (const Grant &row : plan.withdrawnChanges)
        text += QStringLiteral("Owner's own right changes: ") + rowWords(row) + QLatin1Char('\n');
    text += QStringLiteral("Left alone: %1 rows outside the scope, %2 rows within it that the file does not decide.\n")
                .arg(plan.outsideScope)
                .arg(plan.notListed);
    if (!plan.owners.empty()) {
        text += QStringLiteral("Owners that differ (no statement changes an owner):\n");
        for (const Owner &owner : plan.owners)
            text += QStringLiteral("  ") + ownerWords(owner) + QLatin1Char('\n');
    }
    if (plan.statements.isEmpty())
        text += QStringLiteral("No statements.\n");
    else
        text += QStringLiteral("Statements (%1):\n").arg(plan.statements.size());
    // Escaped for reading, so a line here may differ from the statement that runs; planSql and
    // planJson hold the statements unchanged.
    for (const QString &statement : plan.statements)
        text += QStringLiteral("  ") + escaped(statement) + QLatin1Char('\n');
    if (plan.access)
        text += impact::text(*plan.access, plan.database);
    else if (!plan.accessUnmeasured.isEmpty())
        text += QStringLiteral("Access this changes: not measured (%1).\n").arg(plan.accessUnmeasured);
    text += plan.inStep() ? QStringLiteral("In step.\n") : QStringLiteral("Drift.\n");
    return text;
}

// Writes a script for isql: everything but the statements and the COMMIT stands behind "--". Such
// a comment ends with its line, so whatever is added to these header lines must not bring in a
// line break.
QString planSql(const Plan &plan)
{
    QString text = QStringLiteral("-- Plan of %1 for %2 (%3), written by Permora\n")
                       .arg(escaped(plan.file), escaped(plan.database), modeWord(plan.mode));
    text += QStringLiteral("-- Run as %1: isql-fb -ch UTF8 -user %2 DATABASE -i FILE\n")
                .arg(escaped(quoted(plan.runAs)), escaped(plan.runAs));
    for (const Problem &problem : plan.problems)
        text += QStringLiteral("-- ") + problemText(plan.file, problem) + QLatin1Char('\n');
    for (const Owner &owner : plan.owners)
        text += QStringLiteral("-- Owner differs (no statement changes it): ") + ownerWords(owner) + QLatin1Char('\n');
    if (plan.statements.isEmpty())
        text += QStringLiteral("-- Nothing to do.\n");
    // Written unescaped, for the server to run, with only a line break added: each statement must
    // bring its own terminator.
    for (const QString &statement : plan.statements)
        text += statement + QLatin1Char('\n');
    return text + QStringLiteral("COMMIT;\n");
}

QByteArray planJson(const Plan &plan)
{
    QJsonObject json;
    // The mark readSavedPlan looks for: it takes no file where this is not 1, so a new number here
    // needs a change there too.
    json["permora_plan"] = 1;
    json["file"] = plan.file;
    json["database"] = plan.database;
    json["mode"] = modeWord(plan.mode);
    json["run_as"] = plan.runAs;
    json["fingerprint"] = QString::fromLatin1(plan.fingerprint);
    json["file_sha256"] = QString::fromLatin1(plan.fileSha256);
    // Errors win over the comparison: a plan with an error is "error" even if inStep would be
    // true, and readSavedPlan refuses it by this very word. Warnings alone do not change the
    // status.
    json["status"] = anyError(plan.problems) ? QStringLiteral("error")
                     : plan.inStep()         ? QStringLiteral("in step")
                                             : QStringLiteral("drift");
    QJsonArray problems;
    for (const Problem &problem : plan.problems)
        problems.append(QJsonObject{{"line", problem.at.line},
                                    {"column", problem.at.column},
                                    {"severity", problem.warning ? "warning" : "error"},
                                    {"code", problem.code},
                                    {"message", problem.message}});
    json["problems"] = problems;
    QJsonArray grant, revoke, owners;
    for (const Grant &row : plan.toGrant)
        grant.append(rowJson(row));
    for (const Revoked &revoked : plan.toRevoke) {
        QJsonObject object = rowJson(revoked.row);
        QJsonArray takes;
        for (const Grant &taken : revoked.takes)
            takes.append(rowJson(taken));
        object["takes"] = takes;
        revoke.append(object);
    }
    for (const Owner &owner : plan.owners)
        owners.append(QJsonObject{{"object", owner.object},
                                  {"kind", vocabulary::objectKindName(owner.kind)},
                                  {"owner", owner.owner},
                                  {"file_says", owner.wanted}});
    json["grant"] = grant;
    json["revoke"] = revoke;
    json["roles_to_create"] = QJsonArray::fromStringList(plan.rolesToCreate);
    json["roles_to_drop"] = QJsonArray::fromStringList(plan.rolesToDrop);
    json["owners"] = owners;
    json["left_alone"] = QJsonObject{{"outside_scope", plan.outsideScope}, {"not_decided", plan.notListed}};
    json["statements"] = QJsonArray::fromStringList(plan.statements);
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

// On false, error holds the message and saved is untouched, since all the checks come before the
// first write to it.
bool readSavedPlan(const QString &path, SavedPlan *saved, QString *error)
{
    QFile file(path);
    // The type is tested before opening, so a folder is refused as "not a regular file" and not
    // with whatever open would say. The file's own error is used only when neither of the first
    // two reasons fits.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2")
                     .arg(path, !QFileInfo::exists(path)    ? QStringLiteral("there is no such file")
                                : !QFileInfo(path).isFile() ? QStringLiteral("not a regular file")
                                                            : file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    const QJsonObject json = document.object();
    // A missing key reads as 0, as no array or as an empty string, and text that is no JSON gives
    // an empty object, so each of them fails here. For example {"statements": []} is refused for
    // want of the mark, though an empty list of statements is itself accepted.
    if (document.isNull() || json.value("permora_plan").toInt() != 1 || !json.value("statements").isArray()
        || json.value("fingerprint").toString().isEmpty()) {
        *error = QStringLiteral("%1 is no plan saved by permora-cli plan --out").arg(path);
        return false;
    }
    if (json.value("status").toString() == QLatin1String("error")) {
        *error = QStringLiteral("%1 is a plan of a file with errors").arg(path);
        return false;
    }
    // The loop below appends, so statements left from an earlier read have to go first.
    saved->statements.clear();
    for (const QJsonValue &statement : json.value("statements").toArray())
        saved->statements << statement.toString();
    saved->fingerprint = json.value("fingerprint").toString().toLatin1();
    // Not among the keys tested above: a plan without it is still read, with an empty hash.
    saved->fileSha256 = json.value("file_sha256").toString().toLatin1();
    return true;
}

} // namespace plan
