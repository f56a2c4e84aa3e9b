#pragma once

#include "plan/file.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// A fleet: many databases, one use case run on each in a child process of its
// own (a different client library per Firebird version; a crash or a hang of
// one stops no other), with a summary a target a line, as text, JSON or JUnit.
//
//   permora: 1
//   targets:
//     - name: shop-eu                      # unique; the name in every output
//       database: db1/3051:/data/shop.fdb  # as the client library takes it
//       user: SYSDBA                       # otherwise ISC_USER
//       role: RDB$ADMIN                    # optional
//       firebird: /opt/firebird4           # optional: the client to use, as --firebird
//       labels: [eu, prod]                 # optional
namespace fleet {

using plan::Place;
using plan::Problem;

struct Target
{
    QString name, database, user, role, firebird;
    QString project; // a project of Permora's project file instead of database, user and role
    QString securityDatabase; // where its server's users are read (a Local database has no list of its own)
    QStringList labels;
    Place at;
};

// Reads and checks a fleet file (unknown keys, wrong types, a name given twice, a target without a
// database are errors with their line and column); nullopt where it cannot be used.
std::optional<std::vector<Target>> readFleet(const QString &path, std::vector<Problem> &problems);

// The K-th of N parts (K from 1): the targets whose name's stable hash falls in it.
std::vector<Target> shard(const std::vector<Target> &targets, int k, int n);
// The hash: FNV-1a of the name's UTF-8, the same on every machine.
quint32 stableHash(const QString &name);

// A password file: lines of target-or-pattern:user:password (a glob over target names; * for any
// user); refused unless only its owner may read it, as .pgpass is.
class Passwords
{
public:
    // False, with why, where the file cannot be read or others may read it.
    bool read(const QString &path, QString *error);
    // The password for a target and user, or nothing.
    std::optional<QString> find(const QString &target, const QString &user) const;

private:
    struct Line
    {
        plan::Pattern target;
        QString user, password;
    };
    std::vector<Line> m_lines;
};

// What became of one target.
struct Outcome
{
    enum Status { Clean, Findings, Drift, Failed } status = Failed;
    QString name;
    int count = 0; // findings, statements, paths or lines, as the command gives them
    double seconds = 0;
    QString message; // for a failed target: why, in the server's or the program's words
    QString detail; // the file in DIR with the command's output, or empty
};
QString statusWord(Outcome::Status status); // clean, findings, drift, failed

struct Run
{
    QString program; // permora-cli
    QString command; // check, export, compare, plan, who, can
    QStringList arguments; // the command's own, as given after it
    int jobs = 1;
    int timeoutSeconds = 0; // 0: none
    QString directory; // where each target's output goes; empty: a folder of its own is not kept
    std::function<std::optional<QString>(const Target &)> password; // the password of a target's login
    std::function<void(const Outcome &, int done, int total)> finished; // told as each target ends
};

// Runs the command on every target, at most jobs at once, each ended at its timeout.
std::vector<Outcome> runFleet(const std::vector<Target> &targets, const Run &run);

// The summary: one line a target (name, status, count, seconds, message; tab-separated); a JSON
// array of the same; a JUnit document, one test case a target.
QString summaryText(const std::vector<Outcome> &outcomes);
QByteArray summaryJson(const std::vector<Outcome> &outcomes);
QByteArray summaryJunit(const std::vector<Outcome> &outcomes, const QString &command);
// 0 when every target is clean, 1 when any has findings or drift, 2 when any failed.
int exitStatus(const std::vector<Outcome> &outcomes);

} // namespace fleet
