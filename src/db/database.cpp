/*
 * Opens and closes a connection through the client library's C interface and prepares the process
 * for the embedded engine. Open turns the parameter lines into a binary parameter block, attaches,
 * and keeps the handle, whose being non-zero is what connected means. Statements and transactions
 * enter themselves in lists of plain pointers, through which Close ends their work before it
 * detaches. The lock folder has to be chosen before the first attach, so both Open and
 * createDatabase ask for it first.
 */
#include "database.h"

#include "errors.h"
#include "statement.h"
#include "transaction.h"

#include <ibase.h>

#include <algorithm>
#include <mutex>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appends one item: the tag, one length byte, then the UTF-8 bytes. "SYSDBA" becomes the tag, 6
// and six letters. The limit counts bytes, not characters: 128 letters of two bytes each make 256
// and are refused. The local copy is overwritten on both ways out because the value may be a
// password.
void addDpbItem(std::string &dpb, char tag, const QString &value, const char *what)
{
    QByteArray bytes = value.toUtf8();
    // A parameter block item holds 255 bytes; a longer value is refused, not cut.
    if (bytes.size() > 255) {
        bytes.fill('\0');
        throw EDatabaseError(QStringLiteral("The %1 is longer than 255 bytes.").arg(QLatin1String(what)));
    }
    dpb += tag;
    dpb += char(bytes.size());
    dpb.append(bytes.constData(), size_t(bytes.size()));
    bytes.fill('\0');
}

// Asks the attached database for its major structure version. A failed request or an unexpected
// answer gives 0 and does not undo the attach.
int readOdsMajor(isc_db_handle *db)
{
    const char items[] = {isc_info_ods_version, isc_info_end};
    char result[64] = {};
    ISC_STATUS_ARRAY status;
    if (isc_database_info(status, db, sizeof items, items, sizeof result, result))
        return 0;
    if (result[0] != isc_info_ods_version)
        return 0;
    // The answer is the item's tag, a length of two bytes, low byte first, and then the value in
    // that many bytes. With length 4, the bytes 12 0 0 0 give 12.
    const short length = short(isc_vax_integer(result + 1, 2));
    return int(isc_vax_integer(result + 3, length));
}

} // namespace

TFIBDatabase::~TFIBDatabase()
{
    // Close can throw when detaching fails, and an exception leaving a destructor would end the
    // program.
    try {
        Close();
    } catch (...) {
    }
}

QString TFIBDatabase::ParamValue(const QString &name) const
{
    // The first matching line wins. Blanks around the name are ignored but those after the equals
    // sign belong to the value: "user_name = bob" gives " bob". After Open the password is no
    // longer found here.
    for (const QString &line : DBParams) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

void TFIBDatabase::Open()
{
    // Returns before the guard below exists, so a repeated call leaves DBParams untouched.
    if (Connected())
        return;
    // On every way out, also a refused one.
    struct ForgetPassword
    {
        TFIBDatabase *database;
        ~ForgetPassword() { database->forgetPassword(); }
    } forget{this};
    if (DBName.isEmpty())
        throw EDatabaseError(QStringLiteral("Database name is missing."));
    fib::ensureLockFolder();

    std::string dpb(1, char(isc_dpb_version1));
    for (const QString &line : DBParams) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines without an equals sign are skipped, as are names not listed below; neither is an
        // error.
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("user_name"))
            addDpbItem(dpb, isc_dpb_user_name, value, "user name");
        else if (key == QLatin1String("password"))
            addDpbItem(dpb, isc_dpb_password, value, "password");
        else if (key == QLatin1String("lc_ctype"))
            addDpbItem(dpb, isc_dpb_lc_ctype, value, "character set");
        else if (key == QLatin1String("sql_role_name"))
            addDpbItem(dpb, isc_dpb_sql_role_name, value, "role name");
        else if (key == QLatin1String("connect_timeout")) {
            // Seconds the client waits for the server to answer the connection, as four bytes, low first.
            const quint32 seconds = value.toUInt();
            dpb += char(isc_dpb_connect_timeout);
            dpb += char(4);
            // 300 seconds, hexadecimal 12C, go out as the bytes 2C 01 00 00. A value that is not a
            // number has become 0.
            for (int shift = 0; shift < 32; shift += 8)
                dpb += char((seconds >> shift) & 0xff);
        }
    }

    const QByteArray name = DBName.toUtf8();
    ISC_STATUS_ARRAY status;
    // Attaching goes through a local handle, so a refused attach leaves m_handle at 0 and
    // Connected() false.
    isc_db_handle handle = 0;
    isc_attach_database(status, short(name.size()), name.constData(), &handle, short(dpb.size()), dpb.data());
    // The password does not outlive the attach: neither in the block nor in the parameters.
    std::fill(dpb.begin(), dpb.end(), '\0');
    // Stands after the wiping, since it can leave by an exception.
    fib::check(status);
    m_handle = handle;
    m_odsMajor = readOdsMajor(&m_handle);
}

