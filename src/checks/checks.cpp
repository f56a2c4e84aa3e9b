#include "checks.h"

#include "db/database.h"
#include "db/dataset.h"
#include "db/errors.h"
#include "db/transaction.h"
#include "privileges/catalog.h"
#include "privileges/datam.h"
#include "privileges/systemprivileges.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <map>
#include <set>

namespace checks {

using namespace vocabulary;

namespace {

// For sentences only: quoted first, then escaped. The SQL below uses quoted() alone, because an
// escaped name need not be the name the server knows.
QString shown(const QString &name)
{
    return escaped(quoted(name));
}

// Without quotes, since it is compared with role names as the grant rows store them.
const QString Admin = QStringLiteral("RDB$ADMIN");

// What rows give, as a finding names it: "DELETE, SELECT WITH GRANT OPTION, UPDATE (A)", sorted, each once;
// with the object where the finding is about a grantee alone.
QString privilegesOf(const std::vector<const Grant *> &rows, bool withObject = false)
{
    QStringList words;
    for (const Grant *row : rows) {
        // A membership is tested first and reads as the word role and the quoted name; a DDL row
        // gets its words from ddlText(), and anything else the word of its privilege letter.
        QString word = isMembership(*row)             ? QStringLiteral("role ") + quoted(row->object)
                       : row->objectType == Kind::Ddl ? ddlText(row->privilege, row->object)
                                                      : privilegeWord(row->privilege);
        // A field is printed as a column name, as in UPDATE ("A"), so a membership row, whose
        // object is a role, never shows one.
        if (!row->field.isEmpty() && !isMembership(*row))
            word += QStringLiteral(" (") + quoted(row->field) + QLatin1Char(')');
        // Memberships and DDL rows were given their object with the word above; naming it again
        // would double it.
        if (withObject && !isMembership(*row) && row->objectType != Kind::Ddl)
            word += QStringLiteral(" ON ") + quoted(row->object);
        if (row->option != 0)
            word += isMembership(*row) ? QStringLiteral(" WITH ADMIN OPTION") : QStringLiteral(" WITH GRANT OPTION");
        words << word;
    }
    // Sorting and dropping repeats makes the text independent of the order of the rows: SELECT
    // granted by two grantors gives one SELECT. Findings carry this text in their key, so without
    // it a baseline could stop matching although no privilege changed.
    words.sort();
    words.removeDuplicates();
    return words.join(QStringLiteral(", "));
}

} // namespace

QString severityWord(Severity severity)
{
    switch (severity) {
    case Severity::High: return QStringLiteral("high");
    case Severity::Warning: return QStringLiteral("warning");
    case Severity::Info: return QStringLiteral("info");
    }
    // Reached only with a value outside the enumeration; the switch names each of the three
    // severities.
    return QString();
}

// Four parts, so always three tabs, even where a part is empty; readBaseline() counts on that.
// Severity, sentence and SQL stay out, so that rewording a sentence does not turn an accepted
// finding into a new one.
QString Finding::key() const
{
    return QStringList{rule, escaped(grantee), escaped(object), escaped(about)}.join(QLatin1Char('\t'));
}

// Severities compare in the order they are declared, so High comes first. The other fields are
// those of key(), and each rule uses a single severity, so findings with equal keys end up side by
// side, which the merging in check() needs.
bool Finding::operator<(const Finding &other) const
{
    return std::tie(severity, rule, grantee, object, about)
           < std::tie(other.severity, other.rule, other.grantee, other.object, other.about);
}

Result check(TFIBDatabase &database, TFIBTransaction &transaction, const std::optional<QStringList> &serverUsers,
             const QString &runAs)
{
    Result result;
    std::vector<Grant> rows;
    std::set<std::pair<Kind, QString>> system;
    QStringList roles;
    std::map<QString, QStringList> systemPrivileges;
    fib::readingIn(transaction, [&] {
        rows = privileges::privilegeRows(database, transaction, false);
        for (const privileges::Owned &object : privileges::owners(database, transaction))
            if (object.system)
                system.insert({object.kind, object.name});
        fib::eachRow(database, transaction,
                     QStringLiteral("select rdb$role_name from rdb$roles where coalesce(rdb$system_flag, 0) = 0"),
                     [&](TFIBDataSet &data) { roles << data.Fields(0).AsUnpadded(); });
        systemPrivileges = privileges::roleSystemPrivileges(database, transaction);
    });
    auto add = [&](const char *rule, Severity severity, const QString &grantee, const QString &object,
                   const QString &sentence, const QStringList &sql, const QString &about = QString()) {
        result.findings.push_back({QString::fromLatin1(rule), severity, grantee, object, sentence, sql, about});
    };
    auto revokes = [&](const std::vector<const Grant *> &list, bool optionOnly = false) {
        QStringList sql;
        for (const Grant *row : list)
            sql << revokeText(*row, {}, runAs, optionOnly);
        sql.removeAll(QString());
        sql.removeDuplicates();
        return sql;
    };
    const bool newer = database.OdsMajor() >= 13;

    // Users that hold privileges or roles and that the server does not know.
    std::map<QString, std::vector<const Grant *>> byUser;
    for (const Grant &row : rows)
        if (row.granteeType == Kind::User && !isPublic(row.granteeType, row.grantee)
            && row.grantee != QLatin1String("SYSDBA"))
            byUser[row.grantee].push_back(&row);
    if (!serverUsers)
        result.notes << QStringLiteral("ORPHAN_GRANTEE was not checked: the server's user list cannot be read here.");
    else
        for (const auto &[user, held] : byUser)
            if (!serverUsers->contains(user))
                add("ORPHAN_GRANTEE", Severity::High, user, QString(),
                    QStringLiteral("%1 holds %2 grants but is no user of the server.")
                        .arg(shown(user))
                        .arg(held.size()),
                    revokes(held), privilegesOf(held, true));

    // PUBLIC: privileges on user objects, and options it could pass on.
    std::map<QString, std::vector<const Grant *>> publicOn, publicPassing;
    for (const Grant &row : rows) {
        if (!isPublic(row.granteeType, row.grantee))
            continue;
        if (row.option != 0)
            publicPassing[row.object].push_back(&row);
        if (!isMembership(row) && row.objectType != Kind::Ddl && !system.count({row.objectType, row.object}))
            publicOn[row.object].push_back(&row);
    }
    for (const auto &[object, held] : publicOn)
        add("PUBLIC_ACCESS", Severity::Warning, publicName(), object,
            QStringLiteral("PUBLIC holds %1 on %2: every user does.").arg(escaped(privilegesOf(held)), shown(object)),
            revokes(held), privilegesOf(held));
    for (const auto &[object, held] : publicPassing)
        add("PUBLIC_PASS_ON", Severity::High, publicName(), object,
            QStringLiteral("PUBLIC holds %1 with the option to pass it on: every user may grant it.")
                .arg(isMembership(*held.front()) ? QStringLiteral("role ") + shown(object) : shown(object)),
            revokes(held, true), privilegesOf(held));

    // Roles: who holds them, what they hold.
    std::map<QString, std::vector<const Grant *>> members, holdings;
    for (const Grant &row : rows) {
        if (isMembership(row))
            members[row.object].push_back(&row);
        if (row.granteeType == Kind::Role)
            holdings[row.grantee].push_back(&row);
    }
    if (const auto admins = members.find(Admin); admins != members.end())
        for (const Grant *row : admins->second)
            add("ADMIN_ROLE", Severity::Info, row->grantee, Admin,
                QStringLiteral("%1 holds RDB$ADMIN: connecting with it%2, it may do everything.")
                    .arg(shown(row->grantee), newer ? QStringLiteral(" (or as a default role)") : QString()),
                revokes({row}), privilegesOf({row}));
    for (const QString &role : roles) {
        if (!members.count(role))
            add("EMPTY_ROLE", Severity::Warning, QString(), role,
                QStringLiteral("Nobody holds role %1.").arg(shown(role)),
                {QStringLiteral("DROP ROLE ") + quoted(role) + QLatin1Char(';')});
        if (!holdings.count(role) && !systemPrivileges.count(role))
            add("UNUSED_ROLE", Severity::Info, QString(), role,
                QStringLiteral("Role %1 holds no privilege.").arg(shown(role)),
                {QStringLiteral("DROP ROLE ") + quoted(role) + QLatin1Char(';')});
    }
    // A user of a role's name: a login with that role, or a grant to either, is easily the other's.
    for (const auto &[user, held] : byUser)
        if (roles.contains(user))
            add("NAME_CLASH", Severity::High, user, user,
                QStringLiteral("User %1 has the name of a role.").arg(shown(user)), revokes(held),
                privilegesOf(held, true));
    // A user of the server named like a role of the database: the server refuses that user's login here.
    // Nothing SQL can do to the database mends it (the user or the role must be renamed).
    if (serverUsers)
        for (const QString &user : *serverUsers)
            if (roles.contains(user) && !byUser.count(user))
                add("NAME_CLASH", Severity::High, user, user,
                    QStringLiteral("User %1 of the server has the name of a role: the server refuses its login to "
                                   "this database.")
                        .arg(shown(user)),
                    {});

    // A user's own grant that a role gives too, where the role is in force whenever the grant is: a
    // default role of the user's own (Firebird 4 and later). A role counts only when named at login
    // otherwise, and a login without it would lose the privilege; PUBLIC's default role is one that
    // PUBLIC_DEFAULT_ROLE's mend takes away, so it is no ground for a revoke here. The direct grant's
    // option is kept unless the role's row has one too. Never offered: a revoke of what the user
    // passed on (the server's cascade takes theirs too) or of an owner's own row.
    std::map<std::tuple<QString, Kind, QChar, QString>, std::vector<const Grant *>> byRole;
    for (const Grant &row : rows)
        if (row.granteeType == Kind::Role && !isMembership(row))
            byRole[{row.object, row.objectType, row.privilege, row.field}].push_back(&row);
    std::set<std::tuple<QString, QString, QChar>> passedOn; // grantor, object, privilege
    for (const Grant &row : rows)
        if (row.grantor != row.grantee)
            passedOn.insert({row.grantor, row.object, row.privilege});
    for (const auto &[user, held] : byUser) {
        std::set<QString> defaults;
        for (const Grant *row : held)
            if (isDefaultRole(*row))
                defaults.insert(row->object);
        // By object and role: the rows the role makes redundant.
        std::map<std::pair<QString, QString>, std::vector<const Grant *>> redundant;
        for (const Grant *row : held) {
            if (isMembership(*row) || !newer || row->grantor == user
                || passedOn.count({user, row->object, row->privilege}))
                continue;
            const auto giving = byRole.find({row->object, row->objectType, row->privilege, row->field});
            if (giving == byRole.end())
                continue;
            for (const Grant *roleRow : giving->second)
                if (defaults.count(roleRow->grantee) && (row->option == 0 || roleRow->option != 0)) {
                    redundant[{row->object, roleRow->grantee}].push_back(row);
                    break;
                }
        }
        for (const auto &[key, list] : redundant)
            add("REDUNDANT_DIRECT", Severity::Info, user, key.first,
                QStringLiteral("%1 holds %2 on %3 directly, and through default role %4 too.")
                    .arg(shown(user), escaped(privilegesOf(list)), shown(key.first), shown(key.second)),
                revokes(list), privilegesOf(list) + QStringLiteral(" THROUGH ") + quoted(key.second));
    }

    // Rows on an object that is gone (Firebird 3 and 4 leave its owner's rows on a dropped table's
    // implicit domains). A REVOKE needs the object: no statement removes them.
    std::map<std::pair<QString, QString>, std::vector<const Grant *>> vanished;
    for (const Grant &row : rows)
        if (privileges::onVanishedObject(row.objectType))
            vanished[{row.grantee, row.object}].push_back(&row);
    for (const auto &[key, held] : vanished)
        add("VANISHED_OBJECT", Severity::Info, key.first, key.second,
            QStringLiteral("%1 holds %2 on %3, a %4 that no longer exists; no statement removes such a row (a "
                           "REVOKE needs the object).")
                .arg(shown(key.first), escaped(privilegesOf(held)), shown(key.second),
                     held.front()->objectType == Kind::Domain ? QStringLiteral("domain") : QStringLiteral("collation")),
            {}, privilegesOf(held));

    // Firebird 4 and later.
    for (const auto &[role, names] : systemPrivileges)
        add("SYSTEM_PRIVILEGES", Severity::Info, QString(), role,
            QStringLiteral("Role %1 holds system privileges: %2.").arg(shown(role), names.join(QStringLiteral(", "))),
            // Without them a role that holds nothing else would hold nothing at all: it goes.
            {holdings.count(role) ? systemPrivilegesText(role, {})
                                  : QStringLiteral("DROP ROLE ") + quoted(role) + QLatin1Char(';')},
            names.join(QStringLiteral(", ")));
    for (const Grant &row : rows)
        if (isDefaultRole(row) && isPublic(row.granteeType, row.grantee))
            add("PUBLIC_DEFAULT_ROLE", Severity::Warning, publicName(), row.object,
                QStringLiteral("PUBLIC holds %1 as a default role: every login has it without naming it.")
                    .arg(shown(row.object)),
                {revokeDefaultText(row, runAs)});

    // One finding of a rule for a grantee and object.
    std::sort(result.findings.begin(), result.findings.end());
    std::vector<Finding> merged;
    for (Finding &finding : result.findings) {
        if (!merged.empty() && merged.back().key() == finding.key()) {
            merged.back().sql << finding.sql;
            merged.back().sql.removeDuplicates();
            continue;
        }
        merged.push_back(std::move(finding));
    }
    result.findings = std::move(merged);
    return result;
}

// Without findings the result is the comment line alone, which readBaseline() accepts as a
// baseline with no keys.
QString baselineText(const std::vector<Finding> &findings)
{
    QStringList keys;
    for (const Finding &finding : findings)
        keys << finding.key();
    keys.sort();
    keys.removeDuplicates();
    return QStringLiteral("# Permora check baseline: rule, grantee, object and what of each accepted finding\n")
           + (keys.isEmpty() ? QString() : keys.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// On failure *keys is not to be used: it is untouched if the first line is wrong, and holds the
// lines before the bad one if a later line is.
bool readBaseline(const QString &text, QStringList *keys, QString *error)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.isEmpty() || !lines.front().startsWith(QLatin1String("# Permora check baseline"))) {
        *error = QStringLiteral("line 1: not a baseline of permora-cli check");
        return false;
    }
    keys->clear();
    for (int k = 1; k < lines.size(); ++k) {
        if (lines[k].isEmpty() || lines[k].startsWith(QLatin1Char('#')))
            continue;
        // Three tabs are what key() writes. A line with two is let through here and then equals no
        // key.
        const int tabs = int(lines[k].count(QLatin1Char('\t')));
        if (tabs != 2 && tabs != 3) {
            *error = QStringLiteral("line %1: not rule, grantee, object and what, tab-separated").arg(k + 1);
            return false;
        }
        *keys << lines[k];
    }
    return true;
}

// The count is of findings left out, not of baseline lines: if 2 of 5 listed keys still occur, it
// is 2. The findings that remain keep their order.
std::vector<Finding> beyondBaseline(const std::vector<Finding> &findings, const QStringList &keys, int *leftOut)
{
    std::vector<Finding> left;
    *leftOut = 0;
    for (const Finding &finding : findings) {
        if (keys.contains(finding.key()))
            ++*leftOut;
        else
            left.push_back(finding);
    }
    return left;
}

QString mendingScript(const std::vector<Finding> &findings)
{
    // Each statement once; options taken before rows, roles dropped last (a revoke after would find nothing).
    QStringList statements;
    for (const Finding &finding : findings)
        statements << finding.sql;
    statements.removeDuplicates();
    // The order of the tests matters: a statement that takes back an option also begins with
    // REVOKE, so it has to be recognised first. What is neither a REVOKE nor a DROP ROLE gets 2
    // and so runs before the roles are dropped.
    auto rank = [](const QString &statement) {
        if (statement.contains(QLatin1String(" OPTION FOR ")))
            return 0;
        if (statement.startsWith(QLatin1String("REVOKE ")))
            return 1;
        return statement.startsWith(QLatin1String("DROP ROLE ")) ? 3 : 2;
    };
    // Ranked once each, kept in their order within a rank.
    QStringList ranked[4];
    for (const QString &statement : statements)
        ranked[rank(statement)] << statement;
    statements = ranked[0] + ranked[1] + ranked[2] + ranked[3];
    // Empty when no finding has SQL, so that text() can leave out its heading and no lone COMMIT
    // is written.
    return statements.isEmpty() ? QString() : statements.join(QLatin1Char('\n')) + QStringLiteral("\nCOMMIT;\n");
}

QString text(const std::vector<Finding> &findings)
{
    QString out;
    // Grantee and object are escaped here to keep each finding on its line with its tabs in place.
    // The sentence goes in as it is, since check() has already escaped the names it put there.
    for (const Finding &finding : findings)
        out += QStringList{severityWord(finding.severity), finding.rule, escaped(finding.grantee),
                           escaped(finding.object), finding.sentence}
                   .join(QLatin1Char('\t'))
               + QLatin1Char('\n');
    const QString script = mendingScript(findings);
    if (!script.isEmpty())
        out += QStringLiteral("-- The SQL that would mend them, written by Permora (nothing of it has run)\n") + script;
    return out;
}

QString json(const std::vector<Finding> &findings)
{
    QJsonArray list;
    // Kept across findings, not for each one. A role that is both empty and unused has its DROP
    // ROLE under EMPTY_ROLE, because warnings sort before infos, and the UNUSED_ROLE entry gets an
    // empty array.
    QSet<QString> written;
    for (const Finding &finding : findings) {
        QStringList sql;
        for (const QString &statement : finding.sql)
            if (!written.contains(statement)) {
                written.insert(statement);
                sql << statement;
            }
        // Names go in as stored, unlike in text(): the JSON writer does the escaping its format
        // needs.
        list.append(QJsonObject{{QStringLiteral("severity"), severityWord(finding.severity)},
                                {QStringLiteral("rule"), finding.rule},
                                {QStringLiteral("grantee"), finding.grantee},
                                {QStringLiteral("object"), finding.object},
                                {QStringLiteral("about"), finding.about},
                                {QStringLiteral("sentence"), finding.sentence},
                                {QStringLiteral("sql"), QJsonArray::fromStringList(sql)}});
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented));
}

} // namespace checks
