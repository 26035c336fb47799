#pragma once
// The one way the program hands a web address to the desktop. The default
// runs the desktop's opener (xdg-open) as a child process without waiting for
// it, so the window keeps working; an opener that cannot start or that exits
// unsuccessfully (no browser, a broken association) counts as a failure.
#include <QString>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace lumbrix {

class UrlOpener {
public:
  // The desktop's opener.
  UrlOpener();
  // Any callable that answers at once whether it took the address (tests).
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UrlOpener> &&
                                              std::is_invocable_r_v<bool, F&, const std::string&>>>
  UrlOpener(F answer) : answer_(std::move(answer)) {}
  // A program run as `program URL`, found on PATH.
  static UrlOpener Command(QString program);

  // Opens `url`. `failed` runs once, on the main thread, when the address
  // could not be opened: at once when nothing could take it, or later, when
  // the opener exits unsuccessfully. The call itself never waits.
  void Open(const std::string& url, std::function<void()> failed) const;

private:
  std::function<bool(const std::string&)> answer_;
  QString program_;
};

}  // namespace lumbrix
