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
    for (; !rows.Eof(); rows.Next())
        list.push_back({trimmed(rows.FieldByName(QStringLiteral("rdb$privilege")).AsString()),
                        unpadded(rows.FieldByName(QStringLiteral("rdb$grantor")).AsString()),
                        unpadded(rows.FieldByName(QStringLiteral("rdb$field_name")).AsString()),
                        rows.FieldByName(QStringLiteral("rdb$user_type")).AsInteger(),
                        rows.FieldByName(QStringLiteral("rdb$object_type")).AsInteger(),
                        rows.FieldByName(QStringLiteral("rdb$grant_option")).AsInteger() != 0});
    rows.Close();
    return list;
}

void run(Tdm &dm, const QString &sql)
{
    dm.grantstatement.SetSQL({sql});
    dm.grantstatement.ExecQuery();
}

QString onObject(const QString &object, int objectType)
{
    return (objectType == 5 ? QStringLiteral(" ON PROCEDURE ") : QStringLiteral(" ON ")) + quotedName(object);
}

QString columnPart(const QString &field)
{
    return field.isEmpty() ? QString() : QLatin1Char('(') + quotedName(field) + QLatin1Char(')');
}

QString grantee(const QString &user, int userType)
{
    const char *kind = granteeKind(userType);
    if (!kind)
        throw EDatabaseError(QStringLiteral("Grantee kind %1 of %2 cannot be revoked.").arg(userType).arg(user));
    return QString::fromLatin1(kind) + QLatin1Char(' ') + quotedName(user);
}

void revoke(Tdm &dm, const QString &object, const QString &user, const Held &row)
{
    run(dm, QStringLiteral("REVOKE ") + QString::fromLatin1(privilegeWord(row.letter)) + columnPart(row.field)
                + onObject(object, row.objectType) + QStringLiteral(" FROM ") + grantee(user, row.userType)
                + QStringLiteral(" GRANTED BY ") + quotedName(row.grantor));
}

// Puts a row back as it was, grantor and grant option included.
void regrant(Tdm &dm, const QString &object, const QString &user, const Held &row)
{
    run(dm, QStringLiteral("GRANT ") + QString::fromLatin1(privilegeWord(row.letter)) + columnPart(row.field)
                + onObject(object, row.objectType) + QStringLiteral(" TO ") + grantee(user, row.userType)
                + (row.grantOption ? QStringLiteral(" WITH GRANT OPTION") : QString()) + QStringLiteral(" GRANTED BY ")
                + quotedName(row.grantor));
}

// A new row in the name of the connected user, who is the current user on the server.
void grant(Tdm &dm, const QString &object, const QString &field, const QString &user, const Row &row)
{
    const char *word = privilegeWord(row.letter);
    run(dm, QStringLiteral("GRANT ") + QString::fromLatin1(word) + columnPart(field) + onObject(object, row.objectType)
                + QStringLiteral(" TO USER ") + quotedName(user));
}

void writeWithGrants(Tdm &dm, const QString &user, const QString &object, const QString &field,
                     const std::vector<Row> &rows)
{
    const bool column = !field.isEmpty();
    std::vector<Held> old;
    std::vector<Held> columnRows;
    if (column) {
        dm.grantfield.Close();
        dm.grantfield.ParamByName(QStringLiteral("name")).SetAsString(object);
        dm.grantfield.ParamByName(QStringLiteral("field")).SetAsString(field);
        dm.grantfield.ParamByName(QStringLiteral("user")).SetAsString(user);
        old = heldRows(dm.grantfield);
    } else {
        dm.objectgrants.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.objectgrants.ParamByName(QStringLiteral("rel")).SetAsString(object);
        old = heldRows(dm.objectgrants);
        dm.columngrants.ParamByName(QStringLiteral("user")).SetAsString(user);
        dm.columngrants.ParamByName(QStringLiteral("rel")).SetAsString(object);
        columnRows = heldRows(dm.columngrants);
    }

    bool revokedUpdate = false, revokedReferences = false;
    for (const Held &row : old) {
        // Only the privileges this program shows; other kinds of rows stay.
        if (!privilegeWord(row.letter) || (row.objectType != 0 && row.objectType != 5))
            continue;
        revoke(dm, object, user, row);
        revokedUpdate |= !column && row.letter == QLatin1String("U");
        revokedReferences |= !column && row.letter == QLatin1String("R");
    }
    // A table-level REVOKE UPDATE or REFERENCES also took the column rows of that letter.
    for (const Held &row : columnRows)
        if ((revokedUpdate && row.letter == QLatin1String("U")) || (revokedReferences && row.letter == QLatin1String("R")))
            regrant(dm, object, user, row);

    for (const Row &row : rows)
        grant(dm, object, field, user, row);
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
        add(QStringLiteral("X"), 5);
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
        if (writer == Writer::Grants)
            writeWithGrants(dm, inputs.user, object, field, rows);
        else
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
