// Who may do what, against the server itself: logins (real users on the
// test server; the embedded engine trusts the name it is given and enforces
// its privileges) try each privilege inside a transaction that is rolled
// back, and the model must answer as the server did. Fixed cases, then
// seeded random states.
//   PERMORA_RANDOM_STATES=50 PERMORA_RANDOM_SEED=3 build/tests/effective/tst_effective
#include "checks/checks.h"
#include "db/fib.h"
#include "db/script.h"
#include "effective/access.h"
#include "fixtures.h"
#include "privileges/connection.h"

#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <random>

using effective::Kind;
using fixtures::Engine;
using fixtures::Place;

namespace {

// One way of connecting to try. An empty role means that none is named at connect, so such a login
// shows what direct grants, PUBLIC and default roles give by themselves.
struct Login
{
    QString user, role;
};

// The logins tried: each user without a role and with the roles it might name.
const QList<Login> Logins{{"WHO_ANN", ""},          {"WHO_ANN", "WHO_CLERK"},  {"WHO_ANN", "WHO_AUDIT"},
                          {"WHO_BOB", ""},          {"WHO_BOB", "WHO_CLERK"},  {"WHO_CAT", ""},
                          {"WHO_CAT", "WHO_AUDIT"}, {"WHO_DAN", ""},           {"WHO_DAN", "WHO_CLERK"},
                          {"WHO_BOSS", ""},         {"WHO_BOSS", "RDB$ADMIN"}, {"WHO_ZED", ""},
                          {"WHO_EVE", "WHO_CLERK"}, {"WHO_NOBODY", ""},        {"SYSDBA", ""}};

// One privilege on one object, and the statement that uses it.
struct Case
{
    QChar privilege;
    effective::Target target;
    QString sql;
};

const QList<Case> &cases()
{
    using namespace vocabulary::Letter;
    static const QList<Case> list{
        {Select, {Kind::Relation, "ORDERS", {}}, "select count(*) from ORDERS"},
        {Insert, {Kind::Relation, "ORDERS", {}}, "insert into ORDERS (ID) values (-1)"},
        {Update, {Kind::Relation, "ORDERS", "TOTAL"}, "update ORDERS set TOTAL = NULL"},
        {Update, {Kind::Relation, "ORDERS", "NOTE"}, "update ORDERS set NOTE = NULL"},
        {Delete, {Kind::Relation, "ORDERS", {}}, "delete from ORDERS"},
        {Select, {Kind::Relation, "SALARIES", {}}, "select count(*) from SALARIES"},
        {Select, {Kind::Relation, "BIG_ORDERS", {}}, "select count(*) from BIG_ORDERS"},
        {Select, {Kind::Relation, "ZED_NOTES", {}}, "select count(*) from ZED_NOTES"},
        {Delete, {Kind::Relation, "ZED_NOTES", {}}, "delete from ZED_NOTES"},
        {Execute, {Kind::Procedure, "ADD_ORDER", {}}, "execute procedure ADD_ORDER"},
        {Execute, {Kind::Procedure, "READ_SALARIES", {}}, "select * from READ_SALARIES"},
        {Execute, {Kind::Function, "DOUBLED", {}}, "select DOUBLED(1) from rdb$database"},
        {Execute, {Kind::Package, "TOOLS", {}}, "select TOOLS.TRIPLED(1) from rdb$database"},
        {Usage, {Kind::Sequence, "ORDER_NO", {}}, "select next value for ORDER_NO from rdb$database"},
        {Usage, {Kind::Exception, "NOT_ALLOWED", {}}, "execute block as begin exception NOT_ALLOWED; end"},
        // UPDATE on a table: on every column of it; SELECT of a column: on its table; the engine's own sequence.
        {Update, {Kind::Relation, "ORDERS", {}}, "update ORDERS set ID = -1, TOTAL = NULL, NOTE = NULL"},
        {Select, {Kind::Relation, "ORDERS", "TOTAL"}, "select TOTAL from ORDERS"},
        {Delete, {Kind::Relation, "SALARIES", {}}, "delete from SALARIES"},
        {Insert, {Kind::Relation, "SALARIES", {}}, "insert into SALARIES (ID) values (1)"},
        {Update, {Kind::Relation, "SALARIES", "AMOUNT"}, "update SALARIES set AMOUNT = NULL"},
        // Through a view on the view: its data read, and written without reading it.
        {Insert, {Kind::Relation, "BIG_ORDERS", {}}, "insert into BIG_ORDERS (ID) values (-1)"},
        {Delete, {Kind::Relation, "BIG_ORDERS", {}}, "delete from BIG_ORDERS"},
        {Update, {Kind::Relation, "BIG_ORDERS", "TOTAL"}, "update BIG_ORDERS set TOTAL = NULL"},
        {Usage,
         {Kind::Sequence, "RDB$BACKUP_HISTORY", {}},
         "select next value for RDB$BACKUP_HISTORY from rdb$database"},
    };
    return list;
}

// The fifteen logins come down to eight names, each once. SYSDBA is left out because the names are
// for users that are made for the test and dropped after it, and the administrator must outlive
// both.
QStringList loginNames()
{
    QStringList names;
    for (const Login &login : Logins)
        if (!names.contains(login.user) && login.user != "SYSDBA")
            names << login.user;
    return names;
}

// What the server says of a login using a privilege on an object: it
// refuses with "no permission for SELECT access to TABLE ORDERS" (or COLUMN
// ORDERS.NOTE); a refusal that names something else leaves the question open.
enum class Said { Allows, Refuses, Elsewhere };
// Each call logs in anew, since the role is fixed at connect. Only the statement itself stands
// inside the try: a failure to connect or to start the transaction leaves as an exception and is
// never taken for an answer. *message is written only when the statement fails. With an empty
// target no refusal can match, so any refusal comes back as Elsewhere; callers that ask this way
// compare with Allows only.
Said serverSays(const Place &place, const QString &file, const Login &login, const QString &sql,
                const effective::Target &target, QString *message)
{
    TFIBDatabase database;
    database.DBName = place.connectionString(file);
    database.DBParams = QStringList{"user_name=" + login.user, "password=" + place.password(), "lc_ctype=UTF8"};
    if (!login.role.isEmpty())
        database.DBParams << "sql_role_name=" + login.role;
    database.Open();
    TFIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    TFIBQuery query;
    query.SetDatabase(&database);
    query.SetTransaction(&transaction);
    query.SetParamCheck(false);
    query.SetSQL({sql});
    transaction.StartTransaction();
    // Allows unless a refusal is recognised below, so a statement that fails on a constraint still
    // counts as allowed: the engine had let the login get that far.
    Said said = Said::Allows;
    try {
        query.ExecQuery();
    } catch (const EDatabaseError &error) {
        // Anything but a missing privilege (the exception raised on purpose) is a use of it.
        static const QRegularExpression refused("no permission for \\w+ access to \\w+ ([^\\n]+?)\\.?$",
                                                QRegularExpression::MultilineOption);
        // From "no permission for UPDATE access to COLUMN ORDERS.NOTE" the capture is ORDERS.NOTE,
        // without a closing full stop. That is a refusal for the target ORDERS with column NOTE,
        // and also for ORDERS without a column, since the name starts with "ORDERS.". For ORDERS
        // with column TOTAL it is Elsewhere.
        const QRegularExpressionMatch match = refused.match(error.message());
        *message = error.message();
        if (match.hasMatch())
            said = match.captured(1) == target.name || match.captured(1) == target.name + "." + target.column
                           || (target.column.isEmpty() && match.captured(1).startsWith(target.name + "."))
                       ? Said::Refuses
                       : Said::Elsewhere;
    }
    // Reached after success and after a caught error alike, so no try leaves rows behind: "delete
    // from ORDERS" by one login must not change what the next one finds.
    transaction.Rollback();
    database.Close();
    return said;
}

// Reads as the place's own user with no role, through an attachment that is closed on return, so
// each call sees the grants committed by then. Without a list of names the whole database is read;
// with one, the reading is limited to what bears on those names.
effective::Model modelOf(const Place &place, const QString &file,
                         const std::optional<QStringList> &about = std::nullopt)
{
    privileges::Attachment attached({place.connectionString(file), place.user(), place.password(), QString()});
    return effective::Model::read(attached.database, attached.transaction, about);
}

// The answers of a model in words: who's lines and each login's answer, ways included.
QStringList answersInWords(const effective::Model &model, const effective::Target &target, QChar privilege)
{
    QStringList words;
    // The lines of who are not filtered by the privilege asked about, so comparing two such lists
    // compares every privilege on the object. The order counts as well, because the lists are
    // compared as they stand.
    for (const effective::Path &path : model.who(target))
        words << effective::whoLine(path);
    for (const Login &login : Logins) {
        const effective::Answer answer = model.can(login.user, login.role, privilege, target);
        words << login.user + "/" + login.role + (answer.allowed ? ": may" : ": may not");
        for (const effective::Path &path : answer.paths)
            words << "  " + path.words;
        for (const QString &would : answer.wouldGive)
            words << "  would: " + would;
    }
    return words;
}

// Makes the fixture's database: the objects, a table of another user's, the grants of the state.
void build(const Place &place, const QString &file, const QStringList &grants)
{
    // The order matters: the objects come first, then the right to create for WHO_ZED, then the
    // table that WHO_ZED makes with it, and last the grants of the state, which may name any of
    // these or create procedures as WHO_ZED.
    place.create(file, QString());
    const QString text = fixtures::scriptText("access");
    // The "-- grants" marker cuts the script in two: this takes what stands before it, and
    // fixtureGrants() takes what follows. A random state can so have the same objects with other
    // grants.
    fixtures::run(place, file, text.left(text.indexOf("-- grants")));
    fixtures::executeEach(place, file,
                          {"GRANT CREATE TABLE TO USER WHO_ZED", "GRANT CREATE PROCEDURE TO USER WHO_ZED"});
    // Created by WHO_ZED and not by the place's user, so that one table has an ordinary user as
    // its owner. The cases on ZED_NOTES rest on this.
    fixtures::executeEach(place, file, {"CREATE TABLE ZED_NOTES (A INTEGER)"}, "WHO_ZED");
    // "AS USER: statement" runs as that user; the rest as the place's.
    for (const QString &statement : grants) {
        // In "AS WHO_ZED: CREATE PROCEDURE WHO_P1 ..." the first ": " is at 10, so the user is the
        // 7 characters from 3, WHO_ZED, and the statement starts at 12. A ": " further on does no
        // harm, as only the first is looked for, and a statement without the "AS " prefix goes
        // through whole.
        const int as = int(statement.indexOf(": "));
        if (statement.startsWith("AS ") && as > 0)
            fixtures::executeEach(place, file, {statement.mid(as + 2)}, statement.mid(3, as - 3), true);
        else
            fixtures::executeEach(place, file, {statement}, QString(), true);
    }
}

// A procedure created here that reads or changes a table must also be in fixtureBodies():
// differences() reports each way through a procedure whose body it does not know. OWNERS_SALARIES
// is the example, added in both under the same version test.
QStringList fixtureGrants()
{
    QStringList grants;
    const QString text = fixtures::scriptText("access");
    for (const QString &statement : fib::splitScript(text.mid(text.indexOf("-- grants"))))
        grants << statement;
    // Firebird 4 and later: a default role, a role held by a role, a routine that runs with its owner's rights.
    if (fixtures::firebirdMajor() >= 4)
        grants << "GRANT DEFAULT WHO_CLERK TO USER WHO_DAN"
               << "GRANT WHO_AUDIT TO ROLE WHO_CLERK"
               << "GRANT WHO_CLERK TO USER WHO_EVE"
               << "CREATE PROCEDURE OWNERS_SALARIES RETURNS (N INTEGER) SQL SECURITY DEFINER AS BEGIN "
                  "SELECT COUNT(*) FROM SALARIES INTO :N; SUSPEND; END"
               << "GRANT EXECUTE ON PROCEDURE OWNERS_SALARIES TO USER WHO_BOB";
    return grants;
}

// What using a view or routine does to an object, through whatever it reads or calls.
struct Does
{
    QChar privilege;
    effective::Target target;
};
// A statement that uses a view or routine, and everything it does.
struct Entry
{
    QString sql;
    QList<Does> does;
};
// The entries of a state by the name of the view or routine they use.
using Entries = QMap<QString, QList<Entry>>;

// A procedure's body: what it does itself, and the text.
struct Body
{
    QChar privilege;
    effective::Target target;
    QString sql;
};
const QList<Body> &bodies()
{
    using namespace vocabulary::Letter;
    static const QList<Body> list{
        {Select, {Kind::Relation, "SALARIES", {}}, "SELECT COUNT(*) FROM SALARIES INTO :N"},
        {Select, {Kind::Relation, "ORDERS", {}}, "SELECT COUNT(*) FROM ORDERS INTO :N"},
        {Delete, {Kind::Relation, "ORDERS", {}}, "DELETE FROM ORDERS"},
        {Update, {Kind::Relation, "ORDERS", "TOTAL"}, "UPDATE ORDERS SET TOTAL = NULL"},
        {Insert, {Kind::Relation, "SALARIES", {}}, "INSERT INTO SALARIES (ID) VALUES (1)"},
        {Usage, {Kind::Sequence, "ORDER_NO", {}}, "N = NEXT VALUE FOR ORDER_NO"},
        // Through views: one on the table, one on that view.
        {Select, {Kind::Relation, "BIG_ORDERS", {}}, "SELECT COUNT(*) FROM BIG_ORDERS INTO :N"},
        {Select, {Kind::Relation, "WHO_V2", {}}, "SELECT COUNT(*) FROM WHO_V2 INTO :N"},
        {Insert, {Kind::Relation, "BIG_ORDERS", {}}, "INSERT INTO BIG_ORDERS (ID) VALUES (1)"},
        {Delete, {Kind::Relation, "WHO_V2", {}}, "DELETE FROM WHO_V2"},
    };
    return list;
}

// The views of the fixture and of the random states: what each reads, and its columns.
struct View
{
    QString name, base;
};
const QList<View> Views{{"BIG_ORDERS", "ORDERS"}, {"WHO_V2", "BIG_ORDERS"}};

// What a use of privilege on an object does beyond it: through a view to its base, through a
// routine to what its body does.
QList<Does> beyond(const Does &use, const QMap<QString, QList<Does>> &routines)
{
    using namespace vocabulary::Letter;
    QList<Does> does{use};
    for (const View &view : Views)
        if (use.target.name == view.name && use.privilege != QChar(Execute))
            does += beyond({use.privilege, {Kind::Relation, view.base, use.target.column}}, routines);
    if (use.privilege == QChar(Execute) && routines.contains(use.target.name))
        does += routines[use.target.name];
    return does;
}

// The statements that use each view of the state, with what they do.
Entries viewEntries(const QMap<QString, QList<Does>> &routines)
{
    using namespace vocabulary::Letter;
    Entries entries;
    for (const View &view : Views) {
        const effective::Target on{Kind::Relation, view.name, {}};
        entries[view.name] = {{"select count(*) from " + view.name, beyond({Select, on}, routines)},
                              {"insert into " + view.name + " (ID) values (-1)", beyond({Insert, on}, routines)},
                              {"delete from " + view.name, beyond({Delete, on}, routines)},
                              {"update " + view.name + " set TOTAL = NULL",
                               beyond({Update, {Kind::Relation, view.name, "TOTAL"}}, routines)}};
    }
    return entries;
}

// The routines of a state and what each does: the fixture's and the random ones.
struct Known
{
    QMap<QString, QList<Does>> routines; // by name, what running it does (what it calls included)
    QMap<QString, QString> run; // by name, the statement that runs it
    Entries entries() const
    {
        Entries all = viewEntries(routines);
        for (auto at = run.begin(); at != run.end(); ++at)
            all[at.key()] = {
                {at.value(), beyond({vocabulary::Letter::Execute, {Kind::Procedure, at.key(), {}}}, routines)}};
        return all;
    }
};
Known fixtureKnown()
{
    Known known;
    const Does salaries{bodies()[0].privilege, bodies()[0].target};
    known.routines["READ_SALARIES"] = {salaries};
    known.run["READ_SALARIES"] = "select * from READ_SALARIES";
    if (fixtures::firebirdMajor() >= 4) {
        known.routines["OWNERS_SALARIES"] = {salaries};
        known.run["OWNERS_SALARIES"] = "select * from OWNERS_SALARIES";
    }
    return known;
}

// Whether a use does privilege on the target: an update of a column is not an update of its table.
bool doesIt(const Does &does, QChar privilege, const effective::Target &target)
{
    // SELECT of a column is SELECT of its relation.
    const bool select = privilege == QChar(vocabulary::Letter::Select);
    return does.privilege == privilege && does.target.kind == target.kind && does.target.name == target.name
           && (select || does.target.column == target.column);
}
bool entryDoes(const Entry &entry, QChar privilege, const effective::Target &target)
{
    return std::any_of(entry.does.begin(), entry.does.end(),
                       [&](const Does &does) { return doesIt(does, privilege, target); });
}

// The server's answers, asked once each.
class Server
{
public:
    // An object of this class is good for one state of the grants only, because it never asks
    // again. differences() makes a new one for each call, so answers from before a change cannot
    // be mistaken for later ones.
    Server(const Place &place, const QString &file) : m_place(place), m_file(file) {}
    Said says(const Login &login, const QString &sql, const effective::Target &target, QString *message)
    {
        // The role is part of the key because the same user may do more with it. The target is
        // part of it because it decides how a refusal is read: the same statement can be Refuses
        // for one target and Elsewhere for another.
        const QString key = login.user + "\n" + login.role + "\n" + sql + "\n" + target.name + "\n" + target.column;
        if (!m_said.contains(key)) {
            QString why;
            const Said said = serverSays(m_place, m_file, login, sql, target, &why);
            m_said.insert(key, {said, why});
        }
        *message = m_said[key].second;
        // The message is handed out from the store as well, so a repeated question gives the same
        // reason as the first. It is empty when the statement went through.
        return m_said[key].first;
    }

private:
    // Held by reference: the place must live longer than this object.
    const Place &m_place;
    QString m_file;
    QHash<QString, QPair<Said, QString>> m_said;
};

// The statement that uses the view or routine of a path as the path says.
QString throughSql(const effective::Path &path, const effective::Target &target)
{
    using namespace vocabulary::Letter;
    if (path.how == effective::How::Function)
        return "select " + path.via + "() from rdb$database";
    if (path.how != effective::How::View)
        return "select * from " + path.via;
    switch (path.viaPrivilege.unicode()) {
    case Insert: return "insert into " + path.via + " (ID) values (-1)";
    case Delete: return "delete from " + path.via;
    case Update: return "update " + path.via + " set " + (target.column.isEmpty() ? "ID" : target.column) + " = NULL";
    default: return "select count(*) from " + path.via;
    }
}

// Each login against each case: the differences between the server and the model, in words. The
// model's every answer, every way it tells of through a view or a routine (with the role it says
// the login must name), every line of who on the case's object that a login can try, and every
// view or routine the server lets a login use to do the case's thing (through chains of them).
QStringList differences(const Place &place, const QString &file, const Known &known = fixtureKnown())
{
    using effective::How;
    const effective::Model model = modelOf(place, file);
    Server server(place, file);
    // Only what the state holds: a view or routine the server refused to make is not there.
    Entries entries = known.entries();
    for (auto at = entries.begin(); at != entries.end();)
        at = model.kindsNamed(at.key()).empty() ? entries.erase(at) : std::next(at);
    QStringList found;
    for (const Case &each : cases()) {
        const QString object = each.target.name + (each.target.column.isEmpty() ? QString() : "." + each.target.column);
        // A model read for this one question (as who, can and the window read it) answers as the whole one.
        const QStringList whole = answersInWords(model, each.target, each.privilege);
        const QStringList scoped =
            answersInWords(modelOf(place, file, QStringList{each.target.name}), each.target, each.privilege);
        if (scoped != whole)
            found << QStringLiteral("%1: read for it alone, the model answers otherwise:\n  %2\nthan read whole:\n  %3")
                         .arg(object, scoped.join("\n  "), whole.join("\n  "));
        const std::vector<effective::Path> who = model.who(each.target);
        for (const Login &login : Logins) {
            QString message;
            const Said said = server.says(login, each.sql, each.target, &message);
            const effective::Answer answer = model.can(login.user, login.role, each.privilege, each.target);
            const QString asked = QStringLiteral("%1%2: %3 %4")
                                      .arg(login.user, login.role.isEmpty() ? QString() : " with " + login.role,
                                           vocabulary::privilegeWord(each.privilege), object);
            // A way through a view or routine the model tells of: it does that, and the login gets through it.
            for (const effective::Path &path : answer.paths) {
                if (path.how != How::View && path.how != How::Procedure && path.how != How::Function)
                    continue;
                const QString sql = throughSql(path, each.target);
                const bool does = std::any_of(entries[path.via].begin(), entries[path.via].end(), [&](const Entry &e) {
                    return e.sql == sql && entryDoes(e, each.privilege, each.target);
                });
                if (!does)
                    found << asked + ": the model tells of a way through " + path.via + " (" + sql
                                 + "), which does not do that";
                QString why;
                if (server.says({login.user, path.loginRole}, sql, {}, &why) != Said::Allows)
                    found << asked + ": the model tells of a way through " + path.via
                                 + (path.loginRole.isEmpty() ? QString() : " with role " + path.loginRole)
                                 + ", the server refuses it: " + why.trimmed();
            }
            if (said == Said::Elsewhere) {
                found << asked + ": the server refused something else: " + message.trimmed();
            } else if ((said == Said::Allows) != answer.allowed) {
                QStringList why;
                for (const effective::Path &path : answer.paths)
                    why << path.words;
                found << QStringLiteral("%1: the server %2, the model %3 (%4)")
                             .arg(asked, said == Said::Allows ? "allows" : "refuses",
                                  answer.allowed ? "allows" : "refuses", why.join(" "));
            }
            // A view or routine that does it and lets the login through: the model tells of it, and who has a line.
            if (answer.allowed)
                continue;
            for (auto at = entries.begin(); at != entries.end(); ++at)
                for (const Entry &entry : at.value()) {
                    if (!entryDoes(entry, each.privilege, each.target))
                        continue;
                    QString why;
                    if (server.says(login, entry.sql, {}, &why) != Said::Allows)
                        continue;
                    // Through it, or through a shorter way of the login's own (a routine that ran with
                    // the login's rights on the way).
                    auto through = [](const effective::Path &path) {
                        return path.how == How::View || path.how == How::Procedure || path.how == How::Function;
                    };
                    const bool told = std::any_of(answer.paths.begin(), answer.paths.end(), through);
                    if (!told)
                        found << asked + ": the server lets it through " + at.key() + " (" + entry.sql
                                     + "), the model does not tell";
                    const bool line = std::any_of(who.begin(), who.end(), [&](const effective::Path &path) {
                        return path.privilege == each.privilege && through(path)
                               && (path.grantee == login.user || path.grantee == "PUBLIC")
                               && (path.loginRole.isEmpty() || path.loginRole == login.role);
                    });
                    if (!line)
                        found << QStringLiteral("who %1: no line for %2 through %3 (%4), which the server lets through")
                                     .arg(object, asked, at.key(), entry.sql);
                }
        }
        // Who's lines: a user's (or PUBLIC's, tried by a login that holds nothing) with the role it names.
        for (const effective::Path &path : who) {
            if (path.privilege != each.privilege || path.granteeKind == Kind::Role || path.how == How::Engine)
                continue;
            const Login login{path.grantee == "PUBLIC" ? QString("WHO_NOBODY") : path.grantee, path.loginRole};
            const bool through = path.how == How::View || path.how == How::Procedure || path.how == How::Function;
            QString why;
            if (server.says(login, through ? throughSql(path, each.target) : each.sql,
                            through ? effective::Target{} : each.target, &why)
                != Said::Allows)
                found << QStringLiteral("who %1: %2: the server refuses %3%4: %5")
                             .arg(object, effective::whoLine(path).replace('\t', ' '), login.user,
                                  login.role.isEmpty() ? QString() : " with " + login.role, why.trimmed());
        }
    }
    return found;
}

// Random grants on the fixture's objects, in Firebird's words; a view on a view, three procedures
// and a function of random bodies (reading views, calling one another), owners and (on Firebird 4
// and later) security, in *known.
QStringList randomGrants(std::mt19937 &random, Known *known)
{
    auto pick = [&](const QStringList &list) {
        return list[std::uniform_int_distribution<int>(0, int(list.size()) - 1)(random)];
    };
    const QStringList users{"WHO_ANN", "WHO_BOB", "WHO_CAT", "WHO_DAN", "WHO_EVE", "WHO_ZED"};
    const QStringList roles{"WHO_CLERK", "WHO_AUDIT"};
    const QStringList procedures{"WHO_P1", "WHO_P2", "WHO_P3"};
    auto grantee = [&] {
        return pick({"USER " + pick(users), "USER " + pick(users), "ROLE " + pick(roles), "PUBLIC"});
    };
    // The procedure may read what it reads: whether a login may execute it is the question.
    QStringList list{"CREATE ROLE WHO_CLERK", "CREATE ROLE WHO_AUDIT",
                     "GRANT SELECT ON SALARIES TO PROCEDURE READ_SALARIES"};
    const bool newer = fixtures::firebirdMajor() >= 4;
    *known = Known();
    known->routines["READ_SALARIES"] = {{bodies()[0].privilege, bodies()[0].target}};
    known->run["READ_SALARIES"] = "select * from READ_SALARIES";
    // A view on the view, its owner's or SYSDBA's.
    if (pick({"", "zed"}).isEmpty()) {
        list << "CREATE VIEW WHO_V2 AS SELECT ID, TOTAL FROM BIG_ORDERS";
    } else {
        list << "GRANT SELECT ON BIG_ORDERS TO USER WHO_ZED WITH GRANT OPTION"
             << "AS WHO_ZED: CREATE VIEW WHO_V2 AS SELECT ID, TOTAL FROM BIG_ORDERS";
    }
    // Each routine's body does one thing, or runs a routine made before it.
    auto body = [&](int made, QString *sql) {
        if (made > 0 && std::uniform_int_distribution<int>(0, 3)(random) == 0) {
            const QString callee = procedures[std::uniform_int_distribution<int>(0, made - 1)(random)];
            *sql = "SELECT N FROM " + callee + " INTO :N";
            return beyond({vocabulary::Letter::Execute, {Kind::Procedure, callee, {}}}, known->routines);
        }
        const Body &chosen = bodies()[std::uniform_int_distribution<int>(0, int(bodies().size()) - 1)(random)];
        *sql = chosen.sql;
        return beyond({chosen.privilege, chosen.target}, known->routines);
    };
    auto security = [&] { return newer ? pick({"", " SQL SECURITY DEFINER", " SQL SECURITY INVOKER"}) : QString(); };
    for (int made = 0; made < int(procedures.size()); ++made) {
        const QString &procedure = procedures[made];
        QString sql;
        known->routines[procedure] = body(made, &sql);
        known->run[procedure] = "select * from " + procedure;
        list << pick({"", "AS WHO_ZED: "}) + "CREATE PROCEDURE " + procedure + " RETURNS (N INTEGER)" + security()
                    + " AS BEGIN " + sql + "; N = 0; SUSPEND; END";
    }
    {
        QString sql;
        known->routines["WHO_F1"] = body(int(procedures.size()), &sql);
        known->run["WHO_F1"] = "select WHO_F1() from rdb$database";
        list << pick({"", "AS WHO_ZED: "}) + "CREATE FUNCTION WHO_F1 RETURNS INTEGER" + security()
                    + " AS DECLARE N INTEGER; BEGIN " + sql + "; RETURN 0; END";
    }
    const QStringList holders{"PROCEDURE WHO_P1", "PROCEDURE WHO_P2", "PROCEDURE WHO_P3",
                              "FUNCTION WHO_F1",  "VIEW WHO_V2",      "VIEW BIG_ORDERS"};
    const int count = std::uniform_int_distribution<int>(3, 20)(random);
    for (int k = 0; k < count; ++k) {
        // Default roles, system privileges and roles granted to roles are Firebird 4's.
        static const QList<int> older{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15};
        const int choice = newer ? std::uniform_int_distribution<int>(0, 16)(random)
                                 : older[std::uniform_int_distribution<int>(0, int(older.size()) - 1)(random)];
        switch (choice) {
        case 0:
        case 1:
            list << "GRANT " + pick({"SELECT", "INSERT", "DELETE", "UPDATE", "UPDATE (TOTAL)", "ALL"}) + " ON "
                        + pick({"ORDERS", "SALARIES", "BIG_ORDERS"}) + " TO " + grantee();
            break;
        case 2:
            list << "GRANT EXECUTE ON "
                        + pick({"PROCEDURE ADD_ORDER", "PROCEDURE READ_SALARIES", "FUNCTION DOUBLED", "PACKAGE TOOLS",
                                "PROCEDURE " + pick(procedures), "PROCEDURE " + pick(procedures)})
                        + " TO " + grantee();
            break;
        case 3:
            list << "GRANT USAGE ON " + pick({"SEQUENCE ORDER_NO", "EXCEPTION NOT_ALLOWED"}) + " TO " + grantee();
            break;
        case 4:
        case 5: list << "GRANT " + pick(roles) + " TO " + pick({"USER " + pick(users), "PUBLIC"}); break;
        case 6: list << "GRANT RDB$ADMIN TO USER " + pick(users); break;
        case 7:
            // What a procedure may do itself.
            list << "GRANT " + pick({"SELECT", "INSERT", "DELETE", "UPDATE", "ALL"}) + " ON "
                        + pick({"ORDERS", "SALARIES"}) + " TO PROCEDURE " + pick(procedures);
            break;
        case 8: list << "GRANT USAGE ON SEQUENCE ORDER_NO TO PROCEDURE " + pick(procedures); break;
        case 9:
            list << "GRANT DEFAULT " + pick({pick(roles), QString("RDB$ADMIN")}) + " TO "
                        + pick({"USER " + pick(users), "PUBLIC"});
            break;
        case 10:
            // The system privileges that let a login past the checks, and one that does not.
            list << "ALTER ROLE " + pick(roles) + " SET SYSTEM PRIVILEGES TO "
                        + pick({"ACCESS_ANY_OBJECT_IN_DATABASE", "SELECT_ANY_OBJECT_IN_DATABASE", "USER_MANAGEMENT",
                                "SELECT_ANY_OBJECT_IN_DATABASE, USER_MANAGEMENT"});
            break;
        case 11:
        case 12:
            // What the views and routines of the chains may do themselves, and who may use them.
            list << "GRANT " + pick({"SELECT", "INSERT", "DELETE", "UPDATE", "ALL"}) + " ON "
                        + pick({"ORDERS", "BIG_ORDERS", "WHO_V2", "SALARIES"}) + " TO " + pick(holders);
            break;
        case 13:
            list << "GRANT EXECUTE ON " + pick({"PROCEDURE " + pick(procedures), "FUNCTION WHO_F1"}) + " TO "
                        + pick(holders);
            break;
        case 14:
            list << "GRANT " + pick({"SELECT", "INSERT", "DELETE", "UPDATE", "UPDATE (TOTAL)"}) + " ON WHO_V2 TO "
                        + grantee();
            break;
        case 15: list << "GRANT EXECUTE ON FUNCTION WHO_F1 TO " + grantee(); break;
        default: list << "GRANT " + pick(roles) + " TO ROLE " + pick(roles); break;
        }
    }
    return list;
}

fixtures::ProgramRun cli(const Place &place, const QStringList &args)
{
    return fixtures::runProgram(PERMORA_CLI, args, place);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and calls a slot whose name
// ends in _data to fill the table of the test it is named after. Each test, and each row or state
// in it, makes its own Place, so none depends on what another left behind.
class TestEffective : public QObject
{
    Q_OBJECT
private slots:
    void serverAnswersAsTheModel_data() { fixtures::addEngineRows(); }
    void serverAnswersAsTheModel();
    void randomStates();
    void checkMendsTakeOnlyWhatTheyName();
    void whoListsEveryPathOnce();
    void systemPrivilegesOfRoles_data();
    void systemPrivilegesOfRoles();
    void oddNamesStayOneLine();
    void canOnTheCommandLine_data();
    void canOnTheCommandLine();
};

void TestEffective::serverAnswersAsTheModel()
{
    QFETCH(Engine, engine);
    FIXTURE_REQUIRE(engine);
    // Declared before the users, so it is destroyed after them: they are dropped while the place
    // they were made for still exists.
    Place place(engine);
    // On the server the logins are real users, made for the test and dropped after it.
    const fixtures::ServerUsers users(place, loginNames());
    // Only after the users exist, since build() itself connects as WHO_ZED to make a table.
    build(place, "target.fdb", fixtureGrants());
    const QStringList found = differences(place, "target.fdb");
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));

