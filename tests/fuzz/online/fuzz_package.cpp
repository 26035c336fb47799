// The package reader on any file: the input is taken as the plain archive and
// scrambled first, so the fuzzer works on ZIP structure rather than on the
// XOR layer. The reader writes no file; the private temporary folder must stay empty.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/temp_files.h"
#include "online/package_scrambler.h"
#include "online/result_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path temp = lumbrix::TempFolderPath();
  const std::string plain(reinterpret_cast<const char*>(data), size);
  const std::string file = lumbrix::ScramblePackage(plain, 61907);
  lumbrix::PackageReadResult r = lumbrix::ReadResultPackage(file, "v1.40a", 61907, "61907");
  if (r.status != lumbrix::PackageStatus::Ok && !r.record.res1.empty()) std::abort();
  if (!std::filesystem::is_empty(temp)) std::abort();
  return 0;
}
