#include "base/output_target.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumbrix {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// A write of no bytes reaches the driver: /dev/full says ENOSPC, a pipe or a
// file says nothing.
int EmptyWriteError(int fd) { return ::write(fd, "", 0) < 0 ? errno : 0; }

std::optional<std::string> FolderTakesFiles(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return "the folder " + folder.string() + " does not exist";
  std::string probe = (folder / ".lumbrix2-probe-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return "cannot create a file in " + folder.string() + ": " + Reason(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WriteTargetProblem(const std::filesystem::path& path, WriteWay way) {
  if (path == "-") {
    if (const int error = EmptyWriteError(STDOUT_FILENO)) return "standard output: " + Reason(error);
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::path file = path;
  // As the write itself: a link is written through to the file it names.
  if (std::filesystem::is_symlink(path, ec)) file = std::filesystem::weakly_canonical(path, ec);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno != ENOENT) return path.string() + ": " + Reason(errno);
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (auto problem = FolderTakesFiles(folder)) return path.string() + ": " + *problem;
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) return path.string() + " is a folder";
  if (way == WriteWay::kReplaceWhole) {
    if (!S_ISREG(st.st_mode)) return path.string() + " is not a regular file";
    if ((st.st_mode & 0222) == 0) return path.string() + " is read-only";
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (auto problem = FolderTakesFiles(folder)) return path.string() + ": " + *problem;
    return std::nullopt;
  }
  // A named pipe is opened by its reader later; opening it now would wait for one.
  if (S_ISFIFO(st.st_mode)) return std::nullopt;
  const int fd = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return path.string() + ": " + Reason(errno);
  const int error = EmptyWriteError(fd);
  ::close(fd);
  if (error) return path.string() + ": " + Reason(error);
  return std::nullopt;
}

int FinishStandardOutput(const char* program, int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int error = flushed ? 0 : errno;
  if (flushed && !std::ferror(stdout)) return status;
  // A write refused earlier left only the error mark; the pipe or the device still tells why.
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  if (::poll(&out, 1, 0) == 1 && (out.revents & POLLERR)) error = EPIPE;
  if (error == 0) error = EmptyWriteError(STDOUT_FILENO);
  if (error == EPIPE) return 128 + SIGPIPE;
  std::fprintf(stderr, "%s: cannot write the output: %s\n", program, Reason(error ? error : EIO).c_str());
  return status == 0 ? 1 : status;
}

}  // namespace lumbrix
