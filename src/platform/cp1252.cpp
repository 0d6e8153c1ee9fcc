#include "platform/cp1252.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace cv {
namespace {

// 0x80..0x9F of cp1252; the unassigned ones keep their C1 value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when malformed.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  size_t len;
  char32_t min;
  if (b0 < 0x80) { cp = b0; return 1; }
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t Cp1252ToCodePoint(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80];
  return c;
}

int CodePointToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int k = 0; k < 32; ++k)
    if (kHigh[k] == cp) return 0x80 + k;
  return -1;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

void Utf8ToCp1252(std::string_view text, std::string& out, char replacement) {
  // Every sequence gives one byte: the text is never longer than the input.
  out.resize(text.size());
  char* const dst = out.data();
  const char* const src = text.data();
  size_t w = 0;
  for (size_t i = 0; i < text.size();) {
    // ASCII eight bytes at a time: no byte with its high bit set goes through as is.
    uint64_t block;
    if (text.size() - i >= 8 && (std::memcpy(&block, src + i, 8), (block & 0x8080808080808080u) == 0)) {
      std::memcpy(dst + w, &block, 8);
      w += 8;
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(src[i]) < 0x80) {
      dst[w++] = src[i++];
      continue;
    }
    char32_t cp;
    const size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {  // stray byte: read it as Latin-1
      dst[w++] = src[i++];
      continue;
    }
    const int b = CodePointToCp1252(cp);
    dst[w++] = b >= 0 ? static_cast<char>(b) : replacement;
    i += len;
  }
  out.resize(w);
}

std::string Utf8ToCp1252(std::string_view text, char replacement) {
  std::string out;
  Utf8ToCp1252(text, out, replacement);
  return out;
}

std::string Utf8ToCp1252WithReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < text.size()) {
    char32_t cp;
    const size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {  // stray byte: read it as Latin-1, as Utf8ToCp1252 does
      out += text[i++];
      continue;
    }
    const int b = CodePointToCp1252(cp);
    if (b >= 0) {
      out += static_cast<char>(b);
    } else {
      out += "&#";
      out += std::to_string(static_cast<uint32_t>(cp));
      out += ';';
    }
    i += len;
  }
  return out;
}

std::string Latin1ToCp1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b < 0xA0) c = '?';  // C1 controls have no cp1252 glyph
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace cv
