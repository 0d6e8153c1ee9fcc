#include "service/search_text.h"

#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace cv {
namespace {

// Names of the Latin-1 code points 161 to 255, in order.
constexpr const char* kLatin1Names[] = {
    "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf", "laquo", "not",
    "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot", "cedil",
    "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc", "Atilde",
    "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc",
    "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash", "Ugrave",
    "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute", "acirc", "atilde", "auml",
    "aring", "aelig", "ccedil", "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml",
    "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave", "uacute",
    "ucirc", "uuml", "yacute", "thorn", "yuml"};
static_assert(std::size(kLatin1Names) == 95);

// Entity names with their closing ';' (case counts), and the byte each gives.
const std::unordered_map<std::string, unsigned char>& EntityTable() {
  static const auto table = [] {
    std::unordered_map<std::string, unsigned char> t;
    for (size_t i = 0; i < std::size(kLatin1Names); ++i)
      t.emplace(std::string(kLatin1Names[i]) + ";", static_cast<unsigned char>(161 + i));
    for (const char* blank : {"nbsp;", "#09;", "#9;", "#32;"}) t.emplace(blank, ' ');
    t.emplace("quot;", '"');
    t.emplace("amp;", '&');
    t.emplace("lt;", '<');
    t.emplace("gt;", '>');
    t.emplace("#169;", 169);
    t.emplace("lsquo;", 145);  // the code-page-1252 single quotes
    t.emplace("rsquo;", 146);
    return t;
  }();
  return table;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool StartsWithNoCaseAt(std::string_view text, size_t pos, std::string_view word) {
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (LowerAscii(text[pos + i]) != LowerAscii(word[i])) return false;
  return true;
}

// The first position at or after `from` where "</" is followed by "script" (any case).
size_t FindScriptEnd(std::string_view text, size_t from) {
  for (size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 1))
    if (StartsWithNoCaseAt(text, at + 2, "script")) return at;
  return std::string_view::npos;
}

// Sunday's quick search from `from`: the first position of the pattern, or npos.
size_t QuickFind(const char* text, size_t n, const char* pattern, size_t m, size_t from) {
  if (m == 0) return from <= n ? from : std::string_view::npos;
  if (n < m) return std::string_view::npos;
  std::array<size_t, 256> shift;
  shift.fill(m + 1);
  for (size_t j = 0; j < m; ++j) shift[static_cast<unsigned char>(pattern[j])] = m - j;  // a later byte wins
  const auto first = static_cast<unsigned char>(pattern[0]);
  for (size_t s = from; s <= n - m;) {
    if (static_cast<unsigned char>(text[s]) == first && std::memcmp(text + s, pattern, m) == 0) return s;
    if (s + m >= n) break;  // no byte follows the window
    s += shift[static_cast<unsigned char>(text[s + m])];
  }
  return std::string_view::npos;
}

}  // namespace

char DecodeHtmlEntities(std::string_view text, size_t& pos, char c) {
  if (c == '&') {
    // At most six characters of name before the ';'.
    const size_t semi = text.find(';', pos + 1);
    if (semi == std::string_view::npos || semi - pos > 7) return c;
    const auto& table = EntityTable();
    const auto it = table.find(std::string(text.substr(pos + 1, semi - pos)));
    if (it == table.end()) return c;
    pos = semi;
    return static_cast<char>(it->second);
  }
  if (static_cast<unsigned char>(c) == 0xC3 && pos + 1 < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos + 1]);
    if (b >= 0x80 && b <= 0xBF) {
      ++pos;
      return static_cast<char>(b + 0x40);
    }
  }
  return c;
}

void HtmlToSearchText(std::string& text, bool& inTag) {
  const std::string_view view(text);
  size_t out = 0;
  // Nothing written yet counts as "not a blank", so a leading blank is written.
  const auto lastIsBlank = [&] { return out > 0 && text[out - 1] == ' '; };
  for (size_t r = 0; r < view.size(); ++r) {
    const char c = DecodeHtmlEntities(view, r, view[r]);
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    if (c == '<') {
      if (!lastIsBlank() && (StartsWithNoCaseAt(view, r + 1, "BR") || StartsWithNoCaseAt(view, r + 1, "/P"))) {
        text[out++] = ' ';
        inTag = true;
      } else if (StartsWithNoCaseAt(view, r + 1, "SCRIPT")) {
        const size_t close = FindScriptEnd(view, r + 1);
        if (close == std::string_view::npos) {
          inTag = true;  // a script that never ends is skipped like a tag
          continue;
        }
        const size_t gt = view.find('>', close);
        if (gt == std::string_view::npos) break;
        r = gt;  // the loop steps past the '>'
      } else {
        inTag = true;
      }
    } else if (IsBlank(c)) {
      if (!lastIsBlank()) text[out++] = ' ';
    } else if (static_cast<unsigned char>(c) != 0xC2) {
      text[out++] = LowerAscii(c);
    }
  }
  text.resize(out);
}

bool FindWholeWord(const char* text, size_t length, const char* word, size_t wordLength, bool whole) {
  if (wordLength == 0) return true;
  size_t pos = 0;
  while (pos <= length) {
    const size_t at = QuickFind(text, length, word, wordLength, pos);
    if (at == std::string_view::npos) return false;
    if (!whole) return true;
    const size_t end = at + wordLength;
    if ((at == 0 || !IsAlnum(text[at - 1])) && (end >= length || !IsAlnum(text[end]))) return true;
    pos = end;
  }
  return false;
}

bool QuickSearch(size_t n, size_t m, const char* text, const char* pattern) {
  return QuickFind(text, n, pattern, m, 0) != std::string_view::npos;
}

}  // namespace cv
