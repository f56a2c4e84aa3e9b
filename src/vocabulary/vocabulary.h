#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

// The words of privileges, owned once: what kinds of object and grantee the
// server stores, the privilege letters and their SQL words, how a name is
// written into SQL and into a comment, and the GRANT and REVOKE texts built
// from them. Every reader and writer of grants speaks through this file; no
// other code knows an RDB$OBJECT_TYPE or RDB$USER_TYPE number.
namespace vocabulary {

// The kinds of object and of grantee, by the numbers the server stores in
// RDB$OBJECT_TYPE and RDB$USER_TYPE (one numbering serves both columns).
// Views are stored as relations (0) where they are the object, and as 1
// where they are the grantee. Ddl stands for the rows of DDL privileges,
// whose stored number differs between server versions and which are known by
// their relation name (SQL$TABLES, ...).
enum class Kind : int {
    Ddl = -1,
    Relation = 0,
    View = 1,
    Trigger = 2,
    Procedure = 5,
    Exception = 7,
    User = 8,
    Domain = 9,
    CharacterSet = 11,
    Role = 13,
    Sequence = 14,
    Function = 15,
    Collation = 17,
    Package = 18,
    // Where a routine depends on something (RDB$DEPENDENCIES): a package's body.
    PackageBody = 19,
    // A grantee on Firebird 4 and later: whoever holds the system privilege
    // of that number (the engine's own rows on its system tables).
    SystemPrivilege = 20,
};

// The stored number of a kind, as a statement binds or compares it.
constexpr int code(Kind kind)
{
    return int(kind);
}
// A stored number as its kind; a number this program does not know keeps its value.
constexpr Kind kindOf(int code)
{
    return Kind(code);
}
// The kind of a row's object: Kind::Ddl for a DDL privilege on SQL$..., the stored kind otherwise.
Kind kindOfRow(int objectType, const QString &relationName, QChar privilege);
// The same without the privilege: Kind::Ddl where the stored number is one of DDL privileges (past
// every kind of object) and the relation is one of theirs; a table a user named "SQL$TABLES" stays a table.
Kind kindOfRow(int objectType, const QString &relationName);
// How people call a kind of grantee where a list shows it: "User", "Role",
// "Procedure", "Trigger", "View", ...
QString granteeKindName(Kind kind);
// The word for a kind of object, as permora-cli's --kind takes it and the report's lines show it:
// table (view where view), procedure, function, package, sequence, exception; empty for any other kind.
QString objectKindName(Kind kind, bool view = false);

// ---- Privileges -----------------------------------------------------------------

// The letters of RDB$PRIVILEGE.
namespace Letter {
constexpr char16_t Select = u'S', Insert = u'I', Update = u'U', Delete = u'D', References = u'R', Execute = u'X',
                   Usage = u'G', Member = u'M', Create = u'C', AlterAny = u'L', DropAny = u'O';
}
// The SQL word of a letter ("SELECT", ..., "ALTER ANY"); empty for a letter no statement writes.
QString privilegeWord(QChar letter);
// The letter of an object privilege's SQL word, or a null character.
QChar letterOfWord(const QString &word);
// CREATE, ALTER ANY, DROP ANY.
bool isDdlPrivilege(QChar letter);
// The rows the engine makes for the owner of what they create, each with
// grant option: Select, Insert, Update, Delete, References on a table or
// view; Execute on a procedure, function or package; Usage on a sequence,
// exception, domain, character set or collation; none on a role (measured
// on Firebird 3.0.11). The letters, or none.
// What a statement may grant on an object of that kind, the one place that
// knows it: S I U D R on a table or view (U and R on one of its columns), X
// on a procedure, function or package, G on a sequence or exception; nothing
// on any other kind.
QString grantableLetters(Kind objectType, bool column = false);
QString implicitLetters(Kind objectType);

// The relation names of DDL privileges (SQL$TABLES, ...) and the words GRANT
// writes for them ("TABLE", ...); empty for any other name.
QString ddlWords(const QString &relationName);
// The relation name of DDL words ("TABLE" gives SQL$TABLES); empty if none.
QString ddlRelationOfWords(const QString &words);
// The relation name of the privileges on the database itself (ALTER DATABASE, DROP DATABASE).
QString databaseRelation();
// A relation name of DDL privileges (SQL$TABLES, ..., SQL$DATABASE).
bool isDdlRelation(const QString &relationName);
// A DDL privilege as people read it: "CREATE TABLE", "ALTER ANY PROCEDURE",
// "ALTER DATABASE"; empty for anything else.
QString ddlText(QChar letter, const QString &relationName);

// ---- Names -----------------------------------------------------------------------

// A name as a script writes it for people to read: as it is where it is a
// regular identifier that is no reserved word, otherwise in double quotes
// with inner quotes doubled. A name never leaves this function unquoted if
// it holds anything but A-Z, 0-9, _ and $.
QString quoted(const QString &name);
// A name always as a delimited identifier: in double quotes, inner quotes doubled.
QString delimited(const QString &name);
// Text that carries a name into a comment, a message or a list: control
// characters (a line break, a tab, ...) and invisible ones (a zero-width
// space, a right-to-left override) are shown escaped (\n, \t, \x01, \u2028,
// \u202e), so that no name can end a comment line or fake a line of its own,
// and no two names that differ look the same.
QString escaped(const QString &text);
// The text escaped() was given.
QString unescaped(const QString &text);
// The name the server gives a login: as typed in upper case, or, for a
// login in double quotes, the text inside them as it stands.
QString loginName(const QString &login);

// ---- One row of RDB$USER_PRIVILEGES, and its statements ---------------------------

struct Grant
{
    QString grantee;
    Kind granteeType = Kind::User; // PUBLIC is a user-kind grantee named PUBLIC
    QString object; // the object, the role of a membership, or SQL$TABLES and the like
    Kind objectType = Kind::Relation;
    QChar privilege; // a letter of Letter
    QString field; // the column, "D" on a default role, or empty
    QString grantor; // empty where the engine made the row itself
    int option = 0; // 1 with grant option, 2 with admin option

