#include "layout.h"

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

void headerBand(Page &page, double top)
{
    Band band{page, QStringLiteral("header"), top};
    band.add(Item::Fill, QStringLiteral("QRBand2"), 0, 0, BandWidth, HeaderHeight, QString(), QFont(),
             Qt::AlignLeft, Qt::black);
    const QFont bold = reportFont(10, true);
    band.label(QStringLiteral(" Object name "), 4.23, 1.06, 23.81, 4.50, QStringLiteral(" Object name "), bold,
               Qt::white);
    const struct
    {
        const char *text;
        double left;
    } columns[] = {{" Select ", 56.89}, {" Insert ", 79.11}, {" Delete ", 101.34},
                   {" Update ", 123.56}, {" References ", 145.79}, {" Execute ", 166.95}};
    for (const auto &column : columns)
        band.add(Item::Text, QString::fromLatin1(column.text), column.left, 1.06, 21.17, 4.50,
                 QString::fromLatin1(column.text), bold, Qt::AlignCenter, Qt::white);
}

void groupBand(Page &page, double top, const QString &user)
{
    Band band{page, QStringLiteral("group"), top};
    band.add(Item::Box, QStringLiteral("QRGroup1"), 0, 0, BandWidth, GroupHeight);
    const QFont bold = reportFont(10, true);
    band.label(QStringLiteral("User"), 2.65, 1.06, 7.67, 5.29, QStringLiteral("User"), bold);
    band.add(Item::Text, QStringLiteral("RDB$USER"), 15.88, 1.06, 51.06, 5.29, user, bold);
}

void detailBand(Page &page, double top, const ReportRow &row)
{
    Band band{page, QStringLiteral("detail"), top};
    const struct
    {
        double boxLeft, boxWidth, textLeft, textWidth;
    } cells[] = {{0.00, 56.36, 1.06, 54.24},     {56.09, 22.49, 57.15, 20.37},  {78.32, 22.49, 79.38, 20.37},
                 {100.28, 22.49, 101.60, 20.37}, {122.50, 22.49, 123.83, 20.37}, {144.73, 22.49, 144.99, 21.43},
                 {166.95, 23.55, 168.28, 20.37}};
    for (const auto &cell : cells)
        band.add(Item::Box, QStringLiteral("QRShape"), cell.boxLeft, 0, cell.boxWidth, DetailHeight);
    band.add(Item::Text, QStringLiteral("RDB$RELATION_NAME"), cells[0].textLeft, 1.06, cells[0].textWidth, 4.50,
             row.relation, reportFont(9));
    const QString marks[6] = {row.sel, row.ins, row.del, row.upd, row.ref, row.exec};
    const char *names[6] = {"Sel", "Ins", "Del", "Upd", "Ref", "Exec"};
    for (int k = 0; k < 6; ++k)
        band.add(Item::Text, QString::fromLatin1(names[k]), cells[k + 1].textLeft, 1.06, cells[k + 1].textWidth, 4.50,
                 marks[k], markFont(), Qt::AlignCenter);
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

std::vector<Page> layout(const QString &databaseLine, const QDateTime &printed, const std::vector<ReportRow> &rows)
{
    std::vector<Page> pages(1);
    double y = 0;
    titleBand(pages.back(), y, databaseLine, printed);
    y += TitleHeight;
    headerBand(pages.back(), y);
    y += HeaderHeight;

    // A grantee is its name and its kind: a procedure named as a user is another grantee.
    const ReportRow *group = nullptr;
    for (const ReportRow &row : rows) {
        const bool newGroup = !group || group->user != row.user || group->userType != row.userType;
        // A group line stays with its first row.
        const double needed = (newGroup ? GroupHeight : 0) + DetailHeight;
        if (y + needed > Printable) {
            pages.emplace_back();
            y = 0;
            headerBand(pages.back(), y);
            y += HeaderHeight;
        }
        if (newGroup) {
            groupBand(pages.back(), y, row.user);
            y += GroupHeight;
            group = &row;
        }
        detailBand(pages.back(), y, row);
        y += DetailHeight;
    }
    return pages;
}

} // namespace report
