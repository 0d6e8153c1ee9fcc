// Text rules shared by the settings files "Options" and "Timer": one value a line,
// lines of at most 511 bytes, trimmed of white space at both ends, numbers by their
// leading digits. Both files are replaced whole (temporary file + rename under a
// lock), so the main program and the agent never read half of one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// Removes C's white space (blanks, tabs, line feeds, vertical tabs, form feeds,
// carriage returns) at both ends, as the numbers' leading-blank rule does.
void TrimWhiteSpace(std::string& text);

// atoi's rule: optional white space and sign, then the leading digits; a text without
// digits reads 0. Saturates instead of overflowing.
int64_t LeadingNumber(std::string_view text);
// The same, clamped to a 32-bit int.
int LeadingNumber32(std::string_view text);

// Longest value a settings line keeps: the 512-byte line buffer less its NUL.
constexpr size_t kSettingsLineMax = 511;

// The lines of a settings file: split at line feeds, each cut at a NUL byte and to
// kSettingsLineMax bytes, then trimmed. An over-long line is still one line, so it
// cannot shift the lines after it. A final line without line feed counts.
std::vector<std::string> SplitSettingsLines(std::string_view text);

// Replaces a settings file whole under its advisory lock: readers see the old or the
// new file, never a mix. False (file unchanged) when it cannot be written, or when the
// file is there but cannot be read (ReadOwnSettingsFile).
bool ReplaceSettingsFile(const std::string& path, std::string_view text);

}  // namespace cv
