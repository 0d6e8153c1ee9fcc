// Text files as other systems write them: what each byte-order mark and line end
// reads as, and what is refused as no text.
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>

namespace cv {
namespace {

// Each row gives raw file bytes, the fault expected and the decoded text. Without a mark the bytes
// are taken as cp1252, so C3 A8 stays two characters; after the UTF-8 mark the same pair becomes
// the single byte E8.
TEST(TextFile, MarksAndLineEndsReadAsTheProgramsOwnText) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // Rows with zero bytes use the s suffix, which keeps the full length. Some literals are split
    // so that a following letter such as "a" is not read as part of the hex escape.
    std::string bytes;
    TextFault fault;
    std::string text;  // cp1252, LF
  } cases[] = {
      {"cp1252 with LF", "a\xe8\nb\n", TextFault::kNone, "a\xe8\nb\n"},
      {"CR LF, and a CR LF cut after its CR", "a\r\nb\r", TextFault::kNone, "a\nb\n"},
      {"CR alone, twice", "a\r\rb", TextFault::kNone, "a\n\nb"},
      {"LF CR is two line ends", "a\n\rb", TextFault::kNone, "a\n\nb"},
      {"UTF-8 mark: euro and e grave", "\xEF\xBB\xBF" "\xE2\x82\xAC\xC3\xA8\r\n", TextFault::kNone, "\x80\xe8\n"},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", TextFault::kNone, ""},
      {"UTF-8 without its mark stays cp1252", "\xC3\xA8", TextFault::kNone, "\xC3\xA8"},
      {"UTF-16 LE: euro, CR LF", "\xFF\xFE\xAC\x20" "a\0\r\0\n\0"s, TextFault::kNone, "\x80" "a\n"},
      {"UTF-16 BE: e grave", "\xFE\xFF\0\xE8\0b"s, TextFault::kNone, "\xe8" "b"},
      {"UTF-16 pair outside cp1252", "\xFF\xFE\x3D\xD8\x00\xDE"s, TextFault::kNone, "?"},
      {"UTF-16 cut inside a character", "\xFF\xFE" "a\0b"s, TextFault::kUtf16Cut, ""},
      {"UTF-16 low half alone", "\xFF\xFE\x00\xDE"s, TextFault::kUtf16Damaged, ""},
      {"UTF-16 high half at the end", "\xFF\xFE" "a\0\x3D\xD8"s, TextFault::kUtf16Damaged, ""},
      {"UTF-16 high half before a letter", "\xFF\xFE\x3D\xD8" "a\0"s, TextFault::kUtf16Damaged, ""},
      {"a NUL byte", "ab\0c"s, TextFault::kNulByte, ""},
      {"a NUL in UTF-16", "\xFF\xFE" "a\0\0\0"s, TextFault::kNulByte, ""},
      {"UTF-16 without a mark", "a\0b\0"s, TextFault::kNulByte, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text starts non-empty to show that decoding replaces it, and that a refused file leaves
    // it empty instead of keeping the old content.
    std::string text = "left over";
    EXPECT_EQ(DecodeTextFile(c.bytes, text), c.fault);
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace cv