    // The fixture's ways, as the model says them.
    const effective::Model model = modelOf(place, "target.fdb");
    using namespace vocabulary::Letter;
    QVERIFY(model.can("WHO_ANN", "", Select, {Kind::Relation, "ORDERS", {}}).paths.front().how
            == effective::How::Granted);
    // WHO_ANN holds WHO_CLERK, but not as a default role, so a login that names no role is
    // refused. The answer must then say what is lacking, and say nothing else.
    const effective::Answer clerk = model.can("WHO_ANN", "", Update, {Kind::Relation, "ORDERS", "TOTAL"});
    QVERIFY(!clerk.allowed);
    QCOMPARE(clerk.wouldGive, QStringList{"connect with role WHO_CLERK"});
    const effective::Answer cat = model.can("WHO_CAT", "", Select, {Kind::Relation, "SALARIES", {}});
    QVERIFY(!cat.allowed);
    // A refused login still gets its ways round told: allowed is about the privilege itself, paths
    // also about procedures that do it. The size is checked first because a failed QCOMPARE leaves
    // the test, which keeps front() from an empty list.
    QCOMPARE(cat.paths.size(), size_t(1));
    QCOMPARE(cat.paths.front().how, effective::How::Procedure);
    QCOMPARE(cat.paths.front().via, QStringLiteral("READ_SALARIES"));
    const effective::Answer bob = model.can("WHO_BOB", "", Update, {Kind::Relation, "ORDERS", "TOTAL"});
    QVERIFY(bob.allowed && bob.paths.front().passOn);
    // Through a server, a user it does not list has no answer: that login cannot be made.
    if (engine == Engine::Server) {
        // The embedded engine takes any name it is given, so this question makes sense only with a
        // server. Status 2 means that there is no answer, unlike 1, which is a plain "may not".
        const fixtures::ProgramRun run =
            cli(place, {"can", place.connectionString("target.fdb"), "WHO_NOSUCH", "SELECT", "ORDERS"});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("There is no user WHO_NOSUCH on the server."), qPrintable(run.err));
    }
}

