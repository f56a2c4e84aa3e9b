#include "painter.h"

#include "projects/wholefile.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QBuffer>
#include <QHash>

#include <map>
#include <optional>

namespace report {

void paintPage(QPainter &painter, const Page &page, double pixelsPerMm)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const double thin = std::max(1.0, 0.2 * pixelsPerMm);
    // Pen, brush and font are set only where they change: each change is state the device writes.
    std::optional<QPen> pen;
    std::optional<QFont> font;
    // The width of each text in each font on this device, measured once: the pages repeat the same
    // names, columns and marks, and measuring a text shapes it.
    thread_local std::map<std::pair<FontKey, int>, QHash<QString, double>> measured;
    QHash<QString, double> *widths = nullptr;
    bool whiteBrush = false;
    auto usePen = [&](const QPen &wanted) {
        if (pen != wanted) {
            painter.setPen(wanted);
            pen = wanted;
        }
    };
    const QPen boxPen(Qt::black, thin);
    for (const Item &item : page.items) {
        const QRectF rect(item.rect.x() * pixelsPerMm, item.rect.y() * pixelsPerMm, item.rect.width() * pixelsPerMm,
                          item.rect.height() * pixelsPerMm);
        switch (item.kind) {
        case Item::Fill: painter.fillRect(rect, item.color); break;
        case Item::Box:
            usePen(boxPen);
            if (!whiteBrush) {
                painter.setBrush(Qt::white);
                whiteBrush = true;
            }
            painter.drawRect(rect);
            break;
        case Item::Text: {
            // An empty field draws nothing.
            if (item.text.isEmpty())
                break;
            usePen(QPen(item.color));
            if (font != item.font) {
                painter.setFont(item.font);
                font = item.font;
                widths = &measured[{fontKey(item.font), painter.device()->logicalDpiX()}];
            }
            // One line, unless the item wraps a long name over the lines its box has room for.
            const int flags = int(item.alignment) | (item.wraps ? int(Qt::TextWrapAnywhere) : int(Qt::TextSingleLine));
            const QFontMetricsF metrics = painter.fontMetrics();
            double width = 0;
            if (!item.wraps) {
                auto known = widths->constFind(item.text);
                if (known == widths->constEnd())
                    known = widths->insert(item.text, metrics.horizontalAdvance(item.text));
                width = *known;
            }
            if (!item.wraps && width <= rect.width()) {
                // A line that fits: drawn at its place, without laying it out as a paragraph.
                double x = rect.left();
                if (item.alignment & Qt::AlignRight)
                    x = rect.right() - width;
                else if (item.alignment & Qt::AlignHCenter)
                    x = rect.left() + (rect.width() - width) / 2;
                double y = rect.top() + metrics.ascent();
                if (item.alignment & Qt::AlignBottom)
                    y = rect.bottom() - metrics.descent();
                else if (item.alignment & Qt::AlignVCenter)
                    y = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
                painter.drawText(QPointF(x, y), item.text);
                break;
            }
            // Texts are cut to their boxes; a long name wraps as the layout counted its lines.
            painter.save();
            painter.setClipRect(rect);
            if (item.wraps) {
                QTextLayout lines(item.text, item.font, painter.device());
                wrapText(lines, rect.width());
                lines.draw(&painter, rect.topLeft());
            } else {
                painter.drawText(rect, flags, item.text);
            }
            painter.restore();
            break;
        }
        }
    }
    painter.restore();
}

bool paintPages(QPagedPaintDevice &device, const Document &document, int first, int last, const Progress &progress,
                const std::function<void()> &abort)
{
    device.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    if (last < 0 || last >= document.pageCount())
        last = document.pageCount() - 1;
    first = std::max(first, 0);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const double pixelsPerMm = device.logicalDpiX() / 25.4;
    for (int k = first; k <= last; ++k) {
        if (progress
            && !progress(QStringLiteral("Printing page %L1 of %L2").arg(k - first + 1).arg(last - first + 1))) {
            if (abort)
                abort();
            painter.end();
            return false;
        }
        if (k > first)
            device.newPage();
        paintPage(painter, document.page(k), pixelsPerMm);
    }
    return painter.end();
}

bool pdf(const Document &document, QByteArray *bytes, QString *error)
{
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    bool painted = false;
    {
        // The resolution of a high-resolution printer, which a print from the preview uses: the same pages.
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setTitle(QStringLiteral("Grants"));
        writer.setCreator(QStringLiteral("Permora"));
        painted = paintPages(writer, document);
    }
    if (!painted && error)
        *error = QStringLiteral("the pages could not be drawn");
    return painted;
}

bool writePdf(const QString &path, const Document &document, QString *error)
{
    // Made whole first, then written as one: a failed write leaves no broken PDF behind, nor cuts an older one.
    QByteArray bytes;
    return pdf(document, &bytes, error) && files::writeWhole(path, bytes, error);
}

} // namespace report
