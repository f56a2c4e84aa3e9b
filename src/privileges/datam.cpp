/*
 * Binds every statement of the data module to one of two pairs of database and transaction, and
 * builds the user list that stands for the grantees. The constructor opens nothing: callers attach
 * the databases, start the transactions, fill in the parameters and then open a dataset or run a
 * query. The first pair serves only the user list; the second reads and writes the privilege rows
 * of the target. OpenUsernames appends PUBLIC, the roles and other holders behind the server's
 * users, and the kind and label of such a row are later looked up in m_listed by its index, so
 * both must keep the same order.
 */
#include "datam.h"

#include "catalog.h"

#include <QSet>

#include <algorithm>

namespace privileges {

// Moves two indexes inwards and copies once: for a blank, a tab, "AB" and a blank, begin stops at
// 2 and end at 4, which leaves "AB". Blanks with a code above 32, such as the no-break space,
// stay.
QString trimmed(const QString &text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    // Testing against begin, not 0, keeps a text of blanks alone in range: with three blanks begin
    // is already 3, this loop does not run and the result is empty.
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// Only the blank itself is cut, not a tab or other control character, so a stored name keeps
// everything but its padding: " AB" padded to 5 characters comes back with its 3.
QString unpadded(const QString &text)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

} // namespace privileges

using vocabulary::code;
using vocabulary::Kind;

// The column names are relied on elsewhere: usernamesCalcFields reads the three name parts by
// them, so SecUsersSQL has to deliver the same ones. OpenUsernames also compares this text with
// the dataset's to see which of the two is in place.
const QStringList Tdm::UsernamesSQL = {
    QStringLiteral("SELECT USER_NAME, SYS_USER_NAME, GROUP_NAME, FIRST_NAME, MIDDLE_NAME, LAST_NAME"),
    QStringLiteral("FROM USERS Users")};

// One row per user name, also where several user managers list the same name.
const QStringList Tdm::SecUsersSQL = {
    QStringLiteral("SELECT CAST(SEC$USER_NAME AS VARCHAR(128)) AS USER_NAME,"),
    QStringLiteral("  CAST(NULL AS VARCHAR(128)) AS SYS_USER_NAME, CAST(NULL AS VARCHAR(128)) AS GROUP_NAME,"),
    QStringLiteral(
        "  MIN(SEC$FIRST_NAME) AS FIRST_NAME, MIN(SEC$MIDDLE_NAME) AS MIDDLE_NAME, MIN(SEC$LAST_NAME) AS LAST_NAME"),
    QStringLiteral("FROM SEC$USERS"), QStringLiteral("GROUP BY SEC$USER_NAME")};

namespace {

// The databases and transactions are declared before the datasets in Tdm, so they are constructed
// earlier and destroyed later than whatever is bound to them here.
void bind(TFIBDataSet &dataSet, TFIBDatabase &database, TFIBTransaction &transaction, const QStringList &sql)
{
    dataSet.SetDatabase(&database);
    dataSet.SetTransaction(&transaction);
    dataSet.SetSQL(sql);
}

void bind(TFIBQuery &query, TFIBDatabase &database, TFIBTransaction &transaction, const QStringList &sql)
{
    query.SetDatabase(&database);
    query.SetTransaction(&transaction);
    query.SetSQL(sql);
}

} // namespace

// Wires the members to each other by address and lets two callbacks capture this, which is why a
// Tdm must stay where it was built and cannot be copied.
Tdm::Tdm()
{
    FIBDatabase1.DefaultTransaction = &FIBTransaction1;
    FIBDatabase2.DefaultTransaction = &FIBTransaction2;
    FIBTransaction1.SetDefaultDatabase(&FIBDatabase1);
    FIBTransaction2.SetDefaultDatabase(&FIBDatabase2);

    bind(usernames, FIBDatabase1, FIBTransaction1, UsernamesSQL);
    // No column of the SQL has this name; usernamesCalcFields fills it for each row, so both
    // places must spell it alike.
    usernames.AddCalcField(QStringLiteral("fullname"), 100);
    usernames.OnCalcFields = [this](TFIBDataSet &dataSet) { usernamesCalcFields(dataSet); };

    // Starts from the privilege rows, so a table nobody holds a privilege on is not listed. An
    // object has a row for each grantee and privilege, and distinct folds them into one.
    bind(tables, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select distinct rdb$user_privileges.rdb$relation_name, rdb$user_privileges.rdb$object_type"),
          QStringLiteral("from rdb$user_privileges"),
          QStringLiteral("where (rdb$user_privileges.rdb$object_type=%1) and ").arg(code(Kind::Relation)),
          QStringLiteral("          not exists(select * from rdb$view_relations where "
                         "rdb$view_relations.rdb$view_name=rdb$user_privileges.rdb$relation_name)"),
          QString()});