void TestEffective::randomStates()
{
    const int states = fixtures::randomStates(3);
    const unsigned seed = fixtures::randomSeed();
    std::mt19937 random(seed);
    for (int state = 0; state < states; ++state) {
        Place place(Engine::Embedded);
        Known known;
        const QStringList grants = randomGrants(random, &known);
        build(place, "target.fdb", grants);
        const QStringList found = differences(place, "target.fdb", known);
        // Printed whole: a test's own message is cut short.
        if (!found.isEmpty())
            std::fprintf(stderr, "seed %u, state %d:\n%s\n\n%s\n", seed, state, qPrintable(grants.join(";\n")),
                         qPrintable(found.join('\n')));
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("seed %1, state %2").arg(seed).arg(state)));
    }
}

// What every login may do on every case, by the model.
QMap<QString, effective::Answer> answers(const Place &place, const QString &file)
{
    // The keys read like "WHO_DAN with '': case 0". checkMendsTakeOnlyWhatTheyName() takes the
    // first word as the user and the last as the case, so a login's name must not hold a blank.
    const effective::Model model = modelOf(place, file);
    QMap<QString, effective::Answer> all;
    for (const Login &login : Logins)
        for (int k = 0; k < cases().size(); ++k)
            all.insert(QStringLiteral("%1 with '%2': case %3").arg(login.user, login.role).arg(k),
                       model.can(login.user, login.role, cases()[k].privilege, cases()[k].target));
    return all;
}

