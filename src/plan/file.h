#pragma once

#include "vocabulary/vocabulary.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// A grants file: what should be granted, written down to be reviewed like
// code. YAML, version 1:
//
//   permora: 1
//   manage: {grantees: [CLERK, "APP_*"], objects: ["SHOP_*"]}   # the scope
//   mode: scoped                                                # additive | scoped | authoritative
//   roles:
//     CLERK:
//       members: [ANN, {user: BOB, admin: true, default: true}, {role: SUPERVISOR}]
//       system_privileges: [USER_MANAGEMENT]
//   grants:
//     - to: role CLERK
//       privileges: [SELECT, INSERT]
//       on: {tables: "SHOP_*"}
//   owners: {"SHOP_*": MIGRATOR}
//
// This file reads it into plain data and checks its shape; what its names
// and patterns stand for is worked out against a database by the plan.
namespace plan {

using vocabulary::Kind;

// Where something stands in the file, from 1; 0 where it is nowhere (a default).
struct Place
{
    int line = 0;
    int column = 0;
};

// Something wrong with a file, or worth a look: an error stops everything, a warning does not.
struct Problem
{
    Place at;
    QString message;
    bool warning = false;
    QString code; // a word a script can match: SYNTAX, UNKNOWN_KEY, NO_MATCH, ORPHAN_GRANTEE, ...
};

enum class Mode {
    Additive, // grants only
    Scoped, // grants, and revokes the rows of the grantees the file lists (within the scope)
    Authoritative, // the grants within the scope are exactly the file's
};
// "additive", "scoped", "authoritative".
QString modeWord(Mode mode);

// A name, or a glob of names (* any run, ? one character, \* a star, \? a question mark, \\ a backslash).
struct Pattern
{
    QString text;
    Place at;
    bool matches(const QString &name) const;
    bool isGlob() const; // holds an unescaped * or ?
    QString plain() const; // the name a pattern without * or ? stands for, its escapes undone
    mutable std::shared_ptr<QRegularExpression> compiled = {}; // made at the first match of a glob
};
// A name as a pattern that matches only it: \, * and ? escaped.
QString escapedForPattern(const QString &name);

// A member of a role.
struct Member
{
    Kind kind = Kind::User; // User (PUBLIC is a user named PUBLIC) or Role
    QString name;
    bool admin = false;
    bool isDefault = false; // Firebird 4 and later
    std::optional<QString> grantedBy; // otherwise: whoever applies
    Place at;
};

struct Role
{
    QString name;
    std::optional<std::vector<Member>> members; // absent: the file says nothing of its members
    std::optional<QStringList> systemPrivileges; // absent: nothing said; Firebird 4 and later
    Place at, systemPrivilegesAt;
};

// What a grant is on: objects of one kind by name or pattern, or a kind of DDL.
struct Target
{
    Kind kind = Kind::Relation; // Relation, Procedure, Function, Package, Sequence, Exception; Ddl
    bool view = false; // a relation that is a view
    Pattern name; // for Ddl, the words after CREATE ("TABLE", "DATABASE", ...)
    bool many = false; // tables:, views:, ...: a pattern; otherwise one object by its name
    Place at;
};

struct GrantEntry
{
    Kind granteeKind = Kind::User;
    QString grantee;
    std::vector<std::pair<QString, Place>> privileges; // the words as written
    std::vector<Target> on;
    QStringList columns;
    Place columnsAt;
    bool grantOption = false;
    std::optional<QString> grantedBy;
    // A pattern of it may match nothing today: otherwise, where the file revokes (scoped, authoritative),
    // that is an error, for a typo would revoke what the pattern was meant to cover.
    bool allowEmpty = false;
    Place at, toAt;
};

struct OwnerEntry
{
    Pattern objects;
    QString owner;
};

struct File
{
    QString path; // as the user named it
    QByteArray sha256; // of the file's bytes, hex
    std::optional<std::vector<Pattern>> grantees, objects; // manage:; absent: every one
    Mode mode = Mode::Scoped;
    std::vector<Role> roles;
    std::vector<GrantEntry> grants;
    std::vector<OwnerEntry> owners;
};

// Reads and checks a grants file: unknown keys, wrong types, misspelt
// privileges and kinds are errors with their line and column. Problems go to
// problems; nullopt where the file cannot be used at all.
std::optional<File> readFile(const QString &path, std::vector<Problem> &problems);
// The same from text (path names it in the problems).
std::optional<File> parseFile(const QByteArray &text, const QString &path, std::vector<Problem> &problems);

// "FILE:LINE:COLUMN: error: MESSAGE [CODE]", as compilers write it.
QString problemText(const QString &path, const Problem &problem);
bool anyError(const std::vector<Problem> &problems);

// The privilege letter of a word on a kind of object ("SELECT" on a table: S); for DDL
// ("CREATE", "ALTER ANY", "DROP ANY"; on DATABASE "ALTER" and "DROP"). Null where the
// kind takes no such privilege. "ALL" is handled by the plan.
QChar letterOn(const QString &word, const Target &target);

} // namespace plan
