/*
 * Works out whether a login may use a privilege on a database object, by which ways, and who else
 * may. Model::read loads grants, role memberships, owners, view bases, routine dependencies and
 * routine bodies in one reading transaction; the later questions are answered from that memory
 * alone. For one login, can first collects the login's own paths through pathsOf, then adds views
 * and routines that waysTo finds by walking back from the target. The who list repeats can for
 * each candidate user and role, and merges the results in a sorted set. The free functions at the
 * top turn a finished Path into words or a tab-separated line.
 */
#include "access.h"

#include "db/dataset.h"
#include "db/database.h"
#include "db/transaction.h"
#include "privileges/catalog.h"
#include "privileges/datam.h"
#include "privileges/systemprivileges.h"

#include <algorithm>
#include <deque>

namespace effective {

using namespace vocabulary;

namespace {

// The names as the engine stores them; they are compared with the roles and system privileges read
// from the database, so they must match letter for letter.
const QString Admin = QStringLiteral("RDB$ADMIN");
const QString AccessAny = QStringLiteral("ACCESS_ANY_OBJECT_IN_DATABASE");
const QString SelectAny = QStringLiteral("SELECT_ANY_OBJECT_IN_DATABASE");

// System table names can come padded with blanks. They serve as keys in the model's maps and are
// compared with plain text, so the padding has to go here or lookups would find nothing.
QString name(TFIBDataSet &data, int field)
{
    return data.Fields(field).AsUnpadded();
}

QString quotedName(const QString &text)
{
    return escaped(quoted(text));
}

} // namespace

// The word for each way, the fourth field of whoLine. The switch has no default, so a compiler can
// point out a new How value without a word; such a value would give the empty text.
QString howWord(How how)
{
    switch (how) {
    case How::Granted: return QStringLiteral("GRANTED");
    case How::Public: return QStringLiteral("PUBLIC");
    case How::Role: return QStringLiteral("ROLE");
    case How::DefaultRole: return QStringLiteral("DEFAULT ROLE");
    case How::Owner: return QStringLiteral("OWNER");
    case How::Admin: return QStringLiteral("ADMIN");
    case How::View: return QStringLiteral("VIEW");
    case How::Procedure: return QStringLiteral("PROCEDURE");
    case How::Function: return QStringLiteral("FUNCTION");
    case How::SystemPrivilege: return QStringLiteral("SYSTEM PRIVILEGE");
    case How::Engine: return QStringLiteral("ENGINE");
    }
    return QString();
}

// Builds the short text from the path's fields alone, without path.words, which who clears. The
// name of a system privilege is put in as it stands, while names of roles, views and routines go
// through quoting and escaping.
QString cellWords(const Path &path)
{
    const QString via = escaped(quoted(path.via));
    QString words;
    switch (path.how) {
    case How::Granted: words = QStringLiteral("granted by ") + escaped(quoted(path.grantor)); break;
    case How::Public: words = QStringLiteral("through PUBLIC"); break;
    case How::Role: words = QStringLiteral("through role %1, when connecting with it").arg(via); break;
    case How::DefaultRole: words = QStringLiteral("default role ") + via; break;
    case How::Owner: words = QStringLiteral("owner"); break;
    case How::Admin:
        words = path.via.isEmpty() ? QStringLiteral("administrator") : QStringLiteral("administrator (%1)").arg(via);
        break;
    case How::View: words = QStringLiteral("through view ") + via; break;
    case How::Procedure: words = QStringLiteral("through procedure ") + via; break;
    case How::Function: words = QStringLiteral("through function ") + via; break;
    case How::SystemPrivilege:
        // A path listed under a user has to say which role holds the system privilege. Listed
        // under the role itself, that would repeat the grantee. An empty loginRole means the role
        // is active without being named, hence "default role".
        words = QStringLiteral("system privilege %1").arg(path.via);
        if (path.granteeKind == Kind::User)
            words += QStringLiteral(" of role %1%2")
                         .arg(escaped(quoted(path.holder)),
                              path.loginRole.isEmpty() ? QStringLiteral(", default role") : QString());
        break;
    case How::Engine: words = QStringLiteral("the engine's own, every login's"); break;
    }
    // A Role path has already said "when connecting with it", so the login role is added for the
    // other ways only. A default role path can still get it, when pathsOf joins column paths that
    // together need the named role.
    if (!path.loginRole.isEmpty() && path.how != How::Role)
        words += QStringLiteral(", when connecting with role ") + escaped(quoted(path.loginRole));
    // Admin and Owner paths are created with passOn true, so saying it for them would add nothing.
    if (path.passOn && path.how != How::Admin && path.how != How::Owner)
        words += QStringLiteral(", can pass it on");
    return words;
}

// PUBLIC is stored as a grantee of kind User, so it is told apart by name after the role test; in
// the other order of meaning, a plain kind test would report it as a user.
QString granteeKindWord(const Path &path)
{
    return path.granteeKind == Kind::Role             ? QStringLiteral("ROLE")
           : isPublic(path.granteeKind, path.grantee) ? QStringLiteral("PUBLIC")
                                                      : QStringLiteral("USER");
}

// Seven fields joined by tabs: privilege, grantee kind, grantee, how, via, whether it can be
// passed on, login role. Empty values keep their place, so a role's own grant without the grant
// option ends in GRANTED, an empty field, NO and an empty field.
QString whoLine(const Path &path)
{
    return QStringList{privilegeWord(path.privilege),
                       granteeKindWord(path),
                       escaped(path.grantee),
                       howWord(path.how),
                       escaped(path.via),
                       path.passOn ? QStringLiteral("YES") : QStringLiteral("NO"),
                       escaped(path.loginRole)}
        .join(QLatin1Char('\t'));
}

// The order of the who list and its test for duplicates, since the paths are kept in a std::set.
// The sentence, and the used privilege and chain that throughOthers fills in, are not part of the
// key: two paths that differ in those alone count as one, and the one inserted first stays.
bool Path::operator<(const Path &other) const
{
    auto key = [](const Path &p) {
        return std::make_tuple(privilegeWord(p.privilege), p.granteeKind, p.grantee, int(p.how), p.via, p.passOn,
                               p.grantor, p.loginRole, p.holder);
    };
    return key(*this) < key(other);
}

// Fills a model, whole or, when columnsOf names objects, limited to what can bear on them. The
// order of the steps matters: view bases and dependencies come first because reaching follows
// them, and its result limits the views, owners, bodies and grants read afterwards. A transaction
// that was inactive is started for this and rolled back at the end.
Model Model::read(TFIBDatabase &database, TFIBTransaction &transaction, const std::optional<QStringList> &columnsOf)
{
    Model model;
    model.m_ods = database.OdsMajor();
    auto each = [&](const QString &sql, const std::function<void(TFIBDataSet &)> &row) {
        fib::eachRow(database, transaction, sql, row);
    };
    fib::readingIn(transaction, [&] {
        model.m_databaseOwner = privileges::databaseOwner(database, transaction);
        if (!columnsOf) {
            each(QStringLiteral("select rdb$relation_name, rdb$field_name from rdb$relation_fields"),
                 [&](TFIBDataSet &data) {
                     model.m_columns.insert({name(data, 0), name(data, 1)});
                 });
        } else {
            // One prepared statement serves every named relation: its parameter is set again and
            // it is opened and closed once per name. The rows are stored under the name as asked,
            // so that name must be spelled as the engine stores it.
            TFIBDataSet columns;
            columns.SetDatabase(&database);
            columns.SetTransaction(&transaction);
            columns.SetUniDirectional(true);
            columns.SetSQL(
                {QStringLiteral("select rdb$field_name from rdb$relation_fields where rdb$relation_name = :name")});
            for (const QString &relation : *columnsOf) {
                columns.ParamByName(QStringLiteral("name")).SetAsString(relation);
                columns.Open();
                for (; !columns.Eof(); columns.Next())
                    model.m_columns.insert({relation, name(columns, 0)});
                columns.Close();
            }
        }
        each(QStringLiteral("select rdb$relation_name from rdb$relations where rdb$view_blr is not null"),
             [&](TFIBDataSet &data) { model.m_views.insert(name(data, 0)); });
        // The distinct makes a view that reads one relation twice count a single base, which
        // readViews relies on when it takes views with exactly one. Both directions are kept: from
        // a view to its bases for reaching, and from a relation to its readers for waysTo.
        each(QStringLiteral("select distinct rdb$view_name, rdb$relation_name from rdb$view_relations"),
             [&](TFIBDataSet &data) {
                 model.m_viewBases[name(data, 0)] << name(data, 1);
                 model.m_readers[name(data, 1)].push_back(name(data, 0));
             });
        model.readDependencies(database, transaction);
        // Firebird 4 and later: routines that run with their owner's rights (or the database's default).
        if (model.m_ods >= 13) {
            // Read from structure 13 on. For an older database the map stays empty, and the loops
            // over system privileges in pathsOf and who then add nothing.
            model.m_systemPrivileges = privileges::roleSystemPrivileges(database, transaction);
            bool definerByDefault = false;
            each(QStringLiteral("select rdb$sql_security from rdb$database"),
                 [&](TFIBDataSet &data) { definerByDefault = data.Fields(0).AsString() == QLatin1String("1"); });
            // Routines inside a package are left out and the package stands for them, as in
            // readDependencies. A packaged routine listed by its own name here would match no
            // entry there.
            const std::pair<Kind, const char *> routines[] = {
                {Kind::Procedure, "rdb$procedure_name, rdb$sql_security from rdb$procedures where rdb$package_name "
                                  "is null"},
                {Kind::Function, "rdb$function_name, rdb$sql_security from rdb$functions where rdb$package_name is "
                                 "null"},
                {Kind::Package, "rdb$package_name, rdb$sql_security from rdb$packages"}};
            for (const auto &[kind, from] : routines)
                each(QStringLiteral("select ") + QString::fromLatin1(from), [&, kind = kind](TFIBDataSet &data) {
                    // NULL means the routine states nothing and the database default applies. With
                    // a default of false, a NULL routine runs with its caller's rights and stays
                    // out of m_definer; with a default of true, the same routine goes in.
                    const bool definer =
                        data.Fields(1).IsNull() ? definerByDefault : data.Fields(1).AsString() == QLatin1String("1");
                    if (definer)
                        model.m_definer.insert({kind, name(data, 0)});
                });
        }
        // A question about some objects needs only their rows, owners and bodies, those of the views and
        // routines that reach them (and what reaches those), and the memberships of roles.
        std::optional<QStringList> reaching;
        if (columnsOf) {
            // This needs m_viewBases and m_dependsOn filled. Run earlier, it would return just the
            // named objects, and no view or routine over them would be read.
            const std::set<QString> names = model.reaching(*columnsOf);
            reaching = QStringList(names.begin(), names.end());
            // The owners read below are limited to the named objects here, so the role names that
            // otherwise arrive with them need a query of their own.
            each(QStringLiteral("select rdb$role_name from rdb$roles"),
                 [&](TFIBDataSet &data) { model.m_roles.insert(name(data, 0)); });
        }
        model.readViews(database, transaction, reaching);
        // Owners of what may be asked about: a domain or a role carries no privilege of use here.
        for (const privileges::Owned &object : privileges::owners(database, transaction, reaching)) {
            if (object.kind == Kind::Role)
                model.m_roles.insert(object.name);
            if (object.system)
                model.m_system.insert({object.kind, object.name});
            // An object without any grantable privilege is kept out, so m_owners doubles as the
            // list of objects that can be asked about: kindsNamed searches it, and waysTo skips
            // routines it does not hold.
            if (!privilegesOf(Target{object.kind, object.name, QString()}).isEmpty())
                model.m_owners[{object.kind, object.name}] = object.owner;
        }
        model.readBodies(database, transaction, reaching);
        for (const Grant &row : privileges::privilegeRows(database, transaction, true, reaching)) {
            if (isMembership(row))
                model.m_memberships.push_back(row);
            // The size before the push is the position the row is about to take, so these two
            // steps must stay in this order. Positions stay right while m_rows grows, where
            // pointers would not. A membership row is kept in m_memberships and here too.
            model.m_byObject[row.object].push_back(model.m_rows.size());
            model.m_rows.push_back(row);
        }
    });
    return model;
}

// Fills two maps from one query: m_dependsOn from a routine to the objects it uses, and
// m_dependents back from an object's name to the routines using it. The second is keyed by name
// without the kind, so a table and a sequence of one name share an entry; doesTo checks the kind.
void Model::readDependencies(TFIBDatabase &database, TFIBTransaction &transaction)
{
    // What each routine depends on, as the engine recorded it: which of the names in its text are objects.
    // The engine numbers what depends and what is depended on as it numbers objects; a package's
    // body has a number of its own, and a packaged routine is named with its package.
    auto asAsked = [](Kind kind) {
        // Grants and questions treat a view as a relation and a package body as its package.
        // Without this mapping, a package's header and body would be two routines, and neither the
        // views nor the bodies would match the keys used elsewhere.
        return kind == Kind::View ? Kind::Relation : kind == Kind::PackageBody ? Kind::Package : kind;
    };
    QStringList routines;
    for (const Kind kind : {Kind::Procedure, Kind::Function, Kind::Package, Kind::PackageBody})
        routines << QString::number(code(kind));
    fib::eachRow(database, transaction,
                 QStringLiteral("select rdb$dependent_name, rdb$dependent_type, rdb$depended_on_name, "
                                "rdb$depended_on_type, rdb$package_name from rdb$dependencies "
                                "where rdb$dependent_type in (%1)")
                     .arg(routines.join(QStringLiteral(", "))),
                 [&](TFIBDataSet &data) {
                     const Kind routine = asAsked(kindOf(data.Fields(1).AsInteger()));
                     Kind on = asAsked(kindOf(data.Fields(3).AsInteger()));
                     QString object = name(data, 2);
                     // EXECUTE is held on the package, not on a routine in it. A dependency on
                     // procedure RUN of package P is therefore stored as one on package P.
                     if ((on == Kind::Procedure || on == Kind::Function) && !data.Fields(4).IsNull()) {
                         on = Kind::Package;
                         object = name(data, 4);
                     }
                     // A dependency on something without grantable privileges can lead to no
                     // access, so it is dropped before it enters either map.
                     if (!privilegesOf(Target{on, object, QString()}).isEmpty()) {
                         m_dependsOn[{routine, name(data, 0)}].insert({on, object});
                         m_dependents[object].insert({routine, name(data, 0)});
                     }
                 });
}

void Model::readViews(TFIBDatabase &database, TFIBTransaction &transaction, const std::optional<QStringList> &names)
{
    // Of each view that reads one relation (of those named, or of all): whether it writes through to
    // it, and which of its columns are which of the relation's.
    TFIBDataSet text, columns;
    for (TFIBDataSet *data : {&text, &columns}) {
        data->SetDatabase(&database);
        data->SetTransaction(&transaction);
        data->SetUniDirectional(true);
    }
    text.SetSQL({QStringLiteral("select rdb$view_source from rdb$relations where rdb$relation_name = :name")});
    // A column without a base field, such as a computed one, is not selected. For a view showing X
    // and X * 2 of a table, just the first column is mapped, and an update of X is followed
    // through that one.
    columns.SetSQL({QStringLiteral("select rdb$field_name, rdb$base_field from rdb$relation_fields "
                                   "where rdb$relation_name = :name and rdb$base_field is not null")});
    for (const auto &[view, bases] : m_viewBases) {
        if (bases.size() != 1 || (names && !names->contains(view)))
            continue;
        text.ParamByName(QStringLiteral("name")).SetAsString(view);
        text.Open();
        // The result has to be worked out before text is closed, since the field reads from the
        // current row. A view without a row or with NULL source counts as not writing through; its
        // use for SELECT does not depend on this.
        const bool through = !text.Eof() && !text.Fields(0).IsNull() && writesThrough(text.Fields(0).AsString());
        text.Close();
        if (!through)
            continue;
        m_updatable.insert(view);
        columns.ParamByName(QStringLiteral("name")).SetAsString(view);
        columns.Open();
        for (; !columns.Eof(); columns.Next())
            m_viewColumns[view][name(columns, 0)] = name(columns, 1);
        columns.Close();
    }
}

// Sorts routines into those whose body could be read, with its effects in m_effects, and those
// without text, in m_unreadBodies. With names given it looks into m_dependsOn, so readDependencies
// has to run first.
void Model::readBodies(TFIBDatabase &database, TFIBTransaction &transaction, const std::optional<QStringList> &names)
{
    // What each routine's body does, where the engine keeps its text: of every routine, or of those named.
    struct Bodies
    {
        Kind kind;
        const char *name, *source, *from;
    };
    const Bodies bodies[] = {{Kind::Procedure, "rdb$procedure_name", "rdb$procedure_source",
                              "rdb$procedures where rdb$package_name is null and"},
                             {Kind::Function, "rdb$function_name", "rdb$function_source",
                              "rdb$functions where rdb$package_name is null and"},
                             {Kind::Package, "rdb$package_name", "rdb$package_body_source", "rdb$packages where"}};
    for (const auto &[kind, nameColumn, source, from] : bodies) {
        TFIBDataSet data;
        data.SetDatabase(&database);
        data.SetTransaction(&transaction);
        data.SetUniDirectional(true);
        // Each from text ends in "and" or "where", so the system flag condition can follow
        // directly. For functions this gives "select rdb$function_name, rdb$function_source from
        // rdb$functions where rdb$package_name is null and coalesce(rdb$system_flag, 0) = 0".
        QString text = QStringLiteral("select %1, %2 from %3 coalesce(rdb$system_flag, 0) = 0")
                           .arg(QLatin1String(nameColumn), QLatin1String(source), QLatin1String(from));
        if (names)
            text += QStringLiteral(" and %1 = :name").arg(QLatin1String(nameColumn)); // by the index on the name
        data.SetSQL({text});
        // Without names the loop below must still run once, for the single query that returns
        // every routine. This list supplies that one turn; its entry is not bound to anything.
        const QStringList every{QString()};
        for (const QString &routineName : names ? *names : every) {
            if (names) {
                // Only a routine the dependencies name can reach anything.
                if (!m_dependsOn.count({kind, routineName}))
                    continue;
                data.ParamByName(QStringLiteral("name")).SetAsString(routineName);
            }
            data.Open();
            for (; !data.Eof(); data.Next()) {
                const std::pair<Kind, QString> routine{kind, name(data, 0)};
                if (data.Fields(1).IsNull()) {
                    m_unreadBodies.insert(routine);
                    continue;
                }
                // The entry is created even when the body has no effects, so a routine that was
                // read and does nothing differs from one in m_unreadBodies.
                std::set<Effect> &effects = m_effects[routine];
                for (const auto &[privilege, object, column] : bodyEffects(data.Fields(1).AsString()))
                    effects.insert({privilege, object, column});
            }
            data.Close();
        }
    }
}

// Tells whether running the routine uses the privilege on the target. The engine's recorded
// dependency is required first, because a name found in a body's text need not be an object, and
// m_dependents brings in routines by name without regard to kind.
bool Model::doesTo(const std::pair<Kind, QString> &routine, QChar privilege, const Target &target) const
{
    const auto depends = m_dependsOn.find(routine);
    if (depends == m_dependsOn.end() || !depends->second.count({target.kind, target.name}))
        return false;
    // Running a routine references nothing.
    if (privilege == QChar(Letter::References))
        return false;
    // Without a text, what the routine does to an object it depends on is unknown, so it is taken
    // to do it. REFERENCES was ruled out above, so an unread body does not count as giving that.
    if (m_unreadBodies.count(routine))
        return true;
    const auto effects = m_effects.find(routine);
    if (effects == m_effects.end())
        return false;
    // An update of a column is that column set (or any, where the body does not say which); of a
    // table, every column of it.
    if (privilege != QChar(Letter::Update))
        return std::any_of(effects->second.begin(), effects->second.end(), [&](const Effect &effect) {
            return effect.privilege == privilege && effect.object == target.name;
        });
    // Gathers the columns set by separate updates. For table T with columns A and B, a body that
    // sets A in one statement and B in another updates all of T; one that sets just A answers yes
    // for T.A and no for T.
    std::set<QString> set;
    for (const Effect &effect : effects->second)
        if (effect.privilege == privilege && effect.object == target.name) {
            if (effect.column.isEmpty() || effect.column == target.column)
                return true;
            set.insert(effect.column);
        }
    // A question about one column would have been answered in the loop. With no column set at all
    // there is also nothing to compare, and the check below must not run: for a relation without
    // known columns it would come out true.
    if (!target.column.isEmpty() || set.empty())
        return false;
    for (const QString &column : columnsOf(target.name))
        if (!set.count(column))
            return false;
    return true;
}

// For a view that writes through, gives just the columns mapped to its base. For any other
// relation, gives what m_columns holds, which is nothing if the relation was not read; callers
// have to treat an empty list as unknown, not as "every column matches".
std::vector<QString> Model::columnsOf(const QString &relation) const
{
    std::vector<QString> columns;
    const auto view = m_viewColumns.find(relation);
    if (view != m_viewColumns.end()) {
        for (const auto &[column, base] : view->second)
            columns.push_back(column);
        return columns;
    }
    // The pairs are sorted by relation and then column, and an empty column name sorts before any
    // other, so this starts at the relation's first column and stops where the next relation
    // begins.
    for (auto at = m_columns.lower_bound({relation, QString()}); at != m_columns.end() && at->first == relation; ++at)
        columns.push_back(at->second);
    return columns;
}

// The letters that can be asked about on the target; callers also use an empty result to mean
// there is nothing to ask. That test needs a target without a column, since SELECT is put in front
// for a column and the result is then not empty.
QString Model::privilegesOf(const Target &target)
{
    // Of a column, SELECT too: the server asks for it per relation.
    if (!target.column.isEmpty())
        return QString(QChar(Letter::Select)) + vocabulary::grantableLetters(target.kind, true);
    return vocabulary::grantableLetters(target.kind);
}

// A name alone may fit objects of several kinds, for instance a table and a sequence, so a list is
// returned. It is empty for a name that m_owners does not hold.
std::vector<Kind> Model::kindsNamed(const QString &object) const
{
    std::vector<Kind> kinds;
    for (const auto &[key, owner] : m_owners)
        if (key.second == object)
            kinds.push_back(key.first);
    return kinds;
}

bool Model::hasColumn(const QString &relation, const QString &column) const
{
    return m_columns.count({relation, column}) > 0;
}

// The empty text stands both for an unknown object and for one without a recorded owner, so
// callers test for it before comparing with a user.
QString Model::ownerOf(const Target &target) const
{
    const auto found = m_owners.find({target.kind, target.name});
    return found == m_owners.end() ? QString() : found->second;
}

// A grant on the whole relation also answers for a column, but not the other way round. UPDATE on
// T is found when T or T.A is asked about; UPDATE (A) on T is found for T.A and not for T or T.B.
// The pointers lead into m_rows and hold as long as it is not changed.
std::vector<const Grant *> Model::rowsFor(const QString &grantee, Kind granteeKind, QChar privilege,
                                          const Target &target) const
{
    std::vector<const Grant *> rows;
    const auto found = m_byObject.find(target.name);
    if (found == m_byObject.end())
        return rows;
    for (const size_t k : found->second)
        if (const Grant &row = m_rows[k];
            row.grantee == grantee && row.granteeType == granteeKind && row.privilege == privilege
            && row.object == target.name && row.objectType == target.kind
            && (row.field.isEmpty() || (!target.column.isEmpty() && row.field == target.column)))
            rows.push_back(&row);
    return rows;
}

// Looks at direct memberships and does not follow roles granted to roles: if R2 is granted to R1
// and R1 to the user, the user holds R1 here and not R2. A field of "D" marks a default
// membership.
bool Model::holds(const QString &grantee, Kind granteeKind, const QString &role, bool defaultOnly) const
{
    for (const Grant &row : m_memberships)
        if (row.grantee == grantee && row.granteeType == granteeKind && row.object == role
            && (!defaultOnly || row.field == QLatin1String("D")))
            return true;
    return false;
}

// Lists the roles in force for a login that connects with the role named, or with none when it is
// empty. Each entry carries the chain that led to it, from the role the login holds at the front
// to the active role itself at the back.
std::vector<Model::Active> Model::activeRoles(const QString &user, const QString &named) const
{
    std::vector<Active> active;
    std::set<QString> seen;
    const QString everyone = publicName();
    // From a role the login has, the roles granted to it (all, or only the default ones), through the chain.
    auto spread = [&](Active first, bool defaultOnly) {
        std::deque<Active> queue{first};
        while (!queue.empty()) {
            Active at = queue.front();
            queue.pop_front();
            // A role is taken once, which also ends a circle of roles granted to each other. As
            // the queue goes breadth first, the chain kept within one spread is a shortest one.
            if (!seen.insert(at.role).second)
                continue;
            active.push_back(at);
            // Before structure 13, roles granted to roles are not followed: the login gets the
            // role it named and no more.
            if (m_ods < 13)
                continue;
            for (const Grant &row : m_memberships)
                if (row.granteeType == Kind::Role && row.grantee == at.role
                    && (!defaultOnly || row.field == QLatin1String("D"))) {
                    // Everything reached from a default role stays marked as default, because the
                    // login still names nothing. If the login holds R1 and R1 holds R2, the entry
                    // for R2 has the chain R1, R2.
                    Active next{row.object, at.isDefault, at.chain};
                    next.chain << row.object;
                    queue.push_back(next);
                }
        }
    };
    // The named role must be spread before the default ones, as both share seen. It follows every
    // membership, the defaults just those marked "D"; taken first, a default role would block the
    // wider walk from the same role. A role reached both ways is listed as coming from the named
    // one. A role granted to PUBLIC may be named by any login.
    if (!named.isEmpty() && (holds(user, Kind::User, named, false) || holds(everyone, Kind::User, named, false)))
        spread({named, false, {named}}, false);
    if (m_ods >= 13)
        for (const Grant &row : m_memberships)
            if (row.granteeType == Kind::User && (row.grantee == user || row.grantee == everyone)
                && row.field == QLatin1String("D"))
                spread({row.object, true, {row.object}}, true);
    return active;
}

namespace {

QString chainWords(const QStringList &chain)
{
    // "role CLERK", or "role R1, which role R2 holds, which ..."
    QString text = QStringLiteral("role ") + quotedName(chain.back());
    // Walks from the active role back to the one the login holds: the chain R1, R2 reads "role R2,
    // granted to role R1", and a chain of one names that role alone. The cast to int is needed, as
    // the index runs down to -1. The chain must not be empty.
    for (int k = int(chain.size()) - 2; k >= 0; --k)
        text += QStringLiteral(", granted to role ") + quotedName(chain[k]);
    return text;
}

// SELECT is granted on a relation, never on a column: SELECT C FROM T asks for it on T.
Target askedOn(QChar privilege, Target target)
{
    if (privilege == QChar(Letter::Select))
        target.column.clear();
    return target;
}

QString option(bool passOn)
{
    return passOn ? QStringLiteral(" (can pass it on)") : QString();
}

} // namespace

// The answer's allowed flag comes from direct and speaks of the login's own privileges;
// throughOthers adds paths without touching it. A user who may select from view V but not from its
// table T gets allowed false for T, together with a path through V.
Answer Model::can(const QString &user, const QString &role, QChar privilege, const Target &target) const
{
    const Target asked = askedOn(privilege, target);
    Answer answer = direct(user, role, privilege, asked);
    // An administrator or the owner reaches everything anyway: no other ways are worth telling.
    const bool everything = std::any_of(answer.paths.begin(), answer.paths.end(), [](const Path &path) {
        return path.how == How::Admin || path.how == How::Owner;
    });
    if (!everything)
        throughOthers(user, role, privilege, asked, answer.paths);
    return answer;
}

Answer Model::direct(const QString &user, const QString &role, QChar privilege, const Target &target) const
{
    Answer answer;
    answer.paths = pathsOf(user, role, privilege, target);
    answer.allowed = !answer.paths.empty();
    if (!answer.allowed) {
        // What would give it: a role the user could name.
        std::set<QString> roles;
        // Each other role that the user or PUBLIC holds directly is tried as if the login had
        // named it. The set drops a role that both hold and sorts the advice. If no role helps,
        // "no grant" is the answer.
        for (const Grant &row : m_memberships)
            if (row.granteeType == Kind::User && (row.grantee == user || row.grantee == publicName())
                && row.object != role && !pathsOf(user, row.object, privilege, target).empty())
                roles.insert(row.object);
        for (const QString &each : roles)
            answer.wouldGive << QStringLiteral("connect with role ") + quotedName(each);
        if (answer.wouldGive.isEmpty())
            answer.wouldGive << QStringLiteral("no grant");
    }
    return answer;
}

// Collects every path rather than stopping at the first, so even SYSDBA's grants are listed beside
// the administrator path. An empty role means connecting without one. The function calls itself
// for columns, and for the whole table with an empty role; neither call repeats the step that made
// it, so the recursion ends.
std::vector<Path> Model::pathsOf(const QString &user, const QString &role, QChar privilege, const Target &target) const
{
    std::vector<Path> paths;
    const QString word = privilegeWord(privilege);
    auto add = [&](Kind kind, const QString &grantee, How how, const QString &via, bool passOn, const QString &grantor,
                   const QString &words, const QString &loginRole = QString(), const QString &holder = QString()) {
        // The last two members stay empty for these paths; they tell which privilege is used on a
        // view or routine and through which steps, and throughOthers sets them.
        paths.push_back({privilege, kind, grantee, how, via, passOn, grantor, words, loginRole, holder, {}, {}});
    };
    if (user == QLatin1String("SYSDBA"))
        add(Kind::User, user, How::Admin, QString(), true, QString(), QStringLiteral("SYSDBA may do everything."));
    else if (user == m_databaseOwner)
        add(Kind::User, user, How::Admin, QString(), true, QString(),
            QStringLiteral("%1 owns the database and may do everything in it.").arg(quotedName(user)));
    const std::vector<Active> active = activeRoles(user, role);
    // The role the login has to name for this entry: none for a default role, otherwise the front
    // of the chain, since it is the role the login holds itself and not the one at its end.
    auto named = [](const Active &a) { return a.isDefault ? QString() : a.chain.front(); };
    auto how = [](const Active &a) {
        return a.isDefault ? QStringLiteral("a default role, without naming it")
                           : QStringLiteral("when connecting with role ") + quotedName(a.chain.front());
    };
    for (const Active &a : active)
        if (a.role == Admin)
            add(Kind::User, user, How::Admin, Admin, true, QString(),
                a.isDefault ? QStringLiteral("%1 holds RDB$ADMIN as a default role: it may do everything.")
                                  .arg(quotedName(user))
                            : QStringLiteral("Connecting with RDB$ADMIN, %1 may do everything.").arg(quotedName(user)),
                named(a));
    // System privileges that let a login past the privilege checks (measured on Firebird 4.0.7 and 5.0.4).
    for (const Active &a : active) {
        const auto held = m_systemPrivileges.find(a.role);
        if (held == m_systemPrivileges.end())
            continue;
        for (const QString &system : held->second)
            if (systemPrivilegeGives(system, privilege, target))
                add(Kind::Role, a.role, How::SystemPrivilege, system, false, QString(),
                    QStringLiteral("%1 holds the system privilege %2, %3.").arg(chainWords(a.chain), system, how(a)),
                    named(a), a.role);
    }
    // The test for an empty owner keeps an empty user name from being taken as the owner of an
    // object that has none recorded.
    if (!ownerOf(target).isEmpty() && ownerOf(target) == user)
        add(Kind::User, user, How::Owner, QString(), true, QString(),
            QStringLiteral("%1 owns %2.").arg(quotedName(user), quotedName(target.name)));
    if (target.kind == Kind::Sequence && m_system.count({target.kind, target.name}))
        add(Kind::User, publicName(), How::Engine, QString(), false, QString(),
            QStringLiteral("Every login may use the engine's own sequence %1.").arg(quotedName(target.name)));
    for (const Grant *row : rowsFor(user, Kind::User, privilege, target))
        // The rows the engine made for the owner say nothing the owner's own path does not.
        if (!(row->grantor == user && ownerOf(target) == user))
            add(Kind::User, user, How::Granted, QString(), row->option != 0, row->grantor,
                QStringLiteral("%1 was granted %2 on %3 by %4%5.")
                    .arg(quotedName(user), word, quotedName(row->field.isEmpty() ? target.name : row->field),
                         quotedName(row->grantor), option(row->option != 0)));
    // When the question is about PUBLIC itself, the loop above has already listed these rows as
    // its own grants; without this test they would appear twice.
    if (user != publicName())
        for (const Grant *row : rowsFor(publicName(), Kind::User, privilege, target))
            add(Kind::User, publicName(), How::Public, QString(), row->option != 0, row->grantor,
                QStringLiteral("PUBLIC holds %1 on %2 (granted by %3): every user does.")
                    .arg(word, quotedName(row->field.isEmpty() ? target.name : row->field), quotedName(row->grantor)));
    // The grantee is the role that holds the row, while via is the role the login was given. With
    // the chain CLERK, READERS and a grant to READERS, the path names READERS as grantee and CLERK
    // as via.
    for (const Active &a : active)
        for (const Grant *row : rowsFor(a.role, Kind::Role, privilege, target))
            add(Kind::Role, a.role, a.isDefault ? How::DefaultRole : How::Role, a.chain.front(), row->option != 0,
                row->grantor,
                QStringLiteral("%1 holds %2 on %3 (granted by %4), %5.")
                    .arg(chainWords(a.chain), word, quotedName(row->field.isEmpty() ? target.name : row->field),
                         quotedName(row->grantor), how(a)),
                named(a));
    // UPDATE or REFERENCES on a table without a row for the table: held when held on every column of it.
    if (paths.empty() && target.kind == Kind::Relation && target.column.isEmpty()
        && (privilege == QChar(Letter::Update) || privilege == QChar(Letter::References))) {
        std::vector<Path> columns;
        // Starts false so that a relation without known columns is not taken as held: the loop
        // then does not run at all. Inside, the first column without a path ends the search.
        bool every = false;
        for (auto at = m_columns.lower_bound({target.name, QString()});
             at != m_columns.end() && at->first == target.name; ++at) {
            const std::vector<Path> held = pathsOf(user, role, privilege, Target{target.kind, target.name, at->second});
            every = !held.empty();
            if (!every)
                break;
            columns.insert(columns.end(), held.begin(), held.end());
        }
        if (every) {
            // Where the columns are held only with the role named, every one of these paths takes it.
            if (!role.isEmpty() && pathsOf(user, QString(), privilege, target).empty())
                for (Path &path : columns)
                    if (path.loginRole.isEmpty())
                        path.loginRole = role;
            paths = columns;
        }
    }
    return paths;
}

// The two system privileges that count here: one gives any privilege on any target, the other
// SELECT and REFERENCES on relations. Any other name gives nothing.
bool Model::systemPrivilegeGives(const QString &system, QChar privilege, const Target &target)
{
    if (system == AccessAny)
        return true;
    return system == SelectAny && target.kind == Kind::Relation
           && (privilege == QChar(Letter::Select) || privilege == QChar(Letter::References));
}

bool Model::holderReaches(Kind kind, const QString &holder, QChar privilege, const Target &target) const
{
    // A view is stored as a Relation where it is the object of a grant, but as a View where it is
    // the grantee. Without the change no grant made to a view would be found.
    const Kind granteeKind = kind == Kind::Relation ? Kind::View : kind;
    if (!rowsFor(holder, granteeKind, privilege, target).empty())
        return true;
    // A view, and a routine that runs with its owner's rights, use the owner's rights too: every path
    // the owner has without naming a role (default roles included).
    if (kind != Kind::Relation && !m_definer.count({kind, holder}))
        return false;
    const auto owner = m_owners.find({kind, holder});
    return owner != m_owners.end() && !owner->second.isEmpty()
           && !pathsOf(owner->second, QString(), privilege, target).empty();
}

std::vector<Model::Way> Model::waysTo(QChar privilege, const Target &target) const
{
    // From the target back: the views that read (or write through to) what is reached, and the
    // routines whose bodies do it, where their own rights reach it; each once. A routine that runs
    // with its caller's rights may lean on them: what it needs of them waits for a caller that runs
    // with its owner's rights, whose owner must hold it. (A login that holds it itself has a
    // shorter way.)
    std::vector<Way> ways;
    std::deque<Way> queue{{target.kind, target.name, privilege, target.column, {}, {}}};
    // The last value of the key tells whether something is still pending. The same routine can be
    // reached both ways, and the visit with pending needs must not block the one without, as only
    // the latter is reported as a way.
    std::set<std::tuple<Kind, QString, QChar, QString, bool>> seen{
        {target.kind, target.name, privilege, target.column, false}};
    auto add = [&](const Way &from, Kind kind, const QString &name, QChar used, const QString &column,
                   const std::vector<std::pair<QChar, Target>> &pending) {
        if (!seen.insert({kind, name, used, column, !pending.empty()}).second)
            return;
        Way way{kind, name, used, column, from.chain, pending};
        // The chain lists the steps between the way and the target, nearest to the way first, and
        // leaves the target out. For T read by V1, V1 by V2 and V2 by V3, the chain of V1 is
        // empty, that of V2 is V1, and that of V3 is V2, V1.
        if (!(from.kind == target.kind && from.name == target.name && from.chain.isEmpty()))
            way.chain.prepend(from.name);
        // A way with pending needs is not reported but still goes into the queue, since a caller
        // further out that runs with its owner's rights may satisfy them.
        if (pending.empty())
            ways.push_back(way);
        queue.push_back(way);
    };
    const std::pair<Kind, QString> start{target.kind, target.name};
    while (!queue.empty()) {
        const Way at = queue.front();
        queue.pop_front();
        const Target reached{at.kind, at.name, at.column};
        const QChar p = at.used;
        if (at.kind == Kind::Relation && p != QChar(Letter::References) && at.pending.empty()) {
            const auto readers = m_readers.find(at.name);
            for (const QString &view : readers == m_readers.end() ? std::vector<QString>() : readers->second) {
                if (view == target.name)
                    continue;
                if (p == QChar(Letter::Select)) {
                    if (at.column.isEmpty() && holderReaches(Kind::Relation, view, p, reached))
                        add(at, Kind::Relation, view, p, QString(), {});
                    continue;
                }
                // A write goes through a view to the one relation it reads, column for column.
                if (!m_updatable.count(view) || !holderReaches(Kind::Relation, view, p, reached))
                    continue;
                const auto columns = m_viewColumns.find(view);
                // INSERT and DELETE concern whole rows, so no column mapping is needed for them.
                // UPDATE has to be translated from the relation's columns to the view's: if the
                // view shows X as NAME, updating X means updating NAME of the view.
                if (p != QChar(Letter::Update)) {
                    add(at, Kind::Relation, view, p, QString(), {});
                } else if (columns != m_viewColumns.end()) {
                    if (!at.column.isEmpty()) {
                        for (const auto &[column, base] : columns->second)
                            if (base == at.column)
                                add(at, Kind::Relation, view, p, column, {});
                    } else {
                        // Every column of the relation, through columns of the view.
                        std::set<QString> bases;
                        for (const auto &[column, base] : columns->second)
                            bases.insert(base);
                        const std::vector<QString> all = columnsOf(at.name);
                        // A view counts as a way to update the whole relation when it shows each
                        // of its columns. For T with A and B, a view of A alone is a way to T.A
                        // but not to T. The empty check is needed because all_of is true for an
                        // empty list.
                        if (!all.empty()
                            && std::all_of(all.begin(), all.end(), [&](const QString &c) { return bases.count(c); }))
                            add(at, Kind::Relation, view, p, QString(), {});
                    }
                }
            }
        }
        const auto dependents = m_dependents.find(at.name);
        if (dependents == m_dependents.end())
            continue;
        for (const std::pair<Kind, QString> &routine : dependents->second) {
            // Leaves out the target itself when it is a routine that calls itself, and routines
            // without an entry in m_owners, which the at() below requires.
            if (routine == start || !m_owners.count(routine) || !doesTo(routine, p, reached))
                continue;
            const bool own = !rowsFor(routine.second, routine.first, p, reached).empty();
            std::vector<std::pair<QChar, Target>> pending = at.pending;
            if (m_definer.count(routine)) {
                // It runs with its owner's rights, and its owner is the caller of what it runs: what
                // waits must be the owner's.
                const QString owner = m_owners.at(routine);
                auto owners = [&](QChar letter, const Target &on) {
                    return !owner.isEmpty() && !pathsOf(owner, QString(), letter, on).empty();
                };
                // Example: P runs with its caller's rights and reads T without a grant, and D,
                // which runs with its owner's rights, calls P. D is a way to T if D or its owner
                // may execute P and the owner may select from T. The needs are then settled, so
                // pending is cleared.
                if (!(own || owners(p, reached)) || !std::all_of(pending.begin(), pending.end(), [&](const auto &need) {
                        return owners(need.first, need.second);
                    }))
                    continue;
                pending.clear();
            } else if (!own) {
                // The routine has no grant of its own for this step, so the need is handed on to
                // whoever calls it, along with those already waiting.
                pending.emplace_back(p, reached);
            }
            add(at, routine.first, routine.second, QChar(Letter::Execute), QString(), pending);
        }
    }
    return ways;
}

// The ways do not depend on the user; here they are cut down to those whose outermost view or
// routine the login may use itself. The steps behind it were checked in waysTo against the rights
// of the views and routines.
void Model::throughOthers(const QString &user, const QString &named, QChar privilege, const Target &target,
                          std::vector<Path> &paths) const
{
    // The role the login must name to use the view or routine: none where it may without one.
    auto roleNeeded = [&](QChar used, const Target &through) {
        // Returns the named role only if the view or routine cannot be used without it, so a path
        // open to every connection of the user is not tied to a role.
        return !named.isEmpty() && pathsOf(user, QString(), used, through).empty() ? named : QString();
    };
    auto usedWords = [](QChar used, const QString &column) {
        switch (used.unicode()) {
        case 'S': return QStringLiteral("use view");
        case 'I': return QStringLiteral("insert into view");
        case 'D': return QStringLiteral("delete from view");
        case 'U':
            return column.isEmpty() ? QStringLiteral("update view")
                                    : QStringLiteral("update %1 of view").arg(quotedName(column));
        default: return QStringLiteral("execute");
        }
    };
    for (const Way &way : waysTo(privilege, target)) {
        const Target through{way.kind, way.name, way.column};
        if (pathsOf(user, named, way.used, through).empty())
            continue;
        // A package has no word of its own and is shown as a procedure.
        const How how = way.kind == Kind::Relation   ? How::View
                        : way.kind == Kind::Function ? How::Function
                                                     : How::Procedure;
        QString words =
            QStringLiteral("Not a privilege on %1: %2 may %3 %4")
                .arg(quotedName(target.name), quotedName(user), usedWords(way.used, way.column), quotedName(way.name));
        for (const QString &step : way.chain)
            words += QStringLiteral(", which reaches %1").arg(quotedName(step));
        words += QStringLiteral(", which reaches it");
        if (way.kind != Kind::Relation)
            words +=
                m_definer.count({way.kind, way.name}) ? QStringLiteral(" and runs with its owner's rights") : QString();
        if (way.kind == Kind::Relation && way.used != QChar(Letter::Select))
            words += QStringLiteral(" (a statement without a WHERE: one that reads takes the view's SELECT too)");
        words += QLatin1Char('.');
        // Pass-on is false and the grantor empty: being able to use a view or routine gives the
        // login no privilege on the target that it could grant.
        paths.push_back({privilege, Kind::User, user, how, way.name, false, QString(), words,
                         roleNeeded(way.used, through), QString(), way.used, way.chain});
    }
}

// Returns the given names together with every view and routine that leads to them, directly or
// through others. Names are compared without their kind, so objects that merely share a name are
// included; that makes the set larger and loses nothing.
std::set<QString> Model::reaching(const QStringList &objects) const
{
    std::set<QString> names(objects.begin(), objects.end());
    // Repeats until a pass adds nothing. If V2 reads V1 and V1 reads T, a pass that meets V2
    // before V1 adds just V1, and the next one adds V2. Names are added and not removed, so
    // circles of routines end too.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[view, bases] : m_viewBases)
            if (!names.count(view)
                && std::any_of(bases.begin(), bases.end(), [&](const QString &base) { return names.count(base); }))
                grew = names.insert(view).second || grew;
        for (const auto &[routine, on] : m_dependsOn)
            if (!names.count(routine.second)
                && std::any_of(on.begin(), on.end(),
                               [&](const std::pair<Kind, QString> &object) { return names.count(object.second); }))
                grew = names.insert(routine.second).second || grew;
    }
    return names;
}

