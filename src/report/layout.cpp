#include "layout.h"

#include "marks.h"
#include "privileges/datam.h"

#include <QHash>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace report {

namespace {

constexpr double TitleHeight = 19.84;
constexpr double HeaderHeight = 6.35;
constexpr double GroupHeight = 6.35;
constexpr double DetailHeight = 6.61;
constexpr double Printable = PageHeight - 2 * Margin;
// The line at the foot of a page that explains the grant option's mark, and
// beneath it the page's foot: database, printing time, page number.
constexpr double NoteHeight = 5.0;
constexpr double FooterHeight = 5.0;
// The heading above the engine's own objects.
constexpr double HeadingHeight = 7.0;
// Each further line of a name that wraps.
constexpr double WrapStep = 4.2;
constexpr double NameWidth = 48.73 - 2.12;

// The columns of the header and the detail band: the object, then seven
// marks, the last reaching 190.50, just past the band's edge; neighbouring
// boxes overlap by 0.27 so that their edges coincide.
constexpr double ObjectWidth = 48.73;
constexpr double MarkWidth = (190.50 - ObjectWidth) / 7;
double markLeft(int column)
{
    return ObjectWidth + column * MarkWidth;
}

// Places items of one band at a height of the page.
struct Band
{
    Page &page;
    QString name;
    double top;

    Item &add(Item::Kind kind, const QString &itemName, double left, double y, double width, double height,
              const QString &text = QString(), const QFont &font = QFont(),
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, const QColor &color = Qt::black)
    {
        Item item;
        item.kind = kind;
        item.band = name;
        item.name = itemName;
        item.rect = QRectF(Margin + left, Margin + top + y, width, height);
        item.text = text;
        item.font = font;
        item.alignment = alignment;
        item.color = color;
        page.items.push_back(item);
        return page.items.back();
    }

    // A label that grows with its text.
    void label(const QString &itemName, double left, double y, double width, double height, const QString &text,
               const QFont &font, const QColor &color = Qt::black)
    {
        add(Item::Text, itemName, left, y, std::max(width, textWidth(text, font)), height, text, font,
            Qt::AlignLeft | Qt::AlignVCenter, color);
    }
};

void titleBand(Page &page, double top, const QString &databaseLine, const QDateTime &printed)
{
    Band band{page, QStringLiteral("title"), top};
    band.label(QStringLiteral("DataBase"), 6.35, 2.12, 15.35, 4.50, QStringLiteral("DataBase"), reportFont(10));
    band.label(QStringLiteral("QRLabel2"), 24.34, 2.12, 16.67, 4.50, databaseLine, reportFont(10, true));
    band.label(QStringLiteral("Printed "), 6.35, 8.47, 12.17, 4.50, QStringLiteral("Printed "), reportFont(10));
    band.label(QStringLiteral("QRSysData1"), 24.34, 8.47, 17.99, 4.50, printedText(printed), reportFont(10));
}

const char *const MarkHeaders[7] = {" Select ",     " Insert ",  " Delete ", " Update ",
                                    " References ", " Execute ", " Usage "};
const char *const MarkNames[7] = {"Sel", "Ins", "Del", "Upd", "Ref", "Exec", "Use"};

void headerBand(Page &page, double top)
{
    Band band{page, QStringLiteral("header"), top};
    band.add(Item::Fill, QStringLiteral("QRBand2"), 0, 0, BandWidth, HeaderHeight, QString(), QFont(), Qt::AlignLeft,
             Qt::black);
    const QFont bold = reportFont(10, true);
    band.label(QStringLiteral(" Object name "), 4.23, 1.06, 23.81, 4.50, QStringLiteral(" Object name "), bold,
               Qt::white);
    for (int k = 0; k < 7; ++k)
        band.add(Item::Text, QString::fromLatin1(MarkHeaders[k]), markLeft(k) + 0.27, 1.06, MarkWidth - 0.27, 4.50,
                 QString::fromLatin1(MarkHeaders[k]), bold, Qt::AlignCenter, Qt::white);
}

// A name as the report prints it: control characters shown escaped.
QString shown(const QString &name)
{
    return vocabulary::escaped(name);
}

// The device texts are measured on: 720 dots per inch, whatever the screen.
const QImage &measuringDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(int(720 / 0.0254));
        image.setDotsPerMeterY(int(720 / 0.0254));
        return image;
    }();
    return device;
}

