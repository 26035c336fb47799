/*
 * Supplies the helpers that the screenshot GUI tests share. A GL window paints a known square and
 * can repaint to hand back its frame, and a fixed-size window holds it between two labels. A
 * libjpeg reader also tells whether a file's first frame is baseline. A timer-driven catcher
 * records and closes modal windows and comes with a ready-made file-dialog answerer, alongside a
 * pixel comparer, scratch folders and a fake opener placed on PATH. ResultWindow::ShowAndRender
 * relies on paintGL counting frames and on LastFrame undoing its own count. FakeOpener keeps its
 * script and the notes that script writes together in one TempFolder.
 */
#include "shots_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QOpenGLFunctions>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

#include "bench/canvas.h"

namespace shots {

void GlPicture::paintGL() {
  QOpenGLFunctions* gl = context()->functions();
  // Scissoring is switched off first so the first clear covers the whole buffer, whatever state an
  // earlier paint left.
  gl->glDisable(GL_SCISSOR_TEST);
  gl->glClearColor(kBackground.redF(), kBackground.greenF(), kBackground.blueF(), 1.0f);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  // Sizes are in device pixels because glScissor works on the framebuffer; at ratio 1 in the
  // 371×224 panel the square is scissored to x 92, y 56, 185 by 112, integer division rounding
  // down.
  const int w = width() * devicePixelRatio(), h = height() * devicePixelRatio();
  gl->glEnable(GL_SCISSOR_TEST);
  gl->glScissor(w / 4, h / 4, w / 2, h / 2);
  gl->glClearColor(kSquare.redF(), kSquare.greenF(), kSquare.blueF(), 1.0f);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  gl->glDisable(GL_SCISSOR_TEST);
  // Counts every paint; ShowAndRender waits on this counter to know a frame was drawn.
  ++frames;
}

QImage GlPicture::LastFrame() {
  // Without a valid GL context there is nothing to draw into, so a null image is returned.
  if (!isValid()) return {};
  makeCurrent();
  paintGL();
  // Undoes paintGL's count so a readback repaint is not taken for a frame the window drew on its
  // own.
  --frames;
  // Reads the just-drawn frame at device-pixel size and tags it with the ratio so its logical size
  // matches the widget.
  QImage picture = lumbrix::ReadGlPicture(width() * devicePixelRatio(), height() * devicePixelRatio());
  picture.setDevicePixelRatio(devicePixelRatio());
  return picture;
}

ResultWindow::ResultWindow() {
  setWindowTitle(QStringLiteral("shots fixture"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  QFont bold = Label2->font();
  bold.setBold(true);
  Label2->setFont(bold);
  layout->addWidget(Label2);
  picture = new GlPicture;
  // The GL window becomes a native child through a container widget, which takes ownership of
  // picture; the container, not the GlPicture, gets the layout slot and the fixed size.
  Panel5 = QWidget::createWindowContainer(picture, this);
  Panel5->setObjectName(QStringLiteral("Panel5"));
  Panel5->setFixedSize(371, 224);
  layout->addWidget(Panel5);
  result1 = new QLabel(this);
  result1->setObjectName(QStringLiteral("result1"));
  result1->setFont(bold);
  layout->addWidget(result1);
  // The whole window is fixed too, so capture sizes and the child's position stay the same between
  // runs.
  setFixedSize(395, 440);
  // Starts in the same state that each test's init restores.
  ResetLabels();
}

void ResultWindow::ResetLabels() {
  // A run of 33 asterisks stands in the timing line until PutResultOnScreen fills it.
  Label2->setText(QString(33, QLatin1Char('*')));
  result1->setText(QStringLiteral(" Reached graphic score: (none)"));
}

void ResultWindow::PutResultOnScreen() {
  // fromLatin1 is needed because the literal holds a non-ASCII byte.
  Label2->setText(QString::fromLatin1("    Benched in: 00h 01m 15s 123ms 456\xB5s"));
  result1->setText(QStringLiteral(" Reached graphic (Low) score: 66.4 FPS/sec."));
}

bool ResultWindow::ShowAndRender() {
  show();
  // Gives up if the window system never reports the top-level as exposed.
  if (!QTest::qWaitForWindowExposed(this)) return false;
  // Weston gives a GL subsurface no frame callbacks, so Qt never counts it as
  // exposed there; pictures of the window then come from its LastFrame alone.
  if (QGuiApplication::platformName() == QLatin1String("wayland")) return QTest::qWaitFor([&] { return picture->isValid(); }, 10000);
  // Elsewhere the first frame must have been painted into an exposed surface before anything else
  // is trusted.
  if (!QTest::qWaitFor([&] { return picture->isExposed() && picture->frames > 0; }, 10000)) return false;
  // Asks for one more frame and waits until the counter passes the value taken just after, so at
  // least one paint happened with the window already on screen.
  picture->update();
  const int before = picture->frames;
  if (!QTest::qWaitFor([&] { return picture->frames > before; }, 10000)) return false;
  QTest::qWait(100);  // let the server show the swapped frame
  return true;
}

namespace {

// libjpeg's error manager comes first so the pointer libjpeg keeps in info->err can be cast back
// to the whole struct; jump is where a fatal error returns to and message holds its text.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process: formats the message into the
// struct and longjmps back to ReadJpeg's setjmp.
void OnJpegError(j_common_ptr info) {
  auto* self = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, self->message);
  std::longjmp(self->jump, 1);
}

// True when the first frame header is SOF0 (baseline DCT).
bool FirstFrameIsBaseline(const std::vector<unsigned char>& data) {
  // Starts past the two SOI bytes; each step needs a marker pair and two length bytes.
  size_t i = 2;
  while (i + 4 <= data.size()) {
    // Anything other than a marker where one is expected ends the scan as not baseline.
    if (data[i] != 0xFF) return false;
    const unsigned char marker = data[i + 1];
    // C0 to CF are frame headers except C4, C8 and CC, which are other segments; the first frame
    // header decides, and only C0 counts as baseline.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return marker == 0xC0;
    // The big-endian length counts its own two bytes but not the marker, so the next marker is 2 +
    // length further on: an E0 segment at 2 with length 0x0010 puts the next marker at 20.
    const size_t length = (size_t(data[i + 2]) << 8) | data[i + 3];
    i += 2 + length;
  }
  // Running out of data before any frame header also counts as not baseline.
  return false;
}

}  // namespace

Jpeg ReadJpeg(const std::filesystem::path& file) {
  Jpeg out;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    out.error = "cannot open";
    return out;
  }
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Files shorter than four bytes or not starting with SOI are refused before libjpeg sees them.
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    out.error = "no SOI";
    return out;
  }
  // The marker scan sets baseline first; the progressive flag below can only clear it.
  out.baseline = FirstFrameIsBaseline(data);

  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnJpegError;
  // A fatal libjpeg error lands here with setjmp returning nonzero; the decoder is torn down and
  // out returns with ok still false and the message in error.
  if (setjmp(errors.jump)) {
    out.error = errors.message;
    jpeg_destroy_decompress(&info);
    return out;
  }
  jpeg_create_decompress(&info);
  // Decodes from the bytes already read into data, which stays alive until the decoder is
  // destroyed.
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  if (info.progressive_mode) out.baseline = false;
  // RGB output gives three bytes a pixel, matching Format_RGB888; writing through scanLine keeps
  // any row padding of the QImage out of the way.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  QImage image(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
  // Decodes one row at a time straight into the image's own rows.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.scanLine(int(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  out.image = image;
  // ok is set only once decoding finished without an error jump.
  out.ok = true;
  return out;
}

