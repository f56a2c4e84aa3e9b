#include "reportrows.h"

#include "db/dataset.h"
#include "privileges/datam.h"
#include "privileges/catalog.h"
#include "privileges/systemprivileges.h"
#include "privileges/engine.h"
#include "marks.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace report {

namespace {

// A line is reported when its object kind is, or when it is a membership.
bool reported(vocabulary::Kind objectType)
{
    return objectType == vocabulary::Kind::Role || objectType == vocabulary::Kind::Ddl
           || reportedKinds().contains(objectType);
}

// Adds what one DDL privilege row allows to its line: one entry a
// privilege, with grant option where any of its rows has it.
void addDdl(ReportRow &row, const QString &letter, int grantOption)
{
    const QString text = vocabulary::ddlText(letter.isEmpty() ? QChar() : letter[0], row.relation);
    if (text.isEmpty())
        return;
    const QString withOption = text + QStringLiteral(" (with grant option)");
    if (row.ddl.contains(withOption))
        return;
    if (grantOption != 0) {
        row.ddl.removeAll(text);
        row.ddl << withOption;
    } else if (!row.ddl.contains(text)) {
        row.ddl << text;
    }
    row.ddl.sort();
}

// Opens one of the report's statements afresh in FIBTransaction2, which it
// starts when inactive and leaves active.
TFIBDataSet &opened(Tdm &dm, TFIBDataSet &rows)
{
    if (!dm.FIBTransaction2.Active())
        dm.FIBTransaction2.StartTransaction();
    rows.Close();
    rows.Open();
    return rows;
}

// Adds what one privilege row on a column gives to the line of its object.
void addColumnMark(ReportRow &row, const QString &column, const QString &letter, int grantOption)
{
    const ReportMark mark = reportMark(row.objectType, row.objectType, letter, grantOption);
    if (!mark.field)
        return;
    auto found = std::find_if(row.columns.begin(), row.columns.end(),
                              [&](const ReportRow::Column &each) { return each.name == column; });
    if (found == row.columns.end()) {
        // Kept in the order of the names.
        found = std::lower_bound(row.columns.begin(), row.columns.end(), column,
                                 [](const ReportRow::Column &each, const QString &name) { return each.name < name; });
        found = row.columns.insert(found, ReportRow::Column{column, QString(), QString()});
    }
    if (qstrcmp(mark.field, "Upd") == 0)
        found->upd = strongerMark(found->upd, mark.text);
    else if (qstrcmp(mark.field, "Ref") == 0)
        found->ref = strongerMark(found->ref, mark.text);
}

// Marks the lines on the engine's own objects, which the report prints after all others.
void markSystem(Tdm &dm, std::vector<ReportRow> &list)
{
    std::set<std::pair<vocabulary::Kind, QString>> system;
    TFIBDataSet &objects = opened(dm, dm.systemobjects);
    for (; !objects.Eof(); objects.Next())
        system.insert({vocabulary::kindOf(objects.Fields(1).AsInteger()), objects.Fields(0).AsUnpadded()});
    objects.Close();
    for (ReportRow &row : list)
        row.system = !row.membership && system.count({row.objectType, row.relation}) > 0;
}

// Marks the lines on views: a line says what kind of object it is on.
void markViews(Tdm &dm, std::vector<ReportRow> &list)
{
    std::set<QString> views;
    fib::eachRow(dm.FIBDatabase2, dm.FIBTransaction2,
                 QStringLiteral("select rdb$relation_name from rdb$relations where rdb$view_blr is not null"),
                 [&](TFIBDataSet &data) { views.insert(data.Fields(0).AsUnpadded()); });
    for (ReportRow &row : list)
        row.view = row.objectType == vocabulary::Kind::Relation && !row.membership && views.count(row.relation) > 0;
}

// What Firebird 4 and later add to the lines: each role's system privileges
// on a line of its own first in the role's group (a group of its own where it
// holds nothing else), and the names of system privileges where the engine
// made them grantees.
void systemPrivilegeLines(Tdm &dm, std::vector<ReportRow> &list)
{
    const privileges::SystemPrivilegeNames names =
        privileges::systemPrivilegeNames(dm.FIBDatabase2, dm.FIBTransaction2);
    if (names.empty())
        return;
    for (ReportRow &row : list)
        if (row.userType == vocabulary::Kind::SystemPrivilege)
            if (const auto name = names.find(row.user.toInt()); name != names.end())
                row.userShown = name->second;
    for (const auto &[role, held] : privileges::roleSystemPrivileges(dm.FIBDatabase2, dm.FIBTransaction2, &names)) {
        ReportRow line;
        line.user = role;
        line.userType = vocabulary::Kind::Role;
        line.systemPrivileges = held;
        auto at = std::find_if(list.begin(), list.end(), [&](const ReportRow &row) {
            return row.user == role ? row.userType >= vocabulary::Kind::Role : row.user > role;
        });
        list.insert(at, line);
    }
}

// Within each grantee, the roles it holds come first, then what it may do in the database ("May
// CREATE TABLE", whose hidden names would sort among the objects), then the objects.
void membershipsFirst(std::vector<ReportRow> &list)
{
    auto rank = [](const ReportRow &row) {
        return row.membership ? 0 : row.objectType == vocabulary::Kind::Ddl ? 1 : 2;
    };
    // One grantee's rows stand together (the query orders by grantee): each run is ordered alone.
    for (auto first = list.begin(); first != list.end();) {
        const auto last = std::find_if(first, list.end(), [&](const ReportRow &row) {
            return row.user != first->user || row.userType != first->userType;
        });
        std::stable_sort(first, last, [&](const ReportRow &a, const ReportRow &b) { return rank(a) < rank(b); });
        first = last;
    }
}

// What both readers do last.
void finishRows(Tdm &dm, std::vector<ReportRow> &list)
{
    membershipsFirst(list);
    systemPrivilegeLines(dm, list);
    markSystem(dm, list);
    markViews(dm, list);
}

} // namespace