// True when a text cannot be wider than width: each of its characters is one
// the font itself has (Latin-1, which the report's font covers, so no other
// font stands in), and as many of its widest glyph fit. Saves shaping most names.
bool surelyFits(const QString &text, const QFont &font, double width)
{
    for (const QChar c : text)
        if (c.unicode() > 0xFF || c.unicode() < 0x20)
            return false;
    thread_local std::map<std::tuple<QString, bool, double>, double> widest; // mm, by family, weight and size
    const auto key = std::make_tuple(font.family(), font.bold(), font.pointSizeF());
    auto found = widest.find(key);
    if (found == widest.end())
        found = widest.emplace(key, QFontMetricsF(font, &measuringDevice()).maxWidth() * 25.4 / 720.0).first;
    return double(text.size()) * found->second <= width;
}

// How many lines a name takes in its column, wrapped anywhere: never cut.
int linesOf(const QString &text, const QFont &font, double width)
{
    if (surelyFits(text, font, width) || textWidth(text, font) <= width)
        return 1;
    QTextLayout layout(text, font, &measuringDevice());
    wrapText(layout, width * 720.0 / 25.4);
    return std::max(1, layout.lineCount());
}

double nameHeight(const QString &text)
{
    return DetailHeight + (linesOf(text, reportFont(9), NameWidth) - 1) * WrapStep;
}

// At the top of a page, the object the column lines below belong to: its name wraps, never cut.
QString continuedText(const ReportRow &row)
{
    return shown(row.relation) + QStringLiteral(" (continued)");
}
constexpr double ContinuedWidth = 188.0;
double continuedHeight(const ReportRow &row)
{
    return DetailHeight + (linesOf(continuedText(row), reportFont(9), ContinuedWidth) - 1) * WrapStep;
}

// The small word that says what kind of object a line is on.
QFont kindFont()
{
    return reportFont(7);
}

// Whether the kind's word fits beside the name on its one line; otherwise it takes a line below the name.
bool kindBeside(const QString &name, const QString &kind)
{
    return kind.isEmpty() || textWidth(name, reportFont(9)) + 1.5 + textWidth(kind, kindFont()) <= NameWidth;
}

// The group line's name: the grantee's, and at the top of a page "(continued)".
QString groupName(const ReportRow &row, bool continued)
{
    return shown(row.userShown.isEmpty() ? row.user : row.userShown)
           + (continued ? QStringLiteral(" (continued)") : QString());
}

// Where the name starts: after the kind's word ("Procedure" is wider than "User" and "Role").
double groupNameLeft(const QString &kind, const QFont &bold)
{
    return std::max(15.88, 2.65 + textWidth(kind, bold) + 2.0);
}

// The group line's height: a name too long for the band wraps over more lines, never cut.
double groupHeight(const ReportRow &row, bool continued)
{
    const QFont bold = reportFont(10, true);
    const double left = groupNameLeft(vocabulary::granteeKindName(row.userType), bold);
    return GroupHeight + (linesOf(groupName(row, continued), bold, BandWidth - left - 1.0) - 1) * WrapStep;
}

void groupBand(Page &page, double top, const ReportRow &row, bool continued, double height)
{
    Band band{page, QStringLiteral("group"), top};
    band.add(Item::Box, QStringLiteral("QRGroup1"), 0, 0, BandWidth, height);
    const QFont bold = reportFont(10, true);
    // A user, a role, or a procedure, trigger or view that holds privileges of its own.
    const QString kind = vocabulary::granteeKindName(row.userType);
    band.label(QStringLiteral("User"), 2.65, 1.06, 7.67, 5.29, kind, bold);
    // The name grows with its text, across the band if it must, and then wraps.
    const QString name = groupName(row, continued);
    const double left = groupNameLeft(kind, bold);
    const bool wraps = height > GroupHeight;
    band.add(Item::Text, QStringLiteral("RDB$USER"), left, 1.06,
             std::min(BandWidth - left - 1.0, std::max(51.06, textWidth(name, bold))), wraps ? height - 1.06 : 5.29,
             name, bold, wraps ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter)
        .wraps = wraps;
}

// The heading above the engine's own objects, after all others.
void systemHeading(Page &page, double top)
{
    Band band{page, QStringLiteral("heading"), top};
    band.add(Item::Text, QStringLiteral("System objects"), 0, 1.5, BandWidth, 5.0,
             QStringLiteral("System objects: the engine's own tables, sequences, functions and packages"),
             reportFont(10, true));
}

