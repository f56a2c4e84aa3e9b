#pragma once

#include "layout.h"

class QPainter;
class QPagedPaintDevice;

namespace report {

// Draws one page at pixelsPerMm; the page's top left corner is at the
// painter's origin.
void paintPage(QPainter &painter, const Page &page, double pixelsPerMm);
// Draws every page on a printer or PDF writer set to A4 portrait, full page.
void paintPages(QPagedPaintDevice &device, const std::vector<Page> &pages);
// Writes the pages as a PDF file.
void writePdf(const QString &path, const std::vector<Page> &pages);

} // namespace report
