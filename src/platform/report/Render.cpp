#include "platform/report/Render.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

#include "platform/report/Definition.h"
#include "platform/report/Layout.h"

namespace report {

namespace {

QColor fromTColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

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

// A rich-text document of the memo laid out in `width` device units (negative: unbounded), its
// lines `spacing` device units apart.
void setUpDocument(QTextDocument& doc, const Object& o, const std::string& text, const QFont& font,
                   double width, double spacing) {
  doc.setDocumentMargin(0);
  doc.setDefaultFont(font);
  QTextOption option(horizontal(o.hAlign));
  option.setWrapMode(o.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  doc.setDefaultTextOption(option);
  const QColor color = fromTColor(o.font.color);
  doc.setHtml(QStringLiteral("<div style=\"color:%1\">").arg(color.name()) + richText(text) +
              QStringLiteral("</div>"));
  if (spacing > 0) {
    QTextCursor all(&doc);
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(format);
  }
  doc.setTextWidth(width);
}

// A plain memo's text laid out in `width` device units, each line `spacing` below the one above
// (the designer's LineSpacing); the text's height.
double layOutPlain(QTextLayout& layout, const Object& o, const std::string& text, const QFont& font,
                   double width, double spacing) {
  QString t = plainText(text);
  t.replace(QLatin1Char('\n'), QChar::LineSeparator);
  layout.setText(t);
  layout.setFont(font);
  QTextOption option(horizontal(o.hAlign));
  option.setWrapMode(o.wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
  layout.setTextOption(option);
  double y = 0;
  int lines = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1.0, width));
    line.setPosition(QPointF(0, y));
    y += line.height() + spacing;
    ++lines;
  }
  layout.endLayout();
  return lines ? y - spacing : 0;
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
  const double gapX = o.gapX * scale, gapY = o.gapY * scale, spacing = o.lineSpacing * scale;
  const QRectF inner(-w / 2 + gapX, -h / 2 + gapY, w - 2 * gapX, h - 2 * gapY);
  QTextDocument doc;
  QTextLayout layout;
  double textH = 0;
  if (o.allowHtml) {
    setUpDocument(doc, o, text, font, inner.width(), spacing);
    textH = doc.size().height();
  } else {
    textH = layOutPlain(layout, o, text, font, inner.width(), spacing);
  }
  double top = inner.top();
  if (o.vAlign == VAlign::Center) top += (inner.height() - textH) / 2;
  if (o.vAlign == VAlign::Bottom) top += inner.height() - textH;
  if (o.allowHtml) {
    p.translate(inner.left(), top);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, inner.top() - top, inner.width(), inner.height());
    p.setClipRect(context.clip);
    doc.documentLayout()->draw(&p, context);
  } else {
    layout.draw(&p, QPointF(inner.left(), top));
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

void paintPicture(QPainter& p, const Object& o, const QImage& picture, const QRectF& box, double scale) {
  if (picture.isNull()) return;
  QRectF target = box;
  if (!o.stretched) {
    target.setSize(QSizeF(picture.width(), picture.height()) * scale);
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
  const double inner = std::max(1.0, width - 2 * o.gapX);
  double h = 0;
  if (o.allowHtml) {
    QTextDocument doc;
    setUpDocument(doc, o, text, font, inner, o.lineSpacing);
    h = doc.size().height();
  } else {
    QTextLayout layout;
    h = layOutPlain(layout, o, text, font, inner, o.lineSpacing);
  }
  return h + 2 * o.gapY;
}

double textWidth(const Object& o, const std::string& text) {
  const QFont font = fontOf(o, 1);
  double w = 0;
  if (o.allowHtml) {
    QTextDocument doc;
    setUpDocument(doc, o, text, font, -1, 0);
    w = doc.idealWidth();
  } else {
    const QFontMetricsF metrics(font);
    for (const QString& line : plainText(text).split(QLatin1Char('\n')))
      w = std::max(w, metrics.horizontalAdvance(line));
  }
  // A pixel to spare: the text is measured at 96 dpi and drawn at the device's resolution.
  return std::ceil(w) + 1 + 2 * o.gapX;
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
        if (o.filled) p.fillRect(box, fromTColor(o.fillColor));
        paintPicture(p, o, item.picture.isNull() ? o.picture : item.picture, box, scale);
        paintFrame(p, o, box, scale);
        break;
      case ObjectKind::Barcode:
        if (o.filled) p.fillRect(box, fromTColor(o.fillColor));
        drawBarcode(p, box, o.barcode, item.text);
        paintFrame(p, o, box, scale);
        break;
    }
  }
}

}  // namespace report
