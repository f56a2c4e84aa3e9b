#pragma once

#include "layout.h"

#include <functional>

class QPainter;
class QPagedPaintDevice;

namespace report {

// Draws one page at pixelsPerMm; the page's top left corner is at the
// painter's origin.
void paintPage(QPainter &painter, const Page &page, double pixelsPerMm);
// Draws the pages first to last (counted from 0; every page by default) on a
// printer or PDF writer set to A4 portrait, full page, laying out each page
// only as it is drawn, and telling progress of each page. False when the
// device could not be painted on, or when progress stopped the work (a
// printer's job is then aborted).
bool paintPages(QPagedPaintDevice &device, const Document &document, int first = 0, int last = -1,
                const Progress &progress = {}, const std::function<void()> &abort = {});
// The report as a PDF, in *bytes; false, with the reason in *error, when it cannot be drawn.
bool pdf(const Document &document, QByteArray *bytes, QString *error = nullptr);
// Writes the report as a PDF file the one way files are written (files::writeWhole);
// false, with the reason in *error, when it cannot be written.
bool writePdf(const QString &path, const Document &document, QString *error = nullptr);

} // namespace report
