// Reading a database's grants, roles and owners in one pass.
#include "units.h"

#include "db/database.h"
#include "privileges/catalog.h"
#include "privileges/systemprivileges.h"
#include "db/dataset.h"
#include "db/transaction.h"
#include "privileges/datam.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>

namespace grants {

using vocabulary::code;
using vocabulary::kindOf;

namespace {

// An owner's row of a privilege on what they own, as the engine made it: on
// the object itself, to the owner as a user, from the owner.
bool ownerRow(const Grant &row, const QString &owner)
{
    return row.granteeType == Kind::User && row.grantee == owner && row.grantor == owner && row.field.isEmpty()
           && vocabulary::implicitLetters(row.objectType).contains(row.privilege);
}

} // namespace

// An object and a letter of it, hashed: a database has tens of thousands of rows to look up.
struct ObjectLetter
{
    Kind kind;
    QString object;
    QChar letter;
    bool operator==(const ObjectLetter &other) const
    {
        return kind == other.kind && letter == other.letter && object == other.object;
    }
};
struct ObjectLetterHash
{
    size_t operator()(const ObjectLetter &key) const
    {
        return qHash(key.object) ^ (size_t(key.kind) << 16) ^ key.letter.unicode();
    }
};

void separateImplicit(Snapshot &snapshot, const std::vector<Grant> &rows)
{
    std::unordered_map<ObjectLetter, QString, ObjectLetterHash> owners; // letter empty
    for (const auto &[object, owner] : snapshot.owners)
        owners.emplace(ObjectLetter{object.first, object.second, QChar()}, owner);
    auto ownerOf = [&](const Grant &row) {
        const auto found = owners.find({row.objectType, row.object, QChar()});
        return found == owners.end() ? QString() : found->second;
    };
    // What each owner holds of the rows the engine made: the strongest option by object and letter.
    std::unordered_map<ObjectLetter, int, ObjectLetterHash> held;
    for (const Grant &row : rows)
        if (ownerRow(row, ownerOf(row))) {
            int &option = held.try_emplace({row.objectType, row.object, row.privilege}, -1).first->second;
            option = std::max(option, row.option);
        }
    for (const Grant &row : rows) {
        const QString owner = ownerOf(row);
        // The engine's row (with grant option) is implicit; an owner's row
        // without the option, where no row with it is left, is the option given up.
        if (ownerRow(row, owner) && (row.option != 0 || held[{row.objectType, row.object, row.privilege}] == 0))
            continue;
        snapshot.grants.push_back(row);
    }
    // The engine's rows that are gone, on the users' own objects (the engine's own objects are left as they are).
    // Only where a statement can give them back: no GRANT names a domain, a character set or a collation
    // (and Firebird 4 and later make no such rows for them at all).
    for (const auto &[object, owner] : snapshot.owners) {
        if (snapshot.system.count(object) || vocabulary::objectClause(object.first, object.second).isEmpty())
            continue;
        for (const QChar letter : vocabulary::implicitLetters(object.first)) {
            const auto found = held.find({object.first, object.second, letter});
            const int option = found == held.end() ? -1 : found->second;
            if (option > 0)
                continue;
            Grant gone;
            gone.grantee = owner;
            gone.granteeType = Kind::User;
            gone.object = object.second;
            gone.objectType = object.first;
            gone.privilege = letter;
            gone.grantor = owner;
            gone.option = option == 0 ? vocabulary::GrantOption : 0; // 1: only the option is gone
            snapshot.withdrawn.push_back(gone);
        }
    }
}

void sortSnapshot(Snapshot &snapshot)
{
    std::sort(snapshot.withdrawn.begin(), snapshot.withdrawn.end());
    snapshot.withdrawn.erase(std::unique(snapshot.withdrawn.begin(), snapshot.withdrawn.end()),
                             snapshot.withdrawn.end());
    // A row may be there twice (Firebird 4 and later store one again under another grantor): kept as often.
    std::sort(snapshot.grants.begin(), snapshot.grants.end());
    snapshot.roles.sort();
    snapshot.roles.removeDuplicates();
}

Snapshot read(TFIBDatabase &database, TFIBTransaction &transaction)
{
    using privileges::unpadded;
    Snapshot snapshot;
    snapshot.ods = database.OdsMajor();
    fib::readingIn(transaction, [&] {
        snapshot.owner = privileges::databaseOwner(database, transaction);
        fib::eachRow(database, transaction,
                     QStringLiteral("select rdb$role_name from rdb$roles where coalesce(rdb$system_flag, 0) = 0"),
                     [&](TFIBDataSet &data) { snapshot.roles << data.Fields(0).AsUnpadded(); });
        // Who owns what: an owner's own rights on what they created are implicit.
        for (const privileges::Owned &object : privileges::owners(database, transaction)) {
            snapshot.owners.insert({{object.kind, object.name}, object.owner});
            if (object.system)
                snapshot.system.insert({object.kind, object.name});
        }
        const std::vector<Grant> rows = privileges::privilegeRows(database, transaction, false);
        separateImplicit(snapshot, rows);
        snapshot.systemPrivileges = privileges::roleSystemPrivileges(database, transaction);
    });
    sortSnapshot(snapshot);
    return snapshot;
}

Snapshot onlyGrantee(const Snapshot &snapshot, const QString &grantee)
{
    Snapshot only;
    only.owner = snapshot.owner;
    only.owners = snapshot.owners;
    only.system = snapshot.system;
    only.ods = snapshot.ods;
    if (const auto held = snapshot.systemPrivileges.find(grantee); held != snapshot.systemPrivileges.end())
        only.systemPrivileges.insert(*held);
    for (const Grant &grant : snapshot.grants)
        if (grant.grantee == grantee)
            only.grants.push_back(grant);
    for (const Grant &grant : snapshot.withdrawn)
        if (grant.grantee == grantee)
            only.withdrawn.push_back(grant);
    return only;
}

} // namespace grants
