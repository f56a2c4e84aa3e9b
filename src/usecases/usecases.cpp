/*
 * Answers questions about a database's grants: export, report, effective access, the impact of a
 * script, and checks. A call starts from a Source, reads what it needs through a connection of its
 * own, and hands the result to the grants, effective, impact, checks or report code. Access
 * questions take two steps: access reads a model and settles which object is meant, then who, why
 * and can ask that model, so one Access serves many questions but shows the database as it was
 * when read. Input that can't be answered for is thrown as Refused, with names escaped for
 * display.
 */
#include "usecases.h"

#include "privileges/catalog.h"
#include "privileges/connection.h"
#include "privileges/datam.h"
#include "privileges/engine.h"
#include "projects/stdtypes.h"
#include "report/layout.h"

#include <algorithm>

namespace usecases {

namespace {

// OBJECT[.COLUMN] with the object's name in double quotes ("VICTIM.ID", "VICTIM".ID): the name
// and the column, quotes taken off; false where the text does not start with a quoted name.
bool quotedTarget(const QString &text, QString *name, QString *column)
{
    if (!text.startsWith(QLatin1Char('"')))
        return false;
    // Reads one quoted name from the start of part and sets end to the index just past its closing
    // quote. A doubled quote stands for one: "A""B".C gives A"B and end 6, leaving .C for the
    // caller.
    auto unquote = [](const QString &part, int *end) {
        QString value;
        int k = 1;
        for (; k < part.size(); ++k) {
            if (part[k] == QLatin1Char('"')) {
                if (k + 1 < part.size() && part[k + 1] == QLatin1Char('"')) {
                    value += QLatin1Char('"');
                    ++k;
                    continue;
                }
                break;
            }
            value += part[k];
        }
        // The loop ran off the text without a break, so no closing quote was found. Without this
        // check, end would point beyond the text.
        if (k >= part.size())
            throw Refused(QStringLiteral("%1: a quote is not closed.").arg(vocabulary::escaped(part)));
        *end = k + 1;
        return value;
    };
    int end = 0;
    *name = unquote(text, &end);
    const QString rest = text.mid(end);
    column->clear();
    if (rest.isEmpty())
        return true;
    // After the closing quote only a dot with something behind it may follow: "T"X and "T". are
    // both refused.
    if (!rest.startsWith(QLatin1Char('.')) || rest.size() == 1)
        throw Refused(QStringLiteral("%1 is not OBJECT or OBJECT.COLUMN.").arg(vocabulary::escaped(text)));
    *column = rest.mid(1);
    // An unquoted column is taken as it stands, further dots included: "T".A.B means column A.B of
    // T. A quoted one must use up the whole rest, so "T"."A"B is refused.
    if (column->startsWith(QLatin1Char('"'))) {
        const QString quotedColumn = *column;
        *column = unquote(quotedColumn, &end);
        if (end != quotedColumn.size())
            throw Refused(QStringLiteral("%1 is not OBJECT or OBJECT.COLUMN.").arg(vocabulary::escaped(text)));
    }
    return true;
}

// The model for a question about OBJECT[.COLUMN]: with the columns of each relation the text may name.
effective::Model readAccess(privileges::Attachment &attached, const QString &object)
{
    QStringList relations;
    QString name, column;
    if (quotedTarget(object, &name, &column)) {
        relations << name;
    } else {
        // Where the dot belongs isn't known before the model is read, so each possible relation is
        // asked for: A.B.C gives A.B.C, A and A.B. resolveTarget tries the same splits with
        // hasColumn, so the two loops must stay in step.
        relations << object;
        for (int dot = int(object.indexOf(QLatin1Char('.'))); dot > 0;
             dot = int(object.indexOf(QLatin1Char('.'), dot + 1)))
            relations << object.left(dot);
    }
    return effective::Model::read(attached.database, attached.transaction, relations);
}

// OBJECT[.COLUMN], the names as stored; --kind picks one of several kinds of that name.
effective::Target resolveTarget(const effective::Model &model, const QString &text,
                                const std::optional<QString> &kindWord)
{
    effective::Target target;
    if (!quotedTarget(text, &target.name, &target.column)) {
        // A name may hold dots itself: the whole text as an object, or a split that names a column of a relation.
        std::vector<effective::Target> readings;
        // The whole text goes in first, ahead of the column readings. Relation is only provisional
        // here; the real kind is set at the end from kindsNamed.
        if (!model.kindsNamed(text).empty())
            readings.push_back({effective::Kind::Relation, text, QString()});
        // T.C is tried as column C of T. The loop stops when no dot is left (-1) or the text
        // starts with one (0), since a relation needs a name.
        for (int dot = int(text.indexOf(QLatin1Char('.'))); dot > 0; dot = int(text.indexOf(QLatin1Char('.'), dot + 1)))
            if (model.hasColumn(text.left(dot), text.mid(dot + 1)))
                readings.push_back({effective::Kind::Relation, text.left(dot), text.mid(dot + 1)});
        if (readings.size() > 1) {
            const effective::Target &column = readings[1];
            throw Refused(QStringLiteral("%1 names the object %2 and the column %3 of %4: say which, as '%2' or "
                                         "'%5.%3'.")
                              .arg(vocabulary::escaped(text), vocabulary::escaped(vocabulary::quoted(text)),
                                   vocabulary::escaped(column.column), vocabulary::escaped(column.name),
                                   vocabulary::escaped(vocabulary::quoted(column.name))));
        }
        // With no reading at all the whole text is kept as the name, so that the check for an
        // empty kinds list below refuses it by that name.
        target = readings.empty() ? effective::Target{effective::Kind::Relation, text, QString()} : readings.front();
    } else if (!target.column.isEmpty() && !model.hasColumn(target.name, target.column)) {
        throw Refused(QStringLiteral("%1 has no column %2.")
                          .arg(vocabulary::escaped(target.name), vocabulary::escaped(target.column)));
    }
    // Each kind a name may be of, by the word --kind takes.
    std::vector<std::pair<QString, effective::Kind>> kinds;
    // Word and kind are kept as pairs so that --kind is matched against the very words a refusal
    // lists. isView is passed along because tables and views share the kind Relation.
    for (const effective::Kind kind : model.kindsNamed(target.name)) {
        kinds.push_back({vocabulary::objectKindName(kind, model.isView(target.name)), kind});
    }
    if (kinds.empty())
        throw Refused(QStringLiteral("There is no object %1 in the database.").arg(vocabulary::escaped(target.name)));
    // A given word is checked even when the name has a single kind, so a wrong --kind is refused
    // and never ignored. The comparison is exact, case included.
    if (kindWord) {
        for (const auto &[word, kind] : kinds)
            if (word == *kindWord) {
                target.kind = kind;
                return target;
            }
        throw Refused(QStringLiteral("There is no %1 named %2.").arg(*kindWord, vocabulary::escaped(target.name)));
    }
    if (kinds.size() > 1) {
        QStringList words;
        for (const auto &each : kinds)
            words << each.first;
        throw Refused(QStringLiteral("%1 names a %2: say which with --kind.")
                          .arg(vocabulary::escaped(target.name), words.join(QStringLiteral(" and a "))));
    }
    target.kind = kinds.front().second;
    return target;
}

// How many characters must change to turn one text into the other.
int distance(const QString &a, const QString &b)
{
    // Edit distance in a single row: after round i, row[j] is the cost of turning the first i
    // characters of a into the first j of b. It starts as 0, 1, 2 and so on, the insertions needed
    // from an empty text.
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            // The old value is saved before it is overwritten, because the next column needs it as
            // its diagonal. The three choices are a deletion, an insertion, and a replacement that
            // costs nothing where the characters agree: JON to JOHN comes to 1.
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// The grantee whose name is nearest to name: the same but for case first, then the fewest changes
// (no more than half the name); empty where none is near.
QString nearestGrantee(const grants::Snapshot &snapshot, const QString &name)
{
    QStringList names;
    for (const grants::Grant &row : snapshot.grants)
        names << row.grantee;
    names.removeDuplicates();
    QString best;
    // A candidate must stay below this limit. For ALICE it is 5 / 2 + 1 = 3, and as other
    // spellings score their distance plus one, a single change (ALICA, score 2) passes and two
    // changes (score 3) don't.
    int bestDistance = int(name.size()) / 2 + 1;
    for (const QString &each : names) {
        // The added one keeps 0 for names that differ in case alone, so such a name beats any
        // other spelling. On equal scores the earlier name stays, as the comparison below is
        // strict.
        const int d = each.compare(name, Qt::CaseInsensitive) == 0 ? 0 : distance(each.toUpper(), name.toUpper()) + 1;
        if (d < bestDistance) {
            best = each;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

Source sourceOf(const TProject &project, const QString &user, const QString &password)
{
    Source source;
    source.title = report::databaseLine(project.Protocol.Get(), project.Server.Get(), project.Database.Get());
    source.login = {privileges::connectionString(project.Protocol.Get(), project.Server.Get(), project.Database.Get()),
                    user, password, QString()};
    // A blank entry leaves securityDatabase empty, which serverUsers and check take as the sign to
    // look to the target instead.
    if (!project.SecurityDatabase.Get().trimmed().isEmpty())
        source.securityDatabase =
            privileges::connectionString(project.Protocol.Get(), project.Server.Get(), project.SecurityDatabase.Get());
    return source;
}

QString exportScript(const Source &source, const std::optional<QString> &grantee)
{
    grants::Snapshot snapshot = grants::snapshotOf(source);
    if (grantee) {
        // Kept apart from snapshot because nearestGrantee still needs the full list when this one
        // turns out empty.
        const grants::Snapshot only = grants::onlyGrantee(snapshot, *grantee);
        // A name nobody holds anything under is a mistake to say, not an empty script.
        if (only.grants.empty() && only.withdrawn.empty() && only.systemPrivileges.empty()) {
            const QString nearest = nearestGrantee(snapshot, *grantee);
            throw Refused(QStringLiteral("No grantee named %1 holds anything in the database (names are as "
                                         "stored, in their case)%2.")
                              .arg(vocabulary::escaped(*grantee),
                                   nearest.isEmpty()
                                       ? QString()
                                       : QStringLiteral("; the nearest is ") + vocabulary::escaped(nearest)));
        }
        snapshot = only;
    }
    // The last argument is true only for an export of the whole database, when no grantee was
    // named.
    return grants::script(snapshot, source.title, !grantee);
}

std::vector<ReportRow> reportRows(const Source &source, const report::Progress &progress,
                                  const report::LeaveOut &leaveOut)
{
    Tdm dm;
    privileges::open(dm.FIBDatabase2, source.login);
    std::vector<ReportRow> rows;
    // The connection is closed on both ways out, and the same exception goes on to the caller.
    // open stands before the try, so disconnect runs only after an open that succeeded.
    try {
        rows = report::readRows(dm, progress, leaveOut);
    } catch (...) {
        privileges::disconnect(dm);
        throw;
    }
    privileges::disconnect(dm);
    return rows;
}

Access access(const Source &source, const QString &object, const std::optional<QString> &kind)
{
    privileges::Attachment attached(source.login);
    // The model has to be in place before the target can be resolved against it, so the target
    // starts out empty. The attachment ends with this function; who and why work from the Access
    // alone.
    Access result{readAccess(attached, object), {}};
    result.target = resolveTarget(result.model, object, kind);
    return result;
}

// The target is taken as given: nothing is resolved or refused here, so name, column and kind must
// already be exact.
Access access(const Source &source, const effective::Target &target)
{
    privileges::Attachment attached(source.login);
    // Only the target's relation's columns are read (UPDATE of a table may be held column by column).
    return {effective::Model::read(attached.database, attached.transaction, QStringList{target.name}), target};
}

impact::Impact impact(const Source &source, const QString &script)
{
    QString refused;
    // The script is examined before anything is attached, so a refused one never reaches the
    // database.
    const QStringList statements = impact::grantStatements(script, &refused);
    if (!refused.isEmpty())
        throw Refused(refused);
    privileges::Attachment attached(source.login);
    return impact::measure(attached.database, attached.transaction, statements);
}

std::vector<effective::Path> who(const Access &access)
{
    return access.model.who(access.target);
}

// Gives one entry for each privilege the target takes, in the order of privilegesOf, whether or
// not it is held. Unlike can, it checks neither the grantee nor the role beforehand.
std::vector<std::pair<QChar, effective::Answer>> why(const Access &access, const QString &grantee, const QString &role)
{
    std::vector<std::pair<QChar, effective::Answer>> answers;
    for (const QChar letter : effective::Model::privilegesOf(access.target))
        answers.push_back({letter, access.model.can(grantee, role, letter, access.target)});
    return answers;
}

effective::Answer can(const Source &source, const Access &access, const QString &user, const QString &role,
                      QChar privilege)
{
    // The role is looked up in the model already read, before the user check that may need a new
    // connection.
    if (!role.isEmpty() && !access.model.hasRole(role))
        throw Refused(QStringLiteral("There is no role %1 in the database.").arg(vocabulary::escaped(role)));
    // Through a server, a user it does not list cannot log in: no answer is true of them.
    if (source.login.connection.contains(QLatin1Char(':')) && user != vocabulary::publicName()) {
        // Nothing means the list could not be had, and then the user is let through to the model.
        // Names are compared exactly, so user must already be in stored form; PUBLIC is exempt
        // because it is no login.
        const std::optional<QStringList> users = serverUsers(source);
        if (users && !users->contains(user))
            throw Refused(QStringLiteral("There is no user %1 on the server.").arg(vocabulary::escaped(user)));
    }
    if (!effective::Model::privilegesOf(access.target).contains(privilege))
        throw Refused(
            QStringLiteral("%1 is not a privilege on %2.")
                .arg(vocabulary::privilegeWord(privilege).toUpper(), vocabulary::escaped(access.target.name)));
    return access.model.can(user, role, privilege, access.target);
}

std::optional<QStringList> serverUsers(const Source &source)
{
    // A named security database wins, even for a Local target. It is opened with the source's own
    // user and password; only the connection in the copied login changes.
    if (!source.securityDatabase.isEmpty()) {
        privileges::Login login = source.login;
        login.connection = source.securityDatabase;
        return privileges::securityDatabaseUsers(login);
    }
    // A Local database names no server: the embedded engine's own list is not its server's.
    if (privileges::isLocal(source.login.connection))
        return std::nullopt;
    privileges::Attachment attached(source.login);
    return privileges::serverUserNames(attached.database, attached.transaction, privileges::UsersFrom::Target);
}

checks::Result check(const Source &source)
{
    privileges::Attachment attached(source.login);
    // A server's users through the same attachment; a named security database's from it; a Local
    // database's only from a named one.
    std::optional<QStringList> users;
    if (!source.securityDatabase.isEmpty())
        users = serverUsers(source);
    else if (!privileges::isLocal(source.login.connection))
        users = privileges::serverUserNames(attached.database, attached.transaction, privileges::UsersFrom::Target);
    // users may be nothing here, which is not the same as an empty list. The login's user goes
    // through loginName so that it has the form in which names are stored.
    checks::Result result =
        checks::check(attached.database, attached.transaction, users, vocabulary::loginName(source.login.user));
    // Only a Local database without a named security database gets the replacement note; in other
    // cases the note stays as the checks wrote it. It is found by its opening words, so this text
    // must change together with the wording in the checks.
    if (!users && source.securityDatabase.isEmpty() && privileges::isLocal(source.login.connection))
        for (QString &note : result.notes)
            if (note.startsWith(QLatin1String("ORPHAN_GRANTEE was not checked")))
                note = privileges::LocalUsersUnnamed;
    return result;
}

} // namespace usecases