QStringList LeaveOut::notes() const
{
    QStringList notes;
    if (ownerRights)
        notes << QStringLiteral("Owners' own rights left out");
    if (systemObjects)
        notes << QStringLiteral("Engine's objects left out");
    return notes;
}

std::vector<ReportRow> readRows(Tdm &dm, const Progress &progress, const LeaveOut &leaveOut)
{
    // A stopped read leaves nothing open.
    auto step = [&](int read) {
        if (progress && !progress(QStringLiteral("Reading grants: %L1 rows").arg(read))) {
            dm.RepGrantsAll.Close();
            throw Cancelled();
        }
    };
    step(0);
    TFIBDataSet &rows = opened(dm, dm.RepGrantsAll);
    const int relation = rows.FieldIndex(QStringLiteral("RDB$RELATION_NAME"));
    const int type = rows.FieldIndex(QStringLiteral("RDB$OBJECT_TYPE"));
    const int user = rows.FieldIndex(QStringLiteral("RDB$USER"));
    const int userType = rows.FieldIndex(QStringLiteral("RDB$USER_TYPE"));
    const int privilege = rows.FieldIndex(QStringLiteral("RDB$PRIVILEGE"));
    const int option = rows.FieldIndex(QStringLiteral("RDB$GRANT_OPTION"));
    const int field = rows.FieldIndex(QStringLiteral("RDB$FIELD_NAME"));
    const int grantor = rows.FieldIndex(QStringLiteral("RDB$GRANTOR"));
    // Who owns what: the engine's rows of an owner are their own, from themselves, on the object, with grant option.
    std::map<std::pair<vocabulary::Kind, QString>, QString> owners;
    if (leaveOut.ownerRights)
        for (const privileges::Owned &object : privileges::owners(dm.FIBDatabase2, dm.FIBTransaction2))
            owners[{object.kind, object.name}] = object.owner;
    auto ownersOwn = [&](vocabulary::Kind objectType, const QString &object, const QString &grantee,
                         vocabulary::Kind granteeType, const QString &letter) {
        const auto owner = owners.find({objectType, object});
        return owner != owners.end() && granteeType == vocabulary::Kind::User && grantee == owner->second
               && rows.Fields(field).IsNull() && rows.Fields(option).AsInteger() != 0
               && rows.Fields(grantor).AsUnpadded() == owner->second && letter.size() == 1
               && vocabulary::implicitLetters(objectType).contains(letter[0]);
    };
    std::vector<ReportRow> list;
    QHash<QByteArray, QString> names; // each name and letter decoded once
    QString member; // the membership mark of the line being read
    bool open = false;
    auto finish = [&] {
        if (!open)
            return;
        open = false;
        ReportRow &row = list.back();
        // A role's line that is no membership (its owner's usage): nothing to report.
        if (row.membership && member.isEmpty())
            list.pop_back();
        else
            row.admin = member == QLatin1String("admin");
    };
    int read = 0;
    for (; !rows.Eof(); rows.Next()) {
        if (++read % 512 == 0)
            step(read);
        const QString name = rows.Fields(relation).AsUnpadded(names);
        const vocabulary::Kind objectType = vocabulary::kindOfRow(rows.Fields(type).AsInteger(), name);
        if (!reported(objectType))
            continue;
        const QString grantee = rows.Fields(user).AsUnpadded(names);
        const vocabulary::Kind granteeType = vocabulary::kindOf(rows.Fields(userType).AsInteger());
        if (leaveOut.ownerRights
            && ownersOwn(objectType, name, grantee, granteeType,
                         privileges::trimmed(rows.Fields(privilege).AsUnpadded(names))))
            continue;
        if (!open || list.back().relation != name || list.back().objectType != objectType || list.back().user != grantee
            || list.back().userType != granteeType) {
            finish();
            ReportRow row;
            row.relation = name;
            row.objectType = objectType;
            row.user = grantee;
            row.userType = granteeType;
            row.membership = objectType == vocabulary::Kind::Role;
            list.push_back(std::move(row));
            member.clear();
            open = true;
        }
        // A default role is a membership row with "D" in its field.
        const bool defaultRole = objectType == vocabulary::Kind::Role && !rows.Fields(field).IsNull()
                                 && rows.Fields(field).AsUnpadded(names) == QLatin1String("D");
        if (defaultRole)
            list.back().defaultRole = true;
        // A row on a column marks a column line; the object's marks come from rows on the object itself.
        if (!rows.Fields(field).IsNull() && !defaultRole) {
            if (objectType != vocabulary::Kind::Role)
                addColumnMark(list.back(), rows.Fields(field).AsUnpadded(names),
                              privileges::trimmed(rows.Fields(privilege).AsUnpadded(names)),
                              rows.Fields(option).AsInteger());
            continue;
        }
        if (objectType == vocabulary::Kind::Ddl) {
            addDdl(list.back(), privileges::trimmed(rows.Fields(privilege).AsUnpadded(names)),
                   rows.Fields(option).AsInteger());
            continue;
        }
        const ReportMark mark =
            reportMark(objectType, objectType, privileges::trimmed(rows.Fields(privilege).AsUnpadded(names)),
                       rows.Fields(option).AsInteger());
        if (!mark.field)
            continue;
        ReportRow &row = list.back();
        const std::pair<const char *, QString *> targets[] = {
            {"Sel", &row.sel}, {"Ins", &row.ins},   {"Del", &row.del}, {"Upd", &row.upd},
            {"Ref", &row.ref}, {"Exec", &row.exec}, {"Use", &row.use}, {"Member", &member}};
        for (const auto &[name, target] : targets)
            if (qstrcmp(mark.field, name) == 0)
                *target = strongerMark(*target, mark.text);
    }
    finish();
    step(read);
    rows.Close();
    finishRows(dm, list);
    if (leaveOut.systemObjects)
        list.erase(std::remove_if(list.begin(), list.end(), [](const ReportRow &row) { return row.system; }),
                   list.end());
    return list;
}

