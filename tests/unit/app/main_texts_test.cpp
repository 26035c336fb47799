/*
 * Checks that PriorityText maps each of the three PriorityChoice values to its display word.
 */
#include "app/main_texts.h"

#include <gtest/gtest.h>


namespace lumbrix {
namespace {

TEST(RunTexts, PriorityTable) {
  EXPECT_EQ(PriorityText(PriorityChoice::Low), "Low");
  EXPECT_EQ(PriorityText(PriorityChoice::Normal), "Normal");
  EXPECT_EQ(PriorityText(PriorityChoice::High), "High");
}

}  // namespace
}  // namespace lumbrix
