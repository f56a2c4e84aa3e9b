#pragma once

#include "vocabulary/vocabulary.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TFIBDatabase;
class TFIBTransaction;

// Risky and stale grants: each finding a rule, a severity, the grantee and
// object it is about, a sentence, and the SQL that would mend it. Nothing
// here runs that SQL.
namespace checks {

enum class Severity { High, Warning, Info };
QString severityWord(Severity severity); // "high", "warning", "info"

struct Finding
{
    QString rule; // ORPHAN_GRANTEE, PUBLIC_ACCESS, ...
    Severity severity = Severity::Info;
    QString grantee; // as stored; empty where the finding is about an object alone
    QString object; // as stored; empty where it is about a grantee alone
    QString sentence;
    QStringList sql; // the statements that mend it
    QString about; // what it is about: the privileges and options ("DELETE, SELECT WITH GRANT OPTION"), or nothing
    // How a baseline names it: rule, grantee, object and what it is about, tab-separated, names escaped.
    // A finding about more than a baseline accepted is a new one.
    QString key() const;
    bool operator<(const Finding &other) const;
};

struct Result
{
    std::vector<Finding> findings; // sorted: severity, rule, grantee, object
    QStringList notes; // what could not be checked, and why
};

// Checks the target attached by database. serverUsers is the server's user
// list, or nothing where it cannot be read (then ORPHAN_GRANTEE says so in a
// note). runAs names who would run the mending SQL (GRANTED BY is written
// for other grantors).
Result check(TFIBDatabase &database, TFIBTransaction &transaction, const std::optional<QStringList> &serverUsers,
             const QString &runAs);

// A baseline: the keys of reviewed findings, one a line, sorted, after a
// comment line. Reading gives false, with the reason, for a file that is not
// one. A line of an older baseline (rule, grantee and object alone) matches
// no finding: what it accepted is not known, so it is shown again.
QString baselineText(const std::vector<Finding> &findings);
bool readBaseline(const QString &text, QStringList *keys, QString *error);
// The findings a baseline does not list; how many it left out in *leftOut.
std::vector<Finding> beyondBaseline(const std::vector<Finding> &findings, const QStringList &keys, int *leftOut);

// The findings as text (a line each, tab-separated: severity, rule, grantee,
// object, sentence, then the mending SQL as a script) and as JSON (an array
// of objects with those fields and the SQL). Each statement comes once: a
// finding mended by a statement an earlier one carries lists it no more.
QString text(const std::vector<Finding> &findings);
QString json(const std::vector<Finding> &findings);
// The mending SQL of findings, as a script.
QString mendingScript(const std::vector<Finding> &findings);

} // namespace checks