void TFIBDatabase::forgetPassword()
{
    // Names are compared just as Open compares them, trimmed and without regard to case, so each
    // line that Open took as a password is dropped.
    DBParams.removeIf([](const QString &line) {
        const int eq = line.indexOf(QLatin1Char('='));
        return eq >= 0 && line.left(eq).trimmed().compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
    });
}

void TFIBDatabase::Close()
{
    if (!Connected())
        return;
    // Copies: ending a transaction or releasing a statement may change the lists.
    const auto transactions = m_transactions;
    // Transactions end first, then statements give up their handles, and the detach comes last,
    // while the attachment those handles depend on still exists.
    for (TFIBTransaction *transaction : transactions)
        transaction->connectionClosing();
    const auto statements = m_statements;
    for (TFIBStatement *statement : statements) {
        statement->endedByTransaction();
        statement->releaseHandle();
    }
    ISC_STATUS_ARRAY status;
    isc_detach_database(status, &m_handle);
    // A connection lost on the way leaves nothing to detach from: forget it either way.
    m_handle = 0;
    m_odsMajor = 0;
    // Reported only after the fields are reset, so even when this throws the object counts as
    // closed and may be opened again.
    fib::check(status);
}

void TFIBDatabase::attachStatement(TFIBStatement *statement)
{
    // The list does not own what it points to; a statement must be taken out with detachStatement
    // before it goes away, or Close would call a dead object.
    m_statements.push_back(statement);
}

void TFIBDatabase::detachStatement(TFIBStatement *statement)
{
    // A pointer that is not in the list is no error.
    m_statements.erase(std::remove(m_statements.begin(), m_statements.end(), statement), m_statements.end());
}

void TFIBDatabase::attachTransaction(TFIBTransaction *transaction)
{
    m_transactions.push_back(transaction);
}

void TFIBDatabase::detachTransaction(TFIBTransaction *transaction)
{
    m_transactions.erase(std::remove(m_transactions.begin(), m_transactions.end(), transaction), m_transactions.end());
}

namespace fib {

namespace {

void chooseLockFolder()
{
    // A folder chosen by the user stands, and root keeps the engine's default.
    if (std::getenv("FIREBIRD_LOCK") || geteuid() == 0)
        return;
    // The engine's default lock folder, /tmp/firebird, belongs to whoever made
    // it first; an ordinary user gets a private one instead.
    std::string folder;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folder = std::string(runtime) + "/firebird";
    else
        folder = "/tmp/firebird-" + std::to_string(geteuid());
    // The result is not looked at, because the folder may well exist from an earlier run; the test
    // below decides.
    mkdir(folder.c_str(), 0700);
    struct stat info
    {};
    // lstat does not follow a symbolic link, so only a real directory owned by this user is
    // accepted. Otherwise the variable stays unset and the engine uses its default.
    if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid())
        setenv("FIREBIRD_LOCK", folder.c_str(), 1);
}

} // namespace

void ensureLockFolder()
{
    // Once, whichever thread attaches first (compare reads both sides at once).
    static std::once_flag once;
    std::call_once(once, chooseLockFolder);
}

void shutdown()
{
    // This reason is not the signal one, so refuseSignalShutdown lets it pass.
    fb_shutdown(0, fb_shutrsn_app_stopped);
}

namespace {

int refuseSignalShutdown(const int reason, const int, void *)
{
    // Non-zero in the confirmation phase cancels the shutdown.
    return reason == fb_shutrsn_signal ? 1 : 0;
}

} // namespace

void leaveSignalsToTheProgram()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ISC_STATUS_ARRAY status;
        fb_shutdown_callback(status, refuseSignalShutdown, fb_shut_confirmation, nullptr);
    });
}

void createDatabase(const QString &connectionString, const QString &user, const QString &password)
{
    ensureLockFolder();
    // Doubles each quote inside the text, as SQL literals require: O'Brien becomes 'O''Brien'.
    auto quoted = [](QString text) {
        return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    };
    QString sql =
        QStringLiteral("CREATE DATABASE ") + quoted(connectionString) + QStringLiteral(" USER ") + quoted(user);
    // The clause is left out for an empty password rather than sent with an empty literal.
    if (!password.isEmpty())
        sql += QStringLiteral(" PASSWORD ") + quoted(password);
    sql += QStringLiteral(" PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE");
    const QByteArray text = sql.toUtf8();
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    // The statement runs without an existing attachment and fills db with one to the new database,
    // which is why a detach follows. Length 0 means the text ends at its null byte.
    isc_dsql_execute_immediate(status, &db, &tr, 0, text.constData(), SQL_DIALECT_V6, nullptr);
    check(status);
    isc_detach_database(status, &db);
    check(status);
}

} // namespace fib
