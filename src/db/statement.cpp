/*
 * Carries one SQL statement from its text to its rows. SetSQL stores the text and parse gives it
 * the server's form with ? marks, noting which parameter fills which mark; prepare gets a handle
 * and lays out the buffers; execute binds the values and runs; fetchRow turns the column buffers
 * into cells. The server handle is the shared state: while it is set prepare does nothing, so a
 * change of text or database must release it first. From prepare on, the database must be
 * connected and the transaction active.
 */
#include "statement.h"

#include "database.h"
#include "errors.h"
#include "transaction.h"

#include <ibase.h>

#include <cmath>
#include <cstring>
#include <ctime>

// The output description and buffers of a prepared select.
struct TFIBStatement::Output
{
    // Raw bytes, because an XSQLDA ends in an array whose length is known only at run time.
    std::vector<char> sqlda;
    std::vector<char> buffer;
    std::vector<short> nulls;
    std::vector<QString> names;

    XSQLDA *da() { return reinterpret_cast<XSQLDA *>(sqlda.data()); }

    // Throws away the former description, so a pointer from da() must be taken again afterwards. A
    // count of 0 still gets room for one column.
    void allocate(int count)
    {
        sqlda.assign(XSQLDA_LENGTH(std::max(count, 1)), 0);
        da()->version = SQLDA_VERSION1;
        da()->sqln = short(std::max(count, 1));
    }
};

namespace {

QString upper(const QString &name)
{
    return name.toUpper();
}

// The characters a :name may hold; parse ends the name at the first other one.
bool isIdentifierChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Rounds up to a multiple of alignment: offset 13 with alignment 8 gives (13 + 7) / 8 * 8 = 16,
// while 16 stays 16.
size_t alignTo(size_t offset, size_t alignment)
{
    return (offset + alignment - 1) / alignment * alignment;
}

// Writes a scaled integer as decimal text from its digits, with no detour over a double: 12345 at
// scale -2 gives "123.45", 7 at scale 2 gives "700".
std::string scaled(int64_t value, int scale)
{
    if (scale >= 0) {
        std::string text = std::to_string(value);
        return scale == 0 ? text : text + std::string(size_t(scale), '0');
    }
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -(value + 1) + 1 : value);
    const size_t places = size_t(-scale);
    // Pads so that a digit stands before the point: 5 at scale -2 has one digit, gets 2 - 1 + 1 =
    // 2 zeros, and "005" becomes "0.05".
    if (digits.size() <= places)
        digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, 1, '.');
    return negative ? "-" + digits : digits;
}

std::string formatTm(const struct tm &t, bool date, bool time)
{
    char text[64];
    if (date && time)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    else if (date)
        std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    else
        std::strftime(text, sizeof text, "%H:%M:%S", &t);
    return text;
}

// Reads the whole blob into memory, piece by piece; after a failed read it is still closed before
// the error is thrown.
std::string readBlob(isc_db_handle *db, isc_tr_handle *tr, ISC_QUAD id)
{
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    isc_open_blob2(status, db, tr, &blob, &id, 0, nullptr);
    fib::check(status);
    std::string text;
    char segment[8192];
    for (;;) {
        unsigned short length = 0;
        const ISC_STATUS result = isc_get_segment(status, &blob, &length, sizeof segment, segment);
        // isc_segment is no failure: the segment was longer than the buffer and the rest follows.
        // One of 20000 bytes arrives as 8192, 8192 and 3616.
        if (result != 0 && status[1] != isc_segment)
            break;
        text.append(segment, length);
    }
    const bool failed = status[1] != isc_segstr_eof && status[1] != isc_segment && status[1] != 0;
    // A status of its own, so that closing does not overwrite the read error checked below.
    ISC_STATUS_ARRAY closeStatus;
    isc_close_blob(closeStatus, &blob);
    if (failed)
        fib::check(status);
    return text;
}

} // namespace

// ---- TParam ----------------------------------------------------------------

void TParam::SetAsString(const QString &value)
{
    m_kind = Kind::Text;
    m_text = value.toStdString();
    m_nullIndicator = 0;
}

void TParam::SetAsInteger(int value)
{
    m_kind = Kind::Integer;
    m_integer = value;
    m_nullIndicator = 0;
}

// The text is emptied as well because execute sends a null as text, with the indicator -1 marking
// it as null.
void TParam::Clear()
{
    m_kind = Kind::Null;
    m_text.clear();
    m_nullIndicator = -1;
}

// ---- TFIBStatement -----------------------------------------------------------

TFIBStatement::TFIBStatement() : m_output(std::make_unique<Output>()) {}

