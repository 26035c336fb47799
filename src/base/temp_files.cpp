#include "base/temp_files.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

constexpr char kPrefix[] = "lumbrix2-";
// A folder without a lock file is either being made this instant (mkdtemp,
// then the lock) or was left by a build that had no lock; only the latter is old.
constexpr time_t kLocklessAge = 60;

// Held for the life of the process (and of forked children, which share the
// open file): while it is locked no other process removes the folder. The
// file is made and locked under a name of its own and only then put in
// place, so that no other process ever finds the lock file unlocked while
// its owner lives. The descriptor, or -1.
int LockFolder(const std::string& folder) {
  std::string making = folder + kTempFolderLockName + "-XXXXXX";
  const int fd = ::mkostemp(making.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), (folder + kTempFolderLockName).c_str()) != 0) {
    const int err = errno;
    ::unlink(making.c_str());
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Removes the private folders of this user's processes that are gone:
// a folder whose lock nobody holds, or an old one without a lock.
void SweepLeftFolders(const std::string& base, const std::string& own) {
  DIR* dir = ::opendir(base.c_str());
  if (!dir) return;
  const uid_t uid = ::getuid();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(kPrefix, 0) != 0 || name.size() != sizeof kPrefix - 1 + 6) continue;
    const std::string path = base + name;
    const std::string folder = path + "/";
    if (folder == own) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) continue;
    const int fd = ::open((folder + kTempFolderLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT && ::time(nullptr) - st.st_mtime > kLocklessAge) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
      }
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// Makes a locked "lumbrix2-XXXXXX" in base, then sweeps what gone processes left there.
bool TryMake(const std::string& base, std::string* made, int* lockFd) {
  if (base.empty()) return false;
  // A relative TMPDIR would make the folder depend on the working folder.
  std::error_code ec;
  std::string pattern = std::filesystem::absolute(base, ec).string();
  if (ec || pattern.empty()) return false;
  if (pattern.back() != '/') pattern += '/';
  const std::string folder = pattern;
  pattern += kPrefix;
  pattern += "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;  // mode 0700
  *made = pattern + "/";
  *lockFd = LockFolder(*made);
  if (*lockFd < 0) {
    const int err = errno;
    ::rmdir(pattern.c_str());
    errno = err;
    return false;
  }
  SweepLeftFolders(folder, *made);
  return true;
}

void MakeFolder() {
  TempFolderState& s = State();
  std::string made;
  int lockFd = -1;  // stays open on purpose
  const char* env = std::getenv("TMPDIR");
  if (!TryMake(env ? env : "", &made, &lockFd) && !TryMake("/tmp", &made, &lockFd)) {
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

std::string MakeLockedFolder(const std::string& base, int* lockFd) {
  std::string made;
  *lockFd = -1;
  if (!TryMake(base, &made, lockFd)) return {};
  return made;
}

void RemoveLockedFolder(const std::string& folder, int lockFd) {
  std::error_code ec;
  if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  if (lockFd >= 0) ::close(lockFd);
}

void PrepareTempFolder() {
  try {
    (void)GetTempFolder();
  } catch (const std::system_error&) {
  }
}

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
