#pragma once

#include "grants.h"

#include <vector>

// What the files of the grants module share, not shown to their users.
namespace grants {

// The rows one statement writes: a privilege on the columns of one object.
struct Unit
{
    Grant first;
    QStringList fields; // the columns, or empty
};

// Rows that differ only in their column become one statement with a column list.
std::vector<Unit> units(std::vector<Grant> rows);

// Sorted, each row once; the roles sorted, each once.
void sortSnapshot(Snapshot &snapshot);

} // namespace grants
