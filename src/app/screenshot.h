#pragma once
// Pictures of the main window: to the clipboard, or as a JPEG file.
#include <QImage>
#include <QString>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/time_text.h"

class QFileDialog;
class QLabel;
class QWidget;

namespace lumbrix {

// A JPEG that could not be created; nothing of it is left on disk.
class FileCreateError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Makes `bitmap` the size of the window's outer rectangle (frame and caption
// where a window manager draws them) and fills it with the screen's pixels
// there (X11), so the picture is what the user sees. Where the screen cannot
// be read (Wayland, parts off the screens) the picture is PaintWindow's, with
// whatever part the screen did give on top. Answers true.
bool CaptureWindow(QImage& bitmap, QWidget& window);
// The window's outer rectangle without reading the screen: what its widgets
// paint, with the last frame of each GL child window that can give one
// (GlFrameSource) at its place, in a frame drawn with the window's title
// (no black band where the toolkit or a window manager draws the real one).
QImage PaintWindow(QWidget& window);

// Paints what is outdated now, native GL children included, so that a capture
// shows the window's current state.
void RefreshForCapture(QWidget& window);

// The file the user picked, or an empty path when the dialog was cancelled.
using ScreenshotFileAsker = std::function<std::filesystem::path(QWidget* owner, const QString& proposedName)>;
// The save dialog: title, "JPG (*.jpg)", suffix "jpg", asks before overwriting, resizable.
void ConfigureScreenshotDialog(QFileDialog& dialog, const QString& proposedName);
std::filesystem::path AskScreenshotFile(QWidget* owner, const QString& proposedName);

struct ScreenshotHooks {
  ScreenshotFileAsker askFile = AskScreenshotFile;
  std::function<LocalTime()> now = LocalNow;
  QWidget* dialogOwner = nullptr;
};

// Encodes `bitmap` (baseline, quality 85) and writes it as `destination` says:
// "FILE" to the file picked in the save dialog (proposed "Lumbrix2_" + time
// stamp; cancelled writes nothing), "HWBOT" to `file`, replacing it without
// asking; any other keyword, or no bitmap, writes nothing. Answers whether a
// file was written. Throws FileCreateError when the file cannot be written.
bool SaveScreenshotJpeg(const QImage* bitmap, const std::filesystem::path& file, std::string_view destination,
                        const ScreenshotHooks& hooks = {});

// The Screenshot menu entries. `timingLabel` is Label2: a "*" in it means no
// result is on screen, and the user is told there is nothing to save.
void ScreenshotToClipboard(QWidget& window, const QLabel& timingLabel);
void ScreenshotToFile(QWidget& window, const QLabel& timingLabel, const ScreenshotHooks& hooks = {});

}  // namespace lumbrix
