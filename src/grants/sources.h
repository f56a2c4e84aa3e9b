#pragma once

#include "grants.h"
#include "privileges/connection.h"

#include <functional>

// The compare use case: the window's compare dialog and permora-cli compare
// both call it, so that both read, compare and write alike.
namespace grants {

// Where grants come from: a database reached with a login, or an export file.
using Source = privileges::Source;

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
