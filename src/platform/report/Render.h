#pragma once
// Painting of prepared pages with QPainter: texts, frames, lines, shapes, pictures and barcodes,
// as vectors. Page geometry in mm, objects in 96-dpi pixels.

#include <QPageLayout>

class QPainter;

namespace report {

struct Page;
struct PreparedPage;

// The page layout (size in mm, orientation, no margins) of a definition's page.
QPageLayout pageLayout(const Page& page);

// Paints one prepared page; `scale` is device pixels per 96-dpi pixel. Throws ReportError when a
// barcode cannot encode its data.
void paintPage(QPainter& painter, const PreparedPage& page, double scale);

}  // namespace report
