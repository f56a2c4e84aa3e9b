#pragma once

#include "vocabulary/vocabulary.h"

#include <QString>

#include <optional>
#include <QStringList>

#include <map>
#include <tuple>
#include <set>
#include <vector>

class TFIBDatabase;
class TFIBTransaction;

// Who may do what, and why: the privileges a login uses, worked out from the
// rows Permora reads as the server decides (measured on Firebird 3.0.11,
// 4.0.7 and 5.0.4):
// - SYSDBA and the database owner may do everything; so may whoever holds
//   RDB$ADMIN while it is active (named at login; on Firebird 4 and later
//   also as a default role); an object's owner may do everything on it.
// - A privilege granted to PUBLIC is every user's.
// - A role counts when the login names it and the user or PUBLIC holds it.
//   Firebird 4 and later: a named role brings every role granted to it,
//   through the chain; the default roles of the user and of PUBLIC count
//   without naming them, and bring the roles granted to them as default
//   roles, through the chain.
// - UPDATE and REFERENCES on a column are held on the column or on the table.
// - Grant option is not needed to use a privilege ("can pass it on").
// Besides, a user may read an object's data through a view they may select
// from whose own privileges (or its owner's) reach the object, or through a
// procedure or function they may execute that holds the privilege itself
// (or, on Firebird 4 and later, runs with its owner's rights, default roles
// included: SQL SECURITY DEFINER), where the routine's body does that to the
// object (what it depends on, and its text); through chains of such views
// and routines of any length. A login may also write to a table through an
// updatable view it may write to, without the view's SELECT, where the view
// (or its owner) may write to the table; a statement that reads (a WHERE)
// takes the view's SELECT as well. Such paths are listed, marked, and are no
// privilege on the object.
// - Firebird 4 and later: a role in force with the system privilege
//   ACCESS_ANY_OBJECT_IN_DATABASE gives every privilege on every object,
//   SELECT_ANY_OBJECT_IN_DATABASE gives SELECT and REFERENCES on every
//   table and view; no other system privilege lets a login past these checks.
// - Every login may use the engine's own sequences.
// - UPDATE or REFERENCES on a table is held when it is held on every column.
namespace effective {

using vocabulary::Kind;

// How a path gives a privilege, in the words of permora-cli who.
enum class How { Granted, Public, Role, DefaultRole, Owner, Admin, View, Procedure, Function, SystemPrivilege, Engine };
// GRANTED, PUBLIC, ROLE, DEFAULT ROLE, OWNER, ADMIN, VIEW, PROCEDURE, FUNCTION, SYSTEM PRIVILEGE, ENGINE
QString howWord(How how);

// What is asked about: an object by kind and name as stored, and a column of a table or view.
struct Target
{
    Kind kind = Kind::Relation;
    QString name;
    QString column;
};

// One way a grantee holds a privilege on the target.
struct Path
{
    QChar privilege; // a letter of vocabulary::Letter
    Kind granteeKind = Kind::User; // User (PUBLIC is a user named PUBLIC) or Role
    QString grantee;
    How how = How::Granted;
    QString via; // the role, view, routine or system privilege; empty for Granted and Owner
    bool passOn = false; // held with grant option
    QString grantor; // of the row that gives it; empty where no row does (owner, administrator)
    QString words; // the path in one sentence
    QString loginRole; // the role the login must name for this path; empty where none is needed
    QString holder; // for a system privilege, the role that holds it
    // Through a view or routine: the privilege the login uses on via (SELECT or a write on a view,
    // EXECUTE on a routine), and the views and routines after via that lead to the target.
    QChar viaPrivilege;
    QStringList chain;
    bool operator<(const Path &other) const;
};

// A path in a few words, as a cell of the window's table shows it: "granted by SYSDBA", "through role
// CLERK, when connecting with it", "default role CLERK", "owner", "administrator", "through view V".
QString cellWords(const struct Path &path);

// A path as permora-cli who writes it: privilege, grantee kind (USER, ROLE, PUBLIC), grantee, how,
// via, grant option (YES or NO), the role the login must name (empty where none), tab-separated;
// names escaped.
QString whoLine(const struct Path &path);
// The grantee kind of a path as who writes it: USER, ROLE or PUBLIC.
QString granteeKindWord(const struct Path &path);

// What a login may do on the target with one privilege.
struct Answer
{
    bool allowed = false;
    std::vector<Path> paths; // every path that gives it, then the marked ones through views and routines
    QStringList wouldGive; // where not allowed: what would give it ("connect with role CLERK", "no grant")
};

class Model
{
public:
    // Reads owners, rows, roles, views and routines in transaction (started
    // where inactive, then rolled back). Where columnsOf names the objects
    // the questions will be about, only what they need is read: the columns
    // of those relations (hasColumn knows no others), and the rows on them,
    // on the views and routines that reach them (and what reaches those),
    // and the memberships of roles; a question about another object then
    // has no answer. Otherwise all.
    static Model read(TFIBDatabase &database, TFIBTransaction &transaction,
                      const std::optional<QStringList> &columnsOf = std::nullopt);

    // The privileges a target of that kind takes: S I U D R on a table or
    // view (U and R on a column), X on a routine or package, G on a sequence or exception.
    static QString privilegesOf(const Target &target);

    // Every path to every privilege on the target, sorted, each once.
    std::vector<Path> who(const Target &target) const;
    // Whether user, logging in with role (or none), may use privilege on the target, and why.
    Answer can(const QString &user, const QString &role, QChar privilege, const Target &target) const;

