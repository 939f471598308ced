/*
 * Ties the three scan modes to their one-letter arguments and captions, checking the letters in
 * both directions, and pins how other text is read.
 */
#include "common/scan_mode.h"

#include <gtest/gtest.h>

namespace pexa::common {
namespace {

TEST(ScanMode, EachModeHasOneArgumentAndOneCaption) {
  const struct {
    ScanMode mode;
    std::string_view argument;
    std::string_view caption;
  } cases[] = {{ScanMode::Quick, "a", "Quick Scan"},
               {ScanMode::Custom, "b", "Custom Scan"},
               {ScanMode::Full, "c", "Full Scan"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ArgumentOf(c.mode), c.argument);
    EXPECT_EQ(CaptionOf(c.mode), c.caption);
    EXPECT_EQ(ModeOfArgument(c.argument), c.mode) << c.argument;
  }
}

TEST(ScanMode, ArgumentsIgnoreCaseAndAnyOtherAsksForAFullScan) {
  // The whole argument is compared, not just its first letter: "ab" begins with the letter for
  // Quick and still gives Full, as "quick" does.
  const struct {
    std::string_view argument;
    ScanMode mode;
  } cases[] = {{"A", ScanMode::Quick}, {"B", ScanMode::Custom}, {"x", ScanMode::Full},
               {"", ScanMode::Full},   {"ab", ScanMode::Full},  {"quick", ScanMode::Full}};
  for (const auto& c : cases) {
    EXPECT_EQ(ModeOfArgument(c.argument), c.mode) << c.argument;
  }
}

}  // namespace
}  // namespace pexa::common