    // Views carry the same object type as tables in these rows, so only rdb$view_relations
    // separates them. The condition is the exact opposite of the one for tables: a name lands in
    // one of the two lists, not in both.
    bind(views, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select distinct rdb$user_privileges.rdb$relation_name, rdb$user_privileges.rdb$object_type"),
          QStringLiteral("from rdb$user_privileges"),
          QStringLiteral("where (rdb$user_privileges.rdb$object_type=%1) and ").arg(code(Kind::Relation)),
          QStringLiteral("           exists(select * from rdb$view_relations where "
                         "rdb$view_relations.rdb$view_name=rdb$user_privileges.rdb$relation_name)")});

    bind(sprocs, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select distinct rdb$user_privileges.rdb$relation_name, rdb$user_privileges.rdb$object_type"),
          QStringLiteral("from rdb$user_privileges"),
          QStringLiteral("where (rdb$user_privileges.rdb$object_type=%1)").arg(code(Kind::Procedure))});

    // The other kinds that carry privileges, and the engine's own objects
    // that do. Each walks its (small) list of objects and looks up their rows
    // through the index on the relation name, instead of scanning every row.
    auto ofKind = [](Kind objectType, const char *table, const char *nameColumn, const char *condition) {
        // The first arg fills both places of %1 with the type code, the second call then fills %2
        // to %4 in one go. The aliases give the result the column names of the tables list, so
        // addGroup reads all lists alike. Conditions must use the alias o.
        return QStringLiteral("select o.%2 as rdb$relation_name, %1 as rdb$object_type from %3 o\n"
                              "where %4 and exists(select * from rdb$user_privileges p\n"
                              "  where p.rdb$relation_name=o.%2 and p.rdb$object_type=%1)")
            .arg(code(objectType))
            .arg(QLatin1String(nameColumn), QLatin1String(table), QLatin1String(condition));
    };
    // A system flag may be null, which counts as 0 here; a plain comparison with 0 would drop such
    // objects.
    const char *own = "coalesce(o.rdb$system_flag, 0)=0";
    const char *engines = "o.rdb$system_flag=1";
    // Functions inside a package are left out, since EXECUTE is granted on the package as a whole.
    bind(functions, FIBDatabase2, FIBTransaction2,
         {ofKind(Kind::Function, "rdb$functions", "rdb$function_name",
                 "coalesce(o.rdb$system_flag, 0)=0 and o.rdb$package_name is null")});
    bind(packages, FIBDatabase2, FIBTransaction2, {ofKind(Kind::Package, "rdb$packages", "rdb$package_name", own)});
    bind(sequences, FIBDatabase2, FIBTransaction2,
         {ofKind(Kind::Sequence, "rdb$generators", "rdb$generator_name", own)});
    bind(exceptions, FIBDatabase2, FIBTransaction2,
         {ofKind(Kind::Exception, "rdb$exceptions", "rdb$exception_name", own)});
    // This group has no single kind, so addGroup takes each node's kind and picture from
    // rdb$object_type. The branches carry different type codes, so union all cannot produce the
    // same row twice.
    bind(systemobjects, FIBDatabase2, FIBTransaction2,
         {ofKind(Kind::Relation, "rdb$relations", "rdb$relation_name", engines), QStringLiteral("union all"),
          ofKind(Kind::Sequence, "rdb$generators", "rdb$generator_name", engines), QStringLiteral("union all"),
          ofKind(Kind::Function, "rdb$functions", "rdb$function_name",
                 "o.rdb$system_flag=1 and o.rdb$package_name is null"),
          QStringLiteral("union all"), ofKind(Kind::Package, "rdb$packages", "rdb$package_name", engines)});
    // The names of the engine's own tables: the Tables group leaves them to System objects.
    bind(systemtables, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select rdb$relation_name from rdb$relations where rdb$system_flag=1")});

    // addGroup sets the name, opens, reads and closes this for each relation, views included, as
    // rdb$relation_fields holds the columns of both.
    bind(fields, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select rdb$field_name"), QStringLiteral("from rdb$relation_fields"),
          QStringLiteral("where rdb$relation_name=:name")});
    // Read once for each table while connecting, first to last.
    fields.SetUniDirectional(true);

    bind(objects, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select distinct rdb$relation_name, rdb$object_type"),
          QStringLiteral("from rdb$user_privileges"), QStringLiteral("where rdb$relation_name=:name")});

    // The grantor is not selected, so the same privilege from two grantors folds into one row
    // unless the grant option differs. The null test keeps column grants from ticking the boxes of
    // the whole object.
    bind(grants, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select distinct rdb$object_type,rdb$privilege,rdb$grant_option"),
          QStringLiteral("from rdb$user_privileges"), QStringLiteral("where  (rdb$user=:user) and"),
          QStringLiteral("            (rdb$user_type=:user_type) and"),
          QStringLiteral("            (rdb$relation_name=:rel) and"),
          QStringLiteral("            (rdb$field_name is null)")});

    // Rows on the whole object have a null field name, which equals no parameter, so only grants
    // on this very column come back.
    bind(grantfield, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select * from rdb$user_privileges"), QStringLiteral("where (rdb$relation_name=:name) and "),
          QStringLiteral("           (rdb$field_name=:field) and "),
          QStringLiteral("           (rdb$user=:user) and (rdb$user_type=:user_type) ")});

    // One row for each pair of object and grantee, whatever the number of privileges between them.
    bind(RepGrants, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select distinct rdb$user_privileges.rdb$relation_name, rdb$user_privileges.rdb$object_type, "
                         "rdb$user_privileges.rdb$user,"),
          QStringLiteral("  rdb$user_privileges.rdb$user_type"), QStringLiteral("from rdb$user_privileges"),
          QStringLiteral("order by rdb$user, rdb$user_type, rdb$relation_name, rdb$object_type")});

    // The report in one pass: the rows it prints (on the kinds of object it
    // lists, role memberships and DDL rows, known by their names), in the
    // order of RepGrants, the marks worked out in memory instead of one
    // grants query per line. The engine's usage rows on domains and the like,
    // most of the table, are left to the server.
    QStringList reported;
    for (Kind kind :
         {Kind::Relation, Kind::Procedure, Kind::Exception, Kind::Sequence, Kind::Function, Kind::Package, Kind::Role})
        reported << QString::number(code(kind));
    // There is no distinct: one report line is spread over several rows, one for each privilege,
    // column and grantor. The order puts them next to each other, which a single forward pass
    // needs to gather them.
    bind(RepGrantsAll, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select rdb$relation_name, rdb$object_type, rdb$user, rdb$user_type, rdb$privilege,"),
          QStringLiteral("  rdb$grant_option, rdb$field_name, rdb$grantor"), QStringLiteral("from rdb$user_privileges"),
          QStringLiteral("where rdb$object_type in (%1) or rdb$relation_name starting with 'SQL$'")
              .arg(reported.join(QStringLiteral(", "))),
          QStringLiteral("order by rdb$user, rdb$user_type, rdb$relation_name, rdb$object_type")});
    // Read once, first to last: only the row at hand is kept.
    RepGrantsAll.SetUniDirectional(true);
    // RepGrants selects no privilege column, so its marks can only come from calculated fields.
    for (const char *name : {"Ins", "Del", "Upd", "Sel", "Ref", "Exec", "Use", "Member"})
        RepGrants.AddCalcField(QString::fromLatin1(name), 20);
    // The report sets how its marks are worked out (OnCalcFields).

    bind(deletegrant, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("delete from rdb$user_privileges"),
          QStringLiteral("where (rdb$user=:user) and (rdb$relation_name=:rel_name) and"),
          QStringLiteral("           (rdb$field_name is null) and (rdb$user_type=%1)").arg(code(Kind::User))});

    // No privilege is named in the condition, so all of the user's rows on the column go at once;
    // one that is meant to stay needs a new row afterwards.
    bind(deletegrantfield, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("delete from rdb$user_privileges"),
          QStringLiteral("where (rdb$user=:user) and (rdb$relation_name=:name) and"),
          QStringLiteral("           (rdb$field_name=:Field) and (rdb$user_type=%1)").arg(code(Kind::User))});

    // rdb$field_name is not in the list and so stays null, which is what makes the row a grant on
    // the whole object for grants and deletegrant.
    bind(ins_grant, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("insert into rdb$user_privileges (rdb$user, rdb$grantor, rdb$privilege,"),
          QStringLiteral("rdb$grant_option, rdb$relation_name, rdb$user_type, rdb$object_type)"),
          QStringLiteral(
              "values(:user, :grantor, :privilege, :grant_option, :relation_name, :user_type, :object_type)")});

    bind(ins_grantfield, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("insert into rdb$user_privileges (rdb$user, rdb$grantor, rdb$privilege,"),
          QStringLiteral("rdb$grant_option, rdb$relation_name, rdb$user_type, rdb$object_type, rdb$field_name)"),
          QStringLiteral(
              "values(:user, :grantor, :privilege, :grant_option, :relation_name, :user_type, :object_type, :field)"),
          QString()});

    // The rows of a grantee on one object, found through the object's index
    // alone: with the grantee's index too (which "|| ''" keeps the server
    // from taking) it walks every row the grantee holds, thousands on a big database.
    bind(objectgrants, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select * from rdb$user_privileges"),
          QStringLiteral("where (rdb$user || '' = :user) and (rdb$user_type=:user_type) and (rdb$relation_name=:rel) "
                         "and (rdb$field_name is null)")});

    // The null test is the opposite of the one in objectgrants, so for the same parameters the two
    // together return each row exactly once.
    bind(columngrants, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select * from rdb$user_privileges"),
          QStringLiteral("where (rdb$user || '' = :user) and (rdb$user_type=:user_type) and (rdb$relation_name=:rel) "
                         "and (rdb$field_name is not null)")});

    // load reads these two columns by position, name first and type second, so their order
    // matters. A user and a procedure of the same name give two rows.
    bind(
        grantees, FIBDatabase2, FIBTransaction2,
        {QStringLiteral("select distinct rdb$user, rdb$user_type from rdb$user_privileges"),
         QStringLiteral("where rdb$user_type not in (%1, %2)").arg(code(Kind::Role)).arg(code(Kind::SystemPrivilege))});

    // OpenUsernames keeps this order for the role rows of the user list.
    bind(roles, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select rdb$role_name from rdb$roles"),
          QStringLiteral("where coalesce(rdb$system_flag, 0) = 0"), QStringLiteral("order by rdb$role_name")});

    // A membership is stored as a privilege row with the role's name as relation name. The
    // user_type parameter lets the same statement serve users and roles that hold roles.
    bind(memberships, FIBDatabase2, FIBTransaction2,
         {QStringLiteral(
              "select rdb$relation_name, rdb$grantor, rdb$grant_option, rdb$field_name from rdb$user_privileges"),
          QStringLiteral(
              "where (rdb$user=:user) and (rdb$user_type=:user_type) and (rdb$privilege='M') and (rdb$object_type=%1)")
              .arg(code(Kind::Role))});

    // Rows on the whole object and on single columns both come back; rdb$field_name, null for the
    // former, tells them apart.
    bind(passedon, FIBDatabase2, FIBTransaction2,
         {QStringLiteral("select rdb$user, rdb$field_name from rdb$user_privileges"),
          QStringLiteral("where (rdb$grantor=:grantor) and (rdb$relation_name=:rel) and (rdb$privilege=:privilege)")});

    bind(rowson, FIBDatabase2, FIBTransaction2, privileges::privilegeRowsOnSql());
    rowson.SetUniDirectional(true);

    // Its text is built per statement from quoted names alone: no parameters.
    grantstatement.SetParamCheck(false);
    // Parameter checking is switched off before any text is set, so that a colon inside a quoted
    // name, as in "A:B", is not read as the start of a parameter.
    bind(grantstatement, FIBDatabase2, FIBTransaction2, {QString()});

    // The callback is tested at each event, not here, so it may be set or replaced after
    // construction. A closed list has no current row to report.
    DataSource1.AddListener([this](DataEvent event) {
        if (event != DataEvent::Closed && DataSource1DataChange)
            DataSource1DataChange();
    });
}

