/*
 * Builds and reads result packages entirely in memory. The builder turns the window texts and
 * lookups into the two records and encodes an optional screenshot to JPEG. It enciphers each
 * member with its own random seed, zips the members with deflate, scrambles the archive with the
 * key and writes it atomically under a name that carries the archive's CRC. The reader undoes the
 * scramble, opens the archive read-only and takes the single display record member. It deciphers
 * that member with the password and accepts it only when its VERSION matches the running
 * program's.
 */
#include "online/result_package.h"

#include <algorithm>

#include <zip.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/crc32.h"
#include "base/jpeg_file.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "online/package_scrambler.h"
#include "online/zip_cipher.h"
#include "base/outside_file.h"

namespace lumbrix {
namespace {

// The display record is a few hundred bytes; anything near this is not ours.
constexpr zip_uint64_t kMemberLimit = 1 << 20;

// The hexadecimal letters from CRC32ToText are lowered, so names and checksums use a to f.
std::string LowerCrc(std::string_view bytes) {
  std::string t = CRC32ToText(Crc32Of(bytes));
  for (char& c : t)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

struct Member {
  std::string name;
  std::string data;  // enciphered
};

std::string ZipMembers(const std::vector<Member>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("ZIP: cannot create buffer");
  // zip_source_keep lets the buffer outlive zip_close, which would otherwise free it with the
  // archive; hold drops that extra reference on every exit.
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> hold(buffer, zip_source_free);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error(std::string("ZIP: ") + zip_error_strerror(&error));
  for (const Member& m : members) {
    // With freep 0 the source neither copies nor frees the data, so members must stay alive until
    // zip_close.
    zip_source_t* source = zip_source_buffer(archive, m.data.data(), m.data.size(), 0);
    zip_int64_t index = source ? zip_file_add(archive, m.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("ZIP: cannot add " + m.name);
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0) {
      zip_discard(archive);
      throw std::runtime_error("ZIP: deflate not available");
    }
  }
  // zip_close writes the archive into buffer and frees archive on success. On failure the archive
  // stays open, so its error text is read before zip_discard.
  if (zip_close(archive) != 0) {
    std::string why = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("ZIP: " + why);
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(buffer) != 0)
    throw std::runtime_error("ZIP: cannot read the archive back");
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t got = zip_source_read(buffer, bytes.data(), st.size);
  zip_source_close(buffer);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) throw std::runtime_error("ZIP: short archive");
  return bytes;
}

void Step(const PackageInputs& in) {
  if (in.progress) in.progress();
}

}  // namespace

std::string SubmissionMemberName(std::string_view s1, std::string_view crc) {
  // The name joins a piece of s1 of up to three characters from position 1, the crc, and a piece
  // from near its end, then ".inf". ScreenshotMemberName swaps the two pieces and ends in ".jpg".
  return Copy(s1, 1, 3) + std::string(crc) + Copy(s1, static_cast<long>(s1.size()) - 2, 3) + ".inf";
}

std::string ScreenshotMemberName(std::string_view s2, std::string_view crc) {
  return Copy(s2, static_cast<long>(s2.size()) - 2, 3) + std::string(crc) + Copy(s2, 1, 3) + ".jpg";
}

std::string PackageFileName(const LocalTime& t, std::string_view crc) {
  return PackageTimeStamp(t) + "_" + std::string(crc) + "_Tessmer2.save";
}

PackageResult BuildResultPackage(const PackageInputs& in) { return BuildResultPackage(in, TempFolderPath()); }

PackageResult BuildResultPackage(const PackageInputs& in, const std::filesystem::path& folder) {
  std::random_device seeds;
  std::vector<Member> members;

  std::string submission =
      MakeSubmissionRecord(in.results, in.window, in.lookups, in.hwbotRequest, in.now()).ToText();
  std::string display = MakeDisplayRecord(in.window).ToText();
  members.push_back({kDisplayRecordName, EncipherMember(display, in.password, seeds())});
  Step(in);

  // now() is called again for each name, so the two member names and the file name can each carry
  // a different second.
  const std::string s1 = TimeHHMMSS(in.now());
  members.push_back({SubmissionMemberName(s1, LowerCrc(submission)),
                     EncipherMember(submission, in.password, seeds())});
  Step(in);

  // Encoded in memory: the screenshot never needs a working file.
  std::vector<std::uint8_t> jpeg;
  std::string jpegError;
  const bool haveJpeg = in.rgb && in.width > 0 && in.height > 0 &&
                        EncodeJpegRows(in.rgb, in.width, in.height, in.bytesPerLine > 0 ? in.bytesPerLine : static_cast<int>(std::min(3LL * in.width, 1LL << 30)),
                                       kScreenshotJpegQuality, &jpeg, &jpegError);
  // Step runs five times in all, after each stage, whether or not the screenshot was encoded.
  Step(in);
  if (haveJpeg) {
    std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    const std::string s2 = TimeHHMMSS(in.now());
    members.push_back({ScreenshotMemberName(s2, LowerCrc(bytes)), EncipherMember(bytes, in.password, seeds())});
  }

  std::string archive = ZipMembers(members);
  Step(in);

  ScramblePackageInPlace(archive, in.key);
  PackageResult result;
  result.members = static_cast<int>(members.size());
  // The checksum is taken after scrambling, so it is the CRC of the bytes written to disk and also
  // appears in the file name.
  result.checksum = LowerCrc(archive);
  result.file = folder / PackageFileName(in.now(), result.checksum);

  std::string error;
  if (!WriteFileAtomically(result.file, archive, &error))
    throw std::runtime_error("Cannot write " + result.file.string() + ": " + error);
  Step(in);
  return result;
}

std::int64_t GetFileSize64(const std::filesystem::path& file) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  // A path that cannot be examined or does not exist gives -1, and a directory or other
  // non-regular entry gives 0; both fail PackageSizeAcceptable.
  if (ec || !std::filesystem::exists(status)) return -1;
  if (!std::filesystem::is_regular_file(status)) return 0;
  auto size = std::filesystem::file_size(file, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

bool PackageSizeAcceptable(std::int64_t size) { return size >= kPackageMinSize && size <= kPackageMaxSize; }

PackageReadResult ReadResultPackage(std::string_view fileBytes, std::string_view versionText, std::uint16_t key,
                                    std::string_view password) {
  PackageReadResult result;
  // Scrambling the file bytes again gives the archive back.
  std::string plain = ScramblePackage(fileBytes, key);

  zip_error_t error;
  zip_error_init(&error);
  // The source reads plain in place without owning it. hold, declared after plain, discards the
  // archive first when the function returns.
  zip_source_t* source = zip_source_buffer_create(plain.data(), plain.size(), 0, &error);
  if (!source) return result;
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    // zip_open_from_source takes over the source only on success, so a failed open frees it here.
    zip_source_free(source);
    return result;
  }
  std::unique_ptr<zip_t, void (*)(zip_t*)> hold(archive, zip_discard);

  // Exactly one member of that name; member names are compared, never used as paths.
  zip_int64_t count = zip_get_num_entries(archive, 0);
  zip_int64_t found = -1;
  int matches = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name && std::strcmp(name, kDisplayRecordName) == 0) {
      ++matches;
      found = i;
    }
  }
  // No match, or two or more members of that name, leaves status Unreadable.
  if (matches != 1) return result;

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(found), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      st.size > kMemberLimit)
    return result;
  zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(found), 0);
  if (!member) return result;
  std::string data;
  char buffer[8192];
  bool failed = false;
  for (;;) {
    zip_int64_t got = zip_fread(member, buffer, sizeof buffer);
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
    if (data.size() > kMemberLimit) {  // never trust the stated size
      failed = true;
      break;
    }
  }
  if (zip_fclose(member) != 0) failed = true;
  if (failed) return result;

  // A member that does not decipher with the password gives an Unreadable result.
  auto record = DecipherMember(data, password);
  if (!record) return result;
  result.record = ReadDisplayRecord(IniProfile::Parse(*record));
  result.status =
      result.record.version == NormaliseText(versionText) ? PackageStatus::Ok : PackageStatus::VersionMismatch;
  // A version mismatch clears the record, so its values are never handed out.
  if (result.status != PackageStatus::Ok) result.record = DisplayRecord{};
  return result;
}

PackageReadResult ReadResultPackageFile(const std::filesystem::path& file, std::string_view versionText,
                                        std::uint16_t key, std::string_view password) {
  // The size is checked from the directory entry first, so a file outside the range is never read.
  // A read that stops at the maximum is refused as well.
  if (!PackageSizeAcceptable(GetFileSize64(file))) return {};
  const OutsideFile read = ReadOutsideFile(file, static_cast<std::size_t>(kPackageMaxSize));
  if (!read.ok || read.truncated) return {};
  return ReadResultPackage(read.bytes, versionText, key, password);
}

}  // namespace lumbrix
