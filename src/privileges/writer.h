#pragma once

#include "engine.h"

#include <array>
#include <functional>

class Tdm;

namespace privileges {

// What Set is given: the selected grantee, the node, the boxes.
struct WriteInputs
{
    QString user; // the user list's USER_NAME, trimmed
    Node node;
    std::array<bool, BoxCount> checked{};
    std::array<bool, BoxCount> enabled{};
    vocabulary::Kind userType = UserGrantee; // a user (PUBLIC too), a role, or another grantee of the list
    // When set, each privilege held afterwards is held with grant option
    // exactly where its box says so; otherwise privileges that stay keep
    // their grant option and new ones come without.
    bool grantOptions = false;
    std::array<bool, BoxCount> grantable{};
};

enum class Outcome { RefusedSysdba, NothingToWrite, Written, Failed, Cancelled };

// One privilege row to hold.
struct Row
{
    QString letter;
    vocabulary::Kind objectType;
    bool operator==(const Row &other) const { return letter == other.letter && objectType == other.objectType; }
};

// The rows the boxes stand for, each once: a box counts when it is checked
// and enabled; All stands for S, I, U, D and R; Execute is X with object type
// 5 on an object and is not taken for a column.
std::vector<Row> rowsToHold(const WriteInputs &inputs);

// Makes the grantee's privileges on the object (or column) the rows to hold,
// in one transaction of FIBTransaction2, as the user the target connection
// was opened with. Servers of ODS 12 and later take GRANT and REVOKE, and only
// what changed is written: unticked privileges are revoked (GRANTED BY their
// grantor where that is not the connected user), newly ticked ones granted;
// rows that stay keep their grantor and grant option. Older servers take the
// direct writes of the data module. Database errors roll everything back and
// give Failed, with the server's own reason in *reason when given; a failure
// to start the transaction is not caught.
//
// Where the write revokes what the grantee passed on (see cascadingGrants),
// confirm is asked first with those grants, in the write's own transaction
// and from the plan it then runs; false writes nothing and gives Cancelled.
enum class Writer { ByServer, Direct, Grants };
using ConfirmCascade = std::function<bool(const QStringList &passedOn)>;
// With change, what was run and the rows it changed are put there.
Outcome write(Tdm &dm, const WriteInputs &inputs, Writer writer = Writer::ByServer, QString *reason = nullptr,
              const ConfirmCascade &confirm = {}, struct RowsChange *change = nullptr);

// The server's name of the user the target connection was opened with.
QString connectedUser(Tdm &dm);

// The statements Set would run now for these inputs, in order, without
// running them: the same plan write() then runs. Empty when nothing changes
// or nothing can be written.
QStringList plannedStatements(Tdm &dm, const WriteInputs &inputs);

// Runs one GRANT or REVOKE of the vocabulary in FIBTransaction2.
void execute(Tdm &dm, QString statement);

// The grants that a write would take with it: those the grantee passed on
// through a grant option that the write revokes (the server revokes them
// too). Each as "SELECT on ORDERS to CAROL"; empty when none.
QStringList cascadingGrants(Tdm &dm, const WriteInputs &inputs);

} // namespace privileges
