#include "writer.h"

#include "datam.h"

namespace privileges {

namespace {

const char *privilegeWord(const QString &letter)
{
    if (letter == QLatin1String("S"))
        return "SELECT";
    if (letter == QLatin1String("I"))
        return "INSERT";
    if (letter == QLatin1String("U"))
        return "UPDATE";
    if (letter == QLatin1String("D"))
        return "DELETE";
    if (letter == QLatin1String("R"))
        return "REFERENCES";
    if (letter == QLatin1String("X"))
        return "EXECUTE";
    if (letter == QLatin1String("G"))
        return "USAGE";
    return nullptr;
}

// The grantee kind of RDB$USER_TYPE, as REVOKE and GRANT write it.
const char *granteeKind(int userType)
{
    switch (userType) {
    case 1: return "VIEW";
    case 2: return "TRIGGER";
    case 5: return "PROCEDURE";
    case 8: return "USER";
    case 13: return "ROLE";
    case 15: return "FUNCTION";
    case 18: return "PACKAGE";
    default: return nullptr;
    }
}

// The object kind of RDB$OBJECT_TYPE, as GRANT and REVOKE write it after ON.
const char *objectWord(int objectType)
{
    switch (objectType) {
    case 0: return "";
    case 5: return "PROCEDURE ";
    case 7: return "EXCEPTION ";
    case 14: return "SEQUENCE ";
    case 15: return "FUNCTION ";
    case 18: return "PACKAGE ";
    default: return nullptr;
    }
}

// The box that shows a letter.
Box boxOf(const QString &letter)
{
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
    QString field;
    int userType;
    int objectType;
    bool grantOption;
};

std::vector<Held> heldRows(TFIBDataSet &rows)
{
    std::vector<Held> list;
    rows.Open();
    for (; !rows.Eof(); rows.Next()) {
        Held row{trimmed(rows.FieldByName(QStringLiteral("rdb$privilege")).AsString()),
                 unpadded(rows.FieldByName(QStringLiteral("rdb$grantor")).AsString()),
                 unpadded(rows.FieldByName(QStringLiteral("rdb$field_name")).AsString()),
                 rows.FieldByName(QStringLiteral("rdb$user_type")).AsInteger(),
                 rows.FieldByName(QStringLiteral("rdb$object_type")).AsInteger(),
                 rows.FieldByName(QStringLiteral("rdb$grant_option")).AsInteger() == 1};
        // Only the privileges this program shows; other kinds of rows stay.
        if (privilegeWord(row.letter) && objectWord(row.objectType))
            list.push_back(row);
    }
    rows.Close();
    return list;
}

QString onObject(const QString &object, int objectType)
{
    return QStringLiteral(" ON ") + QLatin1String(objectWord(objectType)) + quotedName(object);
}

QString columnPart(const QString &field)
{
    return field.isEmpty() ? QString() : QLatin1Char('(') + quotedName(field) + QLatin1Char(')');
}

// What a write does: its statements in order, and what it revokes that the
// grantee may have passed on (letter and column).
struct Plan
{
    QStringList statements;
    std::vector<std::pair<QString, QString>> revoked;
};

Plan planWithGrants(Tdm &dm, const WriteInputs &inputs, const QString &object, const QString &field,
                    const std::vector<Row> &rows)
{
    const QString &user = inputs.user;
    const bool column = !field.isEmpty();
    std::vector<Held> old;
    std::vector<Held> columnRows;
    if (column) {
        dm.grantfield.Close();
        dm.grantfield.ParamByName(QStringLiteral("name")).SetAsString(object);
        dm.grantfield.ParamByName(QStringLiteral("field")).SetAsString(field);
        dm.grantfield.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.grantfield.ParamByName(QStringLiteral("user_type")).SetAsInteger(inputs.userType);
        old = heldRows(dm.grantfield);
    } else {
        dm.objectgrants.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.objectgrants.ParamByName(QStringLiteral("user_type")).SetAsInteger(inputs.userType);
        dm.objectgrants.ParamByName(QStringLiteral("rel")).SetAsString(object);
        old = heldRows(dm.objectgrants);
        dm.columngrants.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.columngrants.ParamByName(QStringLiteral("user_type")).SetAsInteger(inputs.userType);
        dm.columngrants.ParamByName(QStringLiteral("rel")).SetAsString(object);
        columnRows = heldRows(dm.columngrants);
    }
    // A kind of its own (a sequence, a function, ...) owns only rows of its type.
    if (inputs.node.kind != ObjectKind::Relation && inputs.node.kind != ObjectKind::Procedure)
        old.erase(std::remove_if(old.begin(), old.end(),
                                 [&](const Held &row) { return row.objectType != int(inputs.node.kind); }),
                  old.end());

    const QString connected = connectedUser(dm);
    const QString to = granteeText(user, inputs.userType);
    auto wanted = [&](const QString &letter) {
        return std::any_of(rows.begin(), rows.end(), [&](const Row &row) { return row.letter == letter; });
    };
    auto wantsOption = [&](const QString &letter) {
        const Box box = boxOf(letter);
        return box != BoxCount && inputs.grantable[size_t(box)];
    };
    auto on = [&](const QString &letter, int objectType, const QString &columnName) {
        return QString::fromLatin1(privilegeWord(letter)) + columnPart(columnName) + onObject(object, objectType);
    };

    Plan plan;
    bool revokedUpdate = false, revokedReferences = false;
    for (const Held &row : old) {
        if (!wanted(row.letter)) {
            plan.statements << QStringLiteral("REVOKE ") + on(row.letter, row.objectType, row.field)
                                   + QStringLiteral(" FROM ") + to + grantedBy(row.grantor, connected);
            plan.revoked.emplace_back(row.letter, row.field);
            revokedUpdate |= !column && row.letter == QLatin1String("U");
            revokedReferences |= !column && row.letter == QLatin1String("R");
        } else if (inputs.grantOptions && row.grantOption && !wantsOption(row.letter)) {
            plan.statements << QStringLiteral("REVOKE GRANT OPTION FOR ") + on(row.letter, row.objectType, row.field)
                                   + QStringLiteral(" FROM ") + to + grantedBy(row.grantor, connected);
            plan.revoked.emplace_back(row.letter, row.field);
        }
    }
    // A table-level REVOKE UPDATE or REFERENCES also took the column rows of that letter: put them back as they were.
    for (const Held &row : columnRows)
        if ((revokedUpdate && row.letter == QLatin1String("U")) || (revokedReferences && row.letter == QLatin1String("R")))
            plan.statements << QStringLiteral("GRANT ") + on(row.letter, row.objectType, row.field)
                                   + QStringLiteral(" TO ") + to
                                   + (row.grantOption ? QStringLiteral(" WITH GRANT OPTION") : QString())
                                   + grantedBy(row.grantor, connected);

    for (const Row &row : rows) {
        const bool held = std::any_of(old.begin(), old.end(), [&](const Held &h) { return h.letter == row.letter; });
        const bool heldWithOption =
            std::any_of(old.begin(), old.end(), [&](const Held &h) { return h.letter == row.letter && h.grantOption; });
        const bool option = inputs.grantOptions && wantsOption(row.letter);
        // New privileges, and a grant option asked for that no row holds yet, in the connected user's name.
        if (!held || (option && !heldWithOption))
            plan.statements << QStringLiteral("GRANT ") + on(row.letter, row.objectType, field)
                                   + QStringLiteral(" TO ") + to
                                   + (option ? QStringLiteral(" WITH GRANT OPTION") : QString());
    }
    return plan;
}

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
    TFIBQuery &insert = field.isEmpty() ? dm.ins_grant : dm.ins_grantfield;
    for (const Row &row : rows) {
        insert.Close();
        insert.ParamByName(QStringLiteral("user")).SetAsString(user);
        insert.ParamByName(QStringLiteral("grantor")).SetAsString(grantor);
        insert.ParamByName(QStringLiteral("privilege")).SetAsString(row.letter);
        insert.ParamByName(QStringLiteral("grant_option")).SetAsInteger(0);
        insert.ParamByName(QStringLiteral("relation_name")).SetAsString(object);
        insert.ParamByName(QStringLiteral("user_type")).SetAsInteger(8);
        insert.ParamByName(QStringLiteral("object_type")).SetAsInteger(field.isEmpty() ? row.objectType : 0);
        if (!field.isEmpty())
            insert.ParamByName(QStringLiteral("field")).SetAsString(field);
        insert.ExecQuery();
    }
}

} // namespace

