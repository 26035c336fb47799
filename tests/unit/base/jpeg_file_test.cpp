/*
 * Tests the JPEG encoder EncodeJpegRows by decoding its output again with libjpeg and checking
 * size, frame type and colours, and tests how WriteFileAtomically treats modes, links, pipes,
 * read-only files and leftover temporary siblings. Decode wraps libjpeg's decompressor with a
 * setjmp-based error exit, so a broken stream returns ok=false instead of ending the process.
 * Quadrants builds a known picture, and ExpectColour compares pixels with a tolerance for lossy
 * compression. The out-of-memory case runs in a forked child under an address-space limit, so the
 * limit never touches the rest of the run.
 */
#include "base/jpeg_file.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <ctime>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/atomic_file.h"
#include "test_folder.h"

namespace lumbrix {
namespace {

using testing::TestFolder;

// Result of Decode; progressive starts true, so only a successful decode that read a baseline
// header leaves it false.
struct Decoded {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  bool progressive = true;
  std::vector<std::uint8_t> rgb;
};

// jpeg_error_mgr comes first, so the err pointer libjpeg passes back can be cast to the whole
// struct to reach the jump buffer.
struct DecodeError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which ends the process, with a jump back to the setjmp
// point in Decode.
void DecodeExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<DecodeError*>(cinfo->err)->jump, 1); }

Decoded Decode(const std::vector<std::uint8_t>& bytes) {
  Decoded d;
  jpeg_decompress_struct cinfo;
  DecodeError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = DecodeExit;
  // setjmp returns 0 on the first pass; a nonzero return means DecodeExit fired inside a later
  // libjpeg call, and the decompressor is destroyed before failure is reported.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    d.ok = false;
    return d;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Asking for RGB output makes every decoded pixel three bytes, which the buffer size below and
  // ExpectColour's indexing rely on.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  d.width = static_cast<int>(cinfo.output_width);
  d.height = static_cast<int>(cinfo.output_height);
  d.components = cinfo.output_components;
  d.progressive = cinfo.progressive_mode;
  // One packed RGB buffer with row stride width*3, e.g. 64*48*3 = 9216 bytes for the quadrant
  // picture.
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Points libjpeg at the row being produced; output_scanline grows by one per read, so the loop
    // fills rows top to bottom.
    JSAMPROW row = d.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * d.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  d.ok = true;
  return d;
}

// Four flat quadrants: red, green, blue, white on a 64 x 48 picture.
std::vector<std::uint8_t> Quadrants(int w, int h) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      const bool right = x >= w / 2, bottom = y >= h / 2;
      const std::uint8_t c[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      // Quadrant index: top-left 0 red, top-right 1 green, bottom-left 2 blue, bottom-right 3
      // white; e.g. (56, 8) in 64 x 48 is right and not bottom, so q = 1, green.
      const int q = (bottom ? 2 : 0) + (right ? 1 : 0);
      p[0] = c[q][0];
      p[1] = c[q][1];
      p[2] = c[q][2];
    }
  return rgb;
}

// Each channel may differ by up to 12 levels because JPEG is lossy; d.rgb is packed RGB with
// stride width*3.
void ExpectColour(const Decoded& d, int x, int y, int r, int g, int b) {
  const std::uint8_t* p = &d.rgb[(static_cast<std::size_t>(y) * d.width + x) * 3];
  EXPECT_NEAR(p[0], r, 12) << x << "," << y;
  EXPECT_NEAR(p[1], g, 12) << x << "," << y;
  EXPECT_NEAR(p[2], b, 12) << x << "," << y;
}

// Looks for the byte 0xFF followed by the given marker code at any position; i + 1 < size keeps
// the pair inside the buffer, so an empty or one-byte buffer returns false.
bool HasMarker(const std::vector<std::uint8_t>& bytes, std::uint8_t marker) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == marker) return true;
  return false;
}

TEST(Jpeg, EncodesABaselinePictureThatDecodesBack) {
  const auto rgb = Quadrants(64, 48);
  std::vector<std::uint8_t> jpeg;
  std::string error;
  // Stride 192 is 64 pixels times 3 bytes, a tightly packed row.
  ASSERT_TRUE(EncodeJpegRows(rgb.data(), 64, 48, 192, kScreenshotJpegQuality, &jpeg, &error)) << error;
  ASSERT_GE(jpeg.size(), 4u);
  // The stream must open with the JPEG start-of-image marker.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_TRUE(HasMarker(jpeg, 0xC0));   // baseline frame
  EXPECT_FALSE(HasMarker(jpeg, 0xC2));  // no progressive frame
  const Decoded d = Decode(jpeg);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  EXPECT_EQ(d.components, 3);
  EXPECT_FALSE(d.progressive);
  // One sample per quadrant, each 8 pixels in from its outer corner and well away from the colour
  // borders.
  ExpectColour(d, 8, 8, 255, 0, 0);
  ExpectColour(d, 56, 8, 0, 255, 0);
  ExpectColour(d, 8, 40, 0, 0, 255);
  ExpectColour(d, 56, 40, 255, 255, 255);
}

