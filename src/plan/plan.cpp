// The plan: the file's names and patterns against the catalog of the day,
// the grants the database should then hold, and compare's statements to get there.
#include "plan.h"

#include "db/fib.h"
#include "grants/units.h"
#include "privileges/catalog.h"
#include "privileges/systemprivileges.h"

#include <QCryptographicHash>

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <tuple>

namespace plan {

using vocabulary::escaped;
using vocabulary::isMembership;

// The returned function keeps a reference to attached, so the attachment must outlive it;
// readFileAndCatalog stores both in one Reading for that. With a relation it reads that relation's
// columns, with nullopt it passes nullopt on and gets those of all relations.
std::function<std::map<QString, std::set<QString>>(const std::optional<QString> &)>
columnReader(privileges::Attachment &attached)
{
    return [&attached](const std::optional<QString> &relation) {
        std::map<QString, std::set<QString>> columns;
        fib::readingIn(attached.transaction, [&] {
            columns = privileges::names(attached.database, attached.transaction,
                                        relation ? std::optional<QStringList>(QStringList{*relation}) : std::nullopt)
                          .columns;
        });
        return columns;
    };
}

Catalog readCatalog(TFIBDatabase &database, TFIBTransaction &transaction, const Source &source, bool withUsers)
{
    Catalog catalog;
    catalog.runAs = vocabulary::loginName(source.login.user);
    // One transaction: the names are those of the rows read.
    fib::readingIn(transaction, [&] {
        catalog.snapshot = grants::read(database, transaction);
        // An empty list here, not nullopt: nullopt is how columnReader asks for the columns of all
        // relations. The Planner asks for columns later, through readColumnsOf, when a file names
        // one that no held row shows.
        privileges::Names names = privileges::names(database, transaction, QStringList());
        catalog.views = std::move(names.views);
        catalog.triggers = std::move(names.triggers);
        catalog.columns = std::move(names.columns);
        if (database.OdsMajor() >= 13)
            for (const auto &[number, name] : privileges::systemPrivilegeNames(database, transaction))
                catalog.systemPrivilegeNames << name;
        // A Local database's users only from a security database named for it.
        if (withUsers && source.securityDatabase.isEmpty() && !privileges::isLocal(source.login.connection))
            catalog.serverUsers = privileges::serverUserNames(database, transaction, privileges::UsersFrom::Target);
    });
    // The security database is another database, so it gets a login of its own, outside the
    // transaction above, with the same credentials and the connection replaced. Where neither this
    // nor the branch above applies, serverUsers stays unset and checkUser gives no warnings, since
    // an unknown list proves nothing about a user.
    if (withUsers && !source.securityDatabase.isEmpty()) {
        privileges::Login login = source.login;
        login.connection = source.securityDatabase;
        catalog.serverUsers = privileges::securityDatabaseUsers(login);
    }
    return catalog;
}

// Hashes the snapshot's owner, roles, grants, withdrawn rows, system privileges and owners in the
// order they stand, so two snapshots compare equal only if they are sorted alike. Reordering the
// sections or the fields below changes the result for an unchanged database, and a fingerprint
// kept from before would no longer match.
QByteArray fingerprint(const grants::Snapshot &snapshot)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The separator byte after each text keeps neighbours apart: "AB" then "C" and "A" then "BC"
    // would otherwise feed the same bytes to the hash.
    auto add = [&](const QString &text) {
        hash.addData(text.toUtf8());
        hash.addData(QByteArrayView("\x1f", 1));
    };
    auto addRow = [&](const Grant &row) {
        add(QString::number(vocabulary::code(row.granteeType)));
        add(row.grantee);
        add(QString::number(vocabulary::code(row.objectType)));
        add(row.object);
        add(QString(row.privilege));
        add(row.field);
        add(row.grantor);
        add(QString::number(row.option));
    };
    add(snapshot.owner);
    // A section word goes in even when its list is empty, so that a text moving from the end of
    // one list to the start of the next still changes the hash.
    add(QStringLiteral("roles"));
    for (const QString &role : snapshot.roles)
        add(role);
    add(QStringLiteral("grants"));
    for (const Grant &row : snapshot.grants)
        addRow(row);
    add(QStringLiteral("withdrawn"));
    for (const Grant &row : snapshot.withdrawn)
        addRow(row);
    add(QStringLiteral("system privileges"));
    for (const auto &[role, names] : snapshot.systemPrivileges)
        add(role + QLatin1Char(':') + names.join(QLatin1Char(',')));
    add(QStringLiteral("owners"));
    for (const auto &[object, owner] : snapshot.owners)
        add(QString::number(vocabulary::code(object.first)) + QLatin1Char(':') + object.second + QLatin1Char(':')
            + owner);
    return hash.result().toHex();
}

