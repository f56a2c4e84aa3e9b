// Reading a database's grants, roles and owners in one pass.
#include "units.h"

#include "db/database.h"
#include "db/dataset.h"
#include "db/transaction.h"
#include "privileges/datam.h"

#include <algorithm>
#include <functional>

namespace grants {

using vocabulary::code;
using vocabulary::kindOf;

void sortSnapshot(Snapshot &snapshot)
{
    std::sort(snapshot.grants.begin(), snapshot.grants.end());
    snapshot.grants.erase(std::unique(snapshot.grants.begin(), snapshot.grants.end()), snapshot.grants.end());
    snapshot.roles.sort();
    snapshot.roles.removeDuplicates();
}

Snapshot read(TFIBDatabase &database, TFIBTransaction &transaction)
{
    const bool started = !transaction.Active();
    if (started)
        transaction.StartTransaction();
    auto query = [&](const QString &sql, const std::function<void(TFIBDataSet &)> &row) {
        TFIBDataSet data;
        data.SetDatabase(&database);
        data.SetTransaction(&transaction);
        data.SetUniDirectional(true);
        data.SetSQL({sql});
        data.Open();
        for (; !data.Eof(); data.Next())
            row(data);
        data.Close();
    };
    using privileges::unpadded;
    Snapshot snapshot;
    try {
        query(QStringLiteral("select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE'"),
              [&](TFIBDataSet &data) { snapshot.owner = unpadded(data.Fields(0).AsString()); });
        query(QStringLiteral("select rdb$role_name from rdb$roles where coalesce(rdb$system_flag, 0) = 0"),
              [&](TFIBDataSet &data) { snapshot.roles << unpadded(data.Fields(0).AsString()); });
        // Who owns what: an owner's own rights on what they created are implicit.
        const std::pair<Kind, const char *> owned[] = {
            {Kind::Relation, "select %1, rdb$relation_name, rdb$owner_name from rdb$relations"},
            {Kind::Procedure,
             "select %1, rdb$procedure_name, rdb$owner_name from rdb$procedures where rdb$package_name is null"},
            {Kind::Function,
             "select %1, rdb$function_name, rdb$owner_name from rdb$functions where rdb$package_name is null"},
            {Kind::Package, "select %1, rdb$package_name, rdb$owner_name from rdb$packages"},
            {Kind::Sequence, "select %1, rdb$generator_name, rdb$owner_name from rdb$generators"},
            {Kind::Exception, "select %1, rdb$exception_name, rdb$owner_name from rdb$exceptions"},
            {Kind::Domain, "select %1, rdb$field_name, rdb$owner_name from rdb$fields"},
            {Kind::CharacterSet, "select %1, rdb$character_set_name, rdb$owner_name from rdb$character_sets"},
            {Kind::Collation, "select %1, rdb$collation_name, rdb$owner_name from rdb$collations"},
            {Kind::Role, "select %1, rdb$role_name, rdb$owner_name from rdb$roles"}};
        QStringList parts;
        for (const auto &[kind, sql] : owned)
            parts << QString::fromLatin1(sql).arg(code(kind));
        query(parts.join(QStringLiteral("\nunion all ")), [&](TFIBDataSet &data) {
            snapshot.owners.insert({{kindOf(int(data.Fields(0).AsInteger())), unpadded(data.Fields(1).AsString())},
                                    unpadded(data.Fields(2).AsString())});
        });
        query(QStringLiteral("select rdb$user, rdb$user_type, rdb$relation_name, rdb$object_type, rdb$privilege,\n"
                             "  rdb$field_name, rdb$grantor, rdb$grant_option\n"
                             "from rdb$user_privileges where rdb$grantor is not null"),
              [&](TFIBDataSet &data) {
                  Grant grant;
                  grant.grantee = unpadded(data.Fields(0).AsString());
                  grant.granteeType = kindOf(int(data.Fields(1).AsInteger()));
                  grant.object = unpadded(data.Fields(2).AsString());
                  const QString letter = privileges::trimmed(data.Fields(4).AsString());
                  grant.privilege = letter.isEmpty() ? QChar() : letter[0];
                  grant.objectType =
                      vocabulary::kindOfRow(int(data.Fields(3).AsInteger()), grant.object, grant.privilege);
                  grant.field = data.Fields(5).IsNull() ? QString() : unpadded(data.Fields(5).AsString());
                  grant.grantor = unpadded(data.Fields(6).AsString());
                  grant.option = data.Fields(7).IsNull() ? 0 : int(data.Fields(7).AsInteger());
                  const auto found = snapshot.owners.find({grant.objectType, grant.object});
                  const QString owner = grant.objectType == Kind::Database ? snapshot.owner
                                        : found != snapshot.owners.end()   ? found->second
                                                                           : QString();
                  const bool implicit = grant.granteeType == Kind::User && !owner.isEmpty() && grant.grantee == owner
                                        && grant.grantor == owner;
                  if (!implicit)
                      snapshot.grants.push_back(grant);
              });
    } catch (...) {
        if (started)
            transaction.Rollback();
        throw;
    }
    if (started)
        transaction.Rollback();
    sortSnapshot(snapshot);
    return snapshot;
}

Snapshot onlyGrantee(const Snapshot &snapshot, const QString &grantee)
{
    Snapshot only;
    only.owner = snapshot.owner;
    only.owners = snapshot.owners;
    for (const Grant &grant : snapshot.grants)
        if (grant.grantee == grantee)
            only.grants.push_back(grant);
    return only;
}

} // namespace grants
