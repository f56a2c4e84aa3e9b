#pragma once

#include "engine.h"

#include <array>

class Tdm;

namespace privileges {

// What Set is given: the selected user, the node, the seven boxes.
struct WriteInputs
{
    QString user; // the user list's USER_NAME, trimmed
    Node node;
    std::array<bool, BoxCount> checked{};
    std::array<bool, BoxCount> enabled{};
};

enum class Outcome { RefusedSysdba, NothingToWrite, Written, Failed };

// One privilege row to hold.
struct Row
{
    QString letter;
    int objectType;
    bool operator==(const Row &other) const { return letter == other.letter && objectType == other.objectType; }
};

// The rows the boxes stand for, each once: a box counts when it is checked
// and enabled; All stands for S, I, U, D and R; Execute is X with object type
// 5 on an object and is not taken for a column.
std::vector<Row> rowsToHold(const WriteInputs &inputs);

// Replaces the user's rows on the object (or column) by the rows to hold, in
// one transaction of FIBTransaction2, as the user the target connection was
// opened with. Servers of ODS 12 and later take GRANT and REVOKE; older ones
// the direct writes of the data module. Database errors roll everything back
// and give Failed, with the server's own reason in *reason when given; a
// failure to start the transaction is not caught.
enum class Writer { ByServer, Direct, Grants };
Outcome write(Tdm &dm, const WriteInputs &inputs, Writer writer = Writer::ByServer, QString *reason = nullptr);

// The user name the target connection was opened and authenticated with, trimmed.
QString connectedUser(Tdm &dm);

} // namespace privileges