std::optional<QSet<QString>> Tdm::ServerUserNames()
{
    const std::optional<QStringList> users =
        privileges::serverUserNames(FIBDatabase1, FIBTransaction1, privileges::UsersFrom::SecurityDatabase);
    // Unknown is passed on as such: an empty set would make every user who holds a privilege look
    // like one the server does not have.
    if (!users)
        return std::nullopt;
    return QSet<QString>(users->begin(), users->end());
}

// Fills m_listed first, hands its names over as extra rows, then opens, because the calculated
// field looks up labels in m_listed. The security database must be attached before the call.
void Tdm::OpenUsernames(const QStringList &roles, const std::vector<ListedGrantee> &holders)
{
    // Assigning drops the rows of an earlier connection. PUBLIC gets index 0 and the roles follow:
    // with two roles they have 1 and 2, and the first other holder has 3.
    m_listed = {{QStringLiteral("PUBLIC"), Kind::User, QStringLiteral("All users")}};
    for (const QString &role : roles)
        m_listed.push_back({role, Kind::Role, QStringLiteral("Role")});
    // The other holders, where the server's list can tell who is no user of it.
    if (!holders.empty()) {
        // Without a complete list of users none of the other holders is added, procedures and
        // triggers included.
        if (const std::optional<QSet<QString>> users = ServerUserNames()) {
            std::vector<ListedGrantee> more;
            for (const ListedGrantee &holder : holders) {
                // SYSDBA is always the server's, whether its list names it or not.
                const bool serverUser = holder.kind == Kind::User
                                        && (users->contains(holder.name) || holder.name == QLatin1String("SYSDBA"));
                // Roles are in the list already. A procedure named like a server user still gets
                // its row, because serverUser is true only for holders of kind user.
                if (!serverUser && holder.kind != Kind::Role)
                    more.push_back(holder);
            }
            // Sorts by label and then by name, so holders of one kind stand together. Only the new
            // rows are sorted; PUBLIC and the roles keep their indexes.
            std::stable_sort(more.begin(), more.end(), [](const ListedGrantee &x, const ListedGrantee &y) {
                return std::tie(x.label, x.name) < std::tie(y.label, y.name);
            });
            m_listed.insert(m_listed.end(), more.begin(), more.end());
        }
    }
    // One row for each entry of m_listed, in the same order. From here on m_listed must not change
    // until the next call, or rows would show another grantee's kind and label.
    std::vector<QStringList> rows;
    for (const ListedGrantee &grantee : m_listed)
        rows.push_back({grantee.name});
    usernames.SetExtraRows(std::move(rows));
    // An earlier call may have left the text of SecUsersSQL in place; each opening tries the USERS
    // table first again.
    if (usernames.SQLText() != UsernamesSQL.join(QLatin1Char('\n')))
        usernames.SetSQL(UsernamesSQL);
    try {
        usernames.Open();
    } catch (const EFIBInterBaseError &error) {
        // Only a missing table on ODS 12 or later leads to the second statement. Any other error,
        // or a missing table on an older server, goes to the caller, as does a failure of the
        // second opening.
        if (FIBDatabase1.OdsMajor() < 12 || !error.hasGdsCode(TableUnknownCode))
            throw;
        usernames.SetSQL(SecUsersSQL);
        usernames.Open();
    }
}

