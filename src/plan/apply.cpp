// Applying a plan: checked against what the login may do, run in one
// transaction through the one write path, then planned again.
#include "plan.h"

#include "db/errors.h"
#include "db/fib.h"
#include "journal/journal.h"
#include "effective/access.h"
#include "privileges/catalog.h"

#include <set>

namespace plan {

using vocabulary::escaped;
using vocabulary::isMembership;

namespace {

// What a login that is no administrator may not run of the plan, each with why. An
// administrator (SYSDBA, the database's owner, RDB$ADMIN in force) may run all of it.
QStringList notAllowed(TFIBDatabase &database, TFIBTransaction &transaction, const Catalog &catalog, const Plan &plan,
                       const QString &loginRole)
{
    // An empty list means the login may run the whole plan. The checks work on the plan's rows and
    // not on its SQL text. Memberships and DDL rights are looked up in the catalog snapshot,
    // object privileges in the access model, and a row that fails is turned into its statement for
    // the message.
    const QString &user = catalog.runAs;
    const grants::Snapshot &s = catalog.snapshot;
    // Settled from the catalog alone, so for these two users the access model below is not read.
    if (user == QLatin1String("SYSDBA") || user == s.owner)
        return {};
    // The rows the statements write: new ones, the ones that go, and what is granted again.
    std::vector<Grant> granted = plan.toGrant, revoked;
    QStringList objects;
    // A row in takes is granted again by the plan, so the login needs the right to grant it just
    // as for a new one. A plan with one new grant and one revoke that takes two rows gives three
    // entries in granted and one in revoked.
    for (const Revoked &r : plan.toRevoke) {
        revoked.push_back(r.row);
        granted.insert(granted.end(), r.takes.begin(), r.takes.end());
    }
    for (const auto *rows : {&granted, &revoked})
        for (const Grant &row : *rows)
            objects << row.object;
    // The model is read for the objects listed here. RDB$DATABASE is added because the
    // administrator question below is asked of it, even when no statement touches it.
    objects << QStringLiteral("RDB$DATABASE");
    objects.removeDuplicates();
    effective::Model model;
    fib::readingIn(transaction, [&] { model = effective::Model::read(database, transaction, objects); });
    const QString role = vocabulary::loginName(loginRole);
    // Whoever holds RDB$ADMIN in force is an administrator: the model says so of any object.
    for (const effective::Path &path :
         model.can(user, role, QChar(vocabulary::Letter::Select), {Kind::Relation, QStringLiteral("RDB$DATABASE"), {}})
             .paths)
        if (path.how == effective::How::Admin)
            return {};
    // Whether the login may pass this row on. Memberships and DDL rights are matched against the
    // snapshot's grants, where a nonzero option marks the right to pass on; other objects are
    // asked of the model, which also reports ownership and administrator paths.
    auto holdsWithOption = [&](const Grant &row) {
        if (isMembership(row)) {
            // The role's owner, or a member with admin option.
            if (const auto owner = s.owners.find({Kind::Role, row.object});
                owner != s.owners.end() && owner->second == user)
                return true;
            // Three holders count: the login's user, PUBLIC, and the role it logs in with. If the
            // login role is CLERK, a membership of CLERK in SALES with option 1 is enough to grant
            // SALES; with option 0 it is not.
            for (const Grant &held : s.grants)
                if (isMembership(held) && held.object == row.object && held.option != 0
                    && ((held.granteeType == Kind::User
                         && (held.grantee == user || vocabulary::isPublic(held.granteeType, held.grantee)))
                        || (held.granteeType == Kind::Role && held.grantee == role)))
                    return true;
            return false;
        }
        if (row.objectType == Kind::Ddl) {
            for (const Grant &held : s.grants)
                if (held.objectType == Kind::Ddl && held.object == row.object && held.privilege == row.privilege
                    && held.option != 0
                    && (held.grantee == user || (held.granteeType == Kind::Role && held.grantee == role)))
                    return true;
            return false;
        }
        // A column row is asked for its field, another row with an empty one: UPDATE on column
        // PRICE asks about PRICE, UPDATE on the table asks about the table.
        const effective::Answer answer =
            model.can(user, role, row.privilege,
                      {row.objectType, row.object, vocabulary::isColumnRow(row) ? row.field : QString()});
        // One good path is enough. Owners and administrators need no explicit option. A path
        // through a view, procedure or function does not count even with passOn, because that
        // right belongs to the code object and not to the login that runs the statement.
        for (const effective::Path &path : answer.paths)
            if (path.how == effective::How::Owner || path.how == effective::How::Admin
                || (path.passOn && path.how != effective::How::View && path.how != effective::How::Procedure
                    && path.how != effective::How::Function))
                return true;
        return false;
    };
    QStringList refused;
    // Holds the statement texts refused so far: when two rows give the same statement, the first
    // reason is kept and later ones are dropped.
    std::set<QString> named;
    auto refuse = [&](const QString &statement, const QString &why) {
        if (named.insert(statement).second)
            refused << escaped(statement) + QStringLiteral(" (") + why + QLatin1Char(')');
    };
    // The grantor is compared first, so a row granted in another user's name is refused for that
    // reason even if the login could pass the privilege on itself.
    for (const Grant &row : granted) {
        const QString statement = vocabulary::grantText(row, {}, user);
        if (row.grantor != user)
            refuse(statement, QStringLiteral("GRANTED BY another user needs an administrator"));
        else if (!holdsWithOption(row))
            refuse(statement, isMembership(row)
                                  ? QStringLiteral("%1 holds the role without admin option").arg(escaped(user))
                                  : QStringLiteral("%1 may not pass this privilege on").arg(escaped(user)));
    }
    // No grant option is asked for here: the login may take back what it granted itself, whoever
    // the grantee is.
    for (const Grant &row : revoked)
        if (row.grantor != user)
            refuse(vocabulary::revokeText(row, {}, user),
                   QStringLiteral("only an administrator revokes what %1 granted").arg(escaped(row.grantor)));
    for (const QString &name : plan.rolesToCreate) {
        // A probe row to compare with the held grants: CREATE on the DDL kind ROLE. Holding the
        // privilege is enough to create a role, so unlike in holdsWithOption the option is not
        // looked at.
        Grant create;
        create.objectType = Kind::Ddl;
        create.object = vocabulary::ddlRelationOfWords(QStringLiteral("ROLE"));
        create.privilege = QChar(vocabulary::Letter::Create);
        bool may = false;
        for (const Grant &held : s.grants)
            may = may
                  || (held.objectType == Kind::Ddl && held.object == create.object && held.privilege == create.privilege
                      && (held.grantee == user || (held.granteeType == Kind::Role && held.grantee == role)));
        if (!may)
            refuse(QStringLiteral("CREATE ROLE %1;").arg(vocabulary::quoted(name)),
                   QStringLiteral("%1 holds no CREATE ROLE").arg(escaped(user)));
    }
    // A role with no owner in the snapshot is refused too, since ownership cannot be shown for it.
    for (const QString &name : plan.rolesToDrop)
        if (const auto owner = s.owners.find({Kind::Role, name}); owner == s.owners.end() || owner->second != user)
            refuse(QStringLiteral("DROP ROLE %1;").arg(vocabulary::quoted(name)),
                   QStringLiteral("%1 does not own the role").arg(escaped(user)));
    // Administrators have returned further up, so whoever gets here is refused any such change.
    for (const auto &[name, sides] : plan.systemPrivileges)
        refuse(vocabulary::systemPrivilegesText(name, sides.first),
               QStringLiteral("system privileges are set by an administrator"));
    return refused;
}

// Taken by value because the closing semicolon is cut off: it separates statements in a script and
// is no part of the SQL sent to the server. The error text puts it back, so the message ends the
// statement as a script would.
void execute(TFIBTransaction &transaction, QString statement)
{
    if (statement.endsWith(QLatin1Char(';')))
        statement.chop(1);
    try {
        fib::executeImmediate(transaction, statement);
    } catch (const EDatabaseError &error) {
        // The server's message, with the statement it refused.
        throw EDatabaseError(error.message().trimmed() + QStringLiteral("\nStatement: ") + escaped(statement)
                             + QLatin1Char(';'));
    }
}

} // namespace

// Passes a chain of gates, each of which can end the call with nothing committed: errors in the
// file, a stale saved plan, an empty plan, missing rights, a failed measurement, losses the file
// does not name, a confirmation that is declined. After these the statements are run, and the
// database is read and planned again.
Applied apply(const QString &filePath, const Source &source, const ApplyOptions &options)
{
    auto step = [&](const QString &text) {
        if (options.steps)
            options.steps(text);
    };
    Applied result;
    step(QStringLiteral("Reading the grants of %1").arg(escaped(source.title)));
    Reading reading = readFileAndCatalog(filePath, source);
    // Without a parsed file there is nothing to plan, so the plan carries just the names and the
    // problems for display.
    if (!reading.file) {
        result.plan.file = filePath;
        result.plan.database = source.title;
        result.plan.problems = reading.problems;
        result.status = Applied::Refused;
        result.message = QStringLiteral("The grants file has errors.");
        return result;
    }
    const File &file = *reading.file;
    const Catalog &catalog = reading.catalog;
    result.plan = makePlan(file, catalog, source.title);
    // Problems from reading go in front of those makePlan found, in the order they arose. Warnings
    // among them do not stop the run; a single error does.
    result.plan.problems.insert(result.plan.problems.begin(), reading.problems.begin(), reading.problems.end());
    if (anyError(result.plan.problems)) {
        result.status = Applied::Refused;
        result.message = QStringLiteral("The grants file has errors.");
        return result;
    }
    // A plan saved earlier is held against the one just made. The fingerprint is compared first,
    // so if both the database and the file changed, the message speaks of the database. The
    // statements are compared as well as the file hash, because the same file need not lead to the
    // same SQL.
    if (options.saved) {
        if (options.saved->fingerprint != result.plan.fingerprint) {
            result.status = Applied::Refused;
            result.message = QStringLiteral("The grants of %1 changed since the plan was made: plan again.")
                                 .arg(escaped(source.title));
            return result;
        }
        if (options.saved->fileSha256 != result.plan.fileSha256
            || options.saved->statements != result.plan.statements) {
            result.status = Applied::Refused;
            result.message = QStringLiteral("%1 changed since the plan was made: plan again.").arg(escaped(file.path));
            return result;
        }
    }
    // after is filled for this status too, so a caller finds the closing plan there although
    // nothing ran.
    if (result.plan.statements.isEmpty()) {
        result.status = Applied::NothingToDo;
        result.after = result.plan;
        return result;
    }
    // Needs the reading attachment, as does the measuring below, so both must come before it is
    // closed.
    result.notAllowed =
        notAllowed(reading.attached->database, reading.attached->transaction, catalog, result.plan, source.login.role);
    if (!result.notAllowed.isEmpty()) {
        result.status = Applied::Refused;
        result.message = QStringLiteral("%1 may not run %2 of the statements; nothing was run.")
                             .arg(escaped(catalog.runAs))
                             .arg(result.notAllowed.size());
        return result;
    }
    // What the statements would do, measured on the database in a transaction that is rolled back: a
    // loss of a grantee the file does not name (a revoke's cascade onto what was passed on) is refused
    // unless asked for.
    step(QStringLiteral("Measuring what the statements change"));
    // A database error while measuring ends the call as Failed, before the writing attachment is
    // opened.
    try {
        result.impact =
            impact::measure(reading.attached->database, reading.attached->transaction, result.plan.statements);
    } catch (const EDatabaseError &error) {
        result.status = Applied::Failed;
        result.message = error.message().trimmed();
        return result;
    }
    // Named: the grantee's, or held only through roles the file decides.
    auto named = [&](const impact::Access &lost) {
        if (result.plan.named.count({lost.granteeKind, lost.grantee}))
            return true;
        // Each way the access was held must run through a role the file names. If a user had
        // SELECT through roles A and B and the file names just A, the loss counts as unnamed. A
        // way that is none of the role kinds gives an empty role name and so fails the test.
        return std::all_of(lost.before.begin(), lost.before.end(), [&](const effective::Path &way) {
            const QString role = way.how == effective::How::SystemPrivilege ? way.holder
                                 : way.how == effective::How::Role || way.how == effective::How::DefaultRole
                                     ? way.via
                                     : QString();
            return !role.isEmpty() && result.plan.named.count({vocabulary::Kind::Role, role});
        });
    };
    for (const impact::Access &lost : result.impact.lost)
        if (!named(lost))
            result.unnamedLosses.push_back(lost);
    result.plan.access = result.impact; // asked with the plan, it shows
    // With allowLoss the run goes on, and unnamedLosses stays in the result for the caller to
    // show.
    if (!result.unnamedLosses.empty() && !options.allowLoss) {
        QStringList losses;
        for (const impact::Access &lost : result.unnamedLosses)
            losses << impact::lossWords(lost);
        result.status = Applied::Refused;
        result.message = QStringLiteral("It would take access the file does not name (nothing was run; --allow-loss "
                                        "takes it):\n%1")
                             .arg(losses.join(QLatin1Char('\n')));
        return result;
    }
    // Asked last, when plan.access is already filled, so that whoever confirms can see the
    // measured effect. Without a confirm callback the run goes on unasked.
    if (options.confirm && !options.confirm(result.plan)) {
        result.status = Applied::Cancelled;
        return result;
    }
    step(QStringLiteral("Running %1 statements in one transaction").arg(result.plan.statements.size()));
    QString reason;
    // The statements go through an attachment of their own, the reading one closed first: on an
    // attachment that has read the catalog, or beside one, the engine takes a third longer for them.
    reading.attached.reset();
    // catalog is part of reading and not of the attachment just closed, so its runAs and snapshot
    // can still be used for the journal below.
    privileges::Attachment writer(source.login);
    // An exception from execute leaves the loop at the first failing statement, so those after it
    // are not sent. Any outcome but Committed is reported with the text left in reason.
    const fib::Written written = privileges::writingGrants(
        writer.database, writer.transaction,
        [&] {
            for (const QString &statement : result.plan.statements)
                execute(writer.transaction, statement);
            return true;
        },
        &reason);
    if (written != fib::Written::Committed) {
        result.status = Applied::Failed;
        result.message = reason;
        return result;
    }
    step(QStringLiteral("Planning again"));
    Catalog now = readCatalog(writer.database, writer.transaction, source, false);
    // Bound to writer, because the reading attachment is gone, and set before this catalog is
    // handed to makePlan.
    now.readColumnsOf = columnReader(writer);
    // The journal: what ran, what it changed, and the way back.
    result.journalError = journal::recordWrite(
        source.login.connection,
        journal::writeEntry(catalog.runAs, source.login.role, result.plan.statements, catalog.snapshot, now.snapshot));
    result.after = makePlan(file, now, source.title);
    // No statement left means that the database agrees with the file. Remains is no failed run:
    // the transaction is committed, and the message lists what is still open. A journal error does
    // not change the status, as the commit stands anyway; it is reported beside it in
    // journalError.
    result.status = result.after.statements.isEmpty() ? Applied::InStep : Applied::Remains;
    if (result.status == Applied::Remains)
        result.message = QStringLiteral("After the commit %1 statements remain:\n%2")
                             .arg(result.after.statements.size())
                             .arg(result.after.statements.join(QLatin1Char('\n')));
    return result;
}

} // namespace plan
