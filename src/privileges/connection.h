#pragma once

#include "db/database.h"
#include "db/transaction.h"

#include <QString>

// The one way this program attaches a database, for the window and for
// permora-cli alike: a connection string, a login and an optional role, and
// always the same character set, so that both read names alike.
namespace privileges {

struct Login
{
    QString connection; // as the client library takes it: a path, host:path, host/port:path
    QString user; // as typed; the server upper-cases it unless it is in double quotes
    QString password;
    QString role; // empty: none
    int connectTimeout = 0; // seconds the server has to answer the connection; 0: the client's own
};

// A source of grants: a database to attach with a login, or an export taken
// earlier (a file read back). Every use case reads one.
struct Source
{
    QString title; // how the texts name it: the database line, or the file
    Login login; // the database; for a script, its user still names who runs the SQL
    QString scriptFile; // set: read this export instead of attaching
    // A project's security database (a connection string): where the server's users are read, as the
    // window reads them. Empty: through the target itself.
    QString securityDatabase;
};

// The login where none is given: ISC_USER, otherwise SYSDBA (as isql takes it).
QString defaultUser();

// The character set of every connection: names come and go as UTF-8.
QString connectionCharacterSet();

// Sets database's name and parameters from login and attaches. The password
// does not stay in the parameters.
void open(TFIBDatabase &database, const Login &login);

// A database attached by login with a transaction of its own, for work that
// reads it once; detached when it goes.
struct Attachment
{
    explicit Attachment(const Login &login);
    ~Attachment();
    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;
    TFIBDatabase database;
    TFIBTransaction transaction;
};

} // namespace privileges
