// Code page 1252 <-> UTF-8. Core text is cp1252 bytes, as stored in the tables and
// the settings files; the GUI, the file system and UTF-8 pages convert at the border.
#pragma once
#include <string>
#include <string_view>

namespace cv {

// Every cp1252 byte maps to a code point; the five unassigned bytes (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 control of the same value so a round trip keeps them.
std::string Cp1252ToUtf8(std::string_view text);

// Code points without a cp1252 byte become `replacement`; malformed UTF-8 bytes are
// taken as Latin-1 (a page that lies about its charset still reads).
std::string Utf8ToCp1252(std::string_view text, char replacement = '?');
// The same into `out`, whose buffer is reused (`text` must not lie in it).
void Utf8ToCp1252(std::string_view text, std::string& out, char replacement = '?');

// The same for HTML text: a code point without a cp1252 byte becomes its numeric
// character reference ("&#8364;" style, decimal), so a browser still shows it and no
// text is lost. A byte order mark at the very start is dropped.
std::string Utf8ToCp1252WithReferences(std::string_view text);

// ISO-8859-1 is cp1252 without the 0x80-0x9F printable characters.
std::string Latin1ToCp1252(std::string_view text);

// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
// Appends code point `cp` to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// Code point of a cp1252 byte.
char32_t Cp1252ToCodePoint(unsigned char c);
// cp1252 byte of a code point, or -1 when there is none.
int CodePointToCp1252(char32_t cp);

}  // namespace cv