QString granteeText(const QString &user, int userType)
{
    // PUBLIC is a user-kind grantee of its own word.
    if (userType == UserGrantee && user == QLatin1String("PUBLIC"))
        return QStringLiteral("PUBLIC");
    const char *kind = granteeKind(userType);
    if (!kind)
        throw EDatabaseError(QStringLiteral("Grantee kind %1 of %2 cannot be written.").arg(userType).arg(user));
    return QString::fromLatin1(kind) + QLatin1Char(' ') + quotedName(user);
}

// GRANTED BY only for another grantor's row: only the owner and
// administrators may use it, and a grantor may always revoke their own.
QString grantedBy(const QString &grantor, const QString &connected)
{
    return grantor == connected ? QString() : QStringLiteral(" GRANTED BY ") + quotedName(grantor);
}

std::vector<Row> rowsToHold(const WriteInputs &inputs)
{
    const bool column = inputs.node.level == 2;
    std::vector<Row> rows;
    auto add = [&rows](const QString &letter, int objectType) {
        const Row row{letter, objectType};
        if (std::find(rows.begin(), rows.end(), row) == rows.end())
            rows.push_back(row);
    };
    auto counts = [&inputs](Box box) { return inputs.checked[size_t(box)] && inputs.enabled[size_t(box)]; };
    for (Box box : {Select, Insert, Update, Delete, References})
        if (counts(box))
            add(letterOf(box), 0);
    if (!column && counts(Execute))
        add(QStringLiteral("X"), objectTypeOf(inputs.node.kind, QStringLiteral("X")));
    if (!column && counts(Usage))
        add(QStringLiteral("G"), objectTypeOf(inputs.node.kind, QStringLiteral("G")));
    if (counts(All))
        for (Box box : {Select, Insert, Update, Delete, References})
            add(letterOf(box), 0);
    return rows;
}