// A negative index marks a row of the server's own list, which holds users only. An index past the
// end of m_listed is answered with User too, so no row reads outside the vector.
Kind Tdm::GranteeTypeAt(int row)
{
    const int extra = usernames.ExtraRowIndex(row);
    return extra >= 0 && extra < int(m_listed.size()) ? m_listed[size_t(extra)].kind : Kind::User;
}

void Tdm::usernamesCalcFields(TFIBDataSet &dataSet)
{
    // Here the index is that of the row being calculated. Such a row takes its label from m_listed
    // and has no name parts to join.
    if (const int extra = dataSet.ExtraRowIndex(); extra >= 0) {
        dataSet.FieldByName(QStringLiteral("fullname"))
            .SetAsString(extra < int(m_listed.size()) ? m_listed[size_t(extra)].label : QString());
        // Going on would overwrite the label with the joined name parts.
        return;
    }
    // Joined as stored, untrimmed, with both blanks always written.
    const QString name = dataSet.FieldByName(QStringLiteral("FIRST_NAME")).AsString() + QLatin1Char(' ')
                         + dataSet.FieldByName(QStringLiteral("MIDDLE_NAME")).AsString() + QLatin1Char(' ')
                         + dataSet.FieldByName(QStringLiteral("LAST_NAME")).AsString();
    // With an empty middle name "Ann" and "Lee" become "Ann  Lee" with two blanks, and a user
    // without any name parts gets two blanks, not an empty text.
    dataSet.FieldByName(QStringLiteral("fullname")).SetAsString(name);
}
