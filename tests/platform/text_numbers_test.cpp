#include "platform/text_numbers.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

// The readable classifier file and "category.cfg" hold numbers written by hand or by
// other locales: a decimal comma or point, signs, junk after the number, and numbers
// too large for their field, which saturate instead of wrapping.
TEST(TextNumbers, IntegersSaturateAndStopAtJunk) {
  const struct {
    const char* text;
    int32_t value;
  } rows[] = {{"42;Politica;255", 42}, {"  -7", -7}, {"+5x", 5}, {"abc", 0}, {"", 0},
              {"99999999999", 2147483647}, {"-99999999999", -2147483648}, {"- 4", 0}};
  for (const auto& r : rows) EXPECT_EQ(LeadingInt(r.text), r.value) << r.text;
  EXPECT_EQ(LeadingUnsigned("4294967295 : 3"), 4294967295u);
  EXPECT_EQ(LeadingUnsigned("4294967296"), 4294967295u);
  EXPECT_EQ(LeadingUnsigned("-3"), 0u);
}

TEST(TextNumbers, DecimalsWithCommaOrPoint) {
  const struct {
    const char* text;
    double value;
  } rows[] = {{"1,5", 1.5},     {"1.5", 1.5},   {" 0,250000 ", 0.25}, {"-2,5", -2.5}, {"+3", 3.0},
              {"2e2", 200.0},   {"x1", 0.0},    {"inf", 0.0},         {"nan", 0.0},   {"1e999", 0.0}};
  for (const auto& r : rows) EXPECT_EQ(LeadingDecimal(r.text), r.value) << r.text;
  EXPECT_EQ(FormatFixed6(1.5, ','), "1,500000");
  EXPECT_EQ(FormatFixed6(-100.0, '.'), "-100.000000");
  EXPECT_EQ(TrimBlanks(" \t x y \r\n"), "x y");
}

}  // namespace
}  // namespace cv
