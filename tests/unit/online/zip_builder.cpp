/*
 * Builds ZIP archives byte by byte for reader tests. MakeZip writes each entry's local header and
 * data into one buffer and its central directory record into another. It then joins the two and
 * appends the end record. Both headers of an entry come from one shared writer, so ZipEntry fields
 * such as the stated size reach both. EncipheredDisplayRecord produces a member body the way the
 * writer does.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

#include "online/records.h"
#include "online/zip_cipher.h"

namespace lumbrix::test {
namespace {

// ZIP fields are little-endian; only the low 16 bits of v are written.
void Put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Window bits of -15 give raw deflate without zlib header or trailer, the form method 8 stores.
// One Z_FINISH call is enough because the output buffer is sized by deflateBound.
std::string RawDeflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string body, directory;
  for (const ZipEntry& e : entries) {
    // The CRC covers the unpacked data, while the compressed size below counts the stored bytes.
    std::uint32_t crc = Crc32Of(e.data);
    std::string stored = e.deflate ? RawDeflate(e.data) : e.data;
    // Where this entry's local header starts; the central directory record points back here.
    std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    // Shared by local and central headers so they always agree; a negative statedSize writes the
    // true length, any other value is written as given.
    auto common = [&](std::string& s) {
      Put16(s, 20);                      // version needed
      Put16(s, 0);                       // flags
      Put16(s, e.deflate ? 8 : 0);       // method
      Put16(s, 0);                       // time
      Put16(s, 0x21);                    // date 1980-01-01
      Put32(s, crc);
      Put32(s, static_cast<std::uint32_t>(stored.size()));
      Put32(s, static_cast<std::uint32_t>(e.statedSize >= 0 ? e.statedSize : static_cast<long long>(e.data.size())));
      Put16(s, static_cast<std::uint32_t>(e.name.size()));
      Put16(s, 0);                       // extra
    };
    Put32(body, 0x04034b50);
    common(body);
    body += e.name;
    body += stored;
    Put32(directory, 0x02014b50);
    Put16(directory, 20);  // made by
    common(directory);
    Put16(directory, 0);   // comment
    Put16(directory, 0);   // disk
    Put16(directory, 0);   // internal attributes
    Put32(directory, 0);   // external attributes
    Put32(directory, offset);
    directory += e.name;
  }
  // End record: both disk numbers zero, entry count for this disk and in total, directory size,
  // and directory offset. The offset equals the body length because the directory follows the body
  // directly.
  std::string out = body + directory;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, static_cast<std::uint32_t>(body.size()));
  Put16(out, 0);
  return out;
}

std::string EncipheredDisplayRecord(const std::string& version, const std::string& password,
                                    const std::string& res1) {
  // Only result1 and statusPanel0 are set; every other text keeps its MainWindowTexts default.
  MainWindowTexts w;
  w.result1 = res1;
  w.statusPanel0 = version;
  return EncipherMember(MakeDisplayRecord(w).ToText(), password, 42);
}

}  // namespace lumbrix::test
