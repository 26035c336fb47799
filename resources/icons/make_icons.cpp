// Draws the desktop icon, a green ring seen slightly from above, as PNG files
// OUT/NxN/apps/lumbrix2.png for each size N given, so that every size is sharp.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QDir>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icons OUT SIZE...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int n = std::atoi(argv[i]);
    if (n <= 0) return 2;
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(n / 2.0, n / 2.0);
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(centre, n * 0.47, n * 0.36);
    ring.addEllipse(centre, n * 0.24, n * 0.15);
    QRadialGradient light(centre + QPointF(-n * 0.12, -n * 0.14), n * 0.6);
    light.setColorAt(0.0, QColor(190, 255, 170));
    light.setColorAt(0.45, QColor(40, 210, 40));
    light.setColorAt(1.0, QColor(0, 110, 0));
    p.fillPath(ring, light);
    p.end();
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(n);
    if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/lumbrix2.png"))) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