namespace {

// A row of the file as the database would hold it; an empty grantor: anyone's.
struct Wanted
{
    // The grantor is empty where the file gives no granted_by; wantedSnapshot then accepts a row
    // from whoever granted it, and puts in runAs if it has to add one.
    Grant row;
    Place at;
};

// A row without what may change in it (option, default): the rows of one privilege of one grantee.
using Holding = std::tuple<Kind, QString, Kind, QString, QChar, QString>;
// The grantor is left out too, so rows from several grantors share one holding. A membership's
// field says whether the role is a default one, which may change, and is blanked; another row's
// field is its column and stays, so UPDATE on column A and UPDATE on column B are two holdings.
Holding holdingOf(const Grant &row)
{
    return {row.granteeType, row.grantee,   row.objectType,
            row.object,      row.privilege, isMembership(row) ? QString() : row.field};
}

// How much a row gives beyond the privilege: its option, and for a membership whether it is a default role.
struct Level
{
    int option = 0;
    bool isDefault = false;
    // Both parts must reach at least as far, so two levels can each fail to cover the other:
    // option 1 without default does not cover option 0 with default, nor the reverse. A false
    // result therefore does not mean that the other level is the higher one.
    bool covers(const Level &other) const { return option >= other.option && (isDefault || !other.isDefault); }
    bool operator==(const Level &other) const { return option == other.option && isDefault == other.isDefault; }
};
Level levelOf(const Grant &row)
{
    return {row.option, vocabulary::isDefaultRole(row)};
}
// The field is written for memberships alone, because in other rows it holds the column name and
// clearing it would turn a column's privilege into one on the whole object.
void setLevel(Grant &row, const Level &level)
{
    row.option = level.option;
    if (isMembership(row))
        row.field = level.isDefault ? QStringLiteral("D") : QString();
}

// Works out one plan in a single run: the expand steps turn the file into wanted rows and collect
// problems, wantedSnapshot lays those rows over the held ones, and compare finds the difference.
// It keeps references to the file, catalog and plan, so all three must outlive it, and its members
// gather state that a second run would add to.
class Planner
{
public:
    Planner(const File &file, const Catalog &catalog, Plan &plan) : m_file(file), m_catalog(catalog), m_plan(plan)
    {
        const grants::Snapshot &s = catalog.snapshot;
        for (const QString &role : s.roles)
            m_roles.insert(role);
        // A role may stand among the owners without being in s.roles. Taking both keeps such a
        // role from being reported as unknown, and from being added to the roles to create when
        // the file names it.
        for (const auto &[object, owner] : s.owners)
            if (object.first == Kind::Role)
                m_roles.insert(object.second);
        for (const Role &role : file.roles)
            m_fileRoles.insert(role.name);
    }

    void run()
    {
        // The order matters: expandRoles and expandGrants fill m_wanted, m_membersGiven and
        // m_listed, which managed and wantedSnapshot read afterwards. All three steps run even
        // after an error, so one pass reports the problems of the whole file.
        expandRoles();
        expandGrants();
        checkOwners();
        // With an error the wanted rows are incomplete, and a comparison would revoke rows whose
        // entries merely failed to resolve. The plan then carries its problems and no statements;
        // warnings do not stop it.
        if (anyError(m_plan.problems))
            return;
        grants::Snapshot wanted = wantedSnapshot();
        // The wanted state is side A and the held one side B, so what is only in A must be granted
        // or created and what is only in B revoked or dropped. Swapping the arguments would turn
        // the plan around.
        const grants::Comparison comparison = grants::compare(wanted, m_catalog.snapshot, m_catalog.runAs);
        m_plan.toGrant = comparison.onlyInA;
        for (const Grant &row : comparison.onlyInB)
            m_plan.toRevoke.push_back({row, takenWith(row, wanted)});
        m_plan.rolesToCreate = comparison.rolesOnlyInA;
        m_plan.rolesToDrop = comparison.rolesOnlyInB;
        m_plan.systemPrivileges = comparison.systemPrivileges;
        m_plan.withdrawnChanges = comparison.withdrawnOnlyInA;
        m_plan.withdrawnChanges.insert(m_plan.withdrawnChanges.end(), comparison.withdrawnOnlyInB.begin(),
                                       comparison.withdrawnOnlyInB.end());
        m_plan.statements = comparison.statements;
    }

private:
    // ODS 13 is the on-disk structure of Firebird 4, which brought system privileges, default
    // roles and roles granted to roles.
    bool newModel() const { return m_catalog.snapshot.ods >= 13; }
    void error(const Place &at, const QString &message, const QString &code)
    {
        m_plan.problems.push_back({at, message, false, code});
    }
    void warning(const Place &at, const QString &message, const QString &code)
    {
        m_plan.problems.push_back({at, message, true, code});
    }

