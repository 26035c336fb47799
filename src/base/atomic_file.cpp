/*
 * Writes a whole file by creating a uniquely named hidden sibling in the target's folder, writing
 * and syncing it, and renaming it over the target, so readers see either the old bytes or the new
 * ones. Before that it follows symbolic links to the real target. It refuses non-regular files and
 * files with no write bit, and it removes stale siblings left by killed writes. Each failure path
 * after the sibling is created removes it and reports the step with the errno text.
 */
#include "base/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace lumbrix {

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // A short write continues from where it ended, and an interrupted one is retried.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Fail(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
  return false;
}

// A sibling of a save that was killed mid-write; one this old is no save
// under way in another process.
constexpr time_t kLeftSiblingAge = 60;

// A sibling is named "." + target + "." + kSiblingLetters random letters + kSiblingSuffix.
constexpr std::size_t kSiblingLetters = 8;
constexpr std::string_view kSiblingSuffix = ".tmp";

bool IsSiblingName(const std::string& name, const std::string& target) {
  const std::string prefix = "." + target + ".";
  // For example, target "a.ini" matches ".a.ini." plus eight lower-case letters plus ".tmp", 19
  // characters in all.
  if (name.size() != prefix.size() + kSiblingLetters + kSiblingSuffix.size() || name.rfind(prefix, 0) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + kSiblingLetters; ++i)
    if (name[i] < 'a' || name[i] > 'z') return false;
  return name.compare(name.size() - kSiblingSuffix.size(), kSiblingSuffix.size(), kSiblingSuffix) == 0;
}

void RemoveLeftSiblings(const std::filesystem::path& folder, const std::string& target) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsSiblingName(entry->d_name, target)) continue;
    const std::filesystem::path path = folder / entry->d_name;
    struct stat st {};
    // Only regular files owned by this user and unchanged for over a minute are removed; lstat
    // keeps a link from being followed.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        now - st.st_mtime > kLeftSiblingAge)
      ::unlink(path.c_str());
  }
  ::closedir(dir);
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  if (path.filename().empty()) return Fail(error, "no file name in " + path.string(), EINVAL);
  // A link stays a link: the file it names is replaced, or made when it does
  // not exist yet (a dangling link), through any chain of links.
  std::filesystem::path file = path;
  // At most 40 links are followed, and a relative link target is resolved against the link's own
  // folder.
  for (int depth = 0;; ++depth) {
    struct stat link {};
    if (::lstat(file.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    if (depth == 40) return Fail(error, "cannot follow " + path.string(), ELOOP);
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(file, ec);
    if (ec) return Fail(error, "cannot follow " + path.string(), ec.value());
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  struct stat existing {};
  const bool exists = ::stat(file.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return Fail(error, file.string() + " is not a regular file", EINVAL);
  // A file the user made read-only is kept, even where the folder would let it be replaced.
  if (exists && (existing.st_mode & 0222) == 0) return Fail(error, file.string() + " is read-only", EACCES);
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  // The sibling is made in the same folder as the resolved file, so the final rename replaces it
  // within that folder.
  RemoveLeftSiblings(folder, file.filename().string());
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> letter(0, 25);
  std::filesystem::path sibling;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::string name = "." + file.filename().string() + ".";
    for (std::size_t i = 0; i < kSiblingLetters; ++i) name.push_back(static_cast<char>('a' + letter(generator)));
    name += kSiblingSuffix;
    sibling = folder / name;
    // O_EXCL makes a name that is already taken fail with EEXIST, and up to 100 fresh names are
    // tried.
    fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Fail(error, "cannot create a file in " + folder.string(), errno);
  }
  if (fd < 0) return Fail(error, "cannot create a file in " + folder.string(), EEXIST);

  int err = 0;
  // fsync runs before the rename so the bytes are on disk before the name points at them.
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) err = errno;
  // An existing file's mode bits, setuid and sticky included, carry over; a new file keeps 0666
  // less the umask.
  if (err == 0 && exists) (void)::fchmod(fd, existing.st_mode & 07777);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(sibling.c_str());
    return Fail(error, "cannot write " + sibling.string(), err);
  }
  if (::rename(sibling.c_str(), file.c_str()) != 0) {
    err = errno;
    ::unlink(sibling.c_str());
    return Fail(error, "cannot replace " + file.string(), err);
  }
  return true;
}

}  // namespace lumbrix