std::vector<ReportRow> readRowsRowByRow(Tdm &dm)
{
    installMarks(dm);
    TFIBDataSet &rows = opened(dm, dm.RepGrants);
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
    // Role lines without a plain membership: they may still be default ones, the column pass tells.
    std::set<size_t> unsure;
    for (; !rows.Eof(); rows.Next()) {
        const vocabulary::Kind objectType =
            vocabulary::kindOfRow(rows.Fields(type).AsInteger(), rows.Fields(relation).AsUnpadded());
        const bool membership = objectType == vocabulary::Kind::Role;
        if (!reported(objectType))
            continue;
        if (membership && rows.Fields(member).AsString().isEmpty())
            unsure.insert(list.size());
        ReportRow row;
        row.relation = rows.Fields(relation).AsUnpadded();
        row.objectType = objectType;
        row.user = rows.Fields(user).AsUnpadded();
        row.userType = vocabulary::kindOf(rows.Fields(userType).AsInteger());
        row.membership = membership;
        row.admin = membership && rows.Fields(member).AsString() == QLatin1String("admin");
        QString *targets[7] = {&row.sel, &row.ins, &row.del, &row.upd, &row.ref, &row.exec, &row.use};
        for (int k = 0; k < 7 && !membership; ++k)
            *targets[k] = rows.Fields(marks[k]).AsString();
        list.push_back(std::move(row));
    }
    rows.Close();
    // The column lines, from the rows on columns, and what DDL lines allow.
    std::map<std::tuple<QString, vocabulary::Kind, QString, vocabulary::Kind>, size_t> lineOf;
    for (size_t k = 0; k < list.size(); ++k)
        lineOf[{list[k].user, list[k].userType, list[k].relation, list[k].objectType}] = k;
    TFIBDataSet &all = opened(dm, dm.RepGrantsAll);
    for (; !all.Eof(); all.Next()) {
        if (all.FieldByName(QStringLiteral("RDB$FIELD_NAME")).IsNull())
            continue;
        const auto found =
            lineOf.find({all.FieldByName(QStringLiteral("RDB$USER")).AsUnpadded(),
                         vocabulary::kindOf(all.FieldByName(QStringLiteral("RDB$USER_TYPE")).AsInteger()),
                         all.FieldByName(QStringLiteral("RDB$RELATION_NAME")).AsUnpadded(),
                         vocabulary::kindOf(all.FieldByName(QStringLiteral("RDB$OBJECT_TYPE")).AsInteger())});
        if (found != lineOf.end() && list[found->second].membership) {
            ReportRow &line = list[found->second];
            const QString letter = privileges::trimmed(all.FieldByName(QStringLiteral("RDB$PRIVILEGE")).AsString());
            if (letter == QChar(vocabulary::Letter::Member)
                && all.FieldByName(QStringLiteral("RDB$FIELD_NAME")).AsUnpadded() == QLatin1String("D")) {
                line.defaultRole = true;
                line.admin = line.admin || all.FieldByName(QStringLiteral("RDB$GRANT_OPTION")).AsInteger() != 0;
            }
        } else if (found != lineOf.end())
            addColumnMark(list[found->second], all.FieldByName(QStringLiteral("RDB$FIELD_NAME")).AsUnpadded(),
                          privileges::trimmed(all.FieldByName(QStringLiteral("RDB$PRIVILEGE")).AsString()),
                          all.FieldByName(QStringLiteral("RDB$GRANT_OPTION")).AsInteger());
    }
    all.Close();
    // Membership lines that are neither a plain nor a default membership: nothing to report.
    std::vector<ReportRow> kept;
    for (size_t k = 0; k < list.size(); ++k)
        if (!unsure.count(k) || list[k].defaultRole)
            kept.push_back(std::move(list[k]));
    list = std::move(kept);
    finishRows(dm, list);
    return list;
}

QString databaseLine(const QString &protocol, const QString &server, const QString &database)
{
    // Never shortened, unlike a connection string.
    return privileges::serverPath(protocol, server, database).value_or(database);
}

} // namespace report