void TestEffective::checkMendsTakeOnlyWhatTheyName()
{
    // The mending SQL of every finding, run: what any login may do changes only where a finding names it.
    const int states = fixtures::randomStates(3);
    const unsigned seed = fixtures::randomSeed() + 1;
    std::mt19937 random(seed);
    const bool newer = fixtures::firebirdMajor() >= 4;
    for (int state = 0; state < states; ++state) {
        Place place(Engine::Embedded);
        Known known;
        QStringList grants = randomGrants(random, &known);
        // A direct grant a role gives too, the role named at login (Firebird 3) or a default one.
        grants << "GRANT SELECT ON ORDERS TO ROLE WHO_CLERK"
               << "GRANT SELECT ON ORDERS TO USER WHO_DAN"
               << (newer ? "GRANT DEFAULT WHO_CLERK TO USER WHO_DAN" : "GRANT WHO_CLERK TO USER WHO_DAN");
        build(place, "target.fdb", grants);
        const QMap<QString, effective::Answer> before = answers(place, "target.fdb");
        checks::Result result;
        {
            privileges::Attachment attached({place.connectionString("target.fdb"), place.user(), place.password(), {}});
            result = checks::check(attached.database, attached.transaction, std::nullopt, place.user());
        }
        QStringList mending = fib::splitScript(checks::mendingScript(result.findings));
        mending.removeAll("COMMIT");
        fixtures::executeEach(place, "target.fdb", mending);
        const QMap<QString, effective::Answer> after = answers(place, "target.fdb");
        QStringList found;
        for (auto at = before.begin(); at != before.end(); ++at) {
            if (at.value().allowed == after[at.key()].allowed)
                continue;
            const QString user = at.key().section(' ', 0, 0);
            const Case &each = cases()[at.key().section(' ', -1).toInt()];
            const bool named =
                std::any_of(result.findings.begin(), result.findings.end(), [&](const checks::Finding &f) {
                    if (f.rule == "ADMIN_ROLE" || f.rule == "ORPHAN_GRANTEE" || f.rule == "NAME_CLASH")
                        return f.grantee == user || f.grantee == "PUBLIC";
                    if (f.rule == "PUBLIC_ACCESS")
                        return f.object == each.target.name
                               && f.about.contains(vocabulary::privilegeWord(each.privilege));
                    if (f.rule == "SYSTEM_PRIVILEGES" || f.rule == "PUBLIC_DEFAULT_ROLE")
                        return std::any_of(
                            at.value().paths.begin(), at.value().paths.end(), [&](const effective::Path &p) {
                                return p.holder == f.object || p.grantee == f.object || p.via == f.object;
                            });
                    return false;
                });
            if (!named)
                found << at.key() + " (" + vocabulary::privilegeWord(each.privilege) + " " + each.target.name
                             + "): " + (at.value().allowed ? "lost" : "gained") + " without a finding naming it";
        }
        QVERIFY2(found.isEmpty(),
                 qPrintable(QStringLiteral("seed %1, state %2:\n%3\n\n%4\n\n%5")
                                .arg(seed)
                                .arg(state)
                                .arg(grants.join(";\n"), checks::text(result.findings), found.join('\n'))));
    }
}