    // An absent list matches any name, while a list that is present but empty matches none, so a
    // file with an empty grantees list has nothing in its scope.
    static bool anyMatches(const std::optional<std::vector<Pattern>> &patterns, const QString &name)
    {
        return !patterns
               || std::any_of(patterns->begin(), patterns->end(), [&](const Pattern &p) { return p.matches(name); });
    }
    bool granteeInScope(const QString &name) const { return anyMatches(m_file.grantees, name); }
    bool objectInScope(const QString &name) const { return anyMatches(m_file.objects, name); }
    // A membership is the role's: within the scope where the role is one of its grantees. A DDL
    // privilege is on no object: within it where the grantee is and the file names no objects.
    bool inScope(const Grant &row) const
    {
        if (privileges::onVanishedObject(row.objectType))
            return false;
        // The row's object is the role here, so the object patterns are not asked, nor is the
        // member's own name. With grantees ["APP_*"], the membership of ANN in APP_READER is
        // within the scope, and that of APP_1 in CLERK is outside it.
        if (isMembership(row))
            return granteeInScope(row.object);
        if (row.objectType == Kind::Ddl)
            return granteeInScope(row.grantee) && !m_file.objects;
        return granteeInScope(row.grantee) && objectInScope(row.object);
    }
    // Whether the file decides the row: additive decides nothing it does not grant, scoped the rows of
    // the grantees it lists (and the members of the roles whose members it gives), authoritative all.
    bool managed(const Grant &row) const
    {
        // The scope is asked before the mode, so even an authoritative file decides nothing
        // outside manage:. wantedSnapshot relies on this to keep rows outside the scope.
        if (!inScope(row))
            return false;
        switch (m_file.mode) {
        case Mode::Additive: return false;
        case Mode::Authoritative: return true;
        case Mode::Scoped:
            // For memberships the members key counts, not its content: "members: []" puts the role
            // in m_membersGiven and so takes away the members it has, while leaving the key out
            // keeps them. Other rows go by kind and name together, so listing role SHOP decides
            // nothing for a user SHOP.
            return isMembership(row) ? m_membersGiven.count(row.object) > 0
                                     : m_listed.count({row.granteeType, row.grantee}) > 0;
        }
        return false;
    }

    void checkUser(const QString &name, const Place &at)
    {
        // The insert stands last on purpose: it runs only for a user the server does not list, and
        // its false result on a second mention ends the check, so one missing user gives one
        // warning however many entries name them.
        if (name == vocabulary::publicName() || !m_catalog.serverUsers || m_catalog.serverUsers->contains(name)
            || !m_warnedUsers.insert(name).second)
            return;
        warning(at, QStringLiteral("the server lists no user %1").arg(escaped(name)), QStringLiteral("ORPHAN_GRANTEE"));
    }
    // A role the file lists counts as known although the database lacks it, because the plan
    // creates it; grants and memberships may refer to it wherever it stands in the file.
    bool roleKnown(const QString &name) const { return m_roles.count(name) || m_fileRoles.count(name); }
    void checkRole(const QString &name, const Place &at)
    {
        if (!roleKnown(name))
            error(at, QStringLiteral("role %1 is neither in the file's roles nor in the database").arg(escaped(name)),
                  QStringLiteral("UNKNOWN_ROLE"));
    }
    // The one way into m_wanted, so a row outside the scope becomes an error and never a grant.
    // The same inScope later decides which held rows may be revoked, which keeps both sides of the
    // comparison within one boundary.
    void want(const Grant &row, const Place &at)
    {
        if (!inScope(row)) {
            error(at, QStringLiteral("%1 is outside the file's scope (manage:)").arg(escaped(vocabulary::rowText(row))),
                  QStringLiteral("OUT_OF_SCOPE"));
            return;
        }
        m_wanted.push_back({row, at});
    }

    void expandRoles()
    {
        for (const Role &role : m_file.roles) {
            if (role.members)
                m_membersGiven.insert(role.name);
            if (role.systemPrivileges) {
                if (!newModel()) {
                    error(role.systemPrivilegesAt, QStringLiteral("system privileges need Firebird 4 or later"),
                          QStringLiteral("ENGINE"));
                } else {
                    // Walking the engine's list rather than the file's also drops duplicates: with
                    // the engine's order A, B, C, a file saying [C, A, C] gives [A, C]. Unknown
                    // names have been reported by then and do not get in.
                    QStringList names;
                    for (const QString &name : *role.systemPrivileges)
                        if (!m_catalog.systemPrivilegeNames.contains(name))
                            error(role.systemPrivilegesAt,
                                  QStringLiteral("%1 is no system privilege of this engine").arg(escaped(name)),
                                  QStringLiteral("UNKNOWN_PRIVILEGE"));
                    // In the engine's order, as the database reports them.
                    for (const QString &name : m_catalog.systemPrivilegeNames)
                        if (role.systemPrivileges->contains(name))
                            names << name;
                    // Stored even when the list is empty, which means the role should hold none; a
                    // role without the key gets no entry here. wantedSnapshot treats the two
                    // differently.
                    m_systemPrivileges[role.name] = names;
                }
            }
            if (!granteeInScope(role.name))
                error(role.at,
                      QStringLiteral("role %1 is outside the file's scope (manage: grantees)").arg(escaped(role.name)),
                      QStringLiteral("OUT_OF_SCOPE"));
            if (!role.members)
                continue;
            for (const Member &member : *role.members) {
                if (member.kind == Kind::Role) {
                    checkRole(member.name, member.at);
                    if (!newModel())
                        error(member.at, QStringLiteral("roles granted to roles need Firebird 4 or later"),
                              QStringLiteral("ENGINE"));
                } else {
                    checkUser(member.name, member.at);
                }
                if (member.isDefault && !newModel())
                    error(member.at, QStringLiteral("default roles need Firebird 4 or later"),
                          QStringLiteral("ENGINE"));
                Grant row;
                row.grantee = member.name;
                row.granteeType = member.kind;
                row.object = role.name;
                row.objectType = Kind::Role;
                row.privilege = QChar(vocabulary::Letter::Member);
                row.field = member.isDefault ? QStringLiteral("D") : QString();
                // An absent granted_by becomes the empty grantor, which stands for anyone's.
                row.grantor = member.grantedBy.value_or(QString());
                row.option = member.admin ? vocabulary::AdminOption : 0;
                want(row, member.at);
            }
        }
    }