TFIBStatement::~TFIBStatement()
{
    // m_ranIn is set only from a successful execute until that transaction ends, so a transaction
    // already over is not called here.
    if (m_ranIn)
        m_ranIn->forgetStatement(this);
    releaseHandle();
    if (m_database)
        m_database->detachStatement(this);
}

void TFIBStatement::SetDatabase(TFIBDatabase *database)
{
    if (database == m_database)
        return;
    // The handle belongs to the old connection and must go before m_database changes; the next
    // execute prepares anew.
    releaseHandle();
    if (m_database)
        m_database->detachStatement(this);
    m_database = database;
    if (m_database)
        m_database->attachStatement(this);
}

// Close lets the subclass finish with the old statement, and the handle goes because prepare would
// otherwise keep the old text in use. parse rebuilds the parameters, so values bound before are
// lost and references from ParamByName no longer hold. The parameter check setting is read in
// parse and so has to be made beforehand.
void TFIBStatement::SetSQL(const QStringList &lines)
{
    Close();
    releaseHandle();
    m_text = lines.join(QLatin1Char('\n'));
    parse();
}

// Finds the :name parameters outside string literals, quoted identifiers and
// comments, and replaces each by a question mark.
void TFIBStatement::parse()
{
    m_params.clear();
    m_positions.clear();
    const std::string text = m_text.toStdString();
    if (!m_paramCheck) {
        m_serverText = text;
        return;
    }
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            // A doubled quote needs no case of its own: 'it''s' is copied as 'it' and then 's'. An
            // unclosed one runs to the end of the text.
            const size_t end = text.find(c, i + 1);
            const size_t stop = end == std::string::npos ? text.size() : end + 1;
            out.append(text, i, stop - i);
            i = stop;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const size_t end = text.find('\n', i);
            const size_t stop = end == std::string::npos ? text.size() : end;
            out.append(text, i, stop - i);
            i = stop;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? text.size() : end + 2;
            out.append(text, i, stop - i);
            i = stop;
        } else if (c == ':' && i + 1 < text.size() && isIdentifierChar(text[i + 1])) {
            size_t end = i + 1;
            while (end < text.size() && isIdentifierChar(text[end]))
                ++end;
            const QString name = QString::fromStdString(text.substr(i + 1, end - i - 1));
            int index = -1;
            for (size_t k = 0; k < m_params.size(); ++k)
                if (upper(m_params[k]->Name()) == upper(name))
                    index = int(k);
            if (index < 0) {
                m_params.push_back(std::make_unique<TParam>(name));
                index = int(m_params.size()) - 1;
            }
            // One entry for each mark, while a repeated name shares its parameter: "a = :id or b =
            // :ID" becomes "a = ? or b = ?" with one parameter and the positions 0, 0.
            m_positions.push_back(index);
            out += '?';
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    m_serverText = out;
}

// Ignores case, as parse does when it merges names. An unknown name throws, so the reference
// returned is always a real parameter.
TParam &TFIBStatement::ParamByName(const QString &name)
{
    for (auto &param : m_params)
        if (param->Name().compare(name, Qt::CaseInsensitive) == 0)
            return *param;
    throw EDatabaseError(QStringLiteral("Parameter \"%1\" not found.").arg(name));
}

void TFIBStatement::requireReady() const
{
    if (!m_database || !m_database->Connected())
        throw EDatabaseError(QStringLiteral("Database not connected."));
    if (!m_transaction || !m_transaction->Active())
        throw EDatabaseError(QStringLiteral("Transaction is not active."));
}

void TFIBStatement::markRan()
{
    m_ranIn = m_transaction;
    m_transaction->statementRan(this);
}

// The link is cut before the hook runs, so the destructor will not call back into a transaction
// that has ended.
void TFIBStatement::endedByTransaction()
{
    m_ranIn = nullptr;
    transactionEnding();
}

// Without a connected database the handle is just forgotten. The status is not looked at, so this
// can run in the destructor and ahead of a throw.
void TFIBStatement::releaseHandle() noexcept
{
    if (m_handle && m_database && m_database->Connected()) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &m_handle, DSQL_drop);
    }
    m_handle = 0;
}

