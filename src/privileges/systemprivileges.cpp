/*
 * Turns the bit sets stored with roles into lists of privilege names. The names and their numbers
 * are read from the database first; each role's bits then arrive as hexadecimal text, are decoded
 * and are matched against them. On a server below ODS 13 the name list comes back empty, which
 * also keeps the roles from being queried.
 */
#include "systemprivileges.h"

#include "datam.h"

#include "db/database.h"
#include "db/dataset.h"
#include "db/transaction.h"

#include <functional>

namespace privileges {

namespace {

// A query in a transaction of its own where none is active.
void eachRow(TFIBDatabase &database, TFIBTransaction &transaction, const QString &sql,
             const std::function<void(TFIBDataSet &)> &row)
{
    fib::readingIn(transaction, [&] { fib::eachRow(database, transaction, sql, row); });
}

bool hasSystemPrivileges(TFIBDatabase &database)
{
    return database.OdsMajor() >= 13;
}

} // namespace

SystemPrivilegeNames systemPrivilegeNames(TFIBDatabase &database, TFIBTransaction &transaction)
{
    SystemPrivilegeNames names;
    if (!hasSystemPrivileges(database))
        return names;
    eachRow(database, transaction,
            QStringLiteral("select rdb$type, rdb$type_name from rdb$types "
                           "where rdb$field_name = 'RDB$SYSTEM_PRIVILEGES' order by rdb$type"),
            [&](TFIBDataSet &data) { names[int(data.Fields(0).AsInteger())] = data.Fields(1).AsUnpadded(); });
    return names;
}

QStringList namesOfBits(const QByteArray &bits, const SystemPrivilegeNames &names)
{
    QStringList held;
    // Goes through the known names, not the bits, so the result follows the numbers upwards.
    // Number 10 is bit 2 of byte 1: the bytes 00 04 hold it. A number past the end of a short set
    // counts as not held.
    for (const auto &[number, name] : names) {
        const int byte = number / 8;
        if (byte < bits.size() && (quint8(bits[byte]) >> (number % 8)) & 1)
            held << name;
    }
    return held;
}

std::map<QString, QStringList> roleSystemPrivileges(TFIBDatabase &database, TFIBTransaction &transaction,
                                                    const SystemPrivilegeNames *given)
{
    std::map<QString, QStringList> held;
    const SystemPrivilegeNames names = given ? *given : systemPrivilegeNames(database, transaction);
    // Without names no bit can be reported, and this exit spares older servers a query using
    // hex_encode, which they lack.
    if (names.empty())
        return held;
    eachRow(database, transaction,
            QStringLiteral("select rdb$role_name, hex_encode(rdb$system_privileges) from rdb$roles "
                           "where coalesce(rdb$system_flag, 0) = 0 and rdb$system_privileges is not null"),
            [&](TFIBDataSet &data) {
                const QStringList list = namesOfBits(QByteArray::fromHex(data.Fields(1).AsString().toLatin1()), names);
                // A role whose bits yield no name gets no entry, so callers must take a missing
                // key as none.
                if (!list.isEmpty())
                    held[data.Fields(0).AsUnpadded()] = list;
            });
    return held;
}

} // namespace privileges
