/*
 * Runs a query and keeps its rows in memory as a table with a current position, fetching from the
 * server only when a move needs a row not yet there. A row holds the server's columns, then the
 * calculated ones, which the OnCalcFields handler fills as the row arrives; extra rows supplied by
 * the program follow the server's last. TField is just a data set and a column number, so it reads
 * whichever row is current. Opening, closing and moves are passed as events from the data set to
 * its data sources and on to their listeners.
 */
#include "dataset.h"

#include "errors.h"
#include "transaction.h"

#include <algorithm>

// ---- TField ------------------------------------------------------------------

bool TField::IsNull() const
{
    // Without an active row there is no cell, and the field then counts as null.
    const TCell *cell = m_dataSet->activeCell(m_index);
    return !cell || cell->kind == TCell::Null;
}

QString TField::AsString() const
{
    const TCell *cell = m_dataSet->activeCell(m_index);
    if (!cell)
        return QString();
    switch (cell->kind) {
    case TCell::Null: return QString();
    case TCell::Integer: return QString::number(cell->integer);
    case TCell::Text:
    case TCell::Float: return cell->value();
    }
    return QString();
}

namespace {

// A text cell's bytes up to its last character other than a blank, not copied.
QByteArray unpaddedBytes(const TCell &cell)
{
    // "AB  " gives length 2, and a text of blanks only gives 0. The result points into the cell,
    // so it must not be kept once the row is fetched over or freed.
    size_t length = cell.text.size();
    while (length > 0 && cell.text[length - 1] == ' ')
        --length;
    return QByteArray::fromRawData(cell.text.data(), qsizetype(length));
}

} // namespace

QString TField::AsUnpadded() const
{
    const TCell *cell = m_dataSet->activeCell(m_index);
    if (!cell || cell->kind != TCell::Text)
        return AsString();
    return QString::fromUtf8(unpaddedBytes(*cell));
}

// Converts a text only the first time its bytes turn up; equal values in later rows share the
// string kept in seen. This pays for columns with few distinct values.
QString TField::AsUnpadded(QHash<QByteArray, QString> &seen) const
{
    const TCell *cell = m_dataSet->activeCell(m_index);
    if (!cell || cell->kind != TCell::Text)
        return AsString();
    const QByteArray bytes = unpaddedBytes(*cell);
    if (const auto found = seen.constFind(bytes); found != seen.constEnd())
        return *found;
    const QString text = QString::fromUtf8(bytes);
    // The key needs its own copy of the bytes: the view above points into the row, while seen
    // outlives it.
    seen.insert(QByteArray(bytes.constData(), bytes.size()), text);
    return text;
}

int TField::AsInteger() const
{
    const TCell *cell = m_dataSet->activeCell(m_index);
    if (!cell)
        return 0;
    switch (cell->kind) {
    case TCell::Null: return 0;
    case TCell::Integer: return int(cell->integer);
    // The fraction is cut off, not rounded: 2.9 gives 2.
    case TCell::Float: return int(cell->real);
    case TCell::Text: {
        bool ok = false;
        // Blanks around the number are allowed, so " 42 " gives 42. An empty text, other words or
        // a number beyond the range of int throw.
        const int value = QString::fromStdString(cell->text).trimmed().toInt(&ok);
        if (!ok)
            throw EDatabaseError(
                QStringLiteral("'%1' is not a valid integer value").arg(QString::fromStdString(cell->text)));
        return value;
    }
    }
    return 0;
}

void TField::SetAsString(const QString &value) const
{
    // Works only from within OnCalcFields and only on a calculated column; setCalcValue throws
    // otherwise.
    m_dataSet->setCalcValue(m_index, value);
}

// ---- TDataSource -------------------------------------------------------------

TDataSource::TDataSource(TFIBDataSet *dataSet) : m_dataSet(dataSet)
{
    if (m_dataSet)
        m_dataSet->addDataSource(this);
}

TDataSource::~TDataSource()
{
    // The data set is still called here, so it must outlive its sources.
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
}

int TDataSource::AddListener(Listener listener)
{
    // The number stored is the one returned. Numbers are not used again after a removal, so an old
    // one cannot hit a newer listener.
    m_listeners.emplace_back(m_nextId, std::move(listener));
    return m_nextId++;
}

void TDataSource::RemoveListener(int id)
{
    m_listeners.erase(
        std::remove_if(m_listeners.begin(), m_listeners.end(), [id](const auto &entry) { return entry.first == id; }),
        m_listeners.end());
}

void TDataSource::notify(DataEvent event)
{
    // A copy: a listener may add or remove listeners.
    const auto listeners = m_listeners;
    // Since the copy is walked, a listener removed during this round is still called in it, and
    // one added waits for the next event.
    for (const auto &entry : listeners)
        entry.second(event);
}

// ---- TDataLink ---------------------------------------------------------------

TDataLink::~TDataLink()
{
    if (m_source)
        m_source->RemoveListener(m_id);
}

