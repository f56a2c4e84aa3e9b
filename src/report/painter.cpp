#include "painter.h"

#include "projects/wholefile.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace report {

void paintPage(QPainter &painter, const Page &page, double pixelsPerMm)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const double thin = std::max(1.0, 0.2 * pixelsPerMm);
    for (const Item &item : page.items) {
        const QRectF rect(item.rect.x() * pixelsPerMm, item.rect.y() * pixelsPerMm, item.rect.width() * pixelsPerMm,
                          item.rect.height() * pixelsPerMm);
        switch (item.kind) {
        case Item::Fill: painter.fillRect(rect, item.color); break;
        case Item::Box:
            painter.setPen(QPen(Qt::black, thin));
            painter.setBrush(Qt::white);
            painter.drawRect(rect);
            break;
        case Item::Text:
            painter.setPen(item.color);
            painter.setFont(item.font);
            painter.save();
            // Texts are cut to their boxes.
            painter.setClipRect(rect);
            // One line, unless the item wraps a long name over the lines its box has room for.
            painter.drawText(rect,
                             int(item.alignment) | (item.wraps ? int(Qt::TextWrapAnywhere) : int(Qt::TextSingleLine)),
                             item.text);
            painter.restore();
            break;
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

bool writePdf(const QString &path, const Document &document, QString *error)
{
    // Written whole under a temporary name, then put in place: a failed
    // write leaves no broken PDF behind, nor cuts an older one.
    QSaveFile file(path);
    if (!files::openWhole(file, error))
        return false;
    bool painted = false;
    {
        // The resolution of a high-resolution printer, which a print from the preview uses: the same pages.
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(QStringLiteral("Grants"));
        writer.setCreator(QStringLiteral("Permora"));
        painted = paintPages(writer, document);
    }
    if (!painted) {
        if (error)
            *error = file.error() != QFileDevice::NoError ? file.errorString()
                                                          : QStringLiteral("the pages could not be drawn");
        file.cancelWriting();
        return false;
    }
    return files::commitWhole(file, error);
}

} // namespace report
