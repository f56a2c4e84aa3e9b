#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class TFIBTransaction;
class TFIBStatement;

// One connection to a database, over the client library's attachment handle.
class TFIBDatabase
{
public:
    TFIBDatabase() = default;
    ~TFIBDatabase();
    TFIBDatabase(const TFIBDatabase &) = delete;
    TFIBDatabase &operator=(const TFIBDatabase &) = delete;

    // The connection string and the parameter lines ("user_name=...", "password=...").
    QString DBName;
    QStringList DBParams;
    TFIBTransaction *DefaultTransaction = nullptr;

    bool Connected() const { return m_handle != 0; }
    // Attaches; the "password=" lines are dropped from DBParams once the
    // attach is done, whether or not it succeeded.
    void Open();
    // Rolls back the connection's active transactions, closes its statements, detaches.
    void Close();

    // The on-disk structure version of the attached database (12 on Firebird 3), 0 when closed.
    int OdsMajor() const { return m_odsMajor; }

    // The value of a DBParams line ("user_name" gives what follows "user_name="), empty if absent.
    QString ParamValue(const QString &name) const;

    // For the components of this library.
    unsigned int *handle() { return &m_handle; }
    void attachStatement(TFIBStatement *statement);
    void detachStatement(TFIBStatement *statement);
    void attachTransaction(TFIBTransaction *transaction);
    void detachTransaction(TFIBTransaction *transaction);

private:
    void forgetPassword();

    unsigned int m_handle = 0;
    int m_odsMajor = 0;
    std::vector<TFIBStatement *> m_statements;
    std::vector<TFIBTransaction *> m_transactions;
};

namespace fib {
// Points the embedded engine at a lock folder the current user can write,
// unless FIREBIRD_LOCK is already set. Runs once, before the first attach.
void ensureLockFolder();
// Ends the client library's work (engine, plugins, threads) before the program ends.
void shutdown();
// Once attached, the client library catches SIGINT and SIGTERM and shuts
// itself down, leaving every connection dead while the program runs on. This
// refuses that shutdown (through its documented shutdown callback), so the
// program's own handlers end the program cleanly instead.
void leaveSignalsToTheProgram();
// Creates an empty database; the connection string may name a server.
void createDatabase(const QString &connectionString, const QString &user, const QString &password);
} // namespace fib
