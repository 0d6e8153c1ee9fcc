#include "platform/text_file.h"

#include "platform/cp1252.h"

#include <algorithm>
#include <cctype>

namespace cv {
namespace {

// Calls `each` with every code point of UTF-16 `bytes` (after its mark). Strict: an odd
// number of bytes or half of a surrogate pair is a fault; otherwise half a pair gives
// U+FFFD and an odd last byte is dropped.
template <typename Each>
TextFault EachUtf16CodePoint(std::string_view bytes, bool bigEndian, bool strict, Each each) {
  if (strict && bytes.size() % 2 != 0) return TextFault::kUtf16Cut;
  auto unit = [&](size_t at) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return bigEndian ? (char32_t{a} << 8) | b : (char32_t{b} << 8) | a;
  };
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    char32_t cp = unit(at);
    if (cp >= 0xD800 && cp <= 0xDBFF && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (strict) return TextFault::kUtf16Damaged;
      cp = 0xFFFD;
    }
    each(cp);
  }
  return TextFault::kNone;
}

// UTF-16 after its mark into cp1252.
TextFault FromUtf16(std::string_view bytes, bool bigEndian, std::string& out) {
  out.reserve(bytes.size() / 2);
  return EachUtf16CodePoint(bytes, bigEndian, true, [&](char32_t cp) {
    const int c = CodePointToCp1252(cp);
    out += c < 0 ? '?' : static_cast<char>(c);
  });
}

}  // namespace

void Utf16ToUtf8(std::string& text, bool bigEndian) {
  std::string out;
  out.reserve(text.size());
  EachUtf16CodePoint(text, bigEndian, false, [&](char32_t cp) { AppendUtf8(out, cp); });
  text = std::move(out);
}

Utf16Page PageInUtf16(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16Page::kLittleEndian;
  if (bytes.substr(0, 2) == "\xFE\xFF") return Utf16Page::kBigEndian;
  const size_t look = std::min<size_t>(bytes.size() & ~size_t{1}, 1024);
  if (look < 16) return Utf16Page::kNone;
  size_t nulEven = 0, nulOdd = 0;
  for (size_t i = 0; i < look; ++i)
    if (bytes[i] == '\0') ++(i % 2 == 0 ? nulEven : nulOdd);
  const size_t half = look / 2;
  const bool little = nulOdd * 10 >= half * 8 && nulEven * 10 <= half;
  const bool big = nulEven * 10 >= half * 8 && nulOdd * 10 <= half;
  if (!little && !big) return Utf16Page::kNone;
  // The declaration, read from the characters of the first 2,048.
  std::string head;
  const size_t units = std::min<size_t>(bytes.size() / 2, 2048);
  for (size_t i = 0; i < units; ++i) {
    const char a = bytes[2 * i], b = bytes[2 * i + 1];
    const char low = big ? b : a, high = big ? a : b;
    head += high == '\0' ? static_cast<char>(std::tolower(static_cast<unsigned char>(low))) : '?';
  }
  for (size_t at = head.find("charset"); at != std::string::npos; at = head.find("charset", at + 7)) {
    size_t from = at + 7;
    while (from < head.size() && (head[from] == ' ' || head[from] == '=' || head[from] == '"' || head[from] == '\''))
      ++from;
    if (head.compare(from, 6, "utf-16") == 0) return big ? Utf16Page::kBigEndian : Utf16Page::kLittleEndian;
  }
  return Utf16Page::kNone;
}

bool MarkedUtf16ToUtf8(std::string& text, size_t from) {
  if (text.size() < from + 2) return false;
  const bool big = text[from] == '\xFE' && text[from + 1] == '\xFF';
  if (!big && !(text[from] == '\xFF' && text[from + 1] == '\xFE')) return false;
  std::string out;
  out.reserve(text.size() - from);
  EachUtf16CodePoint(std::string_view(text).substr(from + 2), big, false, [&](char32_t cp) { AppendUtf8(out, cp); });
  text.replace(from, std::string::npos, out);
  return true;
}

std::string WithLfLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r') {
      out += c;
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

TextFault DecodeTextFile(std::string_view bytes, std::string& text) {
  text.clear();
  std::string decoded;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    Utf8ToCp1252(bytes.substr(3), decoded);
  } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    if (const TextFault fault = FromUtf16(bytes.substr(2), bytes[0] == '\xFE', decoded); fault != TextFault::kNone)
      return fault;
  } else {
    decoded.assign(bytes);
  }
  if (decoded.find('\0') != std::string::npos) return TextFault::kNulByte;
  text = WithLfLineEnds(decoded);
  return TextFault::kNone;
}

}  // namespace cv
