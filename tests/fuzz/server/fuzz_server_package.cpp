// The upload path's package check on any archive: the input is the plain ZIP,
// scrambled first so the fuzzer works on the archive rather than the XOR layer.
// Every refusal must be a reason the uploader can never take for acceptance.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/package_scrambler.h"
#include "server/package_intake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string plain(reinterpret_cast<const char*>(data), size);
  const lumbrix::server::PackageIntake in = lumbrix::server::CheckPackage(lumbrix::ScramblePackage(plain, 61907));
  if (!in.ok && (in.reason.rfind("allok", 0) == 0 || in.reason.empty())) std::abort();
  if (in.checksum.size() != 8) std::abort();
  return 0;
}
