#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

// Every failure of the database components is an EDatabaseError. Failures the
// client library or the server reports are EFIBInterBaseError and carry the
// SQLCODE and the gds codes of the status vector.
class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The server's error code for a table it does not have (isc_dsql_relation_err).
constexpr long TableUnknownCode = 335544580;

class EFIBInterBaseError : public EDatabaseError
{
public:
    EFIBInterBaseError(const QString &message, int sqlCode, std::vector<long> gdsCodes);
    int sqlCode() const { return m_sqlCode; }
    const std::vector<long> &gdsCodes() const { return m_gdsCodes; }
    bool hasGdsCode(long code) const;

private:
    int m_sqlCode;
    std::vector<long> m_gdsCodes;
};

namespace fib {
// Throws EFIBInterBaseError when the status vector reports an error.
void check(const intptr_t *status);
// The message for a status vector: the SQL message, then each line of the
// server's error text, each ending in a full stop and a line break.
QString statusMessage(const intptr_t *status);
} // namespace fib
