/*
 * Brings a grantee's privileges on one object or column into line with the boxes of the window.
 * The boxes become a list of rows to hold, the plan compares that list with the rows read from the
 * database, and the result is an ordered list of REVOKE and GRANT statements. Writing runs the
 * plan in a transaction, after an optional question about what others would lose; the preview and
 * the list of cascading grants make the same plan and run nothing. Servers before on-disk
 * structure 12 get direct changes to the system table instead. Planning works through the shared
 * datasets of the data module, so it has to happen inside a transaction on FIBTransaction2.
 */
#include "writer.h"

#include "db/transaction.h"

#include "catalog.h"
#include "datam.h"

#include <QScopeGuard>

namespace privileges {

namespace {

using vocabulary::code;
using vocabulary::Kind;

// The kinds of object Set writes for.
bool written(Kind objectType)
{
    // The vocabulary having a word for the kind is the test, because without one no statement
    // could name the object.
    return !vocabulary::objectWord(objectType).isEmpty();
}

// The box that shows a letter.
Box boxOf(const QString &letter)
{
    // All is passed over because it has no letter of its own. BoxCount is the answer for a letter
    // without a box, and it must be checked before it is used as an index.
    for (int box = 0; box < BoxCount; ++box)
        if (box != All && letter == letterOf(Box(box)))
            return Box(box);
    return BoxCount;
}

// One row of RDB$USER_PRIVILEGES as the GRANT writer needs it.
struct Held
{
    QString letter;
    QString grantor;
    // Empty for a privilege on the whole object, otherwise the column it is limited to.
    QString field;
    Kind userType;
    Kind objectType;
    // True for the grant option value alone, not for just any value other than zero.
    bool grantOption;
};

// The caller sets the parameters beforehand. The dataset is closed again after reading, so the
// next caller can set its own.
std::vector<Held> heldRows(TFIBDataSet &rows)
{
    std::vector<Held> list;
    rows.Open();
    for (; !rows.Eof(); rows.Next()) {
        // The privilege column is padded with blanks and has to be trimmed before it can be
        // compared with a box's letter. Names lose only their padding, since leading blanks can
        // belong to them.
        Held row{trimmed(rows.FieldByName(QStringLiteral("rdb$privilege")).AsString()),
                 rows.FieldByName(QStringLiteral("rdb$grantor")).AsUnpadded(),
                 rows.FieldByName(QStringLiteral("rdb$field_name")).AsUnpadded(),
                 vocabulary::kindOf(rows.FieldByName(QStringLiteral("rdb$user_type")).AsInteger()),
                 vocabulary::kindOf(rows.FieldByName(QStringLiteral("rdb$object_type")).AsInteger()),
                 rows.FieldByName(QStringLiteral("rdb$grant_option")).AsInteger() == vocabulary::GrantOption};
        // Only the privileges this program shows; other kinds of rows stay.
        if (boxOf(row.letter) != BoxCount && written(row.objectType))
            list.push_back(row);
    }
    rows.Close();
    return list;
}

// What a write does: its statements in order, and what it revokes that the
// grantee may have passed on (letter and column).
struct Plan
{
    // The order counts: revokes first, then what they took along by accident, then new grants.
    QStringList statements;
    // Holds an entry also where only the grant option is taken, as that too ends what was passed
    // on.
    std::vector<std::pair<QString, QString>> revoked;
};

// Only reads and builds text, so the result can be shown or confirmed before anything changes. For
// example, with SELECT held from ANNA and UPDATE from BOB, and the boxes asking for SELECT and
// INSERT, the plan revokes UPDATE in BOB's name, grants INSERT in the connected user's, and leaves
// ANNA's row alone.
Plan planWithGrants(Tdm &dm, const WriteInputs &inputs, const QString &object, const QString &field,
                    const std::vector<Row> &rows)
{
    const QString &user = inputs.user;
    // An empty field means the whole object. It decides which query supplies the held rows, and
    // whether a revoke can spill over to column rows.
    const bool column = !field.isEmpty();
    std::vector<Held> old;
    std::vector<Held> columnRows;
    if (column) {
        dm.grantfield.Close();
        dm.grantfield.ParamByName(QStringLiteral("name")).SetAsString(object);
        dm.grantfield.ParamByName(QStringLiteral("field")).SetAsString(field);
        dm.grantfield.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.grantfield.ParamByName(QStringLiteral("user_type")).SetAsInteger(code(inputs.userType));
        old = heldRows(dm.grantfield);
    } else {
        dm.objectgrants.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.objectgrants.ParamByName(QStringLiteral("user_type")).SetAsInteger(code(inputs.userType));
        dm.objectgrants.ParamByName(QStringLiteral("rel")).SetAsString(object);
        old = heldRows(dm.objectgrants);
    }
    // A kind of its own (a sequence, a function, ...) owns only rows of its type.
    if (inputs.node.kind != ObjectKind::Relation && inputs.node.kind != ObjectKind::Procedure)
        old.erase(
            std::remove_if(old.begin(), old.end(), [&](const Held &row) { return row.objectType != inputs.node.kind; }),
            old.end());

    const QString connected = connectedUser(dm);
    // Compares the letter only, so a held row counts as wanted whatever object type it was stored
    // with.
    auto wanted = [&](const QString &letter) {
        return std::any_of(rows.begin(), rows.end(), [&](const Row &row) { return row.letter == letter; });
    };
    // The test against BoxCount keeps a letter without a box from indexing past the end of the
    // array.
    auto wantsOption = [&](const QString &letter) {
        const Box box = boxOf(letter);
        return box != BoxCount && inputs.grantable[size_t(box)];
    };
    // The statement of one row, in the vocabulary's words.
    auto grant = [&](const QString &letter, Kind objectType, const QString &columnName, bool option,
                     const QString &grantor) {
        vocabulary::Grant row;
        row.grantee = user;
        row.granteeType = inputs.userType;
        row.object = object;
        row.objectType = objectType;
        // Needs a letter that is not empty. Held rows have passed the box test and the wanted rows
        // take their letters from boxes, so both have one.
        row.privilege = letter.at(0);
        row.field = columnName;
        row.grantor = grantor;
        row.option = option ? vocabulary::GrantOption : 0;
        return row;
    };
    // Throws while the plan is still being made, so a row that cannot be worded stops the write
    // before its first statement has run.
    auto must = [&](const QString &statement) {
        if (statement.isEmpty())
            throw EDatabaseError(QStringLiteral("A privilege of %1 on %2 cannot be written.")
                                     .arg(vocabulary::escaped(user), vocabulary::escaped(object)));
        return statement;
    };

    Plan plan;
    bool revokedUpdate = false, revokedReferences = false;
    // Goes row by row, not letter by letter: SELECT held from two grantors needs two revokes, each
    // in the name of the grantor who gave it.
    for (const Held &row : old) {
        if (!wanted(row.letter)) {
            plan.statements << must(vocabulary::revokeText(
                grant(row.letter, row.objectType, row.field, false, row.grantor), {}, connected));
            plan.revoked.emplace_back(row.letter, row.field);
            // Set for whole-object revokes only; a column revoke has no other column rows to bring
            // back.
            revokedUpdate |= !column && row.letter == QChar(vocabulary::Letter::Update);
            revokedReferences |= !column && row.letter == QChar(vocabulary::Letter::References);
        } else if (inputs.grantOptions && row.grantOption && !wantsOption(row.letter)) {
            // The privilege stays and just the option goes. Without grantOptions in the inputs
            // this branch is never taken, and held options remain as they are.
            plan.statements << must(vocabulary::revokeText(
                grant(row.letter, row.objectType, row.field, true, row.grantor), {}, connected, true));
            plan.revoked.emplace_back(row.letter, row.field);
        }
    }
    // A table-level REVOKE UPDATE or REFERENCES also took the column rows of that letter: put them back as they were.
    if (revokedUpdate || revokedReferences) {
        // Read while planning, when the revokes have not run yet; afterwards these rows would be
        // gone and could not be restored.
        dm.columngrants.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.columngrants.ParamByName(QStringLiteral("user_type")).SetAsInteger(code(inputs.userType));
        dm.columngrants.ParamByName(QStringLiteral("rel")).SetAsString(object);
        columnRows = heldRows(dm.columngrants);
    }
    // Each row returns with its own column, grantor and option. With a table-level UPDATE unticked
    // and a separate UPDATE on the column PRICE, the plan is REVOKE UPDATE on the table followed
    // by GRANT UPDATE (PRICE).
    for (const Held &row : columnRows)
        if ((revokedUpdate && row.letter == QChar(vocabulary::Letter::Update))
            || (revokedReferences && row.letter == QChar(vocabulary::Letter::References)))
            plan.statements << must(vocabulary::grantText(
                grant(row.letter, row.objectType, row.field, row.grantOption, row.grantor), {}, connected));

    // Firebird 3: a column's UPDATE revoked leaves every other holder of it refused by the engine,
    // though their rows stay (measured on 3.0.11); revoking and granting their rows again gives it
    // back. Their rows go, then come back, a grantor's own before what it passed on.
    const bool columnUpdateRevoked =
        column && std::any_of(plan.revoked.begin(), plan.revoked.end(), [](const auto &revoked) {
            // Revoking just the grant option counts as well, since that is noted in the same list.
            return revoked.first == QChar(vocabulary::Letter::Update);
        });
    // On-disk structure 13 is Firebird 4, so this applies only to servers before it.
    if (columnUpdateRevoked && dm.FIBDatabase2.OdsMajor() < 13) {
        std::vector<vocabulary::Grant> others;
        // The grantee's own rows are left out, as they have just been dealt with above. A grantee
        // of the same name but another kind is still one of the others.
        for (const vocabulary::Grant &other : privilegeRowsOn(dm.FIBDatabase2, dm.FIBTransaction2, {object}))
            if (other.privilege == QChar(vocabulary::Letter::Update) && other.field == field && !other.grantor.isEmpty()
                && !(other.grantee == user && other.granteeType == inputs.userType))
                others.push_back(other);
        // All of them are revoked before the first is granted again; mixing the two would let a
        // later revoke undo an earlier grant through its cascade.
        for (const vocabulary::Grant &other : others)
            plan.statements << must(vocabulary::revokeText(other, {}, connected));
        std::vector<vocabulary::Grant> left = others;
        // Every pass removes at least one row, either those found ready or, when none is, all that
        // remain, so the loop ends even when grantors depend on each other in a circle.
        while (!left.empty()) {
            const auto first = std::stable_partition(left.begin(), left.end(), [&](const vocabulary::Grant &row) {
                return std::none_of(left.begin(), left.end(), [&](const vocabulary::Grant &holder) {
                    return holder.grantee == row.grantor && !(holder == row);
                });
            });
            const auto ready = first == left.begin() ? left.end() : first; // a circle: the rest as they are
            for (auto at = left.begin(); at != ready; ++at)
                plan.statements << must(vocabulary::grantText(*at, {}, connected));
            left.erase(left.begin(), ready);
        }
    }

    for (const Row &row : rows) {
        // Looks at the rows as they were before the plan. That is still right here, because a
        // letter in this list is a wanted one and so was not revoked above.
        const bool held = std::any_of(old.begin(), old.end(), [&](const Held &h) { return h.letter == row.letter; });
        const bool heldWithOption =
            std::any_of(old.begin(), old.end(), [&](const Held &h) { return h.letter == row.letter && h.grantOption; });
        // If BOB gave SELECT without the option and the option is now asked for, a second grant of
        // SELECT with it is added in the connected user's name, and BOB's row stays.
        const bool option = inputs.grantOptions && wantsOption(row.letter);
        // New privileges, and a grant option asked for that no row holds yet, in the connected user's name.
        if (!held || (option && !heldWithOption))
            plan.statements << must(
                vocabulary::grantText(grant(row.letter, row.objectType, field, option, connected), {}, connected));
    }
    return plan;
}

// What the grantee passed on of what the plan revokes, each as "SELECT on
// ORDERS to CAROL". Only a user can have passed a privilege on.
QStringList passedOnGrants(Tdm &dm, const WriteInputs &inputs, const QString &object, const Plan &plan)
{
    if (inputs.userType != UserGrantee)
        return {};
    QStringList grants;
    for (const auto &[letter, column] : plan.revoked) {
        dm.passedon.Close();
        dm.passedon.ParamByName(QStringLiteral("grantor")).SetAsString(inputs.user);
        dm.passedon.ParamByName(QStringLiteral("rel")).SetAsString(object);
        dm.passedon.ParamByName(QStringLiteral("privilege")).SetAsString(letter);
        dm.passedon.Open();
        for (; !dm.passedon.Eof(); dm.passedon.Next()) {
            const QString passedField = dm.passedon.FieldByName(QStringLiteral("rdb$field_name")).AsUnpadded();
            // A revoke on the whole object lists every column passed on under that letter, a
            // revoke on one column only that column. So UPDATE revoked on ORDERS lists UPDATE
            // (PRICE) too, while UPDATE revoked on the column QTY does not.
            if (!column.isEmpty() && passedField != column)
                continue;
            grants << QStringLiteral("%1%2 on %3 to %4")
                          .arg(vocabulary::privilegeWord(letter.at(0)),
                               passedField.isEmpty() ? QString()
                                                     : QStringLiteral(" (%1)").arg(vocabulary::escaped(passedField)),
                               vocabulary::escaped(object),
                               vocabulary::escaped(dm.passedon.FieldByName(QStringLiteral("rdb$user")).AsUnpadded()));
        }
        dm.passedon.Close();
    }
    // The query knows the letter but not who had granted it, so a letter revoked from two grantors
    // finds the same rows twice.
    grants.removeDuplicates();
    return grants;
}

// Replaces rather than compares: the old rows are deleted first, then the wanted ones inserted.
// The other way round, the delete would match the new rows as well. With an empty list only the
// delete is left, which amounts to a revoke.
void writeDirectly(Tdm &dm, const QString &user, const QString &grantor, const QString &object, const QString &field,
                   const std::vector<Row> &rows)
{
    if (field.isEmpty()) {
        dm.deletegrant.Close();
        dm.deletegrant.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.deletegrant.ParamByName(QStringLiteral("rel_name")).SetAsString(object);
        dm.deletegrant.ExecQuery();
    } else {
        dm.deletegrantfield.Close();
        dm.deletegrantfield.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.deletegrantfield.ParamByName(QStringLiteral("field")).SetAsString(field);
        dm.deletegrantfield.ParamByName(QStringLiteral("name")).SetAsString(object);
        dm.deletegrantfield.ExecQuery();
    }
    // Both queries take the same parameters, except that the one for a column also needs the
    // field.
    TFIBQuery &insert = field.isEmpty() ? dm.ins_grant : dm.ins_grantfield;
    for (const Row &row : rows) {
        insert.Close();
        insert.ParamByName(QStringLiteral("user")).SetAsString(user);
        insert.ParamByName(QStringLiteral("grantor")).SetAsString(grantor);
        insert.ParamByName(QStringLiteral("privilege")).SetAsString(row.letter);
        // Rows written this way carry no grant option, whatever the boxes for it say.
        insert.ParamByName(QStringLiteral("grant_option")).SetAsInteger(0);
        insert.ParamByName(QStringLiteral("relation_name")).SetAsString(object);
        insert.ParamByName(QStringLiteral("user_type")).SetAsInteger(code(Kind::User));
        insert.ParamByName(QStringLiteral("object_type"))
            .SetAsInteger(code(field.isEmpty() ? row.objectType : Kind::Relation));
        if (!field.isEmpty())
            insert.ParamByName(QStringLiteral("field")).SetAsString(field);
        insert.ExecQuery();
    }
}

} // namespace

// Works on its own copy, so the caller's list keeps the terminators when it is reported
// afterwards.
void execute(Tdm &dm, QString statement)
{
    // The server takes one statement without the script's terminator.
    if (statement.endsWith(QLatin1Char(';')))
        statement.chop(1);
    dm.grantstatement.SetSQL({statement});
    dm.grantstatement.ExecQuery();
}

QStringList plannedStatements(Tdm &dm, const WriteInputs &inputs)
{
    // The same cases that write turns away have no statements to show.
    if (inputs.user == QLatin1String("SYSDBA") || (inputs.node.level != 1 && inputs.node.level != 2)
        || inputs.user.isEmpty())
        return {};
    const QString object = inputs.node.level == 1 ? inputs.node.text : inputs.node.objectText;
    const QString field = inputs.node.level == 2 ? inputs.node.text : QString();
    // On-disk structure 12 is Firebird 3. Below it write changes the table itself by default, so a
    // script comment stands in for statements.
    if (dm.FIBDatabase2.OdsMajor() < 12)
        return {QStringLiteral("-- This server takes the privileges as direct writes to RDB$USER_PRIVILEGES.")};
    QStringList statements;
    fib::readingIn(dm.FIBTransaction2,
                   [&] { statements = planWithGrants(dm, inputs, object, field, rowsToHold(inputs)).statements; });
    return statements;
}

// Depends on the inputs alone and needs no connection. The order in which rows are added is also
// the order of the new grants.
std::vector<Row> rowsToHold(const WriteInputs &inputs)
{
    const bool column = inputs.node.level == 2;
    std::vector<Row> rows;
    auto add = [&rows](const QString &letter, Kind objectType) {
        // Prevents duplicates when All is ticked together with single boxes: Select and All give
        // five rows, not six.
        const Row row{letter, objectType};
        if (std::find(rows.begin(), rows.end(), row) == rows.end())
            rows.push_back(row);
    };
    // A tick in a disabled box does not count, because it is not the user's to set for this node.
    auto counts = [&inputs](Box box) { return inputs.checked[size_t(box)] && inputs.enabled[size_t(box)]; };
    for (Box box : {Select, Insert, Update, Delete, References})
        if (counts(box))
            add(letterOf(box), Kind::Relation);
    // Execute and Usage belong to whole objects, so a column never gets them.
    if (!column && counts(Execute))
        add(QStringLiteral("X"), objectTypeOf(inputs.node.kind, QStringLiteral("X")));
    if (!column && counts(Usage))
        add(QStringLiteral("G"), objectTypeOf(inputs.node.kind, QStringLiteral("G")));
    // Stands for the five relation privileges and adds neither Execute nor Usage.
    if (counts(All))
        for (Box box : {Select, Insert, Update, Delete, References})
            add(letterOf(box), Kind::Relation);
    return rows;
}

// Taken from the connection's own parameter and brought to the form in which logins are stored, so
// that it can be compared with the grantor names in the rows.
QString connectedUser(Tdm &dm)
{
    return vocabulary::loginName(dm.FIBDatabase2.ParamValue(QStringLiteral("user_name")));
}

Outcome write(Tdm &dm, const WriteInputs &inputs, Writer writer, QString *reason, const ConfirmCascade &confirm,
              RowsChange *change)
{
    // The refusals come before the transaction, so they neither touch the database nor fill in the
    // report of changes.
    if (inputs.user == QLatin1String("SYSDBA"))
        return Outcome::RefusedSysdba;
    // No user (an empty user list) or no object: nobody to write for.
    if ((inputs.node.level != 1 && inputs.node.level != 2) || inputs.user.isEmpty())
        return Outcome::NothingToWrite;
    // Names as stored, as the tree shows them.
    const QString object = inputs.node.level == 1 ? inputs.node.text : inputs.node.objectText;
    const QString field = inputs.node.level == 2 ? inputs.node.text : QString();
    const std::vector<Row> rows = rowsToHold(inputs);

    const fib::Written written = writingGrants(
        dm.FIBDatabase2, dm.FIBTransaction2,
        [&] {
            // The rows on the object: what a Set (and a revoke's cascade) can change.
            auto within = [&] { return privilegeRowsOn(dm.rowson, {object}); };
            if (change)
                *change = {{}, {object}, within(), {}, {}, {}};
            // Settled only when the caller left the choice to the server; a writer named
            // explicitly is used as it is.
            if (writer == Writer::ByServer)
                writer = dm.FIBDatabase2.OdsMajor() >= 12 ? Writer::Grants : Writer::Direct;
            if (writer != Writer::Grants) {
                writeDirectly(dm, inputs.user, connectedUser(dm), object, field, rows);
            } else {
                const Plan plan = planWithGrants(dm, inputs, object, field, rows);
                // Asked after planning and before the first statement, and only if somebody would
                // lose something. Answering no returns false, which ends as Cancelled rather than
                // Failed. Without a callback the cascade goes ahead unasked.
                if (confirm) {
                    const QStringList passedOn = passedOnGrants(dm, inputs, object, plan);
                    if (!passedOn.isEmpty() && !confirm(passedOn))
                        return false;
                }
                for (const QString &statement : plan.statements)
                    execute(dm, statement);
                // Stays empty for direct writes, which have no statements to report; the rows
                // before and after are filled in for both.
                if (change)
                    change->statements = plan.statements;
            }
            if (change)
                change->after = within();
            return true;
        },
        reason);
    // Leaves the transaction inactive whatever the outcome, so the next display or write starts
    // one of its own.
    dm.FIBTransaction2.SetActive(false);
    return written == fib::Written::Committed   ? Outcome::Written
           : written == fib::Written::Cancelled ? Outcome::Cancelled
                                                : Outcome::Failed;
}

// Lets a caller learn beforehand what write would ask about. It makes the plan afresh each time,
// so the answer holds for the rows as they are at this moment.
QStringList cascadingGrants(Tdm &dm, const WriteInputs &inputs)
{
    // Servers that get direct writes have no plan of revokes to follow, so for them the list is
    // empty.
    if (inputs.user.isEmpty() || inputs.user == QLatin1String("SYSDBA")
        || (inputs.node.level != 1 && inputs.node.level != 2) || dm.FIBDatabase2.OdsMajor() < 12)
        return {};
    const QString object = inputs.node.level == 1 ? inputs.node.text : inputs.node.objectText;
    const QString field = inputs.node.level == 2 ? inputs.node.text : QString();
    QStringList passedOn;
    fib::readingIn(dm.FIBTransaction2, [&] {
        passedOn = passedOnGrants(dm, inputs, object, planWithGrants(dm, inputs, object, field, rowsToHold(inputs)));
    });
    return passedOn;
}

} // namespace privileges