// The foot of every page: the database, the printing time, the page number.
// What the report leaves out, said before the page number.
void footerBand(Page &page, const QString &databaseLine, const QDateTime &printed, int index, int count,
                const QStringList &leftOut)
{
    Band band{page, QStringLiteral("footer"), Printable - FooterHeight};
    const QFont small = reportFont(8);
    const QString pageText = QStringLiteral("Page %L1 of %L2").arg(index + 1).arg(count);
    const double pageWidth = textWidth(pageText, small) + 1;
    band.add(Item::Text, QStringLiteral("Page"), BandWidth - pageWidth, 1.0, pageWidth, 4.0, pageText, small,
             Qt::AlignRight | Qt::AlignVCenter);
    double noteWidth = 0;
    if (!leftOut.isEmpty()) {
        const QString note = leftOut.join(QStringLiteral(", "));
        noteWidth = textWidth(note, small) + 4;
        band.add(Item::Text, QStringLiteral("LeftOut"), BandWidth - pageWidth - noteWidth, 1.0, noteWidth - 2, 4.0,
                 note, small, Qt::AlignRight | Qt::AlignVCenter);
    }
    const QString where = QStringLiteral("DataBase %1    Printed %2").arg(shown(databaseLine), printedText(printed));
    band.add(Item::Text, QStringLiteral("Footer"), 0, 1.0, BandWidth - pageWidth - noteWidth - 2, 4.0, where, small,
             Qt::AlignLeft | Qt::AlignVCenter);
}

// One line of boxes: the name (wrapped where it is long) and the kind of object it is, then the seven marks.
void markedLine(Band &band, const QString &itemName, const QString &name, const QString (&marks)[7], double height,
                const QString &kind = QString())
{
    band.add(Item::Box, QStringLiteral("QRShape"), 0, 0, ObjectWidth + 0.27, height);
    for (int k = 0; k < 7; ++k)
        band.add(Item::Box, QStringLiteral("QRShape"), markLeft(k), 0, k == 6 ? 190.50 - markLeft(k) : MarkWidth + 0.27,
                 height);
    const bool wraps = height > DetailHeight;
    band.add(Item::Text, itemName, 1.06, 1.06, NameWidth, wraps ? height - 2.12 : 4.50, name, reportFont(9),
             wraps ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter)
        .wraps = wraps;
    if (!kind.isEmpty()) {
        // At the right of the name's box, on its last line (beside the name, or below it where it has no room).
        const double width = textWidth(kind, kindFont()) + 0.5;
        band.add(Item::Text, QStringLiteral("Kind"), 1.06 + NameWidth - width, height - 1.06 - 4.50, width, 4.50, kind,
                 kindFont(), Qt::AlignRight | Qt::AlignVCenter, Qt::darkGray);
    }
    for (int k = 0; k < 7; ++k)
        band.add(Item::Text, QString::fromLatin1(MarkNames[k]), markLeft(k) + 1.06, 1.06, MarkWidth - 1.85, 4.50,
                 marks[k], markFont(), Qt::AlignCenter);
}

QString columnText(const QString &column)
{
    return QStringLiteral("    column ") + shown(column);
}

