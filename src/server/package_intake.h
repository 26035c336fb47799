#pragma once
// A result package as the program uploads it: checked member by member before
// anything of it is stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumbrix::server {

// What is kept of a package: the result and the memory facts quick compare
// draws on. Board, BIOS, caption and the HWBOT request stay out. UTF-8.
struct PackageFacts {
  double scoreFps = 0;
  std::string scoreLine, gpu, videoMemory, os, priority, dateTime, version;
  std::string processor, memoryType, memoryChannels;
  std::optional<long long> memoryClockMhz;
};

struct PackageIntake {
  bool ok = false;
  std::string reason;    // plain text for the uploader; never starts with "allok"
  std::string checksum;  // lower-case CRC-32 of the bytes as uploaded
  PackageFacts facts;
};

inline constexpr std::size_t kPackageMemberLimit = 256 * 1024;

PackageIntake CheckPackage(std::string_view bytes, std::uint16_t key = 61907, std::string_view password = "61907");

// The reply the uploader accepts: "allok" and the checksum.
std::string AcceptedReply(const PackageIntake& intake);

// Facts as a JSON object, for GET /results/{id}.
std::string PackageRecordJson(const PackageFacts& facts);

}  // namespace lumbrix::server