void TDataLink::Bind(TDataSource *source, TDataSource::Listener listener)
{
    // The old listener goes first, so a link has at most one. Binding to null only unbinds, and
    // the new listener is then dropped.
    if (m_source)
        m_source->RemoveListener(m_id);
    m_source = source;
    if (m_source)
        m_id = m_source->AddListener(std::move(listener));
}

// ---- TFIBDataSet -------------------------------------------------------------

TFIBDataSet::~TFIBDataSet()
{
    // Ends the cursor without the Closed event that Close would send.
    closeCursor();
}

void TFIBDataSet::AddCalcField(const QString &name, int size)
{
    // Has to happen before Open, which builds the column names from this list. The size limits the
    // length of the text.
    m_calcFields.emplace_back(name, size);
}

void TFIBDataSet::SetExtraRows(std::vector<QStringList> rows)
{
    m_extraRows = std::move(rows);
}

int TFIBDataSet::ExtraRowIndex(int row) const
{
    // A negative row stands for the one being calculated, so a handler can ask whether it is
    // filling an extra row. With 3 server rows and 5 in all, row 3 gives 0, row 4 gives 1 and row
    // 2 gives -1.
    if (row < 0)
        row = m_calcRow;
    return row >= m_serverRows && row < int(m_rows.size()) ? row - m_serverRows : -1;
}

void TFIBDataSet::Open()
{
    if (m_active)
        return;
    // Runs before any field changes, so a failing query leaves the data set closed.
    execute();
    m_cursorOpen = true;
    m_rows.clear();
    m_extraNext = 0;
    m_serverRows = 0;
    m_fieldNames.clear();
    m_upperNames.clear();
    // Column numbers below this count are the server's; the calculated ones start here.
    m_storedFields = outputCount();
    for (int k = 0; k < m_storedFields; ++k)
        m_fieldNames.push_back(outputName(k));
    for (const auto &calc : m_calcFields)
        m_fieldNames.push_back(calc.first);
    for (const QString &name : m_fieldNames)
        m_upperNames.push_back(name.toUpper().toStdString());
    // Must be set before the first fetch: fetchOne hands out extra rows, and activeCell gives
    // cells to the handler, only while active.
    m_active = true;
    m_current = -1;
    m_bof = true;
    m_eof = false;
    try {
        if (fetchOne())
            m_current = 0;
        else
            m_eof = true;
    } catch (...) {
        // A failure in the first fetch or in the handler puts everything back to closed before the
        // error goes on.
        Close();
        throw;
    }
    notify(DataEvent::Opened);
}

void TFIBDataSet::Close()
{
    if (!m_active)
        return;
    closeCursor();
    m_active = false;
    // The rows' room goes too: a large result would otherwise hold it until the next open.
    std::vector<std::vector<TCell>>().swap(m_rows);
    m_current = -1;
    // Both ends are true while closed, so a loop that runs until Eof stops at once.
    m_eof = m_bof = true;
    notify(DataEvent::Closed);
}

void TFIBDataSet::transactionEnding()
{
    Close();
}

void TFIBDataSet::closeCursor() noexcept
{
    // The flag makes repeated calls harmless: the end of the rows, Close and the destructor all
    // come through here.
    if (m_cursorOpen)
        closeCursorHandle();
    m_cursorOpen = false;
}

// Gets one more row, from the server or else from the extra rows, and fills its calculated
// columns. False means both are used up. It does not move the current position; that is left to
// the callers.
bool TFIBDataSet::fetchOne()
{
    // Forward only, the one row kept is fetched into again: its texts keep their room.
    const bool reuse = m_uniDirectional && !m_rows.empty();
    std::vector<TCell> fresh;
    std::vector<TCell> &row = reuse ? m_rows.front() : fresh;
    if (!reuse)
        row.reserve(size_t(m_storedFields) + m_calcFields.size());
    if (m_cursorOpen && fetchRow(row)) {
        // The new row is not yet in m_rows, hence the 1 added. Forward only, the size stays at 1,
        // so the count itself goes up.
        m_serverRows = reuse ? m_serverRows + 1 : int(m_rows.size()) + 1;
    } else {
        closeCursor();
        // The server's rows are done: then the extra rows.
        if (!m_active || m_extraNext >= m_extraRows.size())
            return false;
        const QStringList &texts = m_extraRows[m_extraNext++];
        row.clear();
        row.resize(size_t(m_storedFields));
        // A short extra row leaves its remaining columns as new cells, and texts beyond the
        // server's columns are ignored.
        for (int k = 0; k < m_storedFields && k < texts.size(); ++k) {
            row[size_t(k)].kind = TCell::Text;
            row[size_t(k)].text = texts[k].toStdString();
        }
    }
    row.resize(size_t(m_storedFields) + m_calcFields.size());
    for (size_t k = 0; k < m_calcFields.size(); ++k)
        row[size_t(m_storedFields) + k].kind = TCell::Text;
    // Has to come before the handler, which reaches the row through m_rows.
    if (!reuse)
        m_rows.push_back(std::move(row));
    if (OnCalcFields) {
        // While this is set, fields read and write the arriving row although the current position
        // is still on another. It is reset on both ways out, or later reads would stay on that
        // row.
        m_calcRow = reuse ? 0 : int(m_rows.size()) - 1;
        try {
            OnCalcFields(*this);
        } catch (...) {
            m_calcRow = -1;
            throw;
        }
        m_calcRow = -1;
    }
    return true;
}

