/*
 * Takes pictures of a window for the Screenshot menu entries and puts them on the clipboard or in
 * JPEG files. CaptureWindow reads the screen where it can and otherwise falls back to PaintWindow,
 * which renders the widgets and lays the last frame of each native GL child over them. Both entry
 * points repaint through NothingToSave before capturing. SaveScreenshotJpeg encodes first, then
 * asks for or takes a file and writes it through WriteFileAtomically; ScreenshotHooks supplies its
 * dialog and clock so tests can replace them.
 */
#include "app/screenshot.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "app/help_links.h"
#include "bench/gl_frame_source.h"
#include "base/atomic_file.h"
#include "base/jpeg_file.h"
#include "qtsupport/message_box.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {

namespace {

// Walks up from the child's parent, so a window is never within itself, and a window with no
// parent answers false.
bool IsWithin(const QWindow* child, const QWindow* top) {
  for (const QWindow* w = child ? child->parent() : nullptr; w; w = w->parent())
    if (w == top) return true;
  return false;
}

}  // namespace

QImage PaintWindow(QWidget& window) {
  QImage client = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const qreal ratio = client.devicePixelRatio();
  {
    // Native GL children are not among what the widgets paint: their own last
    // frames go where they lie.
    QPainter painter(&client);
    const QWindow* top = window.windowHandle();
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    // Each visible GlFrameSource inside this window gets its last frame drawn at its offset from
    // the window's top-left.
    for (QWindow* child : QGuiApplication::allWindows()) {
      auto* source = dynamic_cast<GlFrameSource*>(child);
      if (!source || !child->isVisible() || !IsWithin(child, top)) continue;
      const QImage frame = source->LastFrame();
      if (!frame.isNull()) painter.drawImage(child->mapToGlobal(QPoint(0, 0)) - origin, frame);
    }
  }
  // The bitmap covers the outer frame in device pixels and stays black where no client pixels
  // land; for example, an 800x600 frame at ratio 2 gives 1600x1200.
  const QRect outer = window.frameGeometry();
  QImage bitmap((QSizeF(outer.size()) * ratio).toSize(), QImage::Format_RGB32);
  bitmap.fill(Qt::black);
  // At ratio 1 the client is drawn pixel for pixel and only the offset is scaled, so a client 30
  // px below the frame's top at ratio 2 lands at row 60.
  client.setDevicePixelRatio(1.0);
  QPainter(&bitmap).drawImage((QPointF(window.geometry().topLeft() - outer.topLeft()) * ratio).toPoint(), client);
  return bitmap;
}

bool CaptureWindow(QImage& bitmap, QWidget& window) {
  const QRect outer = window.frameGeometry();
  QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  // Only what lies on the screens can be read, and only where the session hands out its pixels (X11).
  const QRect visible = outer.intersected(screen->virtualGeometry());
  QPixmap grabbed;
  if (!visible.isEmpty()) {
    const QPoint local = visible.topLeft() - screen->geometry().topLeft();
    grabbed = screen->grabWindow(0, local.x(), local.y(), visible.width(), visible.height());
  }
  const qreal ratio = grabbed.isNull() ? window.devicePixelRatioF() : grabbed.devicePixelRatio();
  const QSize size = (QSizeF(outer.size()) * ratio).toSize();
  // The grab alone is used only when the whole frame was on screen and came back at full size. For
  // example, an 800 px frame with 200 px past the right edge is painted, and the 600 px grabbed
  // strip is drawn over it.
  if (!grabbed.isNull() && visible == outer && grabbed.size() == size) {
    bitmap = grabbed.toImage().convertToFormat(QImage::Format_RGB32);
    bitmap.setDevicePixelRatio(1.0);
    return true;
  }
  bitmap = PaintWindow(window);
  if (!grabbed.isNull()) {
    // The part on the screen as the screen shows it, window frame included.
    QImage part = grabbed.toImage();
    part.setDevicePixelRatio(1.0);
    QPainter(&bitmap).drawImage(((QPointF(visible.topLeft() - outer.topLeft())) * ratio).toPoint(), part);
  }
  return true;
}