    // The objects a target stands for today. A pattern that matches none is an error where the file
    // revokes (a typo would take what it was meant to cover), unless its entry allows it.
    QStringList objectsOf(const Target &target, bool allowEmpty)
    {
        const grants::Snapshot &s = m_catalog.snapshot;
        if (target.kind == Kind::Ddl)
            return {vocabulary::ddlRelationOfWords(target.name.text)};
        const QString kind = target.view ? QStringLiteral("view") : vocabulary::objectKindName(target.kind);
        QStringList names;
        // One object by its name: the text is compared as it stands, with no wildcards or escapes.
        // A missing one is an error in any mode, and allow_empty does not soften it, for that
        // speaks of patterns.
        if (!target.many) {
            const QString &name = target.name.text;
            const bool there = s.owners.count({target.kind, name}) && (!target.view || m_catalog.views.count(name));
            if (!there)
                error(target.name.at, QStringLiteral("there is no %1 %2").arg(kind, escaped(name)),
                      QStringLiteral("NO_OBJECT"));
            else
                names << name;
            return names;
        }
        // Patterns pass over system objects, so "*" does not reach them. For relations the count,
        // 0 or 1, must equal the view flag: "tables:" takes those that are not views and "views:"
        // those that are, though both have the kind Relation.
        auto fits = [&](const std::pair<Kind, QString> &object) {
            return object.first == target.kind && !s.system.count(object)
                   && (target.kind != Kind::Relation || m_catalog.views.count(object.second) == size_t(target.view));
        };
        if (!target.name.isGlob()) {
            // A name in a list of them: looked up, not matched against every object.
            const std::pair<Kind, QString> object{target.kind, target.name.plain()};
            // plain() undoes the escapes, so the entry A\*B, as generate writes the name A*B in a
            // list, finds exactly that object.
            if (s.owners.count(object) && fits(object))
                names << object.second;
        } else {
            for (const auto &[object, owner] : s.owners)
                if (fits(object) && target.name.matches(object.second))
                    names << object.second;
        }
        if (names.isEmpty()) {
            QString message = QStringLiteral("\"%1\" matches no %2 today").arg(escaped(target.name.text), kind);
            if (target.name.text.contains(QLatin1Char('[')))
                message += QStringLiteral(" ([ and ] are no wildcards here: only * and ? are)");
            if (m_file.mode == Mode::Additive || allowEmpty)
                warning(target.name.at, message, QStringLiteral("NO_MATCH"));
            else
                error(target.name.at,
                      message
                          + QStringLiteral(": a %1 file would revoke what it was meant to cover; where it may match "
                                           "nothing, say allow_empty: true")
                                .arg(modeWord(m_file.mode)),
                      QStringLiteral("NO_MATCH"));
        }
        return names;
    }

    // Reports a missing grantee without stopping expandGrants, so the entry's objects and columns
    // are still checked. Users get a warning at most, the other kinds an error. Triggers and views
    // are looked up in their own name lists, the remaining kinds among the owners.
    void checkGrantee(const GrantEntry &entry)
    {
        const grants::Snapshot &s = m_catalog.snapshot;
        switch (entry.granteeKind) {
        case Kind::User: checkUser(entry.grantee, entry.toAt); return;
        case Kind::Role: checkRole(entry.grantee, entry.toAt); return;
        case Kind::Trigger:
            if (!m_catalog.triggers.count(entry.grantee))
                error(entry.toAt, QStringLiteral("there is no trigger %1").arg(escaped(entry.grantee)),
                      QStringLiteral("NO_OBJECT"));
            return;
        case Kind::View:
            if (!m_catalog.views.count(entry.grantee))
                error(entry.toAt, QStringLiteral("there is no view %1").arg(escaped(entry.grantee)),
                      QStringLiteral("NO_OBJECT"));
            return;
        default:
            if (!s.owners.count({entry.granteeKind, entry.grantee}))
                error(entry.toAt,
                      QStringLiteral("there is no %1 %2")
                          .arg(vocabulary::objectKindName(entry.granteeKind), escaped(entry.grantee)),
                      QStringLiteral("NO_OBJECT"));
        }
    }