void TestEffective::whoListsEveryPathOnce()
{
    if (fixtures::firebirdMajor() >= 4)
        QSKIP("the fixed list is Firebird 3's; the newer model's paths are checked against the server");
    Place place(Engine::Embedded);
    build(place, "target.fdb", fixtureGrants());
    const fixtures::ProgramRun who = cli(place, {"who", place.path("target.fdb"), "ORDERS"});
    QCOMPARE(who.status, 0);
    // Dropping empty parts removes only what follows the last line break. Fields may be empty and
    // lines may end in a tab, but the tabs keep such a line from being empty.
    const QStringList lines = who.out.split('\n', Qt::SkipEmptyParts);
    QStringList sorted = lines;
    sorted.sort();
    // Comparing with a sorted copy that has no duplicates checks two rules at once: the lines come
    // out in order, and no path is listed twice.
    sorted.removeDuplicates();
    QCOMPARE(lines, sorted);
    // Each path once: administrators, the owner, grants, roles and PUBLIC's roles, a view.
    const QStringList expected{
        "DELETE\tPUBLIC\tPUBLIC\tROLE\tWHO_AUDIT\tNO\tWHO_AUDIT",
        "DELETE\tROLE\tWHO_AUDIT\tGRANTED\t\tNO\t",
        "DELETE\tUSER\tSYSDBA\tADMIN\t\tYES\t",
        "DELETE\tUSER\tSYSDBA\tOWNER\t\tYES\t",
        "DELETE\tUSER\tWHO_BOSS\tADMIN\tRDB$ADMIN\tYES\tRDB$ADMIN",
        "INSERT\tPUBLIC\tPUBLIC\tGRANTED\t\tNO\t",
        "INSERT\tUSER\tSYSDBA\tADMIN\t\tYES\t",
        "INSERT\tUSER\tSYSDBA\tOWNER\t\tYES\t",
        "INSERT\tUSER\tWHO_BOSS\tADMIN\tRDB$ADMIN\tYES\tRDB$ADMIN",
        "REFERENCES\tUSER\tSYSDBA\tADMIN\t\tYES\t",
        "REFERENCES\tUSER\tSYSDBA\tOWNER\t\tYES\t",
        "REFERENCES\tUSER\tWHO_BOSS\tADMIN\tRDB$ADMIN\tYES\tRDB$ADMIN",
        "SELECT\tUSER\tSYSDBA\tADMIN\t\tYES\t",
        "SELECT\tUSER\tSYSDBA\tOWNER\t\tYES\t",
        "SELECT\tUSER\tWHO_ANN\tGRANTED\t\tNO\t",
        "SELECT\tUSER\tWHO_BOSS\tADMIN\tRDB$ADMIN\tYES\tRDB$ADMIN",
        "SELECT\tUSER\tWHO_CAT\tVIEW\tBIG_ORDERS\tNO\t",
        "UPDATE\tROLE\tWHO_CLERK\tGRANTED\t\tNO\t",
        "UPDATE\tUSER\tSYSDBA\tADMIN\t\tYES\t",
        "UPDATE\tUSER\tSYSDBA\tOWNER\t\tYES\t",
        "UPDATE\tUSER\tWHO_ANN\tROLE\tWHO_CLERK\tNO\tWHO_CLERK",
        "UPDATE\tUSER\tWHO_BOSS\tADMIN\tRDB$ADMIN\tYES\tRDB$ADMIN",
    };
    QCOMPARE(lines.join("\n"), expected.join("\n"));
}

