/*
 * Checks the built-in environment texture: a 128 x 128 24-bit BMP that decodes without any
 * message, is amber on average and is brighter in the centre than near the corners.
 */
#include <gtest/gtest.h>

#include "bench/bmp_loader.h"
#include "bench/env_texture.h"

namespace lumbrix {
namespace {

// Turns any message or exit into a test failure.
class NoMessages final : public LoaderMessages {
public:
  void ShowMessage(const std::string& caption, const std::string& text) override {
    ADD_FAILURE() << caption << ": " << text;
  }
  void Exit(int) override { ADD_FAILURE() << "exit"; }
};

TEST(EnvironmentTexture, IsTheSmallAmberBitmap) {
  const auto bytes = EnvironmentTexture();
  ASSERT_EQ(bytes.size(), 49206u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  NoMessages messages;
  const auto image = LoadBitmapBytes(bytes, messages);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 128);
  EXPECT_EQ(image->height, 128);
  ASSERT_EQ(image->pixels.size(), 49152u);
  double sum[3] = {0, 0, 0};
  for (std::size_t i = 0; i < image->pixels.size(); ++i) sum[i % 3] += image->pixels[i];
  const double n = 128.0 * 128.0;
  // Channel 0 is red after the loader's blue/red swap.
  EXPECT_NEAR(sum[0] / n, 187, 6);
  EXPECT_NEAR(sum[1] / n, 129, 6);
  EXPECT_NEAR(sum[2] / n, 36, 6);
  // Brightest near the middle: the centre outshines the corners.
  auto red = [&](int x, int y) { return image->pixels[3 * (static_cast<std::size_t>(y) * 128 + x)]; };
  int centre = 0, corners = 0;
  for (int d = -4; d < 4; ++d) {
    centre += red(64 + d, 64) + red(64, 64 + d);
    corners += red(2, 2 + d + 4) + red(125, 2 + d + 4) + red(2 + d + 4, 125) + red(125, 125 + d / 4);
  }
  // 16 centre samples are set against 32 corner samples, each sum divided by its own count.
  EXPECT_GT(centre / 16, corners / 32);
}

}  // namespace
}  // namespace lumbrix
