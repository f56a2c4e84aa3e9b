/*
 * Works out what a report line shows under its privilege columns. A handler set on the report's
 * dataset reruns the shared grants query for the line's grantee and object, turns each privilege
 * row into a field name and a mark, and merges that mark into what the field already holds. The
 * merge reads the field back, so the fields are emptied before the rows are walked.
 */
#include "marks.h"

#include "privileges/datam.h"

namespace report {

using vocabulary::Kind;

QString mark()
{
    static const QString text(QChar(0x221A));
    return text;
}

namespace {

// The mark of a privilege held with grant option; made once, as the report asks for it on every row.
const QString &markWithOption()
{
    static const QString text = mark() + QLatin1Char('+');
    return text;
}

} // namespace

const QList<Kind> &reportedKinds()
{
    static const QList<Kind> kinds = {Kind::Relation, Kind::Procedure, Kind::Exception,
                                      Kind::Sequence, Kind::Function,  Kind::Package};
    return kinds;
}

// An empty result has a null field, which the caller tests before it writes anything.
ReportMark reportMark(Kind lineType, Kind rowType, const QString &letter, int grantOption)
{
    // Each line's marks come from rows of its own object type: a system
    // table and a system sequence may share a name (RDB$BACKUP_HISTORY).
    if (rowType != lineType)
        return {};
    // Role lines return here, so a role never reaches the table of object privileges below. Any
    // nonzero option counts as admin here, while object privileges need exactly the GrantOption
    // value.
    if (lineType == Kind::Role)
        return letter == QChar(vocabulary::Letter::Member)
                   ? ReportMark{"Member", grantOption != 0 ? QStringLiteral("admin") : QStringLiteral("member")}
                   : ReportMark{};
    using namespace vocabulary::Letter;
    static const std::pair<char16_t, const char *> fields[] = {{Execute, "Exec"}, {Select, "Sel"},     {Insert, "Ins"},
                                                               {Delete, "Del"},   {References, "Ref"}, {Update, "Upd"},
                                                               {Usage, "Use"}};
    for (const auto &[letterOf, field] : fields)
        if (letter == QChar(letterOf))
            return {field, grantOption == vocabulary::GrantOption ? markWithOption() : mark()};
    return {};
}

// The order of rows doesn't matter: a plain tick then a tick with "+" gives "+", and so does the
// reverse. Otherwise the added mark replaces the held one, including an empty one.
QString strongerMark(const QString &held, const QString &added)
{
    // Held with grant option by any of its rows: "+"; an admin option wins over plain membership.
    if (held == markWithOption() || held == QLatin1String("admin"))
        return held;
    return added;
}

void installMarks(Tdm &dm)
{
    // The handler keeps a reference to dm, so dm must outlive it.
    dm.RepGrants.OnCalcFields = [&dm](TFIBDataSet &dataSet) {
        if (!dm.FIBTransaction2.Active())
            dm.FIBTransaction2.StartTransaction();
        TFIBDataSet &grants = dm.grants;
        grants.Close();
        grants.ParamByName(QStringLiteral("user"))
            .SetAsString(dataSet.FieldByName(QStringLiteral("RDB$USER")).AsString());
        grants.ParamByName(QStringLiteral("user_type"))
            .SetAsInteger(dataSet.FieldByName(QStringLiteral("RDB$USER_TYPE")).AsInteger());
        grants.ParamByName(QStringLiteral("rel"))
            .SetAsString(dataSet.FieldByName(QStringLiteral("RDB$RELATION_NAME")).AsString());
        // The query is bound to grantee and name but not to object type, so the type is kept for
        // reportMark to compare with each row's.
        const Kind objectType = vocabulary::kindOf(dataSet.FieldByName(QStringLiteral("RDB$OBJECT_TYPE")).AsInteger());
        // A "+" left from an earlier calculation would win in strongerMark and stay.
        for (const char *name : {"Exec", "Sel", "Ins", "Del", "Ref", "Upd", "Use", "Member"})
            dataSet.FieldByName(QString::fromLatin1(name)).SetAsString(QString());
        grants.Open();
        for (; !grants.Eof(); grants.Next()) {
            // The letter is trimmed because reportMark compares it with a single character, which
            // a padded value would not equal.
            const ReportMark found = reportMark(
                objectType, vocabulary::kindOf(grants.FieldByName(QStringLiteral("rdb$object_type")).AsInteger()),
                privileges::trimmed(grants.FieldByName(QStringLiteral("rdb$privilege")).AsString()),
                grants.FieldByName(QStringLiteral("rdb$grant_option")).AsInteger());
            if (found.field) {
                TField field = dataSet.FieldByName(QString::fromLatin1(found.field));
                field.SetAsString(strongerMark(field.AsString(), found.text));
            }
        }
        grants.Close();
    };
}

} // namespace report