    void expandGrants()
    {
        for (const GrantEntry &entry : m_file.grants) {
            checkGrantee(entry);
            // Listed even if the entry's patterns match nothing: in a scoped file, an entry with
            // allow_empty whose pattern matches no object still puts the grantee's other rows
            // within the scope under the file's decision.
            m_listed.insert({entry.granteeKind, entry.grantee});
            for (const Target &target : entry.on)
                for (const QString &object : objectsOf(target, entry.allowEmpty)) {
                    const bool columns = !entry.columns.isEmpty();
                    // One character for each privilege, from all words of the entry. ALL opens
                    // into the letters the kind can grant, fewer or other ones where columns are
                    // named. [SELECT, ALL] gives the letter of SELECT twice; the two equal rows
                    // are merged in wantedSnapshot.
                    QString letters;
                    for (const auto &[word, at] : entry.privileges)
                        letters += word == QLatin1String("ALL") && target.kind != Kind::Ddl
                                       ? vocabulary::grantableLetters(target.kind, columns)
                                       : QString(letterOn(word, target));
                    for (const QChar letter : letters) {
                        // A word the kind does not take yields a null letter, and a QString made
                        // from a null QChar still has one character, so it has to be skipped here.
                        if (letter.isNull())
                            continue;
                        Grant row;
                        row.grantee = entry.grantee;
                        row.granteeType = entry.granteeKind;
                        row.object = object;
                        row.objectType = target.kind;
                        row.privilege = letter;
                        row.grantor = entry.grantedBy.value_or(QString());
                        row.option = entry.grantOption ? vocabulary::GrantOption : 0;
                        if (!columns) {
                            want(row, entry.at);
                            continue;
                        }
                        // The row is reused with its field replaced, one wanted row for each
                        // letter and column: two privileges on three columns of one table make six
                        // rows. A missing column is reported and leaves the others in place.
                        for (const QString &column : entry.columns) {
                            row.field = column;
                            if (!hasColumn(row))
                                error(entry.columnsAt,
                                      QStringLiteral("%1 has no column %2").arg(escaped(object), escaped(column)),
                                      QStringLiteral("NO_COLUMN"));
                            else
                                want(row, entry.at);
                        }
                    }
                }
        }
    }

    // Whether the relation of a column row has the column: known where the database holds a row on it
    // already, otherwise read (only then: a file may name the columns of thousands of tables).
    bool hasColumn(const Grant &row)
    {
        if (m_heldColumns.empty())
            for (const Grant &held : m_catalog.snapshot.grants)
                if (vocabulary::isColumnRow(held))
                    m_heldColumns.insert({held.object, held.field});
        if (m_heldColumns.count({row.object, row.field}))
            return true;
        // Where columns can be read on demand, known refers to m_columns itself, so what is read
        // below can be seen through it. Without a reader the columns that came with the catalog
        // have to do.
        const std::map<QString, std::set<QString>> &known = m_catalog.readColumnsOf ? m_columns : m_catalog.columns;
        auto found = known.find(row.object);
        if (found == known.end() && m_catalog.readColumnsOf && !m_allColumnsRead) {
            // A few relations by the index on the name; past that every column at once.
            if (++m_relationsRead <= 20) {
                m_columns[row.object] = std::move(m_catalog.readColumnsOf(row.object)[row.object]);
            } else {
                m_columns = m_catalog.readColumnsOf(std::nullopt);
                m_allColumnsRead = true;
            }
            found = m_columns.find(row.object);
        }
        return found != known.end() && found->second.count(row.field) > 0;
    }

    void checkOwners()
    {
        const grants::Snapshot &s = m_catalog.snapshot;
        for (const OwnerEntry &entry : m_file.owners) {
            bool any = false;
            for (const auto &[object, owner] : s.owners) {
                if (s.system.count(object) || !entry.objects.matches(object.second))
                    continue;
                any = true;
                // Matching objects whose owner is right already count as a match but are not
                // listed. The differences are only noted in the plan: wantedSnapshot keeps the
                // held owners, so the comparison makes no statement from them.
                if (owner != entry.owner)
                    m_plan.owners.push_back({object.first, object.second, owner, entry.owner});
            }
            if (!any)
                warning(entry.objects.at,
                        QStringLiteral("\"%1\" matches nothing owned today").arg(escaped(entry.objects.text)),
                        QStringLiteral("NO_MATCH"));
        }
    }

    // The owner's own right the engine made on what they own, where wanted names it: held unless given up.
    // Its withdrawn entry, where the file gives it back.
    bool ownersOwn(const Grant &wanted, std::vector<Grant> &withdrawn) const
    {
        // Several conditions must hold together: the grantee is a user and the object's owner, the
        // right covers the whole object and not a column, its letter is one the engine gives
        // owners, and the grantor is open or the owner. Otherwise the row is an ordinary grant and
        // is matched against the held ones.
        const grants::Snapshot &s = m_catalog.snapshot;
        const auto owner = s.owners.find({wanted.objectType, wanted.object});
        if (owner == s.owners.end() || wanted.granteeType != Kind::User || wanted.grantee != owner->second
            || !wanted.field.isEmpty() || !vocabulary::implicitLetters(wanted.objectType).contains(wanted.privilege)
            || (!wanted.grantor.isEmpty() && wanted.grantor != owner->second))
            return false;
        // Looks for the right among the withdrawn rows in two forms. An entry with option 0 means
        // the privilege was given up, and erasing it asks for it back. An entry with the grant
        // option means just the option went, and it is erased only if the file asks for that
        // option; a plain request is met already.
        Grant gone = wanted;
        gone.grantor = owner->second;
        gone.option = 0; // the privilege itself was given up
        const auto found = std::find(withdrawn.begin(), withdrawn.end(), gone);
        if (found != withdrawn.end()) {
            withdrawn.erase(found); // given back (with its grant option, as the engine makes it)
            return true;
        }
        gone.option = vocabulary::GrantOption; // only the option was given up
        if (wanted.option != 0) {
            const auto option = std::find(withdrawn.begin(), withdrawn.end(), gone);
            if (option != withdrawn.end())
                withdrawn.erase(option);
        }
        return true;
    }

