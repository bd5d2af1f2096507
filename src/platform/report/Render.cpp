#include "platform/report/Render.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextOption>
#include <cmath>

#include "platform/report/Definition.h"
#include "platform/report/Layout.h"

namespace report {

namespace {

QColor fromTColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Inner gaps of a text object, in 96-dpi pixels.
constexpr double GapX = 2, GapY = 1;

QFont fontOf(const Object& o, double scale) {
  QFont font(QString::fromStdString(o.font.name));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(o.font.heightPx * scale))));
  font.setBold(o.font.bold);
  font.setItalic(o.font.italic);
  font.setUnderline(o.font.underline);
  font.setStrikeOut(o.font.strikeOut);
  return font;
}

QString plainText(const std::string& text) {
  QString t = QString::fromStdString(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t;
}

// The memo's text as Qt rich text with only the designer's tags kept (<b> <i> <u> <s> <sub> <sup>
// <font color> <br>); everything else, a value's own '<' or '&' included, stays plain text.
QString richText(const std::string& text) {
  static const QRegularExpression tag(
      QStringLiteral(
          R"re(^<(/?(?:b|i|u|s|sub|sup)|br\s*/?|/font|font\s+color\s*=\s*"?(#?[0-9A-Za-z]+)"?)>)re"),
      QRegularExpression::CaseInsensitiveOption);
  const QString t = plainText(text);
  QString out;
  for (qsizetype i = 0; i < t.size();) {
    const QChar c = t[i];
    if (c == '<') {
      const auto m = tag.match(t.mid(i, 64));
      if (m.hasMatch()) {
        const QString name = m.captured(1).toLower();
        if (name.startsWith(QStringLiteral("font")))
          out += QStringLiteral("<font color=\"") + m.captured(2) + QStringLiteral("\">");
        else if (name.startsWith(QStringLiteral("br")))
          out += QStringLiteral("<br>");
        else
          out += '<' + name + '>';
        i += m.capturedLength(0);
        continue;
      }
    }
    if (c == '\n')
      out += QStringLiteral("<br>");
    else if (c == '<')
      out += QStringLiteral("&lt;");
    else if (c == '>')
      out += QStringLiteral("&gt;");
    else if (c == '&')
      out += QStringLiteral("&amp;");
    else if (c == ' ' && (i == 0 || t[i - 1] == ' '))
      out += QStringLiteral("&nbsp;");
    else
      out += c;
    ++i;
  }
  return out;
}

Qt::Alignment horizontal(HAlign a) {
  switch (a) {
    case HAlign::Right:
      return Qt::AlignRight;
    case HAlign::Center:
      return Qt::AlignHCenter;
    case HAlign::Block:
      return Qt::AlignJustify;
    default:
      return Qt::AlignLeft;
  }
}

// A rich-text document of the memo laid out in `width` device units.
void setUpDocument(QTextDocument& doc, const Object& o, const std::string& text, const QFont& font,
                   double width) {
  doc.setDocumentMargin(0);
  doc.setDefaultFont(font);
  QTextOption option(horizontal(o.hAlign));
  option.setWrapMode(o.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  doc.setDefaultTextOption(option);
  const QColor color = fromTColor(o.font.color);
  doc.setHtml(QStringLiteral("<div style=\"color:%1\">").arg(color.name()) + richText(text) +
              QStringLiteral("</div>"));
  doc.setTextWidth(width);
}

void paintText(QPainter& p, const Object& o, const QRectF& box, const std::string& text, double scale) {
  const QFont font = fontOf(o, scale);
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
  if (o.allowHtml) {
    QTextDocument doc;
    setUpDocument(doc, o, text, font, inner.width());
    double top = inner.top();
    const double h = doc.size().height();
    if (o.vAlign == VAlign::Center) top += (inner.height() - h) / 2;
    if (o.vAlign == VAlign::Bottom) top += inner.height() - h;
    p.translate(inner.left(), top);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, inner.top() - top, inner.width(), inner.height());
    p.setClipRect(context.clip);
    doc.documentLayout()->draw(&p, context);
  } else {
    p.drawText(inner, flags, plainText(text));
  }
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

void paintPicture(QPainter& p, const Object& o, const QImage& picture, const QRectF& box) {
  if (picture.isNull()) return;
  QRectF target = box;
  if (!o.stretched) {
    target.setSize(QSizeF(picture.width(), picture.height()) * (box.width() / std::max(1.0, o.width)));
  } else if (o.keepAspect) {
    QSizeF size(picture.width(), picture.height());
    size.scale(box.size(), Qt::KeepAspectRatio);
    target.setSize(size);
  }
  if (o.center) target.moveCenter(box.center());
  p.drawImage(target, picture);
}

}  // namespace

double textHeight(const Object& o, const std::string& text, double width) {
  const QFont font = fontOf(o, 1);
  const double inner = std::max(1.0, width - 2 * GapX);
  double h = 0;
  if (o.allowHtml) {
    QTextDocument doc;
    setUpDocument(doc, o, text, font, inner);
    h = doc.size().height();
  } else {
    const QFontMetricsF metrics(font);
    h = metrics
            .boundingRect(QRectF(0, 0, inner, 1e6), Qt::AlignLeft | (o.wordWrap ? Qt::TextWordWrap : 0),
                          plainText(text))
            .height();
  }
  return h + 2 * GapY;
}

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
        paintPicture(p, o, item.picture.isNull() ? o.picture : item.picture, box);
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