void TFIBStatement::prepare()
{
    if (m_handle)
        return;
    requireReady();
    ISC_STATUS_ARRAY status;
    isc_stmt_handle handle = 0;
    isc_dsql_allocate_statement(status, m_database->handle(), &handle);
    fib::check(status);
    m_handle = handle;

    Output &out = *m_output;
    // A first guess of 20 columns; a wider select reports its true count in sqld and is described
    // again below.
    out.allocate(20);
    isc_dsql_prepare(status, m_transaction->handle(), &m_handle, 0, m_serverText.c_str(), SQL_DIALECT_V6, out.da());
    if (status[0] == 1 && status[1]) {
        std::vector<ISC_STATUS> saved(status, status + ISC_STATUS_LENGTH);
        // Released before the throw, or the next prepare would find a handle and take the
        // statement for prepared.
        releaseHandle();
        fib::check(saved.data());
    }
    if (out.da()->sqld > out.da()->sqln) {
        out.allocate(out.da()->sqld);
        isc_dsql_describe(status, &m_handle, SQL_DIALECT_V6, out.da());
        fib::check(status);
    }

    // One buffer for every output column, each at its type's alignment.
    XSQLDA *da = out.da();
    const int count = da->sqld;
    size_t size = 0;
    std::vector<size_t> offsets(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        XSQLVAR &var = da->sqlvar[k];
        const int type = var.sqltype & ~1;
        size_t length = size_t(var.sqllen);
        // The data of a VARCHAR starts with its two-byte length, which sqllen leaves out.
        if (type == SQL_VARYING)
            length += 2;
        // A 10-byte VARCHAR fills bytes 0 to 11, so a BIGINT behind it starts at 16, not at 12.
        size = alignTo(size, 8);
        offsets[size_t(k)] = size;
        size += length;
        (void)type;
    }
    out.buffer.assign(size + 8, 0);
    out.nulls.assign(size_t(std::max(count, 1)), 0);
    out.names.clear();
    for (int k = 0; k < count; ++k) {
        XSQLVAR &var = da->sqlvar[k];
        // These addresses point into buffer and nulls, so neither vector may be resized while the
        // statement stays prepared.
        var.sqldata = out.buffer.data() + offsets[size_t(k)];
        var.sqlind = &out.nulls[size_t(k)];
        var.sqltype |= 1; // always ask for the null indicator
        out.names.push_back(QString::fromUtf8(var.aliasname, var.aliasname_length));
    }

    // The input description: the types come from the values bound, the server converts.
    const int inputs = int(m_positions.size());
    m_input.assign(XSQLDA_LENGTH(std::max(inputs, 1)), 0);
    XSQLDA *in = reinterpret_cast<XSQLDA *>(m_input.data());
    in->version = SQLDA_VERSION1;
    in->sqln = short(std::max(inputs, 1));
    isc_dsql_describe_bind(status, &m_handle, SQL_DIALECT_V6, in);
    fib::check(status);
    // Catches a text where parse and the server count differently, such as a ? typed in the SQL
    // itself: it has no entry in m_positions, so execute would have no value for it.
    if (in->sqld != inputs) {
        releaseHandle();
        throw EDatabaseError(
            QStringLiteral("The statement has %1 parameters, the server expects %2.").arg(inputs).arg(int(in->sqld)));
    }
}

void TFIBStatement::execute()
{
    // Checked here too, because prepare returns at once when a handle exists.
    requireReady();
    prepare();
    XSQLDA *in = m_positions.empty() ? nullptr : reinterpret_cast<XSQLDA *>(m_input.data());
    // The descriptors point straight at the members of each TParam, so they are filled again on
    // every run to match the kind bound now.
    for (size_t k = 0; k < m_positions.size(); ++k) {
        TParam &param = *m_params[size_t(m_positions[k])];
        XSQLVAR &var = in->sqlvar[k];
        var.sqlscale = 0;
        var.sqlind = &param.m_nullIndicator;
        switch (param.m_kind) {
        case TParam::Kind::Integer:
            // The + 1 marks the type as nullable, which makes the server heed sqlind.
            var.sqltype = SQL_LONG + 1;
            var.sqllen = sizeof(ISC_LONG);
            var.sqlsubtype = 0;
            var.sqldata = reinterpret_cast<char *>(&param.m_integer);
            break;
        case TParam::Kind::Text:
        case TParam::Kind::Null:
            var.sqltype = SQL_TEXT + 1;
            var.sqllen = short(std::min<size_t>(param.m_text.size(), 32767));
            var.sqldata = param.m_text.data();
            break;
        }
    }
    ISC_STATUS_ARRAY status;
    // For a select this opens the cursor that fetchRow reads from.
    isc_dsql_execute(status, m_transaction->handle(), &m_handle, SQL_DIALECT_V6, in);
    fib::check(status);
    // Only after the check: a refused execution leaves m_ranIn as it was.
    markRan();
}

int TFIBStatement::outputCount() const
{
    return int(m_output->names.size());
}

QString TFIBStatement::outputName(int index) const
{
    return m_output->names[size_t(index)];
}

