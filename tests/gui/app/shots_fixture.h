#pragma once
// A window laid out like the main window's result area (timing label, GL render
// panel as a native child window, score line), a JPEG reader and a driver for
// modal boxes and dialogs.
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QOpenGLWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/gl_frame_source.h"

namespace shots {

// Clears to a fixed colour with a differently coloured square in the middle;
// like the benchmark's canvas it gives its last frame by drawing it again.
class GlPicture : public QOpenGLWindow, public lumbrix::GlFrameSource {
public:
  QImage LastFrame() override;
  static inline const QColor kBackground{200, 30, 150};
  static inline const QColor kSquare{20, 220, 60};
  int frames = 0;

protected:
  void paintGL() override;
};

class ResultWindow : public QWidget {
public:
  ResultWindow();
  QLabel* Label2;
  QLabel* result1;
  QWidget* Panel5;
  GlPicture* picture;
  // Shows the window and waits until the GL picture has been drawn.
  bool ShowAndRender();
  void PutResultOnScreen();
  void ResetLabels();
};

struct Jpeg {
  bool ok = false;
  bool baseline = false;  // SOF0 frame, not progressive
  QImage image;           // RGB888
  std::string error;
};
Jpeg ReadJpeg(const std::filesystem::path& file);

// What a modal window looked like when it came up; it is closed afterwards.
struct ModalSeen {
  bool seen = false;
  QString className;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};
// Runs `action`; the first modal window that opens is recorded, handed to
// `handle` (if given; it must close the window) or else closed. With `until`,
// events are handled after the action until a modal window has been seen or
// `until` holds (at most 20 s): for boxes that come later, when a child ends.
ModalSeen RunWithModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle = {},
                       const std::function<bool()>& until = {});

// Whether this session keeps what the program puts on the clipboard (a
// Wayland compositor takes a selection only from a client that had input).
bool ClipboardKeepsText();

// Mean absolute difference per channel over a rectangle of two images of the same size.
double MeanDifference(const QImage& a, const QImage& b, const QRect& area);

struct TempFolder {
  TempFolder();
  ~TempFolder();
  std::filesystem::path path;
  std::vector<std::string> Names() const;
};

// The desktop's opener (xdg-open), first on PATH while this lives: notes each
// address it is given and exits with `exitCode`.
class FakeOpener {
public:
  explicit FakeOpener(int exitCode = 0);
  ~FakeOpener();
  QStringList urls() const;
  // Every opener started so far has ended.
  bool Done() const;

private:
  TempFolder folder_;
  QByteArray path_;
};

// Where a child widget lies in a capture of its top-level window's outer rectangle.
QRect InCapture(QWidget* child, QWidget* window, int inset = 0);

// The save dialog's settings as it showed them.
struct DialogSeen {
  QString title, fileName;
  QStringList filters;
  QString suffix;
  bool confirmsOverwrite = false, sizeGrip = false, saveMode = false;
};
// A handler for RunWithModal: notes the dialog's settings in `seen` and
// answers it with `path` typed into its name field (empty: cancel).
std::function<void(QWidget*)> AnswerDialog(DialogSeen& seen, const QString& path);

}  // namespace shots
