// Numbers in text files, settings and query strings, read the way C's leading-number
// conversion reads them (a decimal number at the start of the text after blanks, the
// rest ignored, no number meaning 0) but never overflowing, and decimals in the
// user's locale. The classifier's, the categories' and the web service's files use it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace cv {

// Blanks, tabs, CR and LF removed at both ends.
std::string_view TrimBlanks(std::string_view text);

// The signed decimal number at the start (after blanks), saturated to 32 bits; 0
// when there is none.
int32_t LeadingInt(std::string_view text);
// The same for an unsigned number (a leading '-' gives 0), saturated to 32 bits.
uint32_t LeadingUnsigned(std::string_view text);
// A decimal number with ',' or '.' as separator; 0 when there is none or it is not
// finite.
double LeadingDecimal(std::string_view text);

// The decimal separator of the user's locale ('.' when it cannot be known).
char LocaleDecimalSeparator();
// "%.6f" with `separator` in place of the point.
std::string FormatFixed6(double value, char separator);

}  // namespace cv
