#pragma once

#include "vocabulary/vocabulary.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class Tdm;

// One line of the grants report: a grantee and an object, with a mark under
// each privilege held on the object itself ("√", or "√+" where it is held
// with grant option); or a role the grantee holds.
struct ReportRow
{
    QString relation; // the object's name, or the role's on a membership line
    vocabulary::Kind objectType = vocabulary::Kind::Relation;
    QString user;
    QString userShown; // how the group line names the grantee where not by user: a system privilege's name
    vocabulary::Kind userType = vocabulary::Kind::User; // a user, a role, a procedure, a trigger, ... of that name
    QString sel, ins, del, upd, ref, exec, use;
    bool membership = false; // "Member of ROLE"
    bool admin = false; // the membership is held with admin option
    bool defaultRole = false; // the role applies at login without naming it (Firebird 4 and later)
    // The grantee's privileges on single columns of the object, a line each
    // under the object's, by column name.
    struct Column
    {
        QString name;
        QString upd, ref;
    };
    std::vector<Column> columns;
    bool system = false; // an object of the engine's own (system flag 1)
    bool view = false; // a view (its rows are a relation's)
    // On a line of DDL privileges (object kind Ddl): what they allow, as
    // "CREATE TABLE", "ALTER ANY TABLE (with grant option)", in order.
    QStringList ddl;
    // On the first line of a role that holds system privileges (Firebird 4
    // and later): their names, in the engine's order. No object, no marks.
    QStringList systemPrivileges;
};

namespace report {

// Told of each step of long work, with a text that says how far it has come;
// returns false when the administrator wants it stopped, and the work then
// throws Cancelled. An empty one lets the work run to its end.
using Progress = std::function<bool(const QString &step)>;
struct Cancelled
{};

// Long work shown to the administrator: begun, told of each step (false:
// stop), ended. Whoever shows a preview says how; empty parts do nothing.
struct LongWork
{
    std::function<void()> begin;
    Progress step;
    std::function<void()> end;
};

// Opens RepGrants in FIBTransaction2 (started when inactive, left active) and
// takes its rows with their marks: tables and views (0), procedures (5),
// functions (15), packages (18), sequences (14) and exceptions (7), and the
// roles a grantee holds (13, as membership lines, first in each grantee's
// group). Usage rows on domains, character sets and collations, which the
// server does not enforce, and the database's own row are left out.
// Reads them in one pass over RDB$USER_PRIVILEGES (RepGrantsAll), with the
// marks worked out in memory: the same rows, order and marks as RepGrants
// with one grants query per row, which readRowsRowByRow keeps for comparison.
// Both give each line its column lines and mark the engine's own objects.
// What a report may leave out: the rights the engine gives an owner on what
// they create (their own rows on the object, from themselves, with grant
// option, as made), and the lines on the engine's own objects. Both are
// printed unless asked.
struct LeaveOut
{
    bool ownerRights = false;
    bool systemObjects = false;
    // What each page says of it: "Owners' own rights left out", ...
    QStringList notes() const;
};
std::vector<ReportRow> readRows(Tdm &dm, const Progress &progress = {}, const LeaveOut &leaveOut = {});
std::vector<ReportRow> readRowsRowByRow(Tdm &dm);

// The title's database line: D for "Local", server:D, \\server\D, server@D.
// Any other protocol shows D alone.
QString databaseLine(const QString &protocol, const QString &server, const QString &database);

} // namespace report
