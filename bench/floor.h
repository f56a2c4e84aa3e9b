#pragma once

#include <string>
#include <vector>

// The design's statement sequences written straight over the client library,
// with no processing beyond fetching: the floor the program is measured against.
namespace floorpath {

struct Counts
{
    long rows = 0;
    long statements = 0;
};

// Attaches both databases, then runs tables, fields per table, sprocs, views
// and fields per view in one transaction.
Counts connectAndLoad(const std::string &security, const std::string &target, const std::string &user,
                      const std::string &password);
// An attachment to the target database kept open between measurements, as
// the program keeps its connection.
class Session
{
public:
    Session(const std::string &target, const std::string &user, const std::string &password);
    ~Session();
    // grants and objects for each (user, relation) pair, each display in a
    // transaction of its own.
    Counts displays(const std::vector<std::pair<std::string, std::string>> &pairs);
    // RepGrants, then grants for each of its rows.
    Counts report();
    // The report's rows in one pass: every privilege row in the report's order, fetched and nothing more.
    Counts reportOnePass();

private:
    struct Impl;
    Impl *m;
};

} // namespace floorpath
