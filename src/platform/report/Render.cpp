#include "platform/report/Render.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextOption>
#include <cmath>

#include "platform/report/Definition.h"
#include "platform/report/Report.h"

namespace report {

namespace {

QColor fromTColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Inner gaps of a text object, in 96-dpi pixels.
constexpr double GapX = 2, GapY = 1;

void paintText(QPainter& p, const Object& o, const QRectF& box, const std::string& text, double scale) {
  QFont font(QString::fromStdString(o.font.name));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(o.font.heightPx * scale))));
  font.setBold(o.font.bold);
  font.setItalic(o.font.italic);
  font.setUnderline(o.font.underline);
  font.setStrikeOut(o.font.strikeOut);
  p.save();
  p.setFont(font);
  p.setPen(fromTColor(o.font.color));
  p.translate(box.center());
  p.rotate(-o.rotation);
  const int quarter = static_cast<int>(std::lround(o.rotation / 90.0)) & 3;
  const bool sideways = quarter % 2 == 1;
  const double w = sideways ? box.height() : box.width(), h = sideways ? box.width() : box.height();
  const QRectF inner(-w / 2 + GapX * scale, -h / 2 + GapY * scale, w - 2 * GapX * scale,
                     h - 2 * GapY * scale);
  int flags = 0;
  switch (o.hAlign) {
    case HAlign::Left:
      flags |= Qt::AlignLeft;
      break;
    case HAlign::Right:
      flags |= Qt::AlignRight;
      break;
    case HAlign::Center:
      flags |= Qt::AlignHCenter;
      break;
    case HAlign::Block:
      flags |= Qt::AlignJustify;
      break;
  }
  switch (o.vAlign) {
    case VAlign::Top:
      flags |= Qt::AlignTop;
      break;
    case VAlign::Bottom:
      flags |= Qt::AlignBottom;
      break;
    case VAlign::Center:
      flags |= Qt::AlignVCenter;
      break;
  }
  if (o.wordWrap) flags |= Qt::TextWordWrap;
  QString t = QString::fromStdString(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  p.drawText(inner, flags, t);
  p.restore();
}

void paintFrame(QPainter& p, const Object& o, const QRectF& box, double scale) {
  if (!o.frame.sides) return;
  p.save();
  p.setPen(QPen(fromTColor(o.frame.color), std::max(0.1, o.frame.width) * scale));
  if (o.frame.sides & 1) p.drawLine(box.topLeft(), box.bottomLeft());
  if (o.frame.sides & 2) p.drawLine(box.topRight(), box.bottomRight());
  if (o.frame.sides & 4) p.drawLine(box.topLeft(), box.topRight());
  if (o.frame.sides & 8) p.drawLine(box.bottomLeft(), box.bottomRight());
  p.restore();
}

void paintShape(QPainter& p, const Object& o, const QRectF& box, double scale) {
  p.save();
  p.setPen(QPen(fromTColor(o.frame.color), std::max(0.1, o.frame.width) * scale));
  p.setBrush(o.filled ? QBrush(fromTColor(o.fillColor)) : Qt::NoBrush);
  switch (o.shape) {
    case ShapeKind::Rectangle:
      p.drawRect(box);
      break;
    case ShapeKind::RoundRectangle:
      p.drawRoundedRect(box, 10 * scale, 10 * scale);
      break;
    case ShapeKind::Ellipse:
      p.drawEllipse(box);
      break;
    case ShapeKind::Triangle:
      p.drawPolygon(QPolygonF({QPointF(box.center().x(), box.top()), box.bottomRight(), box.bottomLeft()}));
      break;
    case ShapeKind::Diamond:
      p.drawPolygon(
          QPolygonF({QPointF(box.center().x(), box.top()), QPointF(box.right(), box.center().y()),
                     QPointF(box.center().x(), box.bottom()), QPointF(box.left(), box.center().y())}));
      break;
    case ShapeKind::Diagonal1:
      p.drawLine(box.bottomLeft(), box.topRight());
      break;
    case ShapeKind::Diagonal2:
      p.drawLine(box.topLeft(), box.bottomRight());
      break;
  }
  p.restore();
}

void paintPicture(QPainter& p, const Object& o, const QRectF& box) {
  if (o.picture.isNull()) return;
  QRectF target = box;
  if (!o.stretched) {
    target.setSize(QSizeF(o.picture.width(), o.picture.height()) * (box.width() / std::max(1.0, o.width)));
  } else if (o.keepAspect) {
    QSizeF size(o.picture.width(), o.picture.height());
    size.scale(box.size(), Qt::KeepAspectRatio);
    target.setSize(size);
  }
  if (o.center) target.moveCenter(box.center());
  p.drawImage(target, o.picture);
}

}  // namespace

QPageLayout pageLayout(const Page& page) {
  const double w = page.paperWidth, h = page.paperHeight;
  const bool wide = w > h;
  const QPageSize size(QSizeF(wide ? h : w, wide ? w : h), QPageSize::Millimeter, QString(),
                       QPageSize::ExactMatch);
  return QPageLayout(size, wide ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

void paintPage(QPainter& p, const PreparedPage& page, double scale) {
  for (const PreparedItem& item : page.items) {
    const Object& o = *item.object;
    const QRectF box(item.x * scale, item.y * scale, item.width * scale, item.height * scale);
    switch (o.kind) {
      case ObjectKind::Memo:
        if (o.filled) p.fillRect(box, fromTColor(o.fillColor));
        paintText(p, o, box, item.text, scale);
        paintFrame(p, o, box, scale);
        break;
      case ObjectKind::Line:
        p.save();
        p.setPen(QPen(fromTColor(o.frame.color), std::max(0.1, o.frame.width) * scale));
        p.drawLine(box.topLeft(), box.topLeft() + QPointF(box.width(), box.height()));
        p.restore();
        break;
      case ObjectKind::Shape:
        paintShape(p, o, box, scale);
        break;
      case ObjectKind::Picture:
        paintPicture(p, o, box);
        paintFrame(p, o, box, scale);
        break;
      case ObjectKind::Barcode:
        drawBarcode(p, box, o.barcode, item.text);
        paintFrame(p, o, box, scale);
        break;
    }
  }
}

}  // namespace report
