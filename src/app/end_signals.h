#pragma once
// SIGTERM and SIGHUP end the window program the way its Exit item does
// (settings saved, tool and level stopped, private folder removed), instead
// of killing it where it stands. The signals themselves are caught by the
// program's BreakSignals guard from before the window exists; this brings
// them into the event loop, also one that arrived before it ran.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace lumbrix {

class EndSignals : public QObject {
public:
  // onEnd runs in the event loop, never in the signal handler.
  explicit EndSignals(std::function<void()> onEnd, QObject* parent = nullptr);
  // The signal that asked for the end; 0 while none has.
  int Received() const { return received_; }

private:
  std::function<void()> onEnd_;
  QSocketNotifier* notifier_ = nullptr;
  int received_ = 0;
};

}  // namespace lumbrix