QString connectedUser(Tdm &dm)
{
    return trimmed(dm.FIBDatabase2.ParamValue(QStringLiteral("user_name")));
}

Outcome write(Tdm &dm, const WriteInputs &inputs, Writer writer, QString *reason)
{
    if (inputs.user == QLatin1String("SYSDBA"))
        return Outcome::RefusedSysdba;
    // No user (an empty user list) or no object: nobody to write for.
    if ((inputs.node.level != 1 && inputs.node.level != 2) || inputs.user.isEmpty())
        return Outcome::NothingToWrite;
    // Names as stored, as the tree shows them.
    const QString object = inputs.node.level == 1 ? inputs.node.text : inputs.node.objectText;
    const QString field = inputs.node.level == 2 ? inputs.node.text : QString();
    const std::vector<Row> rows = rowsToHold(inputs);

    if (dm.FIBTransaction2.Active())
        dm.FIBTransaction2.SetActive(false);
    dm.FIBTransaction2.StartTransaction();
    Outcome outcome = Outcome::Written;
    try {
        if (writer == Writer::ByServer)
            writer = dm.FIBDatabase2.OdsMajor() >= 12 ? Writer::Grants : Writer::Direct;
        if (writer == Writer::Grants) {
            for (const QString &statement : planWithGrants(dm, inputs, object, field, rows).statements) {
                dm.grantstatement.SetSQL({statement});
                dm.grantstatement.ExecQuery();
            }
        } else
            writeDirectly(dm, inputs.user, connectedUser(dm), object, field, rows);
        dm.FIBTransaction2.Commit();
    } catch (const EDatabaseError &error) {
        if (reason)
            *reason = error.message().trimmed();
        if (dm.FIBTransaction2.Active()) {
            try {
                dm.FIBTransaction2.Rollback();
            } catch (const EDatabaseError &) {
                // A lost connection rolls back on the server's side; the handle is gone either way.
            }
        }
        outcome = Outcome::Failed;
    }
    dm.FIBTransaction2.SetActive(false);
    return outcome;
}

} // namespace privileges

namespace privileges {

QStringList cascadingGrants(Tdm &dm, const WriteInputs &inputs)
{
    // Only a user can have passed a privilege on; the direct writer knows no grant options.
    if (inputs.userType != UserGrantee || inputs.user.isEmpty() || inputs.user == QLatin1String("SYSDBA")
        || (inputs.node.level != 1 && inputs.node.level != 2) || dm.FIBDatabase2.OdsMajor() < 12)
        return {};
    const QString object = inputs.node.level == 1 ? inputs.node.text : inputs.node.objectText;
    const QString field = inputs.node.level == 2 ? inputs.node.text : QString();
    const bool wasActive = dm.FIBTransaction2.Active();
    if (!wasActive)
        dm.FIBTransaction2.StartTransaction();
    QStringList grants;
    const Plan plan = planWithGrants(dm, inputs, object, field, rowsToHold(inputs));
    for (const auto &[letter, column] : plan.revoked) {
        dm.passedon.Close();
        dm.passedon.ParamByName(QStringLiteral("grantor")).SetAsString(inputs.user);
        dm.passedon.ParamByName(QStringLiteral("rel")).SetAsString(object);
        dm.passedon.ParamByName(QStringLiteral("privilege")).SetAsString(letter);
        dm.passedon.Open();
        for (; !dm.passedon.Eof(); dm.passedon.Next()) {
            const QString passedField = unpadded(dm.passedon.FieldByName(QStringLiteral("rdb$field_name")).AsString());
            if (!column.isEmpty() && passedField != column)
                continue;
            grants << QStringLiteral("%1%2 on %3 to %4")
                          .arg(QLatin1String(privilegeWord(letter)),
                               passedField.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(passedField), object,
                               unpadded(dm.passedon.FieldByName(QStringLiteral("rdb$user")).AsString()));
        }
        dm.passedon.Close();
    }
    if (!wasActive)
        dm.FIBTransaction2.SetActive(false);
    grants.removeDuplicates();
    return grants;
}

} // namespace privileges
