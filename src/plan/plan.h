#pragma once

#include "impact/impact.h"
#include "file.h"
#include "grants/grants.h"
#include "grants/sources.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class TFIBDatabase;
class TFIBTransaction;

// The grants file against a database: what its names and patterns stand for
// today, what would change (compare's model, within the file's scope), the
// file that reproduces a database, and apply.
namespace plan {

using grants::Grant;
using grants::Source;

// What the plan reads of a database, in one transaction: the grants, and the
// names the file's patterns and names are checked against.
struct Catalog
{
    grants::Snapshot snapshot;
    std::set<QString> views, triggers;
    std::map<QString, std::set<QString>> columns; // relation -> its columns, of the relations read
    // Reads the columns of a relation not in columns (the plan asks only where no row names them), or,
    // for nullopt, of every relation.
    std::function<std::map<QString, std::set<QString>>(const std::optional<QString> &relation)> readColumnsOf;
    QStringList systemPrivilegeNames; // the engine's (Firebird 4 and later)
    std::optional<QStringList> serverUsers; // nothing where they cannot be read
    QString runAs; // the server's name of the login
};
// Without the columns of relations: a file names those of few (readColumnsOf). withUsers: also the
// server's users, which only the checks of a file need.
Catalog readCatalog(TFIBDatabase &database, TFIBTransaction &transaction, const Source &source, bool withUsers);
// A reader of a relation's columns through an attachment that stays open.
std::function<std::map<QString, std::set<QString>>(const std::optional<QString> &)>
columnReader(privileges::Attachment &attached);

// A grants file and the catalog of a database, read at once (on a big database both take their
// time): the file is parsed while the database is read, then the columns the file names are read.
// file is empty where it cannot be used (its problems say why); then nothing else is.
struct Reading
{
    std::vector<Problem> problems;
    std::optional<File> file;
    std::unique_ptr<privileges::Attachment> attached; // kept for what follows
    Catalog catalog;
};
Reading readFileAndCatalog(const QString &filePath, const Source &source);

// A revoke and what it takes with it: the rows the grantee passed on from it.
struct Revoked
{
    Grant row;
    std::vector<Grant> takes; // granted again where the file (or the scope) keeps them
};

struct Owner
{
    Kind kind;
    QString object, owner, wanted;
};

struct Plan
{
    QString file, database; // how the texts name them
    Mode mode = Mode::Scoped;
    std::vector<Problem> problems; // the file's, and what the database says of it
    std::vector<Grant> toGrant; // rows the database lacks
    std::vector<Revoked> toRevoke; // rows the database holds that go
    QStringList rolesToCreate, rolesToDrop;
    std::map<QString, std::pair<QStringList, QStringList>> systemPrivileges; // role: wanted, held
    std::vector<Grant> withdrawnChanges; // owners' own rights given up or given back (the scope's)
    std::vector<Grant> leftAlone; // the rows below, outside the scope first
    int outsideScope = 0; // rows outside the scope, left alone
    int notListed = 0; // rows within it of grantees the file does not list (scoped) or any (additive)
    std::vector<Owner> owners; // objects whose owner differs from the file's
    QStringList statements; // in order, as compare writes them
    QString runAs;
    QByteArray fingerprint; // of the rows the plan was made from
    QByteArray fileSha256;
    // The grantees whose access the file decides: those it lists, those whose rows it revokes, the
    // holders of the roles it drops. A loss of anyone else is not the file's to take.
    std::set<std::pair<vocabulary::Kind, QString>> named;
    // What the statements do to the access of each grantee, where it was measured (plan's text, apply),
    // or why it could not be.
    std::optional<impact::Impact> access;
    QString accessUnmeasured;
    bool inStep() const { return statements.isEmpty() && owners.empty(); }
};

// The plan of file on the database catalog was read from. Errors of the file
// that only the database can tell (a role nobody defines, an object that is
// not there) go to the plan's problems, and then there are no statements.
Plan makePlan(const File &file, const Catalog &catalog, const QString &databaseTitle);

// Reads the database and plans: the use case of permora-cli plan and of the
// window's "Plan from grants file...". A file that cannot be read or is not
// right gives a plan with only its problems.
Plan plan(const QString &filePath, const Source &source);

// A fingerprint of a snapshot's rows, roles, system privileges and owners:
// equal for equal grants.
QByteArray fingerprint(const grants::Snapshot &snapshot);

// Measures what the plan's statements do (impact: run and rolled back, nothing kept) into plan.access,
// or says in plan.accessUnmeasured why it could not (a login that may not run them, say).
void measureAccess(Plan &plan, const Source &source);

// The file that reproduces the database's grants: plan finds nothing after it.
QString generate(const Catalog &catalog, const QString &databaseTitle);
QString generate(const Source &source);

// The plan for people (what permora-cli plan prints), as SQL, and as JSON
// (what --out saves, for apply --plan).
QString planText(const Plan &plan);
QString planSql(const Plan &plan);
QByteArray planJson(const Plan &plan);
// One row in words: "SELECT on TABLE T to USER ANN, granted by SYSDBA, with grant option".
QString rowWords(const Grant &row);
// An owner that differs: "TABLE T is owned by SYSDBA; the file says MIGRATOR".
QString ownerWords(const Owner &owner);
// The statements, fingerprint and file checksum of a saved plan; false with why.
struct SavedPlan
{
    QStringList statements;
    QByteArray fingerprint, fileSha256;
};
bool readSavedPlan(const QString &path, SavedPlan *saved, QString *error);

// Applying a plan: its statements in one transaction through the one write
// path, committed, then planned again.
struct Applied
{
    enum Status { InStep, NothingToDo, Refused, Failed, Remains, Cancelled } status = Failed;
    Plan plan; // what was run (or would have been)
    QString message; // why it was refused or failed: the server's message with the statement
    QStringList notAllowed; // statements the login may not run, each with why
    impact::Impact impact; // what the statements would do, measured before they ran
    std::vector<impact::Access> unnamedLosses; // of grantees the file does not name
    Plan after; // the plan made after the commit
    std::optional<QString> journalError; // why the journal could not take the write, where it could not
};
struct ApplyOptions
{
    std::optional<SavedPlan> saved; // run this plan, refused if the database or the file changed since
    // Asked with the plan before anything runs; false ends with Cancelled. None: no question.
    std::function<bool(const Plan &)> confirm;
    std::function<void(const QString &)> steps; // told of each step
    // Take access from grantees the file does not name (a revoke's cascade onto what they were passed).
    bool allowLoss = false;
};
Applied apply(const QString &filePath, const Source &source, const ApplyOptions &options = {});

} // namespace plan
