/*
 * Tests ReadOutsideFile, whose OutsideFile result carries ok, err, error, bytes and truncated. The
 * first test reads a regular file at several limits; the second checks that a folder, a named
 * pipe, a device, a socket and a missing path each fail with the expected errno, no bytes, and an
 * error naming the path.
 */
#include "base/outside_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "test_folder.h"

namespace lumbrix {
namespace {

using testing::TestFolder;

TEST(OutsideFile, ReadsARegularFileUpToTheLimit) {
  TestFolder folder;
  const auto file = folder.Write("a.ini", "0123456789");
  struct Case {
    std::size_t limit;
    std::string bytes;
    bool truncated;
  } cases[] = {{100, "0123456789", false}, {10, "0123456789", false}, {4, "0123", true}, {0, "", true}};
  for (const Case& c : cases) {
    const OutsideFile got = ReadOutsideFile(file, c.limit);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.bytes, c.bytes) << c.limit;
    EXPECT_EQ(got.truncated, c.truncated) << c.limit;
  }
  // An empty file read with limit 10 is ok and not truncated.
  const OutsideFile empty = ReadOutsideFile(folder.Write("empty", ""), 10);
  EXPECT_TRUE(empty.ok);
  EXPECT_FALSE(empty.truncated);
}

// None of these may block or read without end; each error names the file.
TEST(OutsideFile, RefusesEverythingButARegularFile) {
  TestFolder folder;
  const auto fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto socketPath = folder.path() / "sock";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::filesystem::path file;
    int err;
    const char* says;
  } cases[] = {
      {folder.path(), EINVAL, "folder"},       {fifo, EINVAL, "named pipe"},
      {"/dev/zero", EINVAL, "device"},         {socketPath, ENXIO, ""},
      {folder.path() / "missing", ENOENT, "No such file"},
  };
  for (const Case& c : cases) {
    // A 1 MiB limit; /dev/zero could otherwise supply bytes without end.
    const OutsideFile got = ReadOutsideFile(c.file, 1 << 20);
    EXPECT_FALSE(got.ok) << c.file;
    EXPECT_EQ(got.err, c.err) << c.file;
    EXPECT_TRUE(got.bytes.empty()) << c.file;
    EXPECT_NE(got.error.find(c.file.string()), std::string::npos) << got.error;
    EXPECT_NE(got.error.find(c.says), std::string::npos) << got.error;
  }
  ::close(sock);
}

}  // namespace
}  // namespace lumbrix
