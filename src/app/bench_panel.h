#pragma once
// Panel5, the render panel, and det_res, the run lines drawn over it.
#include <QImage>
#include <QWidget>
#include <string>

namespace lumbrix {

// Solid RGB(40, 40, 40). After a level it keeps showing the benchmark's last
// picture (the GL window is gone by then) until the reset clears it.
class BenchPanel : public QWidget {
  Q_OBJECT
public:
  explicit BenchPanel(QWidget* parent = nullptr);
  void KeepPicture(const QImage& picture);
  void ClearPicture();
  bool HasPicture() const { return !picture_.isNull(); }
  const QImage& Picture() const { return picture_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QImage picture_;
};

// Transparent, centred both ways, light grey with a one-pixel black shadow;
// carriage returns break lines.
class DetailLabel : public QWidget {
  Q_OBJECT
public:
  explicit DetailLabel(QWidget* parent = nullptr);
  void SetText(const std::string& text);  // 8-bit
  const std::string& Text() const { return text_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::string text_;
};

}  // namespace lumbrix
