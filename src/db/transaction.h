#pragma once

#include <QString>

#include <functional>
#include <vector>

class TFIBDatabase;
class TFIBStatement;

// A transaction on one connection. Ending it in any way closes every statement
// that ran in it.
class TFIBTransaction
{
public:
    TFIBTransaction() = default;
    ~TFIBTransaction();
    TFIBTransaction(const TFIBTransaction &) = delete;
    TFIBTransaction &operator=(const TFIBTransaction &) = delete;

    void SetDefaultDatabase(TFIBDatabase *database);
    TFIBDatabase *DefaultDatabase() const { return m_database; }

    bool Active() const { return m_handle != 0; }
    // true starts a transaction when none is active; false rolls back an active one.
    void SetActive(bool active);
    void StartTransaction();
    void Commit();
    void Rollback();

    // For the components of this library.
    unsigned int *handle() { return &m_handle; }
    void statementRan(TFIBStatement *statement);
    void forgetStatement(TFIBStatement *statement);
    // The connection is going away: roll back without touching its statements' handles.
    void connectionClosing();

private:
    void closeStatements();

    TFIBDatabase *m_database = nullptr;
    unsigned int m_handle = 0;
    std::vector<TFIBStatement *> m_ran;
};

namespace fib {
// Runs work in transaction: started for it where it is inactive, and then
// rolled back afterwards (work that only reads), also when work throws.
void readingIn(TFIBTransaction &transaction, const std::function<void()> &work);

// The one way to write: work runs in a transaction of its own (one still
// active is ended first), committed when work returns true, rolled back
// whole when it returns false (Cancelled) or throws a database error
// (Failed, the server's message in *reason). The transaction is inactive after.
enum class Written { Committed, Cancelled, Failed };
Written writingIn(TFIBTransaction &transaction, const std::function<bool()> &work, QString *reason);
// Runs one statement without parameters or rows in transaction (active), sent as it stands in
// one call: for the many GRANT and REVOKE statements of a plan.
void executeImmediate(TFIBTransaction &transaction, const QString &statement);
} // namespace fib