    // The grants the database holds once the plan has run.
    grants::Snapshot wantedSnapshot()
    {
        const grants::Snapshot &held = m_catalog.snapshot;
        grants::Snapshot wanted = held;
        std::vector<Grant> rows = held.grants;
        // claimed, rows and held.grants share the index k. rows may change in level, but nothing
        // is added to or removed from it until the final loop; new rows wait in added.
        std::vector<bool> claimed(rows.size(), false);
        // A multimap because several grantors may have given one holding, each with a row of its
        // own.
        std::multimap<Holding, size_t> byHolding;
        for (size_t k = 0; k < rows.size(); ++k)
            byHolding.insert({holdingOf(rows[k]), k});
        // What the file wants of each holding: by grantor (empty: anyone), the most it asks for.
        std::map<Holding, std::map<QString, Grant>> wantedByHolding;
        // Entries asking for the same holding from the same grantor merge into the highest of each
        // part: one entry with SELECT and another with SELECT and grant_option: true leave a
        // single wanted row with the option. The order of the entries in the file therefore does
        // not matter.
        for (const Wanted &w : m_wanted) {
            auto [it, fresh] = wantedByHolding[holdingOf(w.row)].try_emplace(w.row.grantor, w.row);
            if (!fresh) {
                Level level = levelOf(it->second);
                level.option = std::max(level.option, w.row.option);
                level.isDefault = level.isDefault || vocabulary::isDefaultRole(w.row);
                setLevel(it->second, level);
            }
        }
        std::vector<Grant> added;
        for (const auto &[holding, byGrantor] : wantedByHolding) {
            const auto range = byHolding.equal_range(holding);
            // A grantor named first (the map holds anyone's, the empty name, first: it goes last).
            std::vector<const Grant *> list;
            // Named grantors must claim first. Say A granted with the option and B without, and
            // the file asks for A's with the option and for anyone's without: A's row is claimed
            // as it is, then B's. The other way round, anyone's would claim both rows and could
            // lower A's, leaving nothing for the named request to find.
            for (const auto &[grantor, row] : byGrantor)
                if (!grantor.isEmpty())
                    list.push_back(&row);
            if (const auto anyone = byGrantor.find(QString()); anyone != byGrantor.end())
                list.push_back(&anyone->second);
            for (const Grant *w : list) {
                if (w->grantor.isEmpty() && ownersOwn(*w, wanted.withdrawn)) {
                    // The request is met by ownership, so no row is added. Rows of the same
                    // holding are claimed as they stand, which keeps them from being revoked as
                    // unlisted.
                    for (auto it = range.first; it != range.second; ++it)
                        claimed[it->second] = true;
                    continue;
                }
                // Rows of this holding that this request may take: not claimed before, and from
                // its grantor or, where that is open, from any. An open request thus claims all
                // that are left, so a second grantor's row for the same privilege is kept and not
                // revoked.
                std::vector<size_t> mine;
                for (auto it = range.first; it != range.second; ++it)
                    if (!claimed[it->second] && (w->grantor.isEmpty() || rows[it->second].grantor == w->grantor))
                        mine.push_back(it->second);
                const Level level = levelOf(*w);
                if (mine.empty()) {
                    // Anyone's: held already where another row of it gives as much.
                    bool given = false;
                    // A named request may have claimed the rows already. If A's row with the
                    // option is claimed and the file also wants the privilege from anyone without
                    // it, that row covers the second request and nothing is added.
                    if (w->grantor.isEmpty())
                        for (auto it = range.first; it != range.second; ++it)
                            given = given || levelOf(rows[it->second]).covers(level);
                    if (!given) {
                        Grant row = *w;
                        // A grant that the plan itself makes comes from the user it runs as, so
                        // the row must carry that name to stand for what the database will hold.
                        if (row.grantor.isEmpty())
                            row.grantor = m_catalog.runAs;
                        added.push_back(row);
                    }
                    continue;
                }
                bool covered = false;
                for (const size_t k : mine) {
                    claimed[k] = true;
                    // A row that gives more than the file asks loses that, where the file decides it.
                    if (managed(rows[k]) && !level.covers(levelOf(rows[k])))
                        setLevel(rows[k], level);
                    covered = covered || levelOf(rows[k]).covers(level);
                }
                // Asked after the lowering above, over all the claimed rows: one that gives enough
                // will do. If the file wants the option and neither A's nor B's row has it, A's
                // row, when first, gets it and B's stays. Taking the maximum keeps what that row
                // gives already, which an additive file must not reduce.
                if (!covered) {
                    // What is missing is added to the first row.
                    Level more = levelOf(rows[mine.front()]);
                    more.option = std::max(more.option, level.option);
                    more.isDefault = more.isDefault || level.isDefault;
                    setLevel(rows[mine.front()], more);
                }
            }
        }
        wanted.grants.clear();
        std::vector<Grant> notDecided;
        for (size_t k = 0; k < rows.size(); ++k) {
            // Asks about the row as held, not the copy in rows whose level may have changed. A row
            // leaves the wanted state only if it is both unclaimed and managed; compare then finds
            // it on the held side alone, and it becomes a revoke.
            if (!inScope(held.grants[k])) {
                ++m_plan.outsideScope;
                m_plan.leftAlone.push_back(held.grants[k]);
            }
            if (claimed[k] || !managed(held.grants[k])) {
                if (!claimed[k] && inScope(held.grants[k])) {
                    ++m_plan.notListed;
                    notDecided.push_back(held.grants[k]);
                }
                wanted.grants.push_back(rows[k]);
            }
        }
        // Rows outside the scope come first in leftAlone, then those within it that the file does
        // not decide.
        m_plan.leftAlone.insert(m_plan.leftAlone.end(), notDecided.begin(), notDecided.end());
        wanted.grants.insert(wanted.grants.end(), added.begin(), added.end());
        for (const QString &role : m_fileRoles)
            if (!m_roles.count(role))
                wanted.roles << role;
        dropUnlistedRoles(wanted);
        // In an additive file the held privileges join the file's, so none is lost; in the other
        // modes the file's list replaces them. Sorting by the engine's order afterwards keeps a
        // list with the same names from differing by order alone. An empty result removes the
        // entry instead of storing an empty list.
        for (const auto &[role, names] : m_systemPrivileges) {
            QStringList list = names;
            if (m_file.mode == Mode::Additive)
                if (const auto heldNow = held.systemPrivileges.find(role); heldNow != held.systemPrivileges.end())
                    for (const QString &name : m_catalog.systemPrivilegeNames)
                        if (heldNow->second.contains(name) && !list.contains(name))
                            list << name;
            std::sort(list.begin(), list.end(), [&](const QString &x, const QString &y) {
                return m_catalog.systemPrivilegeNames.indexOf(x) < m_catalog.systemPrivilegeNames.indexOf(y);
            });
            if (list.isEmpty())
                wanted.systemPrivileges.erase(role);
            else
                wanted.systemPrivileges[role] = list;
        }
        // In an authoritative file, saying nothing of a role's system privileges means it should
        // have none; in the other modes the same silence leaves them as they are.
        if (m_file.mode == Mode::Authoritative)
            for (const Role &role : m_file.roles)
                if (!role.systemPrivileges)
                    wanted.systemPrivileges.erase(role.name);
        // takenWith looks rows up in these grants by binary search, which needs them in order; the
        // appended rows have broken it by now.
        grants::sortSnapshot(wanted);
        return wanted;
    }