void RefreshForCapture(QWidget& window) {
  window.repaint();
  // A closing menu or box leaves parts of child windows (the GL picture) to be
  // redrawn on the server's expose events. Reading one pixel is a round trip:
  // once it returns those events are here, and handling them paints the parts.
  if (QScreen* screen = window.screen()) screen->grabWindow(0, 0, 0, 1, 1);
  // User input stays queued, so a click during the capture does not change the window.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ConfigureScreenshotDialog(QFileDialog& dialog, const QString& proposedName) {
  dialog.setWindowTitle(ToQString("Save Korvath\xB2 Screenshot"));
  // The widget dialog looks the same on every desktop and can be driven by tests.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Keeps the overwrite question on; the default suffix turns a bare name into a .jpg file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("JPG (*.jpg)"));
  dialog.setDefaultSuffix(QStringLiteral("jpg"));
  dialog.setSizeGripEnabled(true);
  dialog.selectFile(proposedName);
}

std::filesystem::path AskScreenshotFile(QWidget* owner, const QString& proposedName) {
  QFileDialog dialog(owner);
  ConfigureScreenshotDialog(dialog, proposedName);
  // A cancel and an empty selection both answer an empty path, which SaveScreenshotJpeg treats as
  // nothing to write.
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return {};
  return std::filesystem::path(files.first().toStdString());
}

namespace {

std::vector<std::uint8_t> EncodeScreenshot(const QImage& bitmap) {
  // RGB888 gives three bytes per pixel; bytesPerLine is passed too because Qt pads each row to
  // four bytes.
  const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB888);
  std::vector<std::uint8_t> jpeg;
  std::string error;
  if (!EncodeJpegRows(rgb.constBits(), rgb.width(), rgb.height(), static_cast<int>(rgb.bytesPerLine()),
                      kScreenshotJpegQuality, &jpeg, &error))
    throw std::runtime_error("Cannot encode the screenshot. " + error);
  return jpeg;
}

void WriteScreenshot(const std::filesystem::path& file, const std::vector<std::uint8_t>& jpeg) {
  std::string reason;
  const std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
  if (!WriteFileAtomically(file, bytes, &reason))
    throw FileCreateError("Cannot create file \"" + file.string() + "\". " + reason);
}

}  // namespace

bool SaveScreenshotJpeg(const QImage* bitmap, const std::filesystem::path& file, std::string_view destination,
                        const ScreenshotHooks& hooks) {
  if (!bitmap || bitmap->isNull()) return false;
  // The encoding runs before any dialog, so an encoder failure throws before the user is asked.
  const std::vector<std::uint8_t> jpeg = EncodeScreenshot(*bitmap);
  if (destination == "FILE") {
    const QString proposed = ToQString("Lumbrix2_" + MakeTimeStamp(hooks.now ? hooks.now() : LocalNow()));
    // A missing asker gives an empty path and is handled like a cancelled dialog.
    const std::filesystem::path picked = hooks.askFile ? hooks.askFile(hooks.dialogOwner, proposed) : std::filesystem::path();
    if (picked.empty()) return false;
    WriteScreenshot(picked, jpeg);
    return true;
  }
  if (destination == "HWBOT") {
    // The caller's path is used as is; an empty one has no file name, so the write fails and
    // throws.
    WriteScreenshot(file, jpeg);
    return true;
  }
  return false;
}

namespace {

bool NothingToSave(QWidget& window, const QLabel& timingLabel, bool cancelButton) {
  RefreshForCapture(window);
  // The window is repainted before the check, so the capture that follows is current. Any "*" in
  // the label stops the save.
  if (!timingLabel.text().contains(QLatin1Char('*'))) return false;
  ShowInfoBox(&window, "\r  Nothing to save!  ", cancelButton);
  return true;
}

}  // namespace

void ScreenshotToClipboard(QWidget& window, const QLabel& timingLabel) {
  if (NothingToSave(window, timingLabel, true)) return;
  QImage bitmap;
  CaptureWindow(bitmap, window);
  QGuiApplication::clipboard()->setImage(bitmap);
}

void ScreenshotToFile(QWidget& window, const QLabel& timingLabel, const ScreenshotHooks& hooks) {
  if (NothingToSave(window, timingLabel, false)) return;
  QImage bitmap;
  CaptureWindow(bitmap, window);
  ScreenshotHooks withOwner = hooks;
  // A copy gets the window as dialog owner unless the caller gave one; the caller's hooks stay
  // unchanged.
  if (!withOwner.dialogOwner) withOwner.dialogOwner = &window;
  // Encoding and write failures become an error box; a cancelled dialog ends quietly.
  try {
    SaveScreenshotJpeg(&bitmap, {}, "FILE", withOwner);
  } catch (const std::exception& e) {
    ShowErrorBox(&window, QString::fromStdString(e.what()));
  }
}

}  // namespace lumbrix
