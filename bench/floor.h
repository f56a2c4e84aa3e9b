#pragma once

#include <string>
#include <vector>

// The program's statements run straight over the client library, fetching
// every row and doing nothing more with it: the floor the program is
// measured against. The statement texts come from the program itself, so
// that both sides always run the same SQL.
namespace floorpath {

struct Counts
{
    long rows = 0;
    long statements = 0;
};

// The texts, with question marks for parameters, in the order the program binds them.
struct Texts
{
    std::string users; // the security database's user list
    std::string roles; // the target's roles
    std::string systemTables; // the engine's own tables, left out of Tables
    std::vector<std::string> groups; // the object lists of the tree, in order
    std::string fields; // name
    std::string objects; // name
    std::string grants; // user, user type, relation
    std::string grantField; // relation, field, user, user type
    std::string grantees; // everyone who holds a privilege
    std::string reportLines; // the report's lines, for the row-by-row pattern
    std::string rowsOn; // relation: every row on an object, as a write's journal reads it
};

// Attaches both databases, reads the user list and the roles, then each
// object list with the columns of every table and view, and detaches.
Counts connectAndLoad(const Texts &texts, const std::string &security, const std::string &target,
                      const std::string &user, const std::string &password);

// One display: the rows of a grantee on an object (level 1, and for tables,
// views and procedures the object's own kind), or on a column (level 2).
struct Display
{
    std::string user;
    int userType = 8;
    int level = 1;
    std::string relation;
    std::string column;
    bool askKind = true;
};

// An attachment to the target database, kept open as the program keeps its connection.
class Session
{
public:
    Session(const Texts &texts, const std::string &target, const std::string &user, const std::string &password);
    ~Session();
    // Each display in a transaction of its own.
    Counts displays(const std::vector<Display> &items);
    // The rows the report prints, in one plain statement of the floor's own.
    Counts reportOnePass();
    // How many rows RDB$USER_PRIVILEGES holds.
    long allRows();
    // Statements in one transaction, committed: what Set sends.
    Counts write(const std::vector<std::string> &statements);
    // The same as the journal keeps it: the rows on the relation read before and after the statements
    // in their transaction, then, after the commit, those rows appended to journal as one line, made
    // durable.
    Counts writeJournaled(const std::vector<std::string> &statements, const std::string &relation,
                          const std::string &journal);
    // The report's lines, then grants for each: the pattern of one query per line.
    Counts reportRowByRow();

private:
    struct Impl;
    Impl *m;
};

} // namespace floorpath
