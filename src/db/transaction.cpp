/*
 * Starts, commits and rolls back one Firebird transaction through the isc_ client calls, and runs
 * callers' work inside it. The transaction counts as active while its handle is nonzero.
 * Statements register through statementRan, and they are closed before the transaction is
 * committed or rolled back. readingIn joins a transaction that is already active, while writingIn
 * insists on a fresh one and turns database errors from the work into a result.
 */
#include "transaction.h"

#include "database.h"
#include "errors.h"
#include "statement.h"

#include <ibase.h>

#include <algorithm>

namespace {

// The block isc_start_multiple takes for each database.
struct TransactionBlock
{
    isc_db_handle *database;
    long tpbLength;
    const char *tpb;
};

} // namespace

TFIBTransaction::~TFIBTransaction()
{
    // An exception must not leave a destructor, so a failed rollback is dropped and the detaching
    // below still happens.
    try {
        SetActive(false);
    } catch (...) {
    }
    if (m_database)
        m_database->detachTransaction(this);
}

void TFIBTransaction::SetDefaultDatabase(TFIBDatabase *database)
{
    if (m_database)
        m_database->detachTransaction(this);
    m_database = database;
    if (m_database)
        m_database->attachTransaction(this);
}

void TFIBTransaction::SetActive(bool active)
{
    if (active && !Active())
        StartTransaction();
    else if (!active && Active())
        Rollback();
}

void TFIBTransaction::StartTransaction()
{
    if (Active())
        throw EDatabaseError(QStringLiteral("Transaction already active."));
    if (!m_database || !m_database->Connected())
        throw EDatabaseError(QStringLiteral("Database not connected."));
    TransactionBlock block{m_database->handle(), 0, nullptr};
    ISC_STATUS_ARRAY status;
    // The new handle stays in a local until the check has passed, so a failed start leaves the
    // transaction inactive.
    isc_tr_handle handle = 0;
    isc_start_multiple(status, &handle, 1, &block);
    fib::check(status);
    m_handle = handle;
}

void TFIBTransaction::Commit()
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Transaction is not active."));
    // The statements are closed before the server is asked, so they stay closed even when the
    // commit fails.
    closeStatements();
    ISC_STATUS_ARRAY status;
    isc_commit_transaction(status, &m_handle);
    // A failed commit leaves the transaction active, to be rolled back.
    fib::check(status);
    m_handle = 0;
}

void TFIBTransaction::Rollback()
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Transaction is not active."));
    closeStatements();
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &m_handle);
    // Whatever the server says, nothing of this transaction can be used any more.
    m_handle = 0;
    fib::check(status);
}

void TFIBTransaction::connectionClosing()
{
    if (!Active())
        return;
    closeStatements();
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &m_handle);
    m_handle = 0;
}

void TFIBTransaction::statementRan(TFIBStatement *statement)
{
    if (std::find(m_ran.begin(), m_ran.end(), statement) == m_ran.end())
        m_ran.push_back(statement);
}

void TFIBTransaction::forgetStatement(TFIBStatement *statement)
{
    m_ran.erase(std::remove(m_ran.begin(), m_ran.end(), statement), m_ran.end());
}

void TFIBTransaction::closeStatements()
{
    // The list is moved out first: a forgetStatement call made during the closing then changes
    // m_ran, not the list being walked.
    const auto ran = std::move(m_ran);
    m_ran.clear();
    for (TFIBStatement *statement : ran)
        statement->endedByTransaction();
}

namespace fib {

void readingIn(TFIBTransaction &transaction, const std::function<void()> &work)
{
    const bool started = !transaction.Active();
    if (started)
        transaction.StartTransaction();
    try {
        work();
    } catch (...) {
        // The work may have ended the transaction itself before throwing; Rollback would then
        // throw and hide the original error.
        if (started && transaction.Active())
            transaction.Rollback();
        throw;
    }
    if (started)
        transaction.Rollback();
}

Written writingIn(TFIBTransaction &transaction, const std::function<bool()> &work, QString *reason)
{
    // This stands outside the try block: an error in ending the old transaction or starting the
    // new one reaches the caller as an exception, not as Failed.
    if (transaction.Active())
        transaction.SetActive(false);
    transaction.StartTransaction();
    auto rollBack = [&] {
        try {
            if (transaction.Active())
                transaction.Rollback();
        } catch (const EDatabaseError &) {
            // A lost connection rolls back on the server's side; the handle is gone either way.
        }
    };
    try {
        if (!work()) {
            rollBack();
            return Written::Cancelled;
        }
        transaction.Commit();
    } catch (const EDatabaseError &error) {
        if (reason)
            *reason = error.message().trimmed();
        rollBack();
        return Written::Failed;
    }
    return Written::Committed;
}

void executeImmediate(TFIBTransaction &transaction, const QString &statement)
{
    const QByteArray text = statement.toUtf8();
    ISC_STATUS_ARRAY status;
    // The length 0 tells the client library that the text ends with a null byte, which QByteArray
    // supplies.
    isc_dsql_execute_immediate(status, transaction.DefaultDatabase()->handle(), transaction.handle(), 0,
                               text.constData(), SQL_DIALECT_V6, nullptr);
    check(status);
}

} // namespace fib
