#pragma once
// The environment picture the torus reflects: a complete BMP file (128 x 128,
// 24 bits, bottom-up, 49,206 bytes), generated at build time.
#include <cstdint>
#include <span>

namespace lumbrix {

std::span<const std::uint8_t> EnvironmentTexture();

}  // namespace lumbrix
