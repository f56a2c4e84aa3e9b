#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TFIBDatabase;
class TFIBTransaction;

// One value of a fetched row.
struct TCell
{
    enum Kind : unsigned char { Null, Text, Integer, Float };
    Kind kind = Null;
    std::string text; // a CHAR value without the blanks that pad it: see padding
    int64_t integer = 0;
    double real = 0;
    unsigned short padding = 0; // the blanks that padded a CHAR value at its end

    // The text as the server gave it, a CHAR value with its padding.
    QString value() const
    {
        return padding ? QString::fromStdString(text) + QString(padding, QLatin1Char(' '))
                       : QString::fromStdString(text);
    }
};

// A statement parameter, bound by name. A text value is never NULL.
class TParam
{
public:
    explicit TParam(const QString &name) : m_name(name) {}
    QString Name() const { return m_name; }
    void SetAsString(const QString &value);
    void SetAsInteger(int value);
    void Clear();
    bool IsNull() const { return m_kind == Kind::Null; }

private:
    friend class TFIBStatement;
    enum class Kind { Null, Text, Integer };
    QString m_name;
    Kind m_kind = Kind::Null;
    std::string m_text;
    int m_integer = 0;
    short m_nullIndicator = -1;
};

// What datasets and queries share: the statement text with its :name
// parameters, the prepared handle, and the bookkeeping with connection and
// transaction.
class TFIBStatement
{
public:
    TFIBStatement();
    virtual ~TFIBStatement();
    TFIBStatement(const TFIBStatement &) = delete;
    TFIBStatement &operator=(const TFIBStatement &) = delete;

    void SetDatabase(TFIBDatabase *database);
    TFIBDatabase *Database() const { return m_database; }
    void SetTransaction(TFIBTransaction *transaction) { m_transaction = transaction; }
    TFIBTransaction *Transaction() const { return m_transaction; }

    // The lines of the statement text; they are joined by line breaks.
    void SetSQL(const QStringList &lines);
    // Off: the text is sent as it stands, with no :name parameters (for DDL
    // whose procedure bodies use :variables). Set it before SetSQL.
    void SetParamCheck(bool on) { m_paramCheck = on; }
    QString SQLText() const { return m_text; }
    // The text sent to the server: each parameter replaced by a question mark.
    const std::string &ServerText() const { return m_serverText; }

    // Parameters by name, case-insensitively.
    TParam &ParamByName(const QString &name);
    int ParamCount() const { return int(m_params.size()); }
    TParam &Params(int index) { return *m_params[size_t(index)]; }

    virtual void Close() = 0;

    // For the components of this library: the transaction this statement ran
    // in is ending, or its connection is closing.
    void endedByTransaction();
    void releaseHandle() noexcept;

protected:
    // What a subclass closes when its transaction ends.
    virtual void transactionEnding() = 0;
    void markRan();
    void prepare();
    void execute();
    void requireReady() const;
    // The output columns of the prepared statement.
    int outputCount() const;
    QString outputName(int index) const;
    // Fetches the next row of the open cursor; false at the end of the data.
    bool fetchRow(std::vector<TCell> &row);
    void closeCursorHandle() noexcept;
    struct Output;

private:
    void parse();

    TFIBDatabase *m_database = nullptr;
    TFIBTransaction *m_transaction = nullptr;
    TFIBTransaction *m_ranIn = nullptr;
    QString m_text;
    bool m_paramCheck = true;
    std::string m_serverText;
    std::vector<std::unique_ptr<TParam>> m_params;
    std::vector<int> m_positions; // parameter index of each question mark
    unsigned int m_handle = 0;
    std::vector<char> m_input;
    std::unique_ptr<Output> m_output;
};
