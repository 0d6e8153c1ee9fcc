// Text files as other systems write them. A file of the program's (a model, the
// categories, the subscriptions, the custom source names, a review or filter file) may
// come from a Windows machine (CR LF), an old Mac or a tool that ends lines with CR
// alone, or an editor that saved it in UTF-8 or UTF-16 with a byte-order mark. Every
// reader of such a file takes its bytes through DecodeTextFile first, so that all of
// these read as the same text: core text in code page 1252 with LF line ends.
//
//   start of the file       read as
//   EF BB BF                UTF-8, converted to cp1252 (a code point without a cp1252
//                           byte becomes '?', as pages are converted)
//   FF FE / FE FF           UTF-16 little-endian / big-endian, converted the same way
//   anything else           cp1252 bytes, as the program writes them
//
// CR LF and a lone CR both become LF. A file that still is not text is refused with
// its reason: a NUL byte (a binary file, or UTF-16 without its mark), UTF-16 cut
// inside a character or holding half of a surrogate pair.
#pragma once
#include <string>
#include <string_view>

namespace cv {

enum class TextFault {
  kNone,
  kNulByte,        // a NUL byte in the text
  kUtf16Cut,       // an odd number of bytes after a UTF-16 mark
  kUtf16Damaged,   // half of a surrogate pair
};

// `bytes` decoded as above into `text`; kNone when it is text. On a fault `text` is
// left empty.
TextFault DecodeTextFile(std::string_view bytes, std::string& text);

// A page or answer that begins with a UTF-16 byte-order mark (FF FE or FE FF), from
// `from` on, turned into UTF-8 without the mark; a half surrogate becomes U+FFFD and an
// odd last byte is dropped. False, and nothing changed, without the mark. A text that
// is to hold no NUL byte takes this before its NULs are replaced: UTF-16 is mostly NULs.
bool MarkedUtf16ToUtf8(std::string& text, size_t from = 0);
// The same for UTF-16 without a mark, in the byte order given.
void Utf16ToUtf8(std::string& text, bool bigEndian);

// A page in UTF-16: one that begins with its byte-order mark (FF FE or FE FF), or one
// without it that declares UTF-16 (as "utf-16", "utf-16le" or "utf-16be") and whose
// first kilobyte has a NUL byte beside nearly every character (markup is ASCII), after
// them (little-endian) or before them (big-endian). kNone for anything else.
enum class Utf16Page { kNone, kLittleEndian, kBigEndian };
Utf16Page PageInUtf16(std::string_view bytes);

// Line ends only: CR LF and a lone CR become LF.
std::string WithLfLineEnds(std::string_view text);

}  // namespace cv
