/*
 * BenchPanel paints a solid dark background and the kept picture at its top-left corner.
 * DetailLabel draws its text twice, first a black copy one pixel down and right, then the grey
 * text. Both setters store the new value and call update, so the change appears at the next paint.
 */
#include "app/bench_panel.h"

#include <QPainter>

#include "qtsupport/qt_text.h"

namespace lumbrix {

BenchPanel::BenchPanel(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(false);
  // paintEvent fills every pixel, so Qt is told it need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void BenchPanel::KeepPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void BenchPanel::ClearPicture() {
  picture_ = QImage();
  update();
}

void BenchPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(40, 40, 40));
  // The picture is drawn unscaled: a larger one is clipped, and a smaller one leaves grey around
  // it.
  if (!picture_.isNull()) p.drawImage(QPoint(0, 0), picture_);
}

DetailLabel::DetailLabel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DetailLabel::SetText(const std::string& text) {
  text_ = text;
  update();
}

void DetailLabel::paintEvent(QPaintEvent*) {
  if (text_.empty()) return;
  QString shown = ToQString(text_);
  // CRLF is replaced first, so each pair becomes one line break instead of two.
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QPainter p(this);
  p.setFont(font());
  const int flags = Qt::AlignCenter;
  p.setPen(Qt::black);
  p.drawText(rect().translated(1, 1), flags, shown);
  p.setPen(QColor(214, 214, 214));
  p.drawText(rect(), flags, shown);
}

}  // namespace lumbrix