void TFIBDataSet::FetchAll()
{
    while (m_active && fetchOne()) {}
}

void TFIBDataSet::moveTo(int index)
{
    // Staying on the same row sends no event.
    if (index == m_current)
        return;
    m_current = index;
    notify(DataEvent::RowChanged);
}

void TFIBDataSet::First()
{
    if (!m_active)
        return;
    m_bof = true;
    m_eof = m_rows.empty();
    if (!m_rows.empty())
        moveTo(0);
}

void TFIBDataSet::Prior()
{
    if (!m_active)
        return;
    m_eof = false;
    // Already on the first row: only the flag changes, and the position stays.
    if (m_current <= 0) {
        m_bof = true;
        return;
    }
    m_bof = false;
    moveTo(m_current - 1);
}

void TFIBDataSet::Next()
{
    if (!m_active)
        return;
    m_bof = false;
    // The one kept row is overwritten in place and the position stays 0. moveTo would see no
    // change, so the event is sent directly.
    if (m_uniDirectional) {
        m_eof = !fetchOne();
        if (!m_eof)
            notify(DataEvent::RowChanged);
        return;
    }
    // A row already in memory is used before the server is asked. With 3 rows in all and the
    // position at 2, nothing more arrives: m_eof becomes true and the position stays on the last
    // row.
    if (m_current + 1 < int(m_rows.size()) || fetchOne()) {
        m_eof = false;
        moveTo(m_current + 1);
    } else {
        m_eof = true;
    }
}

void TFIBDataSet::Last()
{
    if (!m_active)
        return;
    FetchAll();
    m_eof = true;
    // With one row or none, the last row is also the first.
    m_bof = m_rows.size() <= 1;
    if (!m_rows.empty())
        moveTo(int(m_rows.size()) - 1);
}

void TFIBDataSet::SetRecNo(int index)
{
    if (!m_active)
        return;
    // Fetches just as far as needed: with 4 rows in memory, index 10 brings in 7 more. If the rows
    // end sooner, or the index is negative, the position stays as it was.
    while (index >= int(m_rows.size()) && fetchOne()) {}
    if (index < 0 || index >= int(m_rows.size()))
        return;
    m_bof = index == 0;
    m_eof = false;
    moveTo(index);
}

int TFIBDataSet::FieldIndex(const QString &name) const
{
    const std::string key = name.toUpper().toStdString();
    // Case does not matter. Where two columns share a name the first one is found, so a server
    // column hides a calculated one.
    for (size_t k = 0; k < m_upperNames.size(); ++k)
        if (m_upperNames[k] == key)
            return int(k);
    return -1;
}

TField TFIBDataSet::FieldByName(const QString &name)
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return TField(this, index);
}

const TCell *TFIBDataSet::activeCell(int field) const
{
    // The row being calculated takes precedence over the current one. The pointer returned holds
    // only until the rows change.
    const int row = m_calcRow >= 0 ? m_calcRow : m_current;
    if (!m_active || row < 0 || row >= int(m_rows.size()))
        return nullptr;
    if (field < 0 || field >= int(m_rows[size_t(row)].size()))
        return nullptr;
    return &m_rows[size_t(row)][size_t(field)];
}

void TFIBDataSet::setCalcValue(int field, const QString &value)
{
    // With 5 server columns, field 6 is calculated column 1; fields 0 to 4 come out negative and
    // are refused, as is any write outside OnCalcFields.
    const int calc = field - m_storedFields;
    if (m_calcRow < 0 || calc < 0 || calc >= int(m_calcFields.size()))
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(fieldName(field)));
    TCell &cell = m_rows[size_t(m_calcRow)][size_t(field)];
    cell.kind = TCell::Text;
    cell.text = value.left(m_calcFields[size_t(calc)].second).toStdString();
    cell.padding = 0;
}

void TFIBDataSet::addDataSource(TDataSource *source)
{
    m_sources.push_back(source);
}

void TFIBDataSet::removeDataSource(TDataSource *source)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

void TFIBDataSet::notify(DataEvent event)
{
    // Copied so that sources may come or go while the event is passed on.
    const auto sources = m_sources;
    for (TDataSource *source : sources)
        source->notify(event);
}

namespace fib {

void eachRow(TFIBDatabase &database, TFIBTransaction &transaction, const QString &sql,
             const std::function<void(TFIBDataSet &)> &row)
{
    TFIBDataSet data;
    data.SetDatabase(&database);
    data.SetTransaction(&transaction);
    // Keeps a single row in memory however large the result is, so the callback must take what it
    // needs before it returns. If it throws, the destructor of data ends the cursor.
    data.SetUniDirectional(true);
    data.SetSQL({sql});
    data.Open();
    for (; !data.Eof(); data.Next())
        row(data);
    data.Close();
}

} // namespace fib
