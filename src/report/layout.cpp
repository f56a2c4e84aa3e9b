#include "layout.h"

#include "marks.h"
#include "privileges/datam.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLocale>

#include <algorithm>

namespace report {

namespace {

constexpr double TitleHeight = 19.84;
constexpr double HeaderHeight = 6.35;
constexpr double GroupHeight = 6.35;
constexpr double DetailHeight = 6.61;
constexpr double Printable = PageHeight - 2 * Margin;
// The line at the foot of a page that explains the grant option's mark.
constexpr double NoteHeight = 5.0;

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

const char *const MarkHeaders[7] = {" Select ", " Insert ", " Delete ", " Update ", " References ", " Execute ", " Usage "};
const char *const MarkNames[7] = {"Sel", "Ins", "Del", "Upd", "Ref", "Exec", "Use"};

void headerBand(Page &page, double top)
{
    Band band{page, QStringLiteral("header"), top};
    band.add(Item::Fill, QStringLiteral("QRBand2"), 0, 0, BandWidth, HeaderHeight, QString(), QFont(),
             Qt::AlignLeft, Qt::black);
    const QFont bold = reportFont(10, true);
    band.label(QStringLiteral(" Object name "), 4.23, 1.06, 23.81, 4.50, QStringLiteral(" Object name "), bold,
               Qt::white);
    for (int k = 0; k < 7; ++k)
        band.add(Item::Text, QString::fromLatin1(MarkHeaders[k]), markLeft(k) + 0.27, 1.06, MarkWidth - 0.27, 4.50,
                 QString::fromLatin1(MarkHeaders[k]), bold, Qt::AlignCenter, Qt::white);
}

void groupBand(Page &page, double top, const ReportRow &row)
{
    Band band{page, QStringLiteral("group"), top};
    band.add(Item::Box, QStringLiteral("QRGroup1"), 0, 0, BandWidth, GroupHeight);
    const QFont bold = reportFont(10, true);
    // A user, a role, or a procedure, trigger or view that holds privileges of its own.
    const QString kind = vocabulary::granteeKindName(row.userType);
    band.label(QStringLiteral("User"), 2.65, 1.06, 7.67, 5.29, kind, bold);
    band.add(Item::Text, QStringLiteral("RDB$USER"), 15.88, 1.06, 51.06, 5.29, row.user, bold);
}

void detailBand(Page &page, double top, const ReportRow &row)
{
    Band band{page, QStringLiteral("detail"), top};
    if (row.membership) {
        // A role the grantee holds: one line across the band.
        band.add(Item::Box, QStringLiteral("QRShape"), 0, 0, 190.50, DetailHeight);
        band.add(Item::Text, QStringLiteral("Member"), 1.06, 1.06, 188.0, 4.50,
                 QStringLiteral("Member of ") + row.relation
                     + (row.admin ? QStringLiteral(" (admin option)") : QString()),
                 reportFont(9));
        return;
    }
    band.add(Item::Box, QStringLiteral("QRShape"), 0, 0, ObjectWidth + 0.27, DetailHeight);
    for (int k = 0; k < 7; ++k)
        band.add(Item::Box, QStringLiteral("QRShape"), markLeft(k), 0, k == 6 ? 190.50 - markLeft(k) : MarkWidth + 0.27,
                 DetailHeight);
    band.add(Item::Text, QStringLiteral("RDB$RELATION_NAME"), 1.06, 1.06, ObjectWidth - 2.12, 4.50, row.relation,
             reportFont(9));
    const QString marks[7] = {row.sel, row.ins, row.del, row.upd, row.ref, row.exec, row.use};
    for (int k = 0; k < 7; ++k)
        band.add(Item::Text, QString::fromLatin1(MarkNames[k]), markLeft(k) + 1.06, 1.06, MarkWidth - 1.85, 4.50,
                 marks[k], markFont(), Qt::AlignCenter);
}

bool hasGrantOption(const ReportRow &row)
{
    for (const QString *mark : {&row.sel, &row.ins, &row.del, &row.upd, &row.ref, &row.exec, &row.use})
        if (mark->endsWith(QLatin1Char('+')))
            return true;
    return false;
}

// Explains the grant option's mark at the foot of a page that shows it.
void noteBand(Page &page)
{
    Band band{page, QStringLiteral("note"), Printable - NoteHeight};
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

double textWidth(const QString &text, const QFont &font)
{
    // Measured on a device of 720 dots per inch, whatever the screen.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(int(720 / 0.0254));
        image.setDotsPerMeterY(int(720 / 0.0254));
        return image;
    }();
    return QFontMetricsF(font, &device).horizontalAdvance(text) * 25.4 / 720.0;
}

QString printedText(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(when.time(), QLocale::LongFormat);
}

namespace {

bool startsGroup(const std::vector<ReportRow> &rows, size_t k)
{
    // A grantee is its name and its kind: a procedure named as a user is another grantee.
    return k == 0 || rows[k - 1].user != rows[k].user || rows[k - 1].userType != rows[k].userType;
}

double rowHeight(const std::vector<ReportRow> &rows, size_t k)
{
    // A group line stays with its first row.
    return (startsGroup(rows, k) ? GroupHeight : 0) + DetailHeight;
}

} // namespace

Document::Document(const QString &databaseLine, const QDateTime &printed, std::vector<ReportRow> rows,
                   const Progress &progress)
    : m_databaseLine(databaseLine), m_printed(printed), m_rows(std::move(rows))
{
    // The first page has the title above its header; the foot of each page is kept for the note.
    m_firstRows.push_back(0);
    double y = TitleHeight + HeaderHeight;
    for (size_t k = 0; k < m_rows.size(); ++k) {
        if (progress && k % 2048 == 0 && k > 0
            && !progress(QStringLiteral("Laying out pages: %L1").arg(m_firstRows.size())))
            throw Cancelled();
        const double needed = rowHeight(m_rows, k);
        if (y + needed > Printable - NoteHeight) {
            m_firstRows.push_back(k);
            y = HeaderHeight;
        }
        y += needed;
    }
    if (progress && !progress(QStringLiteral("Laying out pages: %L1").arg(m_firstRows.size())))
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
    const size_t first = m_firstRows[size_t(index)];
    const size_t end = size_t(index) + 1 < m_firstRows.size() ? m_firstRows[size_t(index) + 1] : m_rows.size();
    bool noted = false;
    for (size_t k = first; k < end; ++k) {
        if (startsGroup(m_rows, k)) {
            groupBand(page, y, m_rows[k]);
            y += GroupHeight;
        }
        detailBand(page, y, m_rows[k]);
        noted |= hasGrantOption(m_rows[k]);
        y += DetailHeight;
    }
    if (noted)
        noteBand(page);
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
