// lumbrix2: the window program. It takes no options; the settings file may choose the GPU.
#include <QIcon>
#include <QTimer>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/application.h"
#include "app/end_signals.h"
#include "app/main_texts.h"
#include "app/main_window.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "platform/break_signals.h"
#include "platform/gpu_devices.h"
#include "platform/settings_file.h"
#include "qtsupport/qt_text.h"

namespace {

// Qt aborts (and may leave a core) when no display can be reached. Until the
// application object stands, its messages are held back; a fatal one becomes
// one line and exit status 1.
std::string g_heldMessages;

void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtFatalMsg) {
    g_heldMessages += text.toLocal8Bit().toStdString() + "\n";
    return;
  }
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (!display || !*display) display = std::getenv("DISPLAY");
  std::fprintf(stderr, "lumbrix2: cannot open a display%s%s%s\n", display ? " (" : "", display ? display : "",
               display ? ")" : ": neither DISPLAY nor WAYLAND_DISPLAY is set");
  std::fflush(stderr);
  ::_exit(1);
}

// Whether Qt will take X11: what its platform choice does with the environment.
bool UsesX11() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return std::strncmp(platform, "xcb", 3) == 0;
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (session && std::strcmp(session, "wayland") == 0 && set("WAYLAND_DISPLAY")) return false;
  return set("DISPLAY");
}

// A display that accepts the connection but never answers would keep Qt
// waiting for ever: the connection is tried first, with a bound, as the
// system-information tool's renderer probe is.
constexpr std::chrono::seconds kDisplayAnswerBound{10};

void CheckDisplayAnswers() {
  if (!UsesX11()) return;
  auto answered = std::make_shared<std::promise<void>>();
  std::future<void> answer = answered->get_future();
  // Left behind (and ended with the process) when the display never answers.
  std::thread([answered] {
    xcb_disconnect(xcb_connect(nullptr, nullptr));
    answered->set_value();
  }).detach();
  if (answer.wait_for(kDisplayAnswerBound) == std::future_status::ready) return;
  const char* display = std::getenv("DISPLAY");
  std::fprintf(stderr, "lumbrix2: the display %s does not answer (nothing within %lld s)\n",
               lumbrix::EscapedForMessage(display ? display : "").c_str(),
               static_cast<long long>(kDisplayAnswerBound.count()));
  std::fflush(stderr);
  ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // The GPU chosen in the settings renders: its switches go in before Qt loads a GL driver.
  lumbrix::ChooseGpuAtStart("lumbrix2", std::nullopt, lumbrix::SettingsFilePath(), argv);
  // Caught before the private folder exists, so that no early signal leaves it behind.
  const lumbrix::BreakSignals endSignals({SIGTERM, SIGHUP});
  CheckDisplayAnswers();
  qInstallMessageHandler(StartupMessages);
  lumbrix::Application app(argc, argv);
  qInstallMessageHandler(nullptr);
  lumbrix::PrepareTempFolder();
  std::fputs(g_heldMessages.c_str(), stderr);
  g_heldMessages.clear();

  // The application title lives in kAppTitle, not in Qt's display name: Qt's X11
  // backend appends that name to every other window's title.
  // Wayland compositors find the entry (and its icon) by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Lumbrix2"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/lumbrix2/icon.png")));
  lumbrix::TMain window;
  // A termination or hang-up closes the window as Exit does.
  // One that came before the window was shown still ends the program: a
  // hidden window's close does not.
  lumbrix::EndSignals ends([&window] {
    QTimer::singleShot(0, &window, [&window] {
      window.close();
      QCoreApplication::quit();
    });
  });
  // Creation runs inside the event loop, so that closing the window while the
  // summary is collected ends the program.
  QTimer::singleShot(0, &window, &lumbrix::TMain::FormCreate);
  const int status = app.exec();
  return lumbrix::BreakSignals::ExitStatus(status);
}
