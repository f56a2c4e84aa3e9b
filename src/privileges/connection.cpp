#include "connection.h"

#include "db/database.h"

namespace privileges {

QString connectionCharacterSet()
{
    return QStringLiteral("UTF8");
}

void open(TFIBDatabase &database, const Login &login)
{
    database.DBName = login.connection;
    database.DBParams.clear();
    database.DBParams << QStringLiteral("user_name=") + login.user << QStringLiteral("password=") + login.password
                      << QStringLiteral("lc_ctype=") + connectionCharacterSet();
    if (!login.role.isEmpty())
        database.DBParams << QStringLiteral("sql_role_name=") + login.role;
    database.Open();
}

} // namespace privileges
