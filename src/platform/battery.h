#pragma once
// Whether the machine has a battery: a power supply of type "Battery" under
// ROOT/sys/class/power_supply (a laptop). UPS units report "UPS"; batteries
// of wireless devices (scope "Device") do not count.
#include <filesystem>
#include <string_view>

namespace lumbrix {

// What a battery instance answers where the program looks for one.
inline constexpr std::string_view kBatteryInstanceText = "CmBatt_Inst";

bool HasBattery(const std::filesystem::path& root = "/");

}  // namespace lumbrix