// A line across the band: a role held, or what DDL privileges allow.
constexpr double AcrossWidth = 188.0;
QString acrossText(const ReportRow &row)
{
    if (row.membership) {
        QStringList how;
        if (row.defaultRole)
            how << QStringLiteral("default");
        if (row.admin)
            how << QStringLiteral("admin option");
        return QStringLiteral("Member of ") + shown(row.relation)
               + (how.isEmpty() ? QString() : QStringLiteral(" (") + how.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    if (!row.systemPrivileges.isEmpty())
        return QStringLiteral("System privileges: ") + row.systemPrivileges.join(QStringLiteral(", "));
    return QStringLiteral("May ") + row.ddl.join(QStringLiteral(", "));
}
bool across(const ReportRow &row)
{
    return row.membership || row.objectType == vocabulary::Kind::Ddl || !row.systemPrivileges.isEmpty();
}

// The kind of object of an object line, in a word.
QString kindWord(const ReportRow &row)
{
    return across(row) ? QString() : vocabulary::objectKindName(row.objectType, row.view);
}

double lineHeight(const ReportRow &row)
{
    if (across(row))
        return DetailHeight + (linesOf(acrossText(row), reportFont(9), AcrossWidth) - 1) * WrapStep;
    const QString name = shown(row.relation);
    return nameHeight(name) + (kindBeside(name, kindWord(row)) ? 0 : WrapStep);
}

void detailBand(Page &page, double top, const ReportRow &row, double height)
{
    Band band{page, QStringLiteral("detail"), top};
    if (across(row)) {
        // A role the grantee holds, or the DDL privileges of one kind: one line across the band.
        band.add(Item::Box, QStringLiteral("QRShape"), 0, 0, 190.50, height);
        const bool wraps = height > DetailHeight;
        const QString name = row.membership                   ? QStringLiteral("Member")
                             : row.systemPrivileges.isEmpty() ? QStringLiteral("Ddl")
                                                              : QStringLiteral("SystemPrivileges");
        band.add(Item::Text, name, 1.06, 1.06, AcrossWidth, wraps ? height - 2.12 : 4.50, acrossText(row),
                 reportFont(9), wraps ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter)
            .wraps = wraps;
        return;
    }
    const QString marks[7] = {row.sel, row.ins, row.del, row.upd, row.ref, row.exec, row.use};
    markedLine(band, QStringLiteral("RDB$RELATION_NAME"), shown(row.relation), marks, height, kindWord(row));
}

// A column line under its object: Update and References are the privileges a column takes.
void columnBand(Page &page, double top, const ReportRow::Column &column, double height)
{
    Band band{page, QStringLiteral("detail"), top};
    const QString marks[7] = {QString(), QString(), QString(), column.upd, column.ref, QString(), QString()};
    markedLine(band, QStringLiteral("Column"), columnText(column.name), marks, height);
}

bool hasGrantOption(const ReportRow &row)
{
    for (const QString *mark : {&row.sel, &row.ins, &row.del, &row.upd, &row.ref, &row.exec, &row.use})
        if (mark->endsWith(QLatin1Char('+')))
            return true;
    for (const ReportRow::Column &column : row.columns)
        if (column.upd.endsWith(QLatin1Char('+')) || column.ref.endsWith(QLatin1Char('+')))
            return true;
    return false;
}

// Explains the grant option's mark at the foot of a page that shows it.
void noteBand(Page &page)
{
    Band band{page, QStringLiteral("note"), Printable - FooterHeight - NoteHeight};
    band.add(Item::Text, QStringLiteral("Note"), 1.06, 1.0, 188.0, 4.0,
             mark() + QStringLiteral("+  held with grant option: the grantee may grant it on"), reportFont(8));
}

} // namespace

QFont reportFont(double pointSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QFont markFont()
{
    // The design's Symbol 10 pt bold, where the tick is the radical sign; a Unicode font has it at U+221A.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setPointSizeF(10);
    font.setBold(true);
    return font;
}

void wrapText(QTextLayout &layout, double width)
{
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

FontKey fontKey(const QFont &font)
{
    return {font.family(), font.pointSizeF(), font.weight(), font.italic()};
}

double textWidth(const QString &text, const QFont &font)
{
    // Measured once a text and font: a report lays out the same names and marks again and again.
    thread_local std::map<FontKey, QHash<QString, double>> measured;
    QHash<QString, double> &widths = measured[fontKey(font)];
    auto known = widths.constFind(text);
    if (known == widths.constEnd())
        known = widths.insert(text, QFontMetricsF(font, &measuringDevice()).horizontalAdvance(text) * 25.4 / 720.0);
    return *known;
}

QString printedText(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(when.time(), QLocale::LongFormat);
}

namespace {

// The engine's own objects come after all others, in their order.
std::vector<ReportRow> systemLast(std::vector<ReportRow> rows)
{
    std::stable_partition(rows.begin(), rows.end(), [](const ReportRow &row) { return !row.system; });
    return rows;
}

} // namespace

bool Document::startsGroup(size_t k) const
{
    // A grantee is its name and its kind: a procedure named as a user is
    // another grantee. The engine's own objects start their groups afresh.
    const std::vector<ReportRow> &rows = m_rows;
    return k == 0 || rows[k - 1].user != rows[k].user || rows[k - 1].userType != rows[k].userType
           || rows[k - 1].system != rows[k].system;
}

bool Document::startsSystem(size_t k) const
{
    return m_rows[k].system && (k == 0 || !m_rows[k - 1].system);
}

double Document::entryHeight(const Entry &entry) const
{
    const ReportRow &row = m_rows[entry.row];
    return entry.column < 0 ? lineHeight(row) : nameHeight(columnText(row.columns[size_t(entry.column)].name));
}

// What an entry needs above it: a heading, a group line, and at the top of a
// page the group line again ("continued") and, for a column line, its object.
double Document::aboveHeight(const Entry &entry, bool pageTop) const
{
    double height = 0;
    const bool line = entry.column < 0;
    if (line && startsSystem(entry.row))
        height += HeadingHeight;
    const bool newGroup = line && startsGroup(entry.row);
    if (newGroup || pageTop)
        height += groupHeight(m_rows[entry.row], !newGroup);
    if (pageTop && !line)
        height += continuedHeight(m_rows[entry.row]);
    return height;
}

Document::Document(const QString &databaseLine, const QDateTime &printed, std::vector<ReportRow> rows,
                   const Progress &progress)
    : m_databaseLine(databaseLine), m_printed(printed), m_rows(systemLast(std::move(rows)))
{
    for (size_t k = 0; k < m_rows.size(); ++k) {
        m_entries.push_back({k, -1});
        for (size_t c = 0; c < m_rows[k].columns.size(); ++c)
            m_entries.push_back({k, int(c)});
    }
    // The first page has the title above its header; the foot of each page
    // is kept for the note and the footer.
    const double bottom = Printable - NoteHeight - FooterHeight;
    m_firstEntries.push_back(0);
    double y = TitleHeight + HeaderHeight;
    bool pageTop = true;
    for (size_t k = 0; k < m_entries.size(); ++k) {
        if (progress && k % 2048 == 0 && k > 0
            && !progress(QStringLiteral("Laying out pages: %L1").arg(m_firstEntries.size())))
            throw Cancelled();
        const double needed = aboveHeight(m_entries[k], pageTop) + entryHeight(m_entries[k]);
        if (!pageTop && y + needed > bottom) {
            m_firstEntries.push_back(k);
            y = HeaderHeight + aboveHeight(m_entries[k], true) + entryHeight(m_entries[k]);
        } else {
            y += needed;
        }
        pageTop = false;
    }
    if (progress && !progress(QStringLiteral("Laying out pages: %L1").arg(m_firstEntries.size())))
        throw Cancelled();
}

Page Document::page(int index) const
{
    Page page;
    if (index < 0 || index >= pageCount())
        return page;
    double y = 0;
    if (index == 0) {
        titleBand(page, y, m_databaseLine, m_printed);
        y += TitleHeight;
    }
    headerBand(page, y);
    y += HeaderHeight;
    const size_t first = m_firstEntries[size_t(index)];
    const size_t end = size_t(index) + 1 < m_firstEntries.size() ? m_firstEntries[size_t(index) + 1] : m_entries.size();
    bool noted = false;
    for (size_t k = first; k < end; ++k) {
        const Entry &entry = m_entries[k];
        const ReportRow &row = m_rows[entry.row];
        const bool pageTop = k == first;
        const bool line = entry.column < 0;
        if (line && startsSystem(entry.row)) {
            systemHeading(page, y);
            y += HeadingHeight;
        }
        const bool newGroup = line && startsGroup(entry.row);
        if (newGroup || pageTop) {
            const double height = groupHeight(row, !newGroup);
            groupBand(page, y, row, !newGroup, height);
            y += height;
        }
        if (line) {
            const double height = lineHeight(row);
            detailBand(page, y, row, height);
            noted |= hasGrantOption(row);
            y += height;
            continue;
        }
        if (pageTop) {
            // The object the column lines below belong to.
            const double height = continuedHeight(row);
            const bool wraps = height > DetailHeight;
            Band band{page, QStringLiteral("detail"), y};
            band.add(Item::Box, QStringLiteral("QRShape"), 0, 0, 190.50, height);
            band.add(Item::Text, QStringLiteral("Continued"), 1.06, 1.06, ContinuedWidth, wraps ? height - 1.06 : 4.50,
                     continuedText(row), reportFont(9),
                     wraps ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter)
                .wraps = wraps;
            y += height;
        }
        const ReportRow::Column &column = row.columns[size_t(entry.column)];
        const double height = nameHeight(columnText(column.name));
        columnBand(page, y, column, height);
        noted |= column.upd.endsWith(QLatin1Char('+')) || column.ref.endsWith(QLatin1Char('+'));
        y += height;
    }
    if (noted)
        noteBand(page);
    footerBand(page, m_databaseLine, m_printed, index, pageCount(), m_leftOut);
    return page;
}

std::vector<Page> Document::pages() const
{
    std::vector<Page> all;
    all.reserve(size_t(pageCount()));
    for (int k = 0; k < pageCount(); ++k)
        all.push_back(page(k));
    return all;
}

std::vector<Page> layout(const QString &databaseLine, const QDateTime &printed, const std::vector<ReportRow> &rows)
{
    return Document(databaseLine, printed, rows).pages();
}

} // namespace report
