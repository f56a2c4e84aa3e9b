#include "reportrows.h"

#include "privileges/datam.h"
#include "privileges/engine.h"

#include <algorithm>

namespace report {

std::vector<ReportRow> readRows(Tdm &dm)
{
    if (!dm.FIBTransaction2.Active())
        dm.FIBTransaction2.StartTransaction();
    TFIBDataSet &rows = dm.RepGrants;
    rows.Close();
    rows.Open();
    const int relation = rows.FieldIndex(QStringLiteral("RDB$RELATION_NAME"));
    const int type = rows.FieldIndex(QStringLiteral("RDB$OBJECT_TYPE"));
    const int user = rows.FieldIndex(QStringLiteral("RDB$USER"));
    const int userType = rows.FieldIndex(QStringLiteral("RDB$USER_TYPE"));
    const int member = rows.FieldIndex(QStringLiteral("Member"));
    const int marks[7] = {rows.FieldIndex(QStringLiteral("Sel")), rows.FieldIndex(QStringLiteral("Ins")),
                          rows.FieldIndex(QStringLiteral("Del")), rows.FieldIndex(QStringLiteral("Upd")),
                          rows.FieldIndex(QStringLiteral("Ref")), rows.FieldIndex(QStringLiteral("Exec")),
                          rows.FieldIndex(QStringLiteral("Use"))};
    std::vector<ReportRow> list;
    for (; !rows.Eof(); rows.Next()) {
        const int objectType = rows.Fields(type).AsInteger();
        const bool membership = objectType == 13;
        if (!membership && !Tdm::ReportedObjectTypes.contains(objectType))
            continue;
        // A role's row that is no membership (its owner's usage): nothing to report.
        if (membership && rows.Fields(member).AsString().isEmpty())
            continue;
        ReportRow row;
        row.relation = privileges::unpadded(rows.Fields(relation).AsString());
        row.objectType = objectType;
        row.user = privileges::unpadded(rows.Fields(user).AsString());
        row.userType = rows.Fields(userType).AsInteger();
        row.membership = membership;
        row.admin = membership && rows.Fields(member).AsString() == QLatin1String("admin");
        QString *targets[7] = {&row.sel, &row.ins, &row.del, &row.upd, &row.ref, &row.exec, &row.use};
        for (int k = 0; k < 7 && !membership; ++k)
            *targets[k] = rows.Fields(marks[k]).AsString();
        list.push_back(std::move(row));
    }
    // Within each grantee, the roles it holds come first.
    std::stable_sort(list.begin(), list.end(), [](const ReportRow &a, const ReportRow &b) {
        if (a.user != b.user || a.userType != b.userType)
            return false;
        return a.membership && !b.membership;
    });
    return list;
}

QString databaseLine(const QString &protocol, const QString &server, const QString &database)
{
    // Never shortened, unlike a connection string.
    return privileges::serverPath(protocol, server, database).value_or(database);
}

} // namespace report