    // The kinds of object that carry a name, for a name that may be of several kinds.
    std::vector<Kind> kindsNamed(const QString &name) const;
    bool hasColumn(const QString &relation, const QString &column) const;
    bool isView(const QString &relation) const { return m_views.count(relation) > 0; }
    bool hasRole(const QString &role) const { return m_roles.count(role) > 0; }
    const std::set<QString> &roles() const { return m_roles; }
    // The system privileges of the roles that hold any (Firebird 4 and later).
    const std::map<QString, QStringList> &systemPrivileges() const { return m_systemPrivileges; }
    // The objects named, and the views and routines that reach them, and what reaches those.
    std::set<QString> reaching(const QStringList &objects) const;
    // The privilege rows read: every row, or those a question about the objects named needs.
    const std::vector<vocabulary::Grant> &rows() const { return m_rows; }

private:
    // can() without the paths through views and routines.
    Answer direct(const QString &user, const QString &role, QChar privilege, const Target &target) const;
    // The paths that give it, without those through views and routines.
    std::vector<Path> pathsOf(const QString &user, const QString &role, QChar privilege, const Target &target) const;
    static bool systemPrivilegeGives(const QString &system, QChar privilege, const Target &target);
    // The rows that give privilege on the target to a grantee.
    std::vector<const vocabulary::Grant *> rowsFor(const QString &grantee, Kind granteeKind, QChar privilege,
                                                   const Target &target) const;
    // The roles active for a login, each with how it came to be: the role named, or a default one,
    // and the chain of roles through which it came.
    struct Active
    {
        QString role;
        bool isDefault;
        QStringList chain; // from the role the login has to this one
    };
    std::vector<Active> activeRoles(const QString &user, const QString &named) const;
    bool holds(const QString &grantee, Kind granteeKind, const QString &role, bool defaultOnly) const;
    QString ownerOf(const Target &target) const;
    void throughOthers(const QString &user, const QString &named, QChar privilege, const Target &target,
                       std::vector<Path> &paths) const;
    // A view or routine whose use by a login leads to a privilege on a target: the privilege used on
    // it, and the views and routines between it and the target.
    struct Way
    {
        Kind kind;
        QString name;
        QChar used;
        QString column; // of an UPDATE through a view: the view's column
        QStringList chain;
        std::vector<std::pair<QChar, Target>> pending; // what a caller's rights must give on the way
    };
    // Every way to privilege on the target, through views and routines, chains of any length.
    std::vector<Way> waysTo(QChar privilege, const Target &target) const;
    // Whether a view or routine, by its own rows or (a view, a definer routine) its owner's rights,
    // holds privilege on the target.
    bool holderReaches(Kind kind, const QString &holder, QChar privilege, const Target &target) const;

    int m_ods = 0;
    QString m_databaseOwner;
    std::map<std::pair<Kind, QString>, QString> m_owners;
    std::set<std::pair<QString, QString>> m_columns; // relation, column
    std::set<QString> m_views;
    std::map<QString, QStringList> m_viewBases; // view -> the relations it reads
    std::map<QString, std::vector<QString>> m_readers; // relation -> the views that read it
    std::set<QString> m_updatable; // views that write through to their one relation
    std::map<QString, std::map<QString, QString>> m_viewColumns; // view -> its column -> the base's column
    std::set<std::pair<Kind, QString>> m_definer; // routines and packages that run with their owner's rights
    std::vector<vocabulary::Grant> m_rows;
    std::map<QString, std::vector<size_t>> m_byObject; // rows by object name
    std::vector<vocabulary::Grant> m_memberships; // the rows of roles held
    std::set<QString> m_roles;
    std::map<QString, QStringList> m_systemPrivileges; // role -> its system privileges (Firebird 4 and later)
    std::set<std::pair<Kind, QString>> m_system; // the engine's own objects
    // What a routine or package does to what, as far as its body tells: (privilege, object, column).
    struct Effect
    {
        QChar privilege;
        QString object;
        QString column;
        bool operator<(const Effect &other) const
        {
            return std::tie(privilege, object, column) < std::tie(other.privilege, other.object, other.column);
        }
    };
    std::map<std::pair<Kind, QString>, std::set<Effect>> m_effects;
    std::set<std::pair<Kind, QString>> m_unreadBodies; // routines whose text the engine does not keep
    std::map<std::pair<Kind, QString>, std::set<std::pair<Kind, QString>>> m_dependsOn;
    std::map<QString, std::set<std::pair<Kind, QString>>> m_dependents; // object -> the routines that name it
    void readDependencies(TFIBDatabase &database, TFIBTransaction &transaction);
    void readViews(TFIBDatabase &database, TFIBTransaction &transaction, const std::optional<QStringList> &names);
    // The columns of a relation, as read: a view's from what it writes through to, a table's as asked.
    std::vector<QString> columnsOf(const QString &relation) const;
    void readBodies(TFIBDatabase &database, TFIBTransaction &transaction, const std::optional<QStringList> &names);
    bool doesTo(const std::pair<Kind, QString> &routine, QChar privilege, const Target &target) const;
};

// What the text of a routine's body does, by the statements that name an
// object: (privilege, object, column), names as the engine stores them
// (upper case unless quoted). The dependencies the engine records tell which
// of them are objects.
std::vector<std::tuple<QChar, QString, QString>> bodyEffects(const QString &text);
// Whether a view of that text, reading one relation, writes through to it: no DISTINCT,
// grouping, union, join, FIRST/SKIP/ROWS, aggregate or subquery.
bool writesThrough(const QString &viewText);

} // namespace effective