void TestEffective::systemPrivilegesOfRoles_data()
{
    QTest::addColumn<QStringList>("grants");
    // The arguments of can without the database. An option and its value stand first, because the
    // test puts the path of the database between them and the rest.
    QTest::addColumn<QStringList>("can");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("whoLine");
    // The start of the first three rows, which differ only in how R2 reaches WHO_ZED: as a default
    // role, through another role that is named, or granted but not named.
    const QStringList any{"CREATE ROLE R2", "ALTER ROLE R2 SET SYSTEM PRIVILEGES TO ACCESS_ANY_OBJECT_IN_DATABASE"};
    QTest::newRow("a default role")
        << (any + QStringList{"GRANT DEFAULT R2 TO USER WHO_ZED"}) << QStringList{"WHO_ZED", "DELETE", "ORDERS"} << 0
        << "role R2 holds the system privilege ACCESS_ANY_OBJECT_IN_DATABASE, a default role"
        << "DELETE\tUSER\tWHO_ZED\tSYSTEM PRIVILEGE\tACCESS_ANY_OBJECT_IN_DATABASE\tNO\t";
    QTest::newRow("named, through a chain")
        << (any + QStringList{"CREATE ROLE R0", "GRANT R2 TO ROLE R0", "GRANT R0 TO USER WHO_ZED"})
        << QStringList{"--as-role", "R0", "WHO_ZED", "INSERT", "ORDERS"} << 0
        << "role R2, granted to role R0 holds the system privilege ACCESS_ANY_OBJECT_IN_DATABASE, when connecting "
           "with role R0"
        << "INSERT\tUSER\tWHO_ZED\tSYSTEM PRIVILEGE\tACCESS_ANY_OBJECT_IN_DATABASE\tNO\tR0";
    // The two commands differ here on purpose: can answers no for a login that names no role,
    // while who lists the privilege with R2 in the last field, as the role to connect with.
    QTest::newRow("not named") << (any + QStringList{"GRANT R2 TO USER WHO_ZED"})
                               << QStringList{"WHO_ZED", "DELETE", "ORDERS"} << 1
                               << "What would give it: connect with role R2"
                               << "DELETE\tUSER\tWHO_ZED\tSYSTEM PRIVILEGE\tACCESS_ANY_OBJECT_IN_DATABASE\tNO\tR2";
    // The comparison with the server that the test runs for each row is what shows that this
    // privilege stops at reading: WHO_ZED without a role is among the logins, and the cases
    // include deleting from ORDERS and SALARIES.
    QTest::newRow("reading only") << QStringList{"CREATE ROLE R3",
                                                 "ALTER ROLE R3 SET SYSTEM PRIVILEGES TO SELECT_ANY_OBJECT_IN_DATABASE",
                                                 "GRANT DEFAULT R3 TO USER WHO_ZED"}
                                  << QStringList{"WHO_ZED", "SELECT", "SALARIES"} << 0
                                  << "system privilege SELECT_ANY_OBJECT_IN_DATABASE"
                                  << "SELECT\tROLE\tR3\tSYSTEM PRIVILEGE\tSELECT_ANY_OBJECT_IN_DATABASE\tNO\t";
}

