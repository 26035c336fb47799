#include "base/atomic_file.h"

#include <cerrno>
#include <cstring>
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

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (file.filename().empty()) return Fail(error, "no file name in " + file.string(), EINVAL);
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> letter(0, 25);
  std::filesystem::path sibling;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::string name = "." + file.filename().string() + ".";
    for (int i = 0; i < 8; ++i) name.push_back(static_cast<char>('a' + letter(generator)));
    name += ".tmp";
    sibling = folder / name;
    fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Fail(error, "cannot create a file in " + folder.string(), errno);
  }
  if (fd < 0) return Fail(error, "cannot create a file in " + folder.string(), EEXIST);

  int err = 0;
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) err = errno;
  struct stat st {};
  if (err == 0 && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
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
