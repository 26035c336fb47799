/*
 * Gives sysinfo tests a SystemFacts whose answers are public fields set by each test. batteryReads
 * is mutable so the const HasBattery can still count its calls, and setting bitnessFails makes
 * Is64BitSystem throw std::runtime_error, so tests can drive its error path.
 */
#pragma once
#include <stdexcept>
#include <string>

#include "sysinfo/system_facts.h"

namespace lumbrix::test {

// Fixed machine facts; counts battery reads so tests see when they happen.
struct FakeFacts : SystemFacts {
  bool battery = false;
  std::string product = "Debian GNU/Linux 12 (bookworm) ";
  int servicePack = 0;
  bool is64 = true;
  bool bitnessFails = false;
  std::string driver;
  mutable int batteryReads = 0;

  bool HasBattery() const override {
    ++batteryReads;
    return battery;
  }
  std::string OsProductText() const override { return product; }
  int ServicePack() const override { return servicePack; }
  bool Is64BitSystem() const override {
    if (bitnessFails) throw std::runtime_error("Bad process handle");
    return is64;
  }
  std::string DisplayDriverVersion() const override { return driver; }
};

}  // namespace lumbrix::test