std::vector<Path> Model::who(const Target &target) const
{
    // Everyone a path can start from: the users and PUBLIC that the rows on the target, or on what
    // reaches it, and the memberships name; the owners; SYSDBA. A user that holds nothing of these
    // has PUBLIC's ways alone, which PUBLIC's lines show.
    std::set<QString> users{QStringLiteral("SYSDBA"), m_databaseOwner, publicName()};
    if (!ownerOf(target).isEmpty())
        users.insert(ownerOf(target));
    // Grants on the views and routines that lead to the target count as well: a user named in a
    // grant on view V alone may reach the table behind it.
    const std::set<QString> reached = reaching({target.name});
    std::set<QString> roles;
    for (const Grant &row : m_rows)
        if (row.granteeType == Kind::User && (reached.count(row.object) || isMembership(row)))
            users.insert(row.grantee);
    for (const Grant &row : m_memberships)
        roles.insert(row.object);
    std::set<Path> paths;
    for (const QChar privilege : privilegesOf(target)) {
        const Target asked = askedOn(privilege, target);
        // A role's own rows, and its system privileges.
        for (const QString &role : roles)
            for (const Grant *row : rowsFor(role, Kind::Role, privilege, asked))
                paths.insert({privilege,
                              Kind::Role,
                              role,
                              How::Granted,
                              QString(),
                              row->option != 0,
                              row->grantor,
                              QString(),
                              QString(),
                              QString(),
                              {},
                              {}});
        for (const auto &[role, held] : m_systemPrivileges)
            for (const QString &system : held)
                if (systemPrivilegeGives(system, privilege, asked))
                    paths.insert({privilege,
                                  Kind::Role,
                                  role,
                                  How::SystemPrivilege,
                                  system,
                                  false,
                                  QString(),
                                  QString(),
                                  QString(),
                                  role,
                                  {},
                                  {}});
        for (const QString &user : users) {
            if (user.isEmpty())
                continue;
            // Without a role, and with each role the user or PUBLIC holds.
            QStringList named{QString()};
            for (const QString &role : roles)
                if (holds(user, Kind::User, role, false))
                    named << role;
            // Paths that need no role turn up again for each role tried. They carry the same empty
            // login role each time, so the set keeps one of them.
            for (const QString &role : named)
                for (Path path : can(user, role, privilege, target).paths) {
                    // PUBLIC's own grants are listed once, under PUBLIC; a role's, under who has the role.
                    if ((path.how == How::Public || path.how == How::Engine) && user != publicName())
                        continue;
                    if (path.how == How::Admin && path.via.isEmpty() && user == publicName())
                        continue;
                    // A path through a role names that role as grantee. In this list the line
                    // belongs to the user who gets the access, so the grantee is replaced; via, or
                    // holder for a system privilege, still tells the role. The loop works on a
                    // copy of each path for this reason.
                    path.granteeKind = Kind::User;
                    path.grantee = user;
                    if (user == publicName() && path.how == How::Public)
                        path.how = How::Granted;
                    // The sentence is not part of the sort key, so which one survived among equal
                    // paths would depend on the order of insertion. The list leaves it empty, as
                    // the roles' own entries above do.
                    path.words.clear();
                    paths.insert(path);
                }
        }
    }
    // The set is already sorted by privilege word, then grantee kind and grantee, so the list
    // comes out grouped by privilege.
    return std::vector<Path>(paths.begin(), paths.end());
}

} // namespace effective
