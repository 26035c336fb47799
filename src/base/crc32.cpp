/*
 * Computes CRC-32 checksums over memory or over a file, using a table built at compile time, and
 * formats them as upper-case hex. The memory and file paths start the register with all bits set
 * and invert it at the end. UpdateCRC32 is the single table step for callers that feed bytes one
 * at a time.
 */
#include "base/crc32.h"

#include <array>
#include <memory>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lumbrix {

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();
// Two table entries are checked at compile time, so a change to the generator fails the build.
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

// Closes the descriptor on every exit, including the throws in FileCRC32.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

[[noreturn]] void Throw(int err, const std::filesystem::path& file) {
  throw std::system_error(err, std::generic_category(), "cannot read " + file.string());
}

}  // namespace

std::uint32_t UpdateCRC32(std::uint8_t byte, std::uint32_t reg) {
  return kTable[(byte ^ reg) & 0xFFu] ^ (reg >> 8);
}

std::string WordToHex(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  // Digits fill from the right; for example, 0x00AF gives "00AF".
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return out;
}

std::string CRC32ToText(std::uint32_t value) {
  // The high word comes first, so the eight digits read as the whole value.
  return WordToHex(static_cast<std::uint16_t>(value >> 16)) + WordToHex(static_cast<std::uint16_t>(value & 0xFFFFu));
}

std::uint32_t CRC32(std::string_view bytes) {
  std::uint32_t reg = 0xFFFFFFFFu;
  for (unsigned char b : bytes) reg = kTable[(b ^ reg) & 0xFFu] ^ (reg >> 8);
  return ~reg;
}

std::string FileCRC32(const std::filesystem::path& file) {
  // Non-blocking open: a named pipe must not hang the caller.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    // A missing file, or a path that runs through a non-folder, answers "" instead of throwing.
    if (err == ENOENT || err == ENOTDIR) return {};
    Throw(err, file);
  }
  Fd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) Throw(errno, file);
  // A folder opens read-only but is no file of that name.
  if (S_ISDIR(st.st_mode)) return {};
  // Pipes and sockets throw EINVAL; any other file is switched back to blocking reads.
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) Throw(EINVAL, file);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // Larger blocks than the classic 256 bytes: same bytes in the same order,
  // so the same checksum, with far fewer system calls.
  static constexpr std::size_t kBlock = 64 * 1024;
  auto buffer = std::make_unique<std::uint8_t[]>(kBlock);
  std::uint32_t reg = 0xFFFFFFFFu;
  while (true) {
    const ssize_t got = ::read(fd, buffer.get(), kBlock);
    if (got < 0) {
      if (errno == EINTR) continue;
      Throw(errno, file);
    }
    // An empty file leaves the register all ones, so its checksum reads "00000000".
    if (got == 0) break;
    const std::uint8_t* p = buffer.get();
    for (ssize_t i = 0; i < got; ++i) reg = kTable[(p[i] ^ reg) & 0xFFu] ^ (reg >> 8);
  }
  return CRC32ToText(~reg);
}

}  // namespace lumbrix
