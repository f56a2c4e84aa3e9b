#pragma once

#include "statement.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TFIBDataSet;

// A field of a dataset, read from the current row (or from the row whose
// calculated fields are being computed).
class TField
{
public:
    TField(TFIBDataSet *dataSet, int index) : m_dataSet(dataSet), m_index(index) {}
    bool IsNull() const;
    // NULL gives the empty text.
    QString AsString() const;
    // The text without the blanks that pad a CHAR value at its end (leading
    // blanks stay), without decoding the padding: a name field of 63
    // characters is 252 bytes, most of them blanks.
    QString AsUnpadded() const;
    // As AsUnpadded, a text met before given as the one decoded then (shared,
    // not decoded and allocated again): a read of many rows names the same
    // grantees and objects over and over.
    QString AsUnpadded(QHash<QByteArray, QString> &seen) const;
    int AsInteger() const;
    // Only for calculated fields, inside the calculated-field handler.
    void SetAsString(const QString &value) const;

private:
    TFIBDataSet *m_dataSet;
    int m_index;
};

enum class DataEvent { Opened, RowChanged, Closed };

// The observer point of a dataset: told on open, on every change of the
// current row, and on close.
class TDataSource
{
public:
    using Listener = std::function<void(DataEvent)>;
    explicit TDataSource(TFIBDataSet *dataSet = nullptr);
    ~TDataSource();
    TDataSource(const TDataSource &) = delete;
    TDataSource &operator=(const TDataSource &) = delete;

    TFIBDataSet *DataSet() const { return m_dataSet; }
    // Returns an id for RemoveListener.
    int AddListener(Listener listener);
    void RemoveListener(int id);
    void notify(DataEvent event);

private:
    TFIBDataSet *m_dataSet;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextId = 1;
};

// One listener's hold on a data source, let go when it is rebound or destroyed.
class TDataLink
{
public:
    TDataLink() = default;
    ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    void Bind(TDataSource *source, TDataSource::Listener listener);
    TDataSource *Source() const { return m_source; }
    // The source's dataset, or nullptr.
    TFIBDataSet *DataSet() const { return m_source ? m_source->DataSet() : nullptr; }

private:
    TDataSource *m_source = nullptr;
    int m_id = 0;
};

// A select whose fetched rows stay in memory, so it can move both ways.
class TFIBDataSet : public TFIBStatement
{
public:
    TFIBDataSet() = default;
    ~TFIBDataSet() override;

    void Open();
    void Close() override;
    bool Active() const { return m_active; }

    void First();
    void Prior();
    void Next();
    void Last();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    // The current row's index among the fetched rows, -1 when there is none.
    int RecNo() const { return m_current; }
    void SetRecNo(int index);
    int RecordCount() const { return int(m_rows.size()); }
    void FetchAll();

    TField FieldByName(const QString &name);
    TField Fields(int index) { return TField(this, index); }
    int FieldCount() const { return int(m_fieldNames.size()); }
    int FieldIndex(const QString &name) const; // -1 when unknown
    const TCell &Cell(int row, int field) const { return m_rows[size_t(row)][size_t(field)]; }

    // Rows that the next Open adds behind the rows the server returns, one
    // text per stored field (missing ones are NULL), for lists that join
    // entries of another source. They stay set for later opens.
    void SetExtraRows(std::vector<QStringList> rows);
    // Forward only: Next fetches into the one row kept, for a long result read
    // once from first to last (RecordCount is then 1, and First, Prior and
    // RecNo do not go back).
    void SetUniDirectional(bool on) { m_uniDirectional = on; }
    // A row's place among the extra rows, -1 for a row of the server; row -1
    // is the row whose calculated fields are being computed.
    int ExtraRowIndex(int row = -1) const;

    // A calculated text field of at most size characters, filled by OnCalcFields.
    void AddCalcField(const QString &name, int size);
    std::function<void(TFIBDataSet &)> OnCalcFields;

    // For TField and TDataSource.
    const TCell *activeCell(int field) const;
    void setCalcValue(int field, const QString &value);
    QString fieldName(int field) const { return m_fieldNames[size_t(field)]; }
    void addDataSource(TDataSource *source);
    void removeDataSource(TDataSource *source);

protected:
    void transactionEnding() override;

private:
    bool fetchOne();
    void moveTo(int index);
    void notify(DataEvent event);
    void closeCursor() noexcept;

    bool m_active = false;
    bool m_cursorOpen = false;
    bool m_eof = true;
    bool m_bof = true;
    int m_current = -1;
    int m_calcRow = -1;
    int m_storedFields = 0;
    std::vector<QString> m_fieldNames;
    std::vector<std::string> m_upperNames;
    std::vector<std::pair<QString, int>> m_calcFields;
    std::vector<std::vector<TCell>> m_rows;
    std::vector<TDataSource *> m_sources;
    std::vector<QStringList> m_extraRows;
    size_t m_extraNext = 0;
    int m_serverRows = 0;
    bool m_uniDirectional = false;
};

namespace fib {
// Runs a select in transaction (which must be active) and hands each row
// to row, first to last, keeping only the row at hand.
void eachRow(TFIBDatabase &database, TFIBTransaction &transaction, const QString &sql,
             const std::function<void(TFIBDataSet &)> &row);
} // namespace fib