    auto key() const { return std::tie(granteeType, grantee, objectType, object, privilege, field, grantor, option); }
    bool operator<(const Grant &other) const { return key() < other.key(); }
    bool operator==(const Grant &other) const { return key() == other.key(); }
};

constexpr int GrantOption = 1;
constexpr int AdminOption = 2;

// PUBLIC: the grantee that stands for every user.
QString publicName();
bool isPublic(Kind granteeType, const QString &grantee);
// A role held (letter M on a role).
bool isMembership(const Grant &grant);
// A default role (Firebird 4 and later): a membership with "D" in its field.
bool isDefaultRole(const Grant &grant);
// A row on a column (not a membership's "D").
bool isColumnRow(const Grant &grant);

// The keyword of a kind where a statement names a grantee ("USER", "ROLE",
// "PROCEDURE", ...) or an object after ON ("TABLE", "SEQUENCE", ...); empty
// for a kind no statement names there. And back: the kind of a keyword
// (GENERATOR is the older word for SEQUENCE), or nothing.
QString granteeWord(Kind granteeType);
QString objectWord(Kind objectType);
std::optional<Kind> granteeKindOfWord(const QString &word);
std::optional<Kind> objectKindOfWord(const QString &word);

// The grantee as GRANT and REVOKE name it: PUBLIC, or its kind and its name
// ("USER ANN", "ROLE CLERK", "PROCEDURE P"); empty for a kind no statement names.
QString granteeClause(Kind granteeType, const QString &grantee);
// The object after ON ("TABLE T", "PROCEDURE P", "SEQUENCE S", ...); empty for a kind no statement names.
QString objectClause(Kind objectType, const QString &object);
// " GRANTED BY g" where the grantor is not runAs, the server's name of the
// user who runs the statement; nothing where it is, or where the engine made
// the row. Names are compared as stored: only loginName() maps a login.
QString grantedBy(const QString &grantor, const QString &runAs);

// The statement that writes a grant, with its columns (empty: the row's own
// field, if any), run by runAs; empty where no statement can write the row.
QString grantText(const Grant &grant, const QStringList &columns, const QString &runAs);
// The statement that takes it (with optionOnly, only its grant or admin option);
// a default role's membership goes whole.
QString revokeText(const Grant &grant, const QStringList &columns, const QString &runAs, bool optionOnly = false);
// REVOKE DEFAULT: the membership stays, no longer applied at login (Firebird 4 and later).
QString revokeDefaultText(const Grant &grant, const QString &runAs);
// Sets a role's system privileges (Firebird 4 and later) to exactly these
// names, the engine's words (USER_MANAGEMENT, ...): ALTER ROLE ... SET SYSTEM
// PRIVILEGES TO ..., or DROP SYSTEM PRIVILEGES for none.
QString systemPrivilegesText(const QString &role, const QStringList &names);
// A row for people to read, names escaped: "S on T (object type 0) to ANN (grantee type 8), granted by SYSDBA".
QString rowText(const Grant &grant);

} // namespace vocabulary
