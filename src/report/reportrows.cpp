#include "reportrows.h"

#include "privileges/datam.h"
#include "privileges/engine.h"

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
    const int marks[6] = {rows.FieldIndex(QStringLiteral("Sel")), rows.FieldIndex(QStringLiteral("Ins")),
                          rows.FieldIndex(QStringLiteral("Del")), rows.FieldIndex(QStringLiteral("Upd")),
                          rows.FieldIndex(QStringLiteral("Ref")), rows.FieldIndex(QStringLiteral("Exec"))};
    std::vector<ReportRow> list;
    for (; !rows.Eof(); rows.Next()) {
        const int objectType = rows.Fields(type).AsInteger();
        if (objectType != 0 && objectType != 5)
            continue;
        ReportRow row;
        row.relation = privileges::unpadded(rows.Fields(relation).AsString());
        row.objectType = objectType;
        row.user = privileges::unpadded(rows.Fields(user).AsString());
        row.userType = rows.Fields(userType).AsInteger();
        QString *targets[6] = {&row.sel, &row.ins, &row.del, &row.upd, &row.ref, &row.exec};
        for (int k = 0; k < 6; ++k)
            *targets[k] = rows.Fields(marks[k]).AsString();
        list.push_back(std::move(row));
    }
    return list;
}

QString databaseLine(const QString &protocol, const QString &server, const QString &database)
{
    // Never shortened, unlike a connection string.
    return privileges::serverPath(protocol, server, database).value_or(database);
}

} // namespace report
