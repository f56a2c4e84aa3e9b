#pragma once

#include <QString>

#include <vector>

class Tdm;

// One line of the grants report: a grantee and an object, with a mark under
// each privilege held on the object itself.
struct ReportRow
{
    QString relation;
    int objectType = 0;
    QString user;
    int userType = 8; // RDB$USER_TYPE: a user, a procedure, a trigger, ... of that name
    QString sel, ins, del, upd, ref, exec;
};

namespace report {

// Opens RepGrants in FIBTransaction2 (started when inactive, left active) and
// takes its rows with their marks. Rows of object kinds that carry no mark
// (domains, generators, character sets, collations, roles, the database)
// are left out: only tables, views (0) and procedures (5) are reported.
std::vector<ReportRow> readRows(Tdm &dm);

// The title's database line: D for "Local", server:D, \\server\D, server@D.
// Any other protocol shows D alone.
QString databaseLine(const QString &protocol, const QString &server, const QString &database);

} // namespace report
