/*
 * Implements OsFacts with public fields that each override returns unchanged, so a test sets the
 * product text, service pack, bitness and version code directly before use.
 */
#pragma once
// Fixed answers of the operating-system facts.
#include <string>

#include "platform/os_facts.h"

namespace lumbrix {

class FakeOsFacts final : public OsFacts {
public:
  std::string product;
  int servicePack = 0;
  bool is64Bit = true;
  int versionCode = 0;
  std::string ProductText() const override { return product; }
  int ServicePack() const override { return servicePack; }
  bool Is64Bit() const override { return is64Bit; }
  int WindowsVersionCode() const override { return versionCode; }
};

}  // namespace lumbrix
