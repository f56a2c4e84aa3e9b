#include "painter.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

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
        case Item::Fill:
            painter.fillRect(rect, item.color);
            break;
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
            painter.drawText(rect, int(item.alignment) | Qt::TextSingleLine, item.text);
            painter.restore();
            break;
        }
    }
    painter.restore();
}

void paintPages(QPagedPaintDevice &device, const std::vector<Page> &pages)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Millimeter));
    QPainter painter(&device);
    const double pixelsPerMm = device.logicalDpiX() / 25.4;
    for (size_t k = 0; k < pages.size(); ++k) {
        if (k > 0)
            device.newPage();
        paintPage(painter, pages[k], pixelsPerMm);
    }
}

void writePdf(const QString &path, const std::vector<Page> &pages)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("Grants"));
    writer.setCreator(QStringLiteral("Permora"));
    paintPages(writer, pages);
}

} // namespace report
