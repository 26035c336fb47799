// The package reader on any file: the input is taken as the plain archive and
// scrambled first, so the fuzzer works on ZIP structure rather than on the
// XOR layer. The reader writes no file; the private temporary folder must hold
// nothing but its lock.
//
// Random bytes rarely pass the ZIP structure, the cipher check and inflate, so
// most mutations go to the display record inside: take the member out,
// decipher it, mutate the record text, encipher it again and store it as the
// only member of a fresh archive.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "base/temp_files.h"
#include "online/package_scrambler.h"
#include "online/records.h"
#include "online/result_package.h"
#include "online/zip_cipher.h"

namespace {

constexpr std::uint16_t kKey = 61907;
constexpr const char* kPassword = "61907";

std::uint32_t Le(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

std::optional<std::string> Inflate(std::string_view packed, std::size_t expected) {
  if (expected > (1u << 20)) return std::nullopt;
  std::string out(expected, '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(z.total_out);
  return out;
}

// The deciphered display record of a plain archive, found by its local header.
std::optional<std::string> RecordOf(const std::uint8_t* data, std::size_t size) {
  const std::string_view name = lumbrix::kDisplayRecordName;
  for (std::size_t at = 0; at + 30 <= size; ++at) {
    const std::uint8_t* h = data + at;
    if (Le(h, 4) != 0x04034b50) continue;
    const std::uint32_t method = Le(h + 8, 2), packed = Le(h + 18, 4), plain = Le(h + 22, 4);
    const std::size_t nameLength = Le(h + 26, 2), extra = Le(h + 28, 2);
    const std::size_t begin = at + 30 + nameLength + extra;
    if (begin > size || packed > size - begin) continue;
    if (std::string_view(reinterpret_cast<const char*>(h + 30), std::min(nameLength, size - at - 30)) != name) continue;
    const std::string_view bytes(reinterpret_cast<const char*>(data + begin), packed);
    std::optional<std::string> member;
    if (method == 0) member = std::string(bytes);
    else if (method == 8) member = Inflate(bytes, plain);
    if (!member) return std::nullopt;
    return lumbrix::DecipherMember(*member, kPassword);
  }
  return std::nullopt;
}

// One stored member: no compression, so the fuzzer's later byte mutations
// still land in the enciphered record.
std::string StoredArchive(std::string_view name, std::string_view data) {
  const std::uint32_t crc = lumbrix::Crc32Of(data);
  std::string out;
  auto common = [&](std::string& o) {
    Put(o, 20, 2);  // version needed
    Put(o, 0, 2);   // flags
    Put(o, 0, 2);   // stored
    Put(o, 0, 2);   // time
    Put(o, 0x21, 2);  // 1980-01-01
    Put(o, crc, 4);
    Put(o, static_cast<std::uint32_t>(data.size()), 4);
    Put(o, static_cast<std::uint32_t>(data.size()), 4);
    Put(o, static_cast<std::uint32_t>(name.size()), 2);
    Put(o, 0, 2);  // extra
  };
  Put(out, 0x04034b50, 4);
  common(out);
  out.append(name);
  out.append(data);
  const std::size_t central = out.size();
  Put(out, 0x02014b50, 4);
  Put(out, 20, 2);  // made by
  common(out);
  Put(out, 0, 2);  // comment
  Put(out, 0, 2);  // disk
  Put(out, 0, 2);  // internal attributes
  Put(out, 0, 4);  // external attributes
  Put(out, 0, 4);  // local header offset
  out.append(name);
  const std::size_t centralSize = out.size() - central;
  Put(out, 0x06054b50, 4);
  Put(out, 0, 2);
  Put(out, 0, 2);
  Put(out, 1, 2);
  Put(out, 1, 2);
  Put(out, static_cast<std::uint32_t>(centralSize), 4);
  Put(out, static_cast<std::uint32_t>(central), 4);
  Put(out, 0, 2);
  return out;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  // One mutation in four stays on the archive itself.
  std::optional<std::string> record;
  if (random() % 4 != 0) record = RecordOf(data, size);
  if (!record) return LLVMFuzzerMutate(data, size, maxSize);
  std::string text = *record;
  const std::size_t used = text.size();
  text.resize(used + 64 + used / 2);
  text.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(text.data()), used, text.size()));
  const std::string archive =
      StoredArchive(lumbrix::kDisplayRecordName, lumbrix::EncipherMember(text, kPassword, random()));
  if (archive.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, archive.data(), archive.size());
  return archive.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path temp = lumbrix::TempFolderPath();
  const std::string plain(reinterpret_cast<const char*>(data), size);
  const std::string file = lumbrix::ScramblePackage(plain, kKey);
  lumbrix::PackageReadResult r = lumbrix::ReadResultPackage(file, "v1.40a", kKey, kPassword);
  if (r.status != lumbrix::PackageStatus::Ok && !r.record.res1.empty()) std::abort();
  for (const auto& entry : std::filesystem::directory_iterator(temp))
    if (entry.path().filename() != lumbrix::kTempFolderLockName) std::abort();
  return 0;
}