ModalSeen RunWithModal(const std::function<void()>& action, const std::function<void(QWidget*)>& handle,
                       const std::function<bool()>& until) {
  ModalSeen seen;
  // A 20 ms timer does the watching because a modal exec runs its own event loop inside action,
  // where the timer keeps firing.
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    // Only the first visible modal window counts; later ticks and windows not yet shown are
    // ignored.
    if (!w || seen.seen || !w->isVisible()) return;
    seen.seen = true;
    seen.className = QString::fromLatin1(w->metaObject()->className());
    seen.title = w->windowTitle();
    // Text, icon and buttons are filled only for message boxes; other windows leave them at their
    // defaults.
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      seen.text = box->text();
      seen.icon = box->icon();
      seen.buttons = box->standardButtons();
    }
    // The timer stops before the handler runs so nested event loops in the handler cannot record
    // or close a second window.
    timer.stop();
    if (handle) {
      handle(w);
    } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->reject();
    } else {
      w->close();
    }
  });
  timer.start();
  action();
  if (until) {
    // After the action, waits in 10 ms steps for a later window until a window is seen, until
    // holds, or 20000 ms pass.
    QDeadlineTimer deadline(20000);
    while (!seen.seen && !until() && !deadline.hasExpired()) QTest::qWait(10);
  }
  // A window that opens after this return is neither recorded nor closed.
  timer.stop();
  return seen;
}

bool ClipboardKeepsText() {
  const QString probe = QStringLiteral("clipboard probe");
  QGuiApplication::clipboard()->setText(probe);
  // Reads the probe back for up to 1000 ms; a session that drops or refuses the selection gives
  // false.
  return QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == probe; }, 1000);
}