void TestEffective::systemPrivilegesOfRoles()
{
    if (fixtures::firebirdMajor() < 4)
        QSKIP("Firebird 3 has no system privileges");
    QFETCH(QStringList, grants);
    QFETCH(QStringList, can);
    QFETCH(int, status);
    QFETCH(QString, says);
    QFETCH(QString, whoLine);
    Place place(Engine::Embedded);
    build(place, "target.fdb", fixtureGrants() + grants);
    // The logins never name R0 or R2, but the lines of who are tried with the role they tell, so
    // connecting with R0 is put to the server too.
    const QStringList found = differences(place, "target.fdb");
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    QStringList command{"can"};
    // Moves at most one option with its value to the front, as in "can --as-role R0", then the
    // path, then WHO_ZED INSERT ORDERS.
    if (can.front().startsWith("--"))
        command << can.takeFirst() << can.takeFirst();
    const fixtures::ProgramRun run = cli(place, command + QStringList{place.path("target.fdb")} + can);
    QCOMPARE(run.status, status);
    QVERIFY2(run.out.contains(says), qPrintable(run.out + run.err));
    const fixtures::ProgramRun who = cli(place, {"who", place.path("target.fdb"), can.last()});
    // The whole line must match, with its empty fields and the tab at its end, not just a part of
    // it.
    QVERIFY2(who.out.split('\n').contains(whoLine), qPrintable(who.out + who.err));
}

void TestEffective::oddNamesStayOneLine()
{
    // A tab or a line break in a name cannot break a line of who; a column may hold a dot.
    Place place(Engine::Embedded);
    place.create("target.fdb", QString());
    fixtures::executeEach(place, "target.fdb",
                          {"CREATE TABLE \"Tab\tX\" (\"Col.1\" INTEGER)", "CREATE ROLE \"R\nX\"",
                           "GRANT UPDATE (\"Col.1\") ON \"Tab\tX\" TO ROLE \"R\nX\"", "GRANT \"R\nX\" TO \"a b\""});
    // The argument must be read as the table with a tab in its name and its column Col.1: the name
    // is cut at the first dot, and the second belongs to the column.
    const fixtures::ProgramRun who = cli(place, {"who", place.path("target.fdb"), "Tab\tX.Col.1"});
    QCOMPARE(who.status, 0);
    const QStringList lines = who.out.split('\n', Qt::SkipEmptyParts);
    // Seven fields make six tabs. A tab let through from a name would give seven, and a raw line
    // break would leave pieces with fewer.
    for (const QString &line : lines)
        QCOMPARE(line.count('\t'), 6);
    // The line break in the role's name comes out as a backslash and an n, both where the role is
    // the way and where it is the one to connect with.
    QVERIFY(lines.contains("UPDATE\tUSER\ta b\tROLE\tR\\nX\tNO\tR\\nX"));
    QVERIFY(lines.contains("UPDATE\tROLE\tR\\nX\tGRANTED\t\tNO\t"));
}

