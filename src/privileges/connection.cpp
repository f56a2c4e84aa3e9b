#include "connection.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include "db/client.h"
#include "db/database.h"
#include "db/errors.h"

namespace privileges {

QString connectionCharacterSet()
{
    return QStringLiteral("UTF8");
}

namespace {

// The embedded engine's refusal of a file another process's engine has open.
bool heldByAnotherEngine(const EFIBInterBaseError &error)
{
    constexpr long IoErrorCode = 335544344; // isc_io_error
    return error.hasGdsCode(IoErrorCode)
           && error.message().contains(QLatin1String("already opened with engine instance"));
}

} // namespace

QString defaultUser()
{
    return qEnvironmentVariableIsSet("ISC_USER") ? qEnvironmentVariable("ISC_USER") : QStringLiteral("SYSDBA");
}

void open(TFIBDatabase &database, const Login &login)
{
    database.DBName = login.connection;
    database.DBParams.clear();
    database.DBParams << QStringLiteral("user_name=") + login.user << QStringLiteral("password=") + login.password
                      << QStringLiteral("lc_ctype=") + connectionCharacterSet();
    if (!login.role.isEmpty())
        database.DBParams << QStringLiteral("sql_role_name=") + login.role;
    if (login.connectTimeout > 0)
        database.DBParams << QStringLiteral("connect_timeout=") + QString::number(login.connectTimeout);
    try {
        // A Local database another process's engine holds a moment (checks of a fleet side by side, a
        // project's security database they share): tried again for up to fifteen seconds.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            try {
                database.Open();
                break;
            } catch (const EFIBInterBaseError &error) {
                if (waited.elapsed() > 15000 || !heldByAnotherEngine(error))
                    throw;
                QThread::msleep(1 + QRandomGenerator::global()->bounded(4));
            }
        }
    } catch (const EFIBInterBaseError &error) {
        // A file of a newer Firebird than the loaded engine: say which, and how to start with a matching client.
        const QString advice = fib::structureAdvice(error.message());
        if (advice.isEmpty())
            throw;
        throw EFIBInterBaseError(error.message().trimmed() + QStringLiteral("\n\n") + advice, error.sqlCode(),
                                 error.gdsCodes());
    }
}

Attachment::Attachment(const Login &login)
{
    database.DefaultTransaction = &transaction;
    transaction.SetDefaultDatabase(&database);
    open(database, login);
}

Attachment::~Attachment()
{
    try {
        database.Close();
    } catch (const EDatabaseError &) {
        // Gone already: nothing is left to let go.
    }
}

} // namespace privileges