TEST(Jpeg, OddSizesAndOnePixel) {
  // One pixel, a tiny odd size and a larger odd size, none a multiple of the 8- or 16-pixel coding
  // blocks, so partial blocks at the right and bottom edges are exercised.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{17, 3}, std::pair{395, 440}}) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 128);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(EncodeJpegRows(rgb.data(), w, h, 3 * w, 85, &jpeg, nullptr));
    const Decoded d = Decode(jpeg);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    // The last pixel lies in a partial block, where edge handling would show; flat grey 128 must
    // survive there.
    ExpectColour(d, w - 1, h - 1, 128, 128, 128);
  }
}

TEST(Jpeg, PaddedRowsAreSkipped) {
  // 5 pixels a row, padded to 16 bytes; the padding holds bright garbage.
  const int w = 5, h = 8, stride = 16;
  // Every byte starts at 255 and the 15 pixel bytes of each row are zeroed below, so only the 16th
  // byte of each row stays bright.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(stride) * h, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) rgb[static_cast<std::size_t>(y) * stride + x] = 0;
  std::vector<std::uint8_t> jpeg;
  std::string error;
  ASSERT_TRUE(EncodeJpegRows(rgb.data(), w, h, stride, 85, &jpeg, &error)) << error;
  const Decoded d = Decode(jpeg);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, w);
  // A black pixel shows the encoder stepped by the stride and never took the padding byte as pixel
  // data.
  ExpectColour(d, 2, 4, 0, 0, 0);
  // A stride of 14, one byte short of a 15-byte pixel row, must be refused.
  EXPECT_FALSE(EncodeJpegRows(rgb.data(), w, h, w * 3 - 1, 85, &jpeg, &error));
}

// Each call breaks one rule: null pixels, zero width, negative height, a width above what a JPEG
// header can hold, quality 0, quality 101, and no output vector.
TEST(Jpeg, RefusesBadArguments) {
  const auto rgb = Quadrants(4, 4);
  std::vector<std::uint8_t> jpeg{1, 2, 3};
  std::string error;
  EXPECT_FALSE(EncodeJpegRows(nullptr, 4, 4, 12, 85, &jpeg, &error));
  EXPECT_FALSE(error.empty());
  // A failed call must leave the output empty, even though it held three bytes before.
  EXPECT_TRUE(jpeg.empty());
  EXPECT_FALSE(EncodeJpegRows(rgb.data(), 0, 4, 0, 85, &jpeg, &error));
  EXPECT_FALSE(EncodeJpegRows(rgb.data(), 4, -1, 12, 85, &jpeg, &error));
  EXPECT_FALSE(EncodeJpegRows(rgb.data(), 70000, 1, 210000, 85, &jpeg, &error));
  EXPECT_FALSE(EncodeJpegRows(rgb.data(), 4, 4, 12, 0, &jpeg, &error));
  EXPECT_FALSE(EncodeJpegRows(rgb.data(), 4, 4, 12, 101, &jpeg, &error));
  EXPECT_FALSE(EncodeJpegRows(rgb.data(), 4, 4, 12, 85, nullptr, &error));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC signals AddressSanitizer with __SANITIZE_ADDRESS__, Clang through __has_feature; either one
// skips the address-limit test.
#define LUMBRIX_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMBRIX_NO_ADDRESS_LIMIT 1
#endif
#endif

#ifndef LUMBRIX_NO_ADDRESS_LIMIT
// Reads the current virtual size in kB from Linux's /proc/self/status; returns -1 when the file
// cannot be opened or no VmSize line is found.
long VirtualKilobytes() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmSize: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}
#endif

