#include "app/end_signals.h"

#include <QSocketNotifier>

#include <unistd.h>

#include "platform/break_signals.h"

namespace lumbrix {

EndSignals::EndSignals(std::function<void()> onEnd, QObject* parent) : QObject(parent), onEnd_(std::move(onEnd)) {
  const int fd = BreakSignals::NotifyFd();
  if (fd < 0) return;
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this, fd] {
    unsigned char byte = 0;
    while (::read(fd, &byte, 1) == 1) {
      // A second signal while the first one's end is under way asks for nothing new.
      if (received_ != 0) continue;
      received_ = byte;
      if (onEnd_) onEnd_();
    }
  });
}

}  // namespace lumbrix
