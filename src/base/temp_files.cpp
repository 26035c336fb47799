#include "base/temp_files.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>

namespace lumbrix {

namespace {

struct TempFolderState {
  std::once_flag once;
  std::string folder;  // ends in "/"
  pid_t owner = 0;
};

// Never destroyed: the exit handler still needs it after static destructors ran.
TempFolderState& State() {
  static auto* state = new TempFolderState;
  return *state;
}

void RemoveAtExit() {
  TempFolderState& s = State();
  // A forked child that exits must not take the parent's folder with it.
  if (s.folder.empty() || s.owner != ::getpid()) return;
  std::error_code ec;
  std::filesystem::remove_all(s.folder, ec);
}

bool TryMake(const std::string& base, std::string* made) {
  if (base.empty()) return false;
  // A relative TMPDIR would make the folder depend on the working folder.
  std::error_code ec;
  std::string pattern = std::filesystem::absolute(base, ec).string();
  if (ec || pattern.empty()) return false;
  if (pattern.back() != '/') pattern += '/';
  pattern += "lumbrix2-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;  // mode 0700
  *made = pattern + "/";
  return true;
}

void MakeFolder() {
  TempFolderState& s = State();
  std::string made;
  const char* env = std::getenv("TMPDIR");
  if (!TryMake(env ? env : "", &made) && !TryMake("/tmp", &made)) {
    const int err = errno;
    throw std::system_error(err, std::generic_category(), "cannot create a private temporary folder");
  }
  s.folder = made;
  s.owner = ::getpid();
  std::atexit(RemoveAtExit);
}

std::mutex& RandomMutex() {
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

std::string GetTempFolder() {
  TempFolderState& s = State();
  std::call_once(s.once, MakeFolder);
  return s.folder;
}

std::filesystem::path TempFolderPath() {
  std::string folder = GetTempFolder();
  folder.pop_back();
  return std::filesystem::path(folder);
}

std::string RandomTempFileName() {
  const std::string folder = GetTempFolder();
  std::lock_guard<std::mutex> lock(RandomMutex());
  // Seeded once from the system's entropy: reseeding from a clock gives two
  // calls within one tick the same name.
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> letter(0, 21);
  while (true) {
    std::string name = folder;
    for (int i = 0; i < 12; ++i) {
      if (i == 8) name.push_back('.');
      else name.push_back(static_cast<char>('a' + letter(generator)));
    }
    // Names handed out earlier in this process but not yet used as files
    // are not tracked; 22^11 names make a repeat negligible.
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return name;
  }
}

}  // namespace lumbrix