// Runs out of memory while the output buffer grows (a noise picture encodes to
// megabytes): the encoder reports the failure and returns cleanly instead of
// freeing a buffer twice. In a child process, under an address-space limit.
TEST(Jpeg, OutOfMemoryWhileTheOutputGrowsFailsCleanly) {
#ifdef LUMBRIX_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "an address-space limit does not fit the sanitizer's shadow memory";
#else
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int side = 3000;
    // 3000 x 3000 x 3 = 27,000,000 input bytes are allocated before the limit is set, so the input
    // itself is never what runs out.
    std::vector<std::uint8_t> noise(static_cast<std::size_t>(side) * side * 3);
    std::uint32_t x = 12345;
    // A fixed seed makes the noise identical on every run; the top byte of each state is taken.
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    std::vector<std::uint8_t> out;
    out.reserve(1);
    std::string error;
    // Room for the encoder's working rows, not for megabytes of output.
    const long kb = VirtualKilobytes();
    // Soft and hard limit are both the current size plus 6 MiB, e.g. at 100000 kB the limit is
    // (100000 + 6144) * 1024 bytes.
    const rlimit limit{static_cast<rlim_t>(kb + 6 * 1024) * 1024, static_cast<rlim_t>(kb + 6 * 1024) * 1024};
    if (kb < 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    const bool ok = EncodeJpegRows(noise.data(), side, side, 3 * side, kScreenshotJpegQuality, &out, &error);
    // Exit code 0 needs a failed encode, an error beginning with "JPEG encoding failed" and an
    // empty output; _exit skips destructors and atexit handlers inherited from the parent.
    _exit(ok ? 1 : (error.find("JPEG encoding failed") == 0 && out.empty() ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child ended by a signal, such as an abort from a double free, fails here instead of through
  // an exit code.
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: encoded within the limit, 2: wrong report, 3: no limit";
#endif
}

// Content with an embedded NUL must arrive whole, the 0600 mode of the replaced file must stay, a
// missing parent folder fails with an error naming it, and a folder as target is refused and left
// a folder.
TEST(AtomicFile, ReplacesKeepsModeAndReportsFailure) {
  TestFolder dir;
  const auto file = dir.Write("data.bin", "old");
  ::chmod(file.c_str(), 0600);
  std::string error;
  // The explicit length 9 keeps the NUL; a bare literal would end at it.
  ASSERT_TRUE(WriteFileAtomically(file, std::string("new\0bytes", 9), &error)) << error;
  EXPECT_EQ(TestFolder::Read(file), std::string("new\0bytes", 9));
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(WriteFileAtomically(dir.path() / "nope" / "x", "y", &error));
  EXPECT_NE(error.find("nope"), std::string::npos);
  EXPECT_FALSE(WriteFileAtomically(dir.path(), "y", &error));  // a folder is not replaced
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

// What the user put in the target's place decides: a link is written
// through, a read-only file or a pipe is kept; siblings of a killed save go.
TEST(AtomicFile, LinksReadOnlyFilesPipesAndLeftSiblings) {
  TestFolder dir;
  std::string error;
  const auto real = dir.Write("real.cfg", "old");
  const auto link = dir.path() / "link.cfg";
  std::filesystem::create_symlink("real.cfg", link);
  // The link stays a link and the new content lands in the file it names.
  ASSERT_TRUE(WriteFileAtomically(link, "new", &error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TestFolder::Read(real), "new");
  // A dangling link, also at the end of a chain, makes the file it names.
  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_symlink("sub/made.cfg", dir.path() / "dangling.cfg");
  // chain.cfg names dangling.cfg, which names sub/made.cfg before that file exists; both links
  // must survive and made.cfg is created inside sub.
  std::filesystem::create_symlink(dir.path() / "dangling.cfg", dir.path() / "chain.cfg");
  ASSERT_TRUE(WriteFileAtomically(dir.path() / "chain.cfg", "made", &error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "chain.cfg"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "dangling.cfg"));
  EXPECT_EQ(TestFolder::Read(dir.path() / "sub" / "made.cfg"), "made");
  // A loop is refused and left as it is.
  std::filesystem::create_symlink("loop.cfg", dir.path() / "loop.cfg");
  EXPECT_FALSE(WriteFileAtomically(dir.path() / "loop.cfg", "x", &error));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "loop.cfg"));

  const auto readOnly = dir.Write("ro.cfg", "mine");
  ::chmod(readOnly.c_str(), 0444);
  EXPECT_FALSE(WriteFileAtomically(readOnly, "other", &error));
  EXPECT_NE(error.find("read-only"), std::string::npos) << error;
  EXPECT_EQ(TestFolder::Read(readOnly), "mine");

  const auto fifo = dir.path() / "fifo.cfg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(WriteFileAtomically(fifo, "x", &error));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  // Writes a file and sets its access and modification times age seconds back.
  const auto aged = [&](const std::string& name, time_t age) {
    const auto file = dir.Write(name, "half");
    const timeval times[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
    ::utimes(file.c_str(), times);
    return file;
  };
  // Names follow .<target>.<8 letters>.tmp; only the hour-old sibling of real.cfg is removed,
  // while a fresh one, as a save under way would be, and an old one of another file stay.
  const auto killed = aged(".real.cfg.abcdefgh.tmp", 3600);
  const auto underWay = aged(".real.cfg.ijklmnop.tmp", 0);
  const auto otherFile = aged(".other.cfg.abcdefgh.tmp", 3600);
  ASSERT_TRUE(WriteFileAtomically(real, "newer", &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(killed));
  EXPECT_TRUE(std::filesystem::exists(underWay));
  EXPECT_TRUE(std::filesystem::exists(otherFile));
}

}  // namespace
}  // namespace lumbrix