double MeanDifference(const QImage& a, const QImage& b, const QRect& area) {
  // Both images are converted to one format so pixel() reads comparable values whatever format
  // each was made in.
  const QImage ca = a.convertToFormat(QImage::Format_RGB888);
  const QImage cb = b.convertToFormat(QImage::Format_RGB888);
  double sum = 0;
  long count = 0;
  // QRect's bottom and right are inclusive, so every pixel of area is visited; area has to lie
  // inside both images.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pa = ca.pixel(x, y), pb = cb.pixel(x, y);
      sum += std::abs(qRed(pa) - qRed(pb)) + std::abs(qGreen(pa) - qGreen(pb)) + std::abs(qBlue(pa) - qBlue(pb));
      count += 3;
    }
  // Channel differences over channel count: a pixel (10,20,30) against (13,20,24) gives (3+0+6)/3
  // = 3.0; an empty area gives 0.
  return count ? sum / count : 0;
}

QRect InCapture(QWidget* child, QWidget* window, int inset) {
  // The child's global position minus the outer frame's top-left is its place in a capture of the
  // whole frame: a child at (110,140) in a frame starting at (100,100) lands at (10,40).
  const QPoint origin = child->mapToGlobal(QPoint(0, 0)) - window->frameGeometry().topLeft();
  // inset shrinks every side, so 4 turns a 371×224 panel into 363×216.
  return QRect(origin, child->size()).adjusted(inset, inset, -inset, -inset);
}

std::function<void(QWidget*)> AnswerDialog(DialogSeen& seen, const QString& path) {
  // seen is captured by reference and must outlive the returned handler; path is copied.
  return [&seen, path](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    // Modal windows other than file dialogs are closed without being noted.
    if (!dialog) {
      w->close();
      return;
    }
    seen.title = dialog->windowTitle();
    seen.filters = dialog->nameFilters();
    seen.suffix = dialog->defaultSuffix();
    seen.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    seen.sizeGrip = dialog->isSizeGripEnabled();
    seen.saveMode = dialog->acceptMode() == QFileDialog::AcceptSave;
    // The name field is looked up by object name among the dialog's children; without it nothing
    // can be typed.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit) seen.fileName = edit->text();
    // An empty path, or no name field, cancels after the settings have been noted.
    if (path.isEmpty() || !edit) {
      dialog->reject();
      return;
    }
    edit->setText(path);
    // Accepting with the typed text lets the dialog take it as the chosen file.
    static_cast<QDialog*>(dialog)->accept();
  };
}

FakeOpener::FakeOpener(int exitCode) : path_(qgetenv("PATH")) {
  // The script is named xdg-open and lives in the folder prepended to PATH below, so it is found
  // before any real opener.
  const std::filesystem::path script = folder_.path / "xdg-open";
  // Each run appends its first argument to urls beside itself, then a line to ended, then exits
  // with exitCode; urls is written first, so a run that has ended is already counted there.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/urls\"\n"
                        << "echo x >> \"$(dirname \"$0\")/ended\"\nexit " << exitCode << "\n";
  // owner_all makes the script executable, which the PATH lookup needs.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The earlier PATH is kept in path_ and put back by the destructor.
  qputenv("PATH", QByteArray::fromStdString(folder_.path.string()) + ":" + path_);
}

FakeOpener::~FakeOpener() { qputenv("PATH", path_); }

namespace {
// A missing file reads as no lines; SkipEmptyParts drops the empty part after the last newline.
QStringList LinesOf(const std::filesystem::path& file) {
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
}  // namespace

QStringList FakeOpener::urls() const { return LinesOf(folder_.path / "urls"); }
// Equal counts mean every opener that noted an address has also reached its exit line; with
// nothing written both are 0, so Done is true before any opener starts.
bool FakeOpener::Done() const { return LinesOf(folder_.path / "ended").size() == urls().size(); }

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "shots-XXXXXX").string();
  // mkdtemp replaces XXXXXX with a unique name and creates the folder; if it fails, path stays
  // empty and the destructor does nothing.
  if (char* made = mkdtemp(pattern.data())) path = made;
}

TempFolder::~TempFolder() {
  if (path.empty()) return;
  std::error_code ec;
  // A test may have taken the write permission away.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  // The error_code overloads keep a failing removal from throwing inside a destructor.
  std::filesystem::remove_all(path, ec);
}

std::vector<std::string> TempFolder::Names() const {
  std::vector<std::string> names;
  std::error_code ec;
  // Lists only the top level; an unreadable folder gives an empty list through ec instead of
  // throwing, and sorting lets tests compare against a fixed vector.
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace shots