// Fetches the next row into the caller's vector and gives false after the last one. Cells already
// there are reused: only the kind, the padding and the value for that kind are written, so a
// reader must look at the kind first.
bool TFIBStatement::fetchRow(std::vector<TCell> &row)
{
    ISC_STATUS_ARRAY status;
    XSQLDA *da = m_output->da();
    const ISC_STATUS result = isc_dsql_fetch(status, &m_handle, SQL_DIALECT_V6, da);
    // 100 marks the end of the cursor and is no error, so it is sorted out before the check.
    if (result == 100)
        return false;
    fib::check(status);

    const int count = da->sqld;
    row.resize(size_t(count));
    for (int k = 0; k < count; ++k) {
        const XSQLVAR &var = da->sqlvar[k];
        TCell &cell = row[size_t(k)];
        cell.padding = 0;
        if (*var.sqlind < 0) {
            cell.kind = TCell::Null;
            continue;
        }
        const char *data = var.sqldata;
        // Bit 0 is the nullable flag that prepare set; without masking it no case would match.
        switch (var.sqltype & ~1) {
        case SQL_TEXT: {
            // The padding is counted, not copied: a CHAR(63) name is 252 bytes, most of them blanks.
            size_t length = size_t(var.sqllen);
            while (length > 0 && data[length - 1] == ' ')
                --length;
            cell.kind = TCell::Text;
            cell.text.assign(data, length);
            cell.padding = static_cast<unsigned short>(size_t(var.sqllen) - length);
            break;
        }
        case SQL_VARYING: {
            short length;
            std::memcpy(&length, data, sizeof length);
            cell.kind = TCell::Text;
            cell.text.assign(data + 2, size_t(length));
            break;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t value = 0;
            if ((var.sqltype & ~1) == SQL_SHORT) {
                short v;
                std::memcpy(&v, data, sizeof v);
                value = v;
            } else if ((var.sqltype & ~1) == SQL_LONG) {
                ISC_LONG v;
                std::memcpy(&v, data, sizeof v);
                value = v;
            } else {
                ISC_INT64 v;
                std::memcpy(&v, data, sizeof v);
                value = v;
            }
            // A NUMERIC(9,2) holding 123.45 arrives as 12345 with scale -2: real becomes 12345 *
            // 10^-2, and text keeps the exact digits.
            if (var.sqlscale == 0) {
                cell.kind = TCell::Integer;
                cell.integer = value;
            } else {
                cell.kind = TCell::Float;
                cell.real = double(value) * std::pow(10.0, var.sqlscale);
                cell.text = scaled(value, var.sqlscale);
            }
            break;
        }
        case SQL_FLOAT: {
            float v;
            std::memcpy(&v, data, sizeof v);
            cell.kind = TCell::Float;
            cell.real = v;
            cell.text = QString::number(double(v)).toStdString();
            break;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double v;
            std::memcpy(&v, data, sizeof v);
            cell.kind = TCell::Float;
            cell.real = v;
            cell.text = QString::number(v).toStdString();
            break;
        }
        case SQL_BOOLEAN:
            cell.kind = TCell::Integer;
            cell.integer = *data ? 1 : 0;
            break;
        case SQL_TIMESTAMP: {
            struct tm t
            {};
            isc_decode_timestamp(reinterpret_cast<ISC_TIMESTAMP *>(const_cast<char *>(data)), &t);
            cell.kind = TCell::Text;
            cell.text = formatTm(t, true, true);
            break;
        }
        case SQL_TYPE_DATE: {
            struct tm t
            {};
            isc_decode_sql_date(reinterpret_cast<ISC_DATE *>(const_cast<char *>(data)), &t);
            cell.kind = TCell::Text;
            cell.text = formatTm(t, true, false);
            break;
        }
        case SQL_TYPE_TIME: {
            struct tm t
            {};
            isc_decode_sql_time(reinterpret_cast<ISC_TIME *>(const_cast<char *>(data)), &t);
            cell.kind = TCell::Text;
            cell.text = formatTm(t, false, true);
            break;
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, data, sizeof id);
            cell.kind = TCell::Text;
            // The row holds just the blob's id; the content takes further calls to the server
            // here, in the statement's current transaction.
            cell.text = readBlob(m_database->handle(), m_transaction->handle(), id);
            break;
        }
        // A column type without a case above reads as NULL.
        default: cell.kind = TCell::Null; break;
        }
    }
    return true;
}

// DSQL_close ends the cursor but keeps the statement prepared, so execute can run it again without
// a new prepare; the DSQL_drop in releaseHandle gives up both.
void TFIBStatement::closeCursorHandle() noexcept
{
    if (m_handle && m_database && m_database->Connected()) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &m_handle, DSQL_close);
    }
}