    // Authoritative: a role of the scope that the file never names goes, unless a row outside the
    // scope names it (its drop would take that row too).
    void dropUnlistedRoles(grants::Snapshot &wanted) const
    {
        if (m_file.mode != Mode::Authoritative)
            return;
        // Collects the roles that must stay: those under roles:, those a wanted row has as grantee
        // or as the role given, and those named by a held row outside the scope. A role used only
        // under "to: role CLERK" is therefore kept, even without an entry of its own under roles:.
        std::set<QString> named = m_fileRoles;
        for (const Wanted &w : m_wanted) {
            if (w.row.granteeType == Kind::Role)
                named.insert(w.row.grantee);
            if (isMembership(w.row))
                named.insert(w.row.object);
        }
        for (const Grant &row : m_catalog.snapshot.grants)
            if (!inScope(row)) {
                if (row.granteeType == Kind::Role)
                    named.insert(row.grantee);
                if (isMembership(row))
                    named.insert(row.object);
            }
        QStringList kept;
        for (const QString &role : wanted.roles)
            if (named.count(role) || !granteeInScope(role))
                kept << role;
            else
                wanted.systemPrivileges.erase(role);
        wanted.roles = kept;
    }

    // The rows the grantee of row passed on from it, and theirs in turn, that the database keeps.
    std::vector<Grant> takenWith(const Grant &row, const grants::Snapshot &wanted)
    {
        // Built at the first revoke and used for the later ones. The pointers go into the
        // catalog's grants, which must not change while the Planner works.
        if (m_byGrantor.empty())
            for (const Grant &other : m_catalog.snapshot.grants)
                m_byGrantor.insert({{other.grantor, other.objectType, other.object, other.privilege}, &other});
        std::vector<Grant> taken;
        // Walks the chain of grantors: if A's row is revoked, A granted to B, and B to C, the rows
        // of B and C are both found. reached lets a grantee be followed once, so the walk ends
        // even where B and C granted to each other.
        std::set<QString> reached{row.grantee};
        std::vector<QString> open{row.grantee};
        while (!open.empty()) {
            const QString from = open.back();
            open.pop_back();
            const auto range = m_byGrantor.equal_range({from, row.objectType, row.object, row.privilege});
            for (auto it = range.first; it != range.second; ++it) {
                const Grant &other = *it->second;
                if (other.grantee == from)
                    continue;
                // Rows the plan revokes anyway are absent from wanted and not listed, but the walk
                // goes on through their grantees, since a kept row may come further down the
                // chain.
                if (std::binary_search(wanted.grants.begin(), wanted.grants.end(), other))
                    taken.push_back(other);
                if (reached.insert(other.grantee).second)
                    open.push_back(other.grantee);
            }
        }
        return taken;
    }

