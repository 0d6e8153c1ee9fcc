#include "service/search_text.h"

#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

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
const std::unordered_map<std::string_view, unsigned char>& EntityTable() {
  static const std::vector<std::string> latin1 = [] {
    std::vector<std::string> names;
    for (const char* name : kLatin1Names) names.push_back(std::string(name) + ";");
    return names;
  }();
  static const auto table = [] {
    std::unordered_map<std::string_view, unsigned char> t;
    for (size_t i = 0; i < latin1.size(); ++i) t.emplace(latin1[i], static_cast<unsigned char>(161 + i));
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

// Sunday's quick search for one pattern; the shift table is built once.
class QuickFinder {
 public:
  QuickFinder(const char* pattern, size_t m) : pattern_(pattern), m_(m) {
    shift_.fill(m + 1);
    for (size_t j = 0; j < m; ++j) shift_[static_cast<unsigned char>(pattern[j])] = m - j;  // a later byte wins
  }
  // The first position of the pattern at or after `from`, or npos.
  size_t Find(const char* text, size_t n, size_t from) const {
    if (m_ == 0) return from <= n ? from : std::string_view::npos;
    if (n < m_) return std::string_view::npos;
    const auto first = static_cast<unsigned char>(pattern_[0]);
    for (size_t s = from; s <= n - m_;) {
      if (static_cast<unsigned char>(text[s]) == first && std::memcmp(text + s, pattern_, m_) == 0) return s;
      if (s + m_ >= n) break;  // no byte follows the window
      s += shift_[static_cast<unsigned char>(text[s + m_])];
    }
    return std::string_view::npos;
  }

 private:
  const char* pattern_;
  size_t m_;
  std::array<size_t, 256> shift_;
};

// What each byte is on its way into the search text: copied in lower case, a blank
// (runs collapse to one), or a byte that needs a closer look (tags, entities, pairs).
enum ByteKind : unsigned char { kCopied, kBlank, kSpecial };
const std::array<ByteKind, 256>& ByteKinds() {
  static const auto table = [] {
    std::array<ByteKind, 256> t{};
    for (const char c : std::string_view("\x20\t\r\n")) t[static_cast<unsigned char>(c)] = kBlank;
    for (const char c : std::string_view("<&\xC2\xC3")) t[static_cast<unsigned char>(c)] = kSpecial;
    return t;
  }();
  return table;
}

const std::array<char, 256>& LowerTable() {
  static const auto table = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = LowerAscii(static_cast<char>(c));
    return t;
  }();
  return table;
}

}  // namespace

char DecodeHtmlEntities(std::string_view text, size_t& pos, char c) {
  if (c == '&') {
    // At most six characters of name before the ';'.
    const size_t semi = text.find(';', pos + 1);
    if (semi == std::string_view::npos || semi - pos > 7) return c;
    const auto& table = EntityTable();
    const auto it = table.find(text.substr(pos + 1, semi - pos));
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
  const char* in = view.data();
  const size_t n = view.size();
  const auto& kinds = ByteKinds();
  const auto& lower = LowerTable();
  char* out = text.data();  // writing never overtakes reading
  size_t w = 0, r = 0;
  bool tag = inTag;
  // Nothing written yet counts as "not a blank", so a leading blank is written.
  const auto lastIsBlank = [&] { return w > 0 && out[w - 1] == ' '; };
  while (r < n) {
    if (tag) {
      // A tag ends at the first '>' or "&gt;"; no other entity or pair gives a '>'
      // or hides an '&', so the tag is skipped in one step.
      const auto* gt = static_cast<const char*>(std::memchr(in + r, '>', n - r));
      size_t stop = gt ? static_cast<size_t>(gt - in) : n;
      for (const char* a = in + r; (a = static_cast<const char*>(std::memchr(a, '&', static_cast<size_t>(in + stop - a))));
           ++a) {
        size_t at = static_cast<size_t>(a - in);
        if (DecodeHtmlEntities(view, at, '&') == '>') {
          stop = at;  // the ';' of "&gt;"
          break;
        }
      }
      if (stop >= n) break;  // the text ends inside the tag
      tag = false;
      r = stop + 1;
      continue;
    }
    // Words and blanks, the most of any page, in one tight loop.
    for (; r < n; ++r) {
      const auto b = static_cast<unsigned char>(in[r]);
      const ByteKind kind = kinds[b];
      if (kind == kCopied) {
        out[w++] = lower[b];
      } else if (kind == kBlank) {
        if (!lastIsBlank()) out[w++] = ' ';
      } else {
        break;
      }
    }
    if (r >= n) break;
    size_t last = r;
    const char c = in[r] == '&' || in[r] == '\xC3' ? DecodeHtmlEntities(view, last, in[r]) : in[r];
    if (c == '<') {
      if (!lastIsBlank() && (StartsWithNoCaseAt(view, last + 1, "BR") || StartsWithNoCaseAt(view, last + 1, "/P"))) {
        out[w++] = ' ';
        tag = true;
      } else if (StartsWithNoCaseAt(view, last + 1, "SCRIPT")) {
        const size_t close = FindScriptEnd(view, last + 1);
        if (close == std::string_view::npos) {
          tag = true;  // a script that never ends is skipped like a tag
        } else {
          const size_t gt = view.find('>', close);
          last = gt == std::string_view::npos ? n : gt;  // reading goes on after it
        }
      } else {
        tag = true;
      }
    } else if (IsBlank(c)) {
      if (!lastIsBlank()) out[w++] = ' ';
    } else if (static_cast<unsigned char>(c) != 0xC2) {
      out[w++] = LowerAscii(c);
    }
    r = last + 1;
  }
  inTag = tag;
  text.resize(w);
}

bool FindWholeWord(const char* text, size_t length, const char* word, size_t wordLength, bool whole) {
  if (wordLength == 0) return true;
  const QuickFinder finder(word, wordLength);
  size_t pos = 0;
  while (pos <= length) {
    const size_t at = finder.Find(text, length, pos);
    if (at == std::string_view::npos) return false;
    if (!whole) return true;
    const size_t end = at + wordLength;
    if ((at == 0 || !IsAlnum(text[at - 1])) && (end >= length || !IsAlnum(text[end]))) return true;
    pos = end;
  }
  return false;
}

bool QuickSearch(size_t n, size_t m, const char* text, const char* pattern) {
  return QuickFinder(pattern, m).Find(text, n, 0) != std::string_view::npos;
}

}  // namespace cv
