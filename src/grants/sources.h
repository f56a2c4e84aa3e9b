#pragma once

#include "grants.h"
#include "privileges/connection.h"

#include <functional>

// The compare use case: the window's compare dialog and permora-cli compare
// both call it, so that both read, compare and write alike.
namespace grants {

// Where one side of a comparison comes from: a database to attach with a
// login, or an export taken earlier (a file read back).
struct Source
{
    QString title; // how the texts name it: the database line, or the file
    privileges::Login login; // the database; for a script, its user still names who runs the SQL
    QString scriptFile; // set: read this export instead of attaching
    // A project's security database (a connection string): where the server's users are read, as the
    // window reads them. Empty: through the target itself.
    QString securityDatabase;
};

// Attaches login (the one way to connect), reads its grants, and detaches.
Snapshot readDatabase(const privileges::Login &login);
// The snapshot of a source. A file that cannot be read or is no whole
// export throws EDatabaseError, with the file and the reason.
Snapshot snapshotOf(const Source &source);

// Told of each step ("Reading ...", "Comparing"); an empty one says nothing.
using Steps = std::function<void(const QString &step)>;

// Reads a and b and compares them: the SQL turns b into a, run on b by
// b's login.
Comparison compareSources(const Source &a, const Source &b, const Steps &steps = {});

} // namespace grants
