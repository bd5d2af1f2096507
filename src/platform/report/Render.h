#pragma once
// Painting of prepared pages with QPainter: texts, frames, lines, shapes, pictures and barcodes,
// as vectors. Page geometry in mm, objects in 96-dpi pixels.

#include <QPageLayout>
#include <string>

class QPainter;

namespace report {

struct Object;
struct Page;
struct PreparedPage;

// The height in 96-dpi pixels a memo needs to show `text` in `width` with its font, wrapping, line
// spacing and inner gaps (HTML tags applied when the memo allows them).
double textHeight(const Object& memo, const std::string& text, double width);

// The width in 96-dpi pixels a memo needs to show each line of `text` unwrapped, with its gaps
// (`AutoWidth`).
double textWidth(const Object& memo, const std::string& text);

// The page layout (size in mm, orientation, no margins) of a definition's page.
QPageLayout pageLayout(const Page& page);

// Paints one prepared page; `scale` is device pixels per 96-dpi pixel. Throws ReportError when a
// barcode cannot encode its data.
void paintPage(QPainter& painter, const PreparedPage& page, double scale);

}  // namespace report
