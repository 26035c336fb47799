/*
 * Builds the inputs the result-package writer takes, filled the way the submit dialog fills them,
 * and runs that writer to return a finished package's bytes. SubmitInputs sets fixed window,
 * lookup and result texts, copies the memory texts from PackageMemory, and points the inputs at a
 * screenshot drawn into the caller's pixel buffer. WrittenPackage calls SubmitInputs, hands the
 * result to BuildResultPackage, reads the written file back and deletes it.
 */
#include "package_inputs.h"

#include <fstream>
#include <iterator>
#include <random>

namespace lumbrix::test {

PackageInputs SubmitInputs(const PackageMemory& memory, std::vector<std::uint8_t>& pixels) {
  PackageInputs in;
  in.results.points = "12.5";
  in.window.result1 = memory.scoreLine;
  // The leading blanks are kept on purpose, because the readers trim them when they parse the
  // record.
  in.window.label2 = "    Benched in: 00h 01m 23s 456ms 789\xB5s";
  in.window.label1 = "  Displayed in: 00h 00m 59s 001ms 002\xB5s";
  in.window.os = "Debian GNU/Linux 12 (bookworm) , 64-bit";
  in.window.cpu = "llvmpipe";
  in.window.memory = "512 MB";
  in.window.pir = "Normal";
  in.window.statusPanel0 = "v1.40a";
  in.window.statusPanel1 = "13/12/2026 - 04:34:32";
  in.lookups.memoryType = memory.type;
  in.lookups.memoryChannels = memory.channels;
  in.lookups.memoryFrequency = memory.clockMhz;
  in.lookups.processorName = "AMD EPYC 7B13";
  // This is the request link, which the submission record stores under SUBMIT. It is separate from
  // window.hwbotLink, which goes into the display record.
  in.hwbotRequest = "http://hwbot.example.net/submit.client.result.do?y";
  // A 395 x 440 picture at three bytes per pixel takes 521,400 bytes.
  pixels.resize(395 * 440 * 3);
  // The fixed seed makes the same pixels on every run, so the package bytes can be reproduced.
  std::mt19937 gen(1);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>((i / 3 % 395) / 2 + ((gen() & 15) == 0 ? 60 : 0));
  // The inputs only point into `pixels`, so the caller's vector must not be resized or freed while
  // the inputs are in use.
  in.rgb = pixels.data();
  in.width = 395;
  in.height = 440;
  return in;
}

std::string WrittenPackage(const PackageMemory& memory, const std::filesystem::path& folder) {
  std::vector<std::uint8_t> pixels;
  // The folder is created first because BuildResultPackage throws when the folder does not exist.
  std::filesystem::create_directories(folder);
  // The `pixels` buffer is declared above, so it stays alive for the whole writer call.
  const PackageResult r = BuildResultPackage(SubmitInputs(memory, pixels), folder);
  std::ifstream f(r.file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The file is removed once it has been read, so the same folder can be used again with no
  // leftovers.
  std::filesystem::remove(r.file);
  return bytes;
}

}  // namespace lumbrix::test
