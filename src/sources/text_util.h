// Small text helpers of the sources subsystem: leading integers as the catalogue and
// the server replies write them, trimming, line cutting, comparisons that ignore case.
#pragma once
#include <string>
#include <string_view>

namespace cv::sources {

// The integer at the start of `text`: blanks and one sign allowed, no digits gives 0;
// values beyond the int range are clamped.
int LeadingInt(std::string_view text);

// Removes the characters of `chars` at both ends / at the end only.
std::string_view Trim(std::string_view text, std::string_view chars = " \t\r\n");
std::string_view TrimRight(std::string_view text, std::string_view chars = " \t\r\n");

// Cuts the next line off the front of `rest`: up to a CR, LF or CR LF (not included).
// False when `rest` is empty (no line left).
bool NextLine(std::string_view& rest, std::string_view& line);

// Text before the first TAB of `rest`, which keeps what follows the TAB (or becomes
// empty when there is no TAB).
std::string_view TakeField(std::string_view& rest);

// Equal after folding both through the program's cp1252 case-folding table.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace cv::sources
