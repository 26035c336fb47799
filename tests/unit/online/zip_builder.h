#pragma once
// Hand-made ZIP archives for reader tests: members with any name, duplicates
// and exact sizes, which a ZIP library would refuse to write.
#include <string>
#include <vector>

namespace lumbrix::test {

struct ZipEntry {
  std::string name;
  std::string data;     // as stored (already enciphered where wanted)
  bool deflate = false;
  long long statedSize = -1;  // the uncompressed size the headers claim; -1: the true one
};

std::string MakeZip(const std::vector<ZipEntry>& entries);
// The display record as the writer makes it, enciphered under `password`.
std::string EncipheredDisplayRecord(const std::string& version, const std::string& password = "61907",
                                    const std::string& res1 = " Reached graphic score: 12.3 FPS");

}  // namespace lumbrix::test