void TestEffective::canOnTheCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    // 0 is "may", 1 is "may not", and 2 is a question that cannot be answered: an unknown or
    // ambiguous name, or a privilege that does not fit. A script can so tell a refusal from a
    // mistake in the asking.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("granted") << QStringList{"WHO_ANN", "SELECT", "ORDERS"} << 0
                             << "WHO_ANN was granted SELECT on ORDERS by SYSDBA.";
    QTest::newRow("a role, named") << QStringList{"--as-role", "WHO_CLERK", "WHO_ANN", "UPDATE", "ORDERS.TOTAL"} << 0
                                   << "when connecting with role WHO_CLERK";
    // The privilege in lower case is taken like UPDATE; the answer is no only because the role is
    // not named.
    QTest::newRow("a role, not named") << QStringList{"WHO_ANN", "update", "ORDERS.TOTAL"} << 1
                                       << "What would give it: connect with role WHO_CLERK";
    QTest::newRow("no grant") << QStringList{"WHO_EVE", "USAGE", "ORDER_NO"} << 1 << "What would give it: no grant";
    // Still 1, although WHO_CAT can get at the data: executing a procedure that reads SALARIES is
    // not holding SELECT on it, and the text has to say so.
    QTest::newRow("through a routine") << QStringList{"WHO_CAT", "SELECT", "SALARIES"} << 1
                                       << "Not a privilege on SALARIES: WHO_CAT may execute READ_SALARIES";
    QTest::newRow("owner") << QStringList{"WHO_ZED", "DELETE", "ZED_NOTES"} << 0 << "WHO_ZED owns ZED_NOTES.";
    QTest::newRow("no such object") << QStringList{"WHO_ANN", "SELECT", "NOTHING"} << 2 << "There is no object NOTHING";
    QTest::newRow("no such privilege") << QStringList{"WHO_ANN", "FLY", "ORDERS"} << 2 << "FLY is no privilege";
    // Unlike FLY in the row above, SELECT is a known privilege; it just does not exist for a
    // sequence.
    QTest::newRow("not on a sequence") << QStringList{"WHO_ANN", "SELECT", "ORDER_NO"} << 2
                                       << "SELECT is not a privilege on ORDER_NO";
    QTest::newRow("two kinds of one name")
        << QStringList{"WHO_ANN", "USAGE", "TWIN"} << 2 << "TWIN names a table and a sequence: say which with --kind.";
    // With the kind given, TWIN is the sequence alone. Nobody was granted USAGE on it, so the
    // answer is a plain no instead of the question back.
    QTest::newRow("the kind picked") << QStringList{"--kind", "sequence", "WHO_ANN", "USAGE", "TWIN"} << 1
                                     << "What would give it: no grant";
    // SELECT of a column is SELECT on its table, as the server takes SELECT TOTAL FROM ORDERS.
    QTest::newRow("select of a column") << QStringList{"WHO_ANN", "SELECT", "ORDERS.TOTAL"} << 0
                                        << "WHO_ANN was granted SELECT on ORDERS by SYSDBA.";
    // UPDATE of a table held column by column, some directly and some through a role.
    QTest::newRow("every column, with the role")
        << QStringList{"--as-role", "WHO_CLERK", "WHO_BOB", "UPDATE", "PAIR"} << 0 << "WHO_BOB was granted UPDATE on A";
    // WHO_BOB has UPDATE on A himself and on B only through WHO_CLERK. Without the role B is
    // missing, and a table counts as updatable only when every column is.
    QTest::newRow("every column, without the role")
        << QStringList{"WHO_BOB", "UPDATE", "PAIR"} << 1 << "What would give it: connect with role WHO_CLERK";
    // A table named like a column of another: say which.
    QTest::newRow("a dotted name, two readings") << QStringList{"WHO_BOB", "UPDATE", "PAIR.A"} << 2
                                                 << "PAIR.A names the object \"PAIR.A\" and the column A of PAIR";
    // Quotes around the whole make it the table PAIR.A, on which nothing was granted; in the next
    // row they end before the dot, so A is the column that WHO_BOB may update.
    QTest::newRow("the quoted table") << QStringList{"WHO_BOB", "UPDATE", "\"PAIR.A\""} << 1
                                      << "WHO_BOB may not UPDATE \"PAIR.A\".";
    QTest::newRow("the quoted column's table")
        << QStringList{"WHO_BOB", "UPDATE", "\"PAIR\".A"} << 0 << "WHO_BOB was granted UPDATE on A";
    // Names as a login takes them.
    QTest::newRow("names folded") << QStringList{"--as-role", "who_clerk", "who_ann", "UPDATE", "ORDERS.TOTAL"} << 0
                                  << "WHO_ANN with role WHO_CLERK may UPDATE";
    // Without the quotes who_ann would fold to WHO_ANN, who may. In quotes it is another user, and
    // as the embedded engine keeps no one out, the answer is a refusal and not an error.
    QTest::newRow("a quoted login keeps its case")
        << QStringList{"\"who_ann\"", "SELECT", "ORDERS"} << 1 << "who_ann may not SELECT ORDERS.";
    // WHO_ANN may SELECT ORDERS without any role, so this shows that an unknown role is an error
    // even where it would make no difference.
    QTest::newRow("no such role") << QStringList{"--as-role", "NOBODY", "WHO_ANN", "SELECT", "ORDERS"} << 2
                                  << "There is no role NOBODY in the database.";
}

void TestEffective::canOnTheCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);
    Place place(Engine::Embedded);
    build(place, "target.fdb", fixtureGrants());
    // Made here and not in the common fixture, because the grant of WHO_CLERK to WHO_BOB would add
    // lines to the fixed list that whoListsEveryPathOnce() expects.
    fixtures::executeEach(place, "target.fdb",
                          {"CREATE TABLE TWIN (A INTEGER)", "CREATE SEQUENCE TWIN",
                           "CREATE TABLE PAIR (A INTEGER, B INTEGER)", "CREATE TABLE \"PAIR.A\" (X INTEGER)",
                           "GRANT UPDATE (A) ON PAIR TO USER WHO_BOB", "GRANT UPDATE (B) ON PAIR TO ROLE WHO_CLERK",
                           "GRANT WHO_CLERK TO USER WHO_BOB"});
    // The options first, then the database, then the operands.
    QStringList command{"can"};
    // Every option used in the rows has a value, so they are taken in pairs until the first
    // argument without "--".
    while (!args.isEmpty() && args.front().startsWith("--")) {
        command << args.takeFirst();
        command << args.takeFirst();
    }
    command << place.path("target.fdb") << args;
    const fixtures::ProgramRun run = cli(place, command);
    const QString &out = run.out, &err = run.err;
    QCOMPARE(run.status, status);
    // Answers, yes or no, are printed to standard output and errors to standard error, so the text
    // is looked for where its status says it belongs. On failure both are shown.
    QVERIFY2((status == 2 ? err : out).contains(says), qPrintable(out + err));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code that moc
// makes for it has to be included below it.
QTEST_MAIN(TestEffective)
#include "tst_effective.moc"
