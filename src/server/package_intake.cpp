/*
 * Checks an uploaded result package and pulls out the facts worth storing. CheckPackage takes the
 * checksum of the bytes as uploaded, unscrambles them with the key, and opens the result as a zip
 * archive in memory. The archive must hold exactly three members: the display record, one .inf
 * submission record and one .jpg screenshot, each read within a size limit and deciphered with the
 * password. The two records are parsed as INI profiles, and their texts, cut and converted to
 * UTF-8, fill PackageFacts. Every refusal goes through Refuse, which keeps the checksum;
 * AcceptedReply and PackageRecordJson turn an accepted intake into the uploader's reply and the
 * stored JSON.
 */
#include "server/package_intake.h"

#include <zip.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/cp1252.h"
#include "base/crc32.h"
#include "base/ini_profile.h"
#include "base/text.h"
#include "online/package_scrambler.h"
#include "online/records.h"
#include "online/result_package.h"
#include "online/zip_cipher.h"

namespace lumbrix::server {
namespace {

// Whatever text CRC32ToText returns, its letters A to F are lowered one by one; digits and other
// characters pass unchanged.
std::string LowerHex(std::uint32_t crc) {
  std::string t = CRC32ToText(crc);
  for (char& c : t)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Member names are compared, never used as paths; still, a name that could be
// one (a folder part, a parent step, a control byte) is not ours.
std::optional<std::string> NameProblem(std::string_view name) {
  // An empty name is refused first, so the later checks never look at an empty view.
  if (name.empty()) return "a member without a name";
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
    return "a member name with a folder";
  // A bare "." or ".." has no slash, so it is caught separately and reported with the same reason
  // as a folder.
  if (name == "." || name == "..") return "a member name with a folder";
  // Each byte is checked unsigned, so bytes of 128 and above (non-ASCII names) pass and only 0 to
  // 31 and 127 are refused.
  for (unsigned char c : name)
    if (c < 32 || c == 127) return "a member name with a control character";
  return std::nullopt;
}

// Reads at most the limit, whatever the headers claim.
std::optional<std::string> ReadMember(zip_t* archive, zip_uint64_t index) {
  // Flags 0 means the member is decompressed as stored; a failure to open it is reported as no
  // data.
  zip_file_t* member = zip_fopen_index(archive, index, 0);
  if (!member) return std::nullopt;
  std::string data;
  char buffer[8192];
  bool failed = false;
  for (;;) {
    const zip_int64_t got = zip_fread(member, buffer, sizeof buffer);
    if (got < 0) {
      failed = true;
      break;
    }
    // A read of 0 bytes marks the end of the member; a negative read is an error from libzip.
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
    // The check runs after each append, so a member of exactly kPackageMemberLimit bytes passes,
    // and a longer one is given up after at most one more 8192-byte chunk.
    if (data.size() > kPackageMemberLimit) {
      failed = true;
      break;
    }
  }
  // An error on closing also refuses the member, so data is handed back only when every read and
  // the close succeed.
  if (zip_fclose(member) != 0) failed = true;
  if (failed) return std::nullopt;
  return data;
}

std::optional<double> ScoreOf(std::string_view line) {
  // Only the text after the last colon is read, then cut at the first space. For example, "Score:
  // 123.4 FPS" gives "123.4".
  const std::size_t colon = line.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string figure = Trim(line.substr(colon + 1));
  const std::size_t blank = figure.find(' ');
  if (blank != std::string::npos) figure.resize(blank);
  // The figure must be 1 to 12 characters of digits and dots. strtod must then use it all: "1.2.3"
  // stops at the second dot and is refused.
  if (figure.empty() || figure.size() > 12) return std::nullopt;
  for (char c : figure)
    if ((c < '0' || c > '9') && c != '.') return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(figure.c_str(), &end);
  if (end != figure.c_str() + figure.size()) return std::nullopt;
  return v;
}

// Every refusal reason starts with "refused: ", which keeps it apart from the "allok" reply; the
// checksum already in `in` travels with it.
PackageIntake Refuse(PackageIntake in, std::string reason) {
  in.ok = false;
  in.reason = "refused: " + reason;
  return in;
}

}  // namespace

PackageIntake CheckPackage(std::string_view bytes, std::uint16_t key, std::string_view password) {
  PackageIntake in;
  // The checksum is taken before any check, so even a refused package reports the CRC of the bytes
  // it arrived as.
  in.checksum = LowerHex(CRC32(bytes));
  if (!PackageSizeAcceptable(static_cast<std::int64_t>(bytes.size())))
    return Refuse(in, "a package has " + std::to_string(kPackageMinSize) + " to " + std::to_string(kPackageMaxSize) +
                          " bytes, this one " + std::to_string(bytes.size()));
  // ScramblePackage with the key gives the bytes that are opened as a zip; the uploaded bytes are
  // used only for the size check and the checksum.
  std::string plain = ScramblePackage(bytes, key);

  zip_error_t error;
  zip_error_init(&error);
  // The source borrows plain's buffer (freep 0). plain is declared before hold, so it is destroyed
  // after the archive that reads from it.
  zip_source_t* source = zip_source_buffer_create(plain.data(), plain.size(), 0, &error);
  if (!source) return Refuse(in, "not a result package");
  // ZIP_CHECKCONS asks libzip for extra consistency checks of the archive. On failure the source
  // still belongs to the caller and is freed here; on success the archive owns it, and zip_discard
  // below frees both.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    zip_source_free(source);
    return Refuse(in, "not a result package");
  }
  std::unique_ptr<zip_t, void (*)(zip_t*)> hold(archive, zip_discard);

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // Exactly three entries are accepted; a count of 2 or 4 is refused before any member is read.
  if (count != 3) return Refuse(in, "a package has 3 members, this one " + std::to_string(count));
  std::string display, submission, jpeg;
  int displays = 0, submissions = 0, pictures = 0;
  for (zip_uint64_t i = 0; i < 3; ++i) {
    // ZIP_FL_ENC_RAW gives the name bytes as stored, with no conversion, so the checks and
    // comparisons below see what the archive holds.
    const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    if (!raw) return Refuse(in, "not a result package");
    const std::string name = raw;
    if (auto problem = NameProblem(name)) return Refuse(in, *problem);
    zip_stat_t st;
    zip_stat_init(&st);
    // The size in the central directory is checked first, to refuse early; ReadMember enforces the
    // same limit again on the bytes actually unpacked.
    if (zip_stat_index(archive, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > kPackageMemberLimit)
      return Refuse(in, "a member larger than " + std::to_string(kPackageMemberLimit) + " bytes");
    auto data = ReadMember(archive, i);
    if (!data) return Refuse(in, "a member that does not unpack within " + std::to_string(kPackageMemberLimit) + " bytes");
    auto plainMember = DecipherMember(*data, password);
    if (!plainMember) return Refuse(in, "a member that is not enciphered as the program does it");
    // The exact display-record name is tested before the suffixes. Each kind is counted, so two
    // .inf members and one .jpg leave displays at 0 and are refused below.
    if (name == kDisplayRecordName) {
      ++displays;
      display = std::move(*plainMember);
    } else if (EndsWith(name, ".inf")) {
      ++submissions;
      submission = std::move(*plainMember);
    } else if (EndsWith(name, ".jpg")) {
      ++pictures;
      jpeg = std::move(*plainMember);
    } else {
      return Refuse(in, "an unknown member");
    }
  }
  if (displays != 1 || submissions != 1 || pictures != 1)
    return Refuse(in, "a package holds one display record, one submission record and one screenshot");
  // A JPEG file starts with the bytes FF D8; at least 4 bytes are required besides.
  if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
    return Refuse(in, "the screenshot is not a JPEG picture");

  const DisplayRecord d = ReadDisplayRecord(IniProfile::Parse(display));
  // A version equal to kMissingVersion or empty counts as missing, since either can come back from
  // ReadDisplayRecord.
  if (d.version == kMissingVersion || d.version.empty()) return Refuse(in, "the display record has no version");
  const auto score = ScoreOf(d.res1);
  if (!score) return Refuse(in, "the display record has no score");
  const IniProfile s = IniProfile::Parse(submission);
  // The submission record only has to carry BENCH/VERSION; its other keys may be absent and then
  // read as empty text.
  if (!s.HasKey("BENCH", "VERSION")) return Refuse(in, "the submission record has no version");

  PackageFacts& f = in.facts;
  f.scoreFps = *score;
  // Each text is cut to its first 512 bytes before conversion, so no UTF-8 sequence is split. Trim
  // runs before Cp1252ToUtf8, and the result is what PackageFacts keeps as UTF-8.
  auto text = [](std::string_view t) { return Cp1252ToUtf8(Trim(t.substr(0, 512))); };
  f.scoreLine = text(d.res1);
  f.gpu = text(d.cpu);
  f.videoMemory = text(d.memory);
  f.os = text(d.os);
  f.priority = text(d.pir);
  f.dateTime = text(d.datetime);
  f.version = text(d.version);
  f.processor = text(s.ReadString("CPU", "CPU", ""));
  f.memoryType = text(s.ReadString("MEM", "MEMORY", ""));
  f.memoryChannels = text(s.ReadString("MEM", "MEMORYCHANNEL", ""));
  // The clock is kept only when strtod uses the whole normalised text and the value lies strictly
  // between 0 and 100000. An empty text gives 0 and is skipped. "1600.7" is kept as 1600, since
  // the cast truncates.
  const std::string clock = NormaliseText(s.ReadString("MEM", "MEMORYCLK", ""));
  char* end = nullptr;
  const double mhz = std::strtod(clock.c_str(), &end);
  if (end == clock.c_str() + clock.size() && mhz > 0 && mhz < 100000) f.memoryClockMhz = static_cast<long long>(mhz);
  in.ok = true;
  return in;
}

// The reply is "allok" followed directly by the lower-case checksum, with no separator.
std::string AcceptedReply(const PackageIntake& intake) { return "allok" + intake.checksum; }

std::string PackageRecordJson(const PackageFacts& f) {
  nlohmann::json j = {{"kind", "package"},       {"scoreFps", f.scoreFps},     {"scoreLine", f.scoreLine},
                      {"gpu", f.gpu},            {"videoMemory", f.videoMemory}, {"os", f.os},
                      {"priority", f.priority},  {"dateTime", f.dateTime},     {"version", f.version},
                      {"processor", f.processor}, {"memoryType", f.memoryType},
                      {"memoryChannels", f.memoryChannels}};
  // A missing memory clock is written as JSON null rather than left out, so the record always has
  // the key.
  j["memoryClockMhz"] = f.memoryClockMhz ? nlohmann::json(*f.memoryClockMhz) : nlohmann::json(nullptr);
  // Compact output with ensure_ascii off. With error_handler_t::replace, invalid UTF-8 is written
  // as U+FFFD instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumbrix::server
