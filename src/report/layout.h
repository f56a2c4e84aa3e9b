#pragma once

#include "reportrows.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QRectF>

class QTextLayout;

#include <tuple>
#include <vector>

// The grants report laid out on A4 portrait pages, in millimetres from the
// page's top left corner: what the painter draws, and what tests read.
namespace report {

constexpr double PageWidth = 210.0;
constexpr double PageHeight = 297.0;
constexpr double Margin = 10.0;
constexpr double BandWidth = 189.97;

struct Item
{
    enum Kind { Text, Box, Fill };
    Kind kind = Text;
    QString band; // "title", "header", "group", "detail"
    QString name; // the design's name of the item, or its text for fixed labels
    QRectF rect; // millimetres on the page
    QString text;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QColor color = Qt::black;
    bool wraps = false; // a long name over the lines its box has room for
};

struct Page
{
    std::vector<Item> items;
};

// Fonts of the report; the marks use a font that has the radical sign.
QFont reportFont(double pointSize, bool bold = false);
QFont markFont();
// The width of a text in millimetres.
double textWidth(const QString &text, const QFont &font);
// Lays a long name out as the report wraps it in width (the layout's device's pixels): between words
// where it can, anywhere within a word too long for a line; never cut.
void wrapText(QTextLayout &layout, double width);
// What tells one of the report's fonts from another (QFont::key is slow to make for every text).
using FontKey = std::tuple<QString, double, int, bool>;
FontKey fontKey(const QFont &font);

// The report's date and time: the short date, a blank, the long time.
QString printedText(const QDateTime &when);

// The report's pages, an audit document: the grants on the users' own
// objects first, those on the engine's own objects after them under a
// heading; a grantee's column privileges on lines of their own; a group that
// runs on to a new page repeats its line ("continued"); a name too long for
// its column wraps; every page ends with the database, the printing time and
// "Page N of M". Where each page starts is worked out once; a page's items
// are laid out only when it is shown or printed, so that a report of
// hundreds of pages holds little more than its rows.
class Document
{
public:
    Document() = default;
    // Breaks the rows into pages, telling progress how far it has come.
    Document(const QString &databaseLine, const QDateTime &printed, std::vector<ReportRow> rows,
             const Progress &progress = {});

    int pageCount() const { return int(m_firstEntries.size()); }
    Page page(int index) const;
    std::vector<Page> pages() const;
    const std::vector<ReportRow> &rows() const { return m_rows; }
    // The date and time in the title, set again for each print.
    void setPrinted(const QDateTime &printed) { m_printed = printed; }
    // What the rows leave out, said at the foot of every page.
    void setLeftOut(const QStringList &notes) { m_leftOut = notes; }
    const QStringList &leftOut() const { return m_leftOut; }

private:
    // What the pages print one under another: a line (column -1) or one of its column lines.
    struct Entry
    {
        size_t row;
        int column;
    };
    bool startsGroup(size_t row) const;
    bool startsSystem(size_t row) const;
    double entryHeight(const Entry &entry) const;
    double aboveHeight(const Entry &entry, bool pageTop) const;

    QString m_databaseLine;
    QDateTime m_printed;
    QStringList m_leftOut;
    std::vector<ReportRow> m_rows; // the engine's own objects last
    std::vector<Entry> m_entries;
    std::vector<size_t> m_firstEntries; // the first entry of each page
};

// Every page at once.
std::vector<Page> layout(const QString &databaseLine, const QDateTime &printed, const std::vector<ReportRow> &rows);

} // namespace report
