#pragma once

#include "checks/checks.h"
#include "effective/access.h"
#include "grants/grants.h"
#include "grants/sources.h"
#include "impact/impact.h"
#include "report/reportrows.h"

#include <optional>
#include <stdexcept>
#include <vector>

struct TProject;

// What Permora does, one function a use case, over a source of grants: a
// database reached with a login, or an export file read back. The window's
// handlers and permora-cli's commands turn controls and arguments into a
// call, and its result into tables, boxes and text; neither holds a query or
// a rule of its own. What runs over many databases calls the same function
// once a database. (Compare is grants::compareSources.)
namespace usecases {

using grants::Source;

// Input a use case cannot answer for (an object that is not there, a name
// that reads two ways): the message says why, in the program's words.
struct Refused : std::runtime_error
{
    explicit Refused(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A project of the project file as a source, with the login typed for it;
// its security database is where the server's users are read.
Source sourceOf(const TProject &project, const QString &user, const QString &password);

// The grants as a script. With grantee, only that grantee's (the name as
// stored); a name nobody holds anything under is refused, naming the nearest.
QString exportScript(const Source &source, const std::optional<QString> &grantee = std::nullopt);

// The report's rows, less what leaveOut names.
std::vector<ReportRow> reportRows(const Source &source, const report::Progress &progress = {},
                                  const report::LeaveOut &leaveOut = {});

// An object as the effective-access questions take it, and what they read for it.
struct Access
{
    effective::Model model;
    effective::Target target;
};
// From OBJECT[.COLUMN] as typed: a name in double quotes as it stands
// ('"T.C"' the object, '"T".C' the column), a dot that reads two ways
// refused; kind (table, view, procedure, function, package, sequence,
// exception) picks one of several objects of that name.
Access access(const Source &source, const QString &object, const std::optional<QString> &kind = std::nullopt);
// From an object known exactly (the window's tree).
Access access(const Source &source, const effective::Target &target);

// What a script of grant statements would do to the database: run in a transaction that is rolled
// back, nothing kept. Refused (Refused) where the script holds anything but grant and role statements.
impact::Impact impact(const Source &source, const QString &script);

// Every way to every privilege on the object, sorted, each once.
std::vector<effective::Path> who(const Access &access);

// For each privilege the object takes, whether grantee (of any kind, as stored), logging in with no
// role (or with role), may use it, and by which ways: the window's "Why".
std::vector<std::pair<QChar, effective::Answer>> why(const Access &access, const QString &grantee,
                                                     const QString &role = QString());

// Whether user, logging in with role (empty: none), may use privilege on the
// object, and by which ways. The names as a login gives them (upper case
// unless in double quotes, vocabulary::loginName). A role the database does
// not have, or through a server a user it does not list, is refused.
effective::Answer can(const Source &source, const Access &access, const QString &user, const QString &role,
                      QChar privilege);

// The risky and stale grants with the SQL that mends them, the server's users read as serverUsers reads them.
checks::Result check(const Source &source);

// The users of the server as the source names them: those of a project's
// security database, otherwise those the target's server (or a Local
// database's engine) knows; nothing where they cannot be read.
std::optional<QStringList> serverUsers(const Source &source);

} // namespace usecases
