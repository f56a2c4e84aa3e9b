/*
 * Turns the client library's status vectors into exceptions. check is the way in: a vector that
 * reports an error has its text built by statusMessage and its codes collected by gdsCodesOf, and
 * both travel in the thrown EFIBInterBaseError. hasGdsCode then lets a caller tell one failure
 * from another.
 */
#include "errors.h"

#include <ibase.h>

#include <algorithm>

EDatabaseError::EDatabaseError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
{
}

EFIBInterBaseError::EFIBInterBaseError(const QString &message, int sqlCode, std::vector<long> gdsCodes)
    : EDatabaseError(message), m_sqlCode(sqlCode), m_gdsCodes(std::move(gdsCodes))
{
}

bool EFIBInterBaseError::hasGdsCode(long code) const
{
    return std::find(m_gdsCodes.begin(), m_gdsCodes.end(), code) != m_gdsCodes.end();
}

namespace fib {

namespace {

QString asSentence(QString line)
{
    line = line.trimmed();
    if (!line.endsWith(QLatin1Char('.')))
        line += QLatin1Char('.');
    return line + QLatin1Char('\n');
}

// Walks the vector as tag and value pairs up to isc_arg_end; a cstring has two values, so two
// slots are skipped to stay in step. {isc_arg_gds, 335544580, isc_arg_end} gives one code.
std::vector<long> gdsCodesOf(const ISC_STATUS *status)
{
    std::vector<long> codes;
    const ISC_STATUS *p = status;
    while (*p != isc_arg_end) {
        const ISC_STATUS kind = *p++;
        switch (kind) {
        case isc_arg_gds: codes.push_back(static_cast<long>(*p++)); break;
        case isc_arg_cstring: p += 2; break;
        default: ++p; break;
        }
    }
    return codes;
}

} // namespace

QString statusMessage(const intptr_t *status)
{
    const ISC_STATUS *sv = status;
    QString message;
    char buffer[1024];
    const short sqlCode = static_cast<short>(isc_sqlcode(sv));
    isc_sql_interprete(sqlCode, buffer, sizeof buffer);
    message += asSentence(QString::fromUtf8(buffer));
    const ISC_STATUS *cursor = sv;
    // fb_interpret moves cursor on by itself and gives 0 after the last message.
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0)
        message += asSentence(QString::fromUtf8(buffer));
    return message;
}

void check(const intptr_t *status)
{
    const ISC_STATUS *sv = status;
    if (sv[0] == 1 && sv[1] != 0)
        throw EFIBInterBaseError(statusMessage(status), isc_sqlcode(sv), gdsCodesOf(sv));
}

} // namespace fib
