#pragma once
// The result package "*.save": a ZIP archive of three enciphered members
// (display record, submission record, screenshot), then scrambled. Both layers
// are obfuscation, not protection.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/time_text.h"
#include "online/online_texts.h"
#include "online/records.h"

namespace lumbrix {

inline constexpr std::int64_t kPackageMinSize = 20000;
inline constexpr std::int64_t kPackageMaxSize = 70000;

struct PackageInputs {
  ResultTexts results;
  MainWindowTexts window;  // its hwbotLink goes into the display record
  LookupTexts lookups;
  std::string hwbotRequest;  // the submission record's SUBMIT
  // The screenshot as RGB rows bytesPerLine apart (0: packed, width x 3);
  // without pixels the member is missing.
  const std::uint8_t* rgb = nullptr;
  int width = 0, height = 0;
  int bytesPerLine = 0;
  std::uint16_t key = 61907;
  std::string password = "61907";
  std::function<LocalTime()> now = LocalNow;
  std::function<void()> progress;  // called five times
};

struct PackageResult {
  std::filesystem::path file;  // in the temporary folder; the caller deletes it
  int members = 0;             // 3 unless the screenshot could not be written
  std::string checksum;        // lower-case CRC-32 of the file, 8 digits
};

// Writes the package into `folder` (the private temporary folder by default)
// and nothing else: records, screenshot and archive are built in memory, so
// no fixed working name ("data.offset") is ever opened on disk and a failure
// leaves no file behind. Throws std::runtime_error on failure.
PackageResult BuildResultPackage(const PackageInputs& in);
PackageResult BuildResultPackage(const PackageInputs& in, const std::filesystem::path& folder);

// Member names as the writer builds them: s1/s2 are "hhmmss" texts.
std::string SubmissionMemberName(std::string_view s1, std::string_view crc);
std::string ScreenshotMemberName(std::string_view s2, std::string_view crc);
std::string PackageFileName(const LocalTime& t, std::string_view crc);

enum class PackageStatus { Ok, Unreadable, VersionMismatch };

struct PackageReadResult {
  PackageStatus status = PackageStatus::Unreadable;
  DisplayRecord record;  // filled when Ok
};

// -1 when the path names nothing.
std::int64_t GetFileSize64(const std::filesystem::path& file);
bool PackageSizeAcceptable(std::int64_t size);

// `versionText` is the running program's status panel 0. Writes no file.
PackageReadResult ReadResultPackage(std::string_view fileBytes, std::string_view versionText,
                                    std::uint16_t key, std::string_view password);
// Also refuses sizes outside 20,000..70,000 and files that cannot be read.
PackageReadResult ReadResultPackageFile(const std::filesystem::path& file, std::string_view versionText,
                                        std::uint16_t key, std::string_view password);

}  // namespace lumbrix
