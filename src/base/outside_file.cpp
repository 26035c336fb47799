/*
 * Reads an outside file into memory up to a caller's byte limit, and reports each failure as an
 * OutsideFile with errno and a message naming the file. The file is opened without blocking and
 * its kind is checked on the open descriptor; only then is blocking turned back on for the read
 * loop.
 */
#include "base/outside_file.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumbrix {

namespace {

// Every failure path builds its result here, so ok stays false and bytes stays empty. why replaces
// the strerror text when the file is of the wrong kind.
OutsideFile Failed(const std::filesystem::path& file, int err, const char* why = nullptr) {
  OutsideFile out;
  out.err = err;
  out.error = file.string() + ": " + (why ? why : std::strerror(err));
  return out;
}

const char* KindName(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a named pipe, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  return "is not a regular file";
}

}  // namespace

OutsideFile ReadOutsideFile(const std::filesystem::path& file, std::size_t limit) {
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Failed(file, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failed(file, errno);
  if (!S_ISREG(st.st_mode)) return Failed(file, EINVAL, KindName(st.st_mode));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  OutsideFile out;
  // The size is only a hint (sysfs reports 4096, a file may grow while read).
  const auto hint = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
  out.bytes.reserve(std::min(hint, limit) + 1);
  char buffer[65536];
  // Reads one byte past the limit so that a longer file is noticed. With a limit of 10 and a
  // 15-byte file, 11 bytes are read, then cut to 10 and marked truncated.
  while (out.bytes.size() <= limit) {
    const std::size_t want = std::min(sizeof buffer, limit + 1 - out.bytes.size());
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failed(file, errno);
    }
    if (got == 0) break;
    out.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (out.bytes.size() > limit) {
    out.bytes.resize(limit);
    out.truncated = true;
  }
  out.ok = true;
  return out;
}

}  // namespace lumbrix