    const File &m_file;
    const Catalog &m_catalog;
    Plan &m_plan;
    std::set<QString> m_roles; // the database's roles, the engine's among them
    std::set<QString> m_fileRoles;
    std::vector<Wanted> m_wanted;
    std::set<std::pair<Kind, QString>> m_listed;
    std::set<QString> m_membersGiven;
    std::set<QString> m_warnedUsers; // each once, where the file first names them
    std::map<QString, QStringList> m_systemPrivileges;
    std::set<std::pair<QString, QString>> m_heldColumns; // relation, column: the columns rows name
    std::map<QString, std::set<QString>> m_columns; // read for the file
    int m_relationsRead = 0;
    bool m_allColumnsRead = false;
    // The database's rows by grantor and privilege, for what a revoke takes with it.
    std::multimap<std::tuple<QString, Kind, QString, QChar>, const Grant *> m_byGrantor;
};

} // namespace

Plan makePlan(const File &file, const Catalog &catalog, const QString &databaseTitle)
{
    Plan plan;
    plan.file = file.path;
    plan.database = databaseTitle;
    plan.mode = file.mode;
    plan.runAs = catalog.runAs;
    plan.fingerprint = fingerprint(catalog.snapshot);
    plan.fileSha256 = file.sha256;
    // Must come before the named set is filled, which reads the revokes, system privileges and
    // roles to drop that run leaves in the plan. If run stops at an error, these are empty and
    // named holds just what the file mentions.
    Planner(file, catalog, plan).run();
    // Whose access the file decides.
    for (const GrantEntry &entry : file.grants)
        plan.named.insert({entry.granteeKind, entry.grantee});
    for (const Revoked &revoked : plan.toRevoke)
        plan.named.insert({revoked.row.granteeType, revoked.row.grantee});
    for (const Role &role : file.roles)
        plan.named.insert({Kind::Role, role.name});
    for (const auto &[role, sides] : plan.systemPrivileges)
        plan.named.insert({Kind::Role, role});
    // Dropping a role takes access from its members too, so they are named along with it, even
    // where the file mentions neither.
    for (const QString &role : plan.rolesToDrop) {
        plan.named.insert({Kind::Role, role});
        for (const Grant &row : catalog.snapshot.grants)
            if (isMembership(row) && row.object == role)
                plan.named.insert({row.granteeType, row.grantee});
    }
    return plan;
}

Reading readFileAndCatalog(const QString &filePath, const Source &source)
{
    Reading reading;
    // The file is still read, so that its own problems are reported together with this one.
    // reading.file stays empty, which plan() takes as the sign that no plan can be made.
    if (!source.scriptFile.isEmpty()) {
        readFile(filePath, reading.problems);
        reading.problems.push_back(
            {{}, QStringLiteral("a plan is made against a database, not an export"), false, QStringLiteral("SOURCE")});
        return reading;
    }
    using Read = std::pair<std::unique_ptr<privileges::Attachment>, Catalog>;
    // The database is read on a thread of its own while the file is parsed here. source is
    // captured by reference, which holds because a future from std::async waits for its thread
    // when destroyed, so this function cannot return before the read has ended.
    std::future<Read> database = std::async(std::launch::async, [&source] {
        auto attached = std::make_unique<privileges::Attachment>(source.login);
        Catalog catalog = readCatalog(attached->database, attached->transaction, source, true);
        return Read(std::move(attached), std::move(catalog));
    });
    std::optional<File> file = readFile(filePath, reading.problems);
    if (!file || anyError(reading.problems)) {
        // The file's errors come first: the database may be unreachable as well.
        try {
            // Waits for the read and drops its result, and its exception if it failed, so that the
            // user sees the errors in the file and not one about the connection.
            database.get();
        } catch (const std::exception &) {
        }
        return reading;
    }
    // Throws here what the thread threw, so with a usable file a failed connection reaches the
    // caller as an exception and not as a problem in the list.
    Read read = database.get();
    // The attachment moves into reading before columnReader takes a reference to it. It lives on
    // the heap behind a unique_ptr, so the reference stays good when reading itself is moved to
    // the caller.
    reading.attached = std::move(read.first);
    reading.catalog = std::move(read.second);
    reading.catalog.readColumnsOf = columnReader(*reading.attached);
    reading.file = std::move(file);
    return reading;
}

// Opens an attachment of its own, apart from the one the plan was read with. A database error
// leaves the plan usable: its text goes to accessUnmeasured and access is not set. Without
// statements there is nothing to measure and no connection is made.
void measureAccess(Plan &plan, const Source &source)
{
    if (plan.statements.isEmpty())
        return;
    try {
        privileges::Attachment attached(source.login);
        plan.access = impact::measure(attached.database, attached.transaction, plan.statements);
    } catch (const EDatabaseError &error) {
        plan.accessUnmeasured = error.message().trimmed();
    }
}

Plan plan(const QString &filePath, const Source &source)
{
    Reading reading = readFileAndCatalog(filePath, source);
    if (!reading.file) {
        Plan result;
        result.file = filePath;
        result.database = source.title;
        result.problems = reading.problems;
        return result;
    }
    Plan made = makePlan(*reading.file, reading.catalog, source.title);
    // The reading's problems go in front, ahead of those found against the database. They can be
    // no more than warnings here, because an error would have left reading.file empty.
    made.problems.insert(made.problems.begin(), reading.problems.begin(), reading.problems.end());
    return made;
}

} // namespace plan
