#pragma once
// The short description of the running system shown beside "OS : ". No Qt, no GL.
#include <string>
#include <string_view>

#include "sysinfo/system_facts.h"

namespace lumbrix {

// Shortens a product text: "Windows 7 Ultimate Edition x64 " gives "Win 7 Ultimate".
std::string CleanWindowsVersionName(std::string_view productText);
std::string CleanWindowsVersionName(const SystemFacts& facts);
// Throws std::runtime_error("Bad process handle") when the facts cannot tell.
bool IsWow64(const SystemFacts& facts);
// name " , SP" n " , " 64bit|32bit " , " kind " system", cleaned.
std::string BuildOsDescription(std::string_view cleanedName, int servicePack, bool is64Bit,
                               std::string_view systemKind);
// From the facts and the system kind of the report (GetSystemKind). Throws as IsWow64.
std::string BuildOsDescription(const SystemFacts& facts, std::string_view systemKind);

}  // namespace lumbrix
