// HTML to plain text: entity decoding and the two in-place converters.
#include "reviews/html_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "reviews/text_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cv {

char DecodeEntity(const char*& pos, const char* end) {
  const char* p = pos;
  if (!p || p >= end) return '&';
  bool numeric = false, hex = false;
  if (*p == '#') {
    numeric = true;
    ++p;
    if (p < end && (*p == 'x' || *p == 'X')) {
      hex = true;
      ++p;
    }
  }
  // The name: up to the next ";", at most 6 characters.
  const char* semi = nullptr;
  for (const char* q = p; q < end && q - p <= 6; ++q) {
    if (*q == ';') {
      semi = q;
      break;
    }
  }
  if (!semi) return '&';
  pos = semi + 1;
  const std::string_view name(p, static_cast<size_t>(semi - p));
  int value = ' ';
  if (numeric) {
    const CharTable& digits = hex ? g_HexDigitTable : g_DigitTable;
    int v = 0;
    bool ok = !name.empty();
    for (char c : name) {
      if (!InTable(digits, c)) {
        ok = false;
        break;
      }
      const int d = InTable(g_DigitTable, c) ? c - '0' : (FoldChar(c) - 'a' + 10);
      v = v * (hex ? 16 : 10) + d;
    }
    value = ok && v <= 255 ? v : ' ';
  } else {
    const int v = LookupEntity(name);
    value = v < 0 ? ' ' : v;
  }
  return static_cast<char>(g_PlainTextMap[static_cast<unsigned char>(value)]);
}

char DecodeEntity(const char*& pos) {
  if (!pos) return '&';
  // A name never reaches further than "#x" and 6 characters and the ";".
  return DecodeEntity(pos, pos + strnlen(pos, 9));
}

namespace {

// Bytes of plain text: 1 for those that go to the text as they are (not the start of
// an entity, a tag, a typographic apostrophe or a UTF-8 letter), 2 for white space
// (one blank for a run), 0 for the rest.
constexpr CharTable MakePlainTable() {
  CharTable t{};
  for (int c = 1; c < 256; ++c)
    t[c] = g_SpaceTable[c] ? 2 : (c != '&' && c != '<' && c != 0x92 && c != 0xC3) ? 1 : 0;
  return t;
}
constexpr CharTable kPlain = MakePlainTable();

// The bytes that are not plain text as they are, as PlainPrefix tests them.
constexpr bool NotPlainBytesAre(std::string_view bytes) {
  for (int c = 0; c < 256; ++c) {
    bool listed = c == 0;
    for (const char b : bytes) listed = listed || static_cast<unsigned char>(b) == c;
    if ((kPlain[c] != 1) != listed) return false;
  }
  return true;
}
static_assert(NotPlainBytesAre("&<\x92\xC3 \r\n\t"));

#if defined(__SSE2__)
// How many of the sixteen bytes of `v` go to the text as they are, after text whose
// last byte is a blank when `blank` is set: bytes that kPlain gives 1, and single
// blanks (a blank after anything but white space stays as it is). White space
// other than a blank, or after white space, ends them, as do the markup bytes.
unsigned PlainPrefix(__m128i v, bool blank) {
  auto is = [v](char c) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))); };
  const unsigned markup = is('&') | is('<') | is('\x92') | is('\xC3') | is('\0');
  const unsigned blanks = is(' ');
  const unsigned space = blanks | is('\r') | is('\n') | is('\t');
  const unsigned afterSpace = (space << 1 | (blank ? 1u : 0u)) & 0xFFFFu;
  const unsigned stop = markup | (space & ~blanks) | (blanks & afterSpace);
  return stop == 0 ? 16 : static_cast<unsigned>(std::countr_zero(stop));
}
#endif

// One pass over the page, writing behind the read position.
class Converter {
 public:
  // Reads `src` and writes `dst`, which is either the same buffer or one of at least
  // `length` bytes.
  Converter(const char* src, char* dst, size_t length, bool utf8Repair, bool noscriptBlock, PositionMap* map)
      : buf_(src), out_(dst), len_(strnlen(src, length)), utf8_(utf8Repair), noscript_(noscriptBlock),
        map_(map) {}

  size_t Run() {
    while (r_ < len_) {
      if (!map_ && kPlain[Byte(buf_[r_])] != 0) {
        // A run of plain text in one go, as Char would take it byte by byte (with a
        // map, every byte is noted there).
        size_t r = r_, w = w_;
        bool blank = lastIsBlank_;
        for (; r < len_; ++r) {
#if defined(__SSE2__)
          // Into a buffer of its own, sixteen bytes at a time up to the first that is
          // not plain text as it is (single blanks between words are): stored whole,
          // kept as far as they go. In place, a store could overwrite bytes not read yet.
          if (out_ != buf_ && len_ - r >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf_ + r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out_ + w), v);
            const unsigned n = PlainPrefix(v, blank);
            if (n != 0) blank = buf_[r + n - 1] == ' ';
            r += n;
            w += n;
            if (n == 16) {
              --r;  // the loop's step
              continue;
            }
          }
#endif
          const unsigned char k = kPlain[Byte(buf_[r])];
          if (k == 1) {
            out_[w++] = buf_[r];
            blank = false;
          } else if (k == 2) {
            if (!blank) out_[w++] = ' ';
            blank = true;
          } else {
            break;
          }
        }
        r_ = r;
        w_ = w;
        lastIsBlank_ = blank;
        continue;
      }
      const unsigned char c = Byte(buf_[r_]);
      if (utf8_ && c == 0xC3 && r_ + 1 < len_ && Byte(buf_[r_ + 1]) >= 0x80 &&
          Byte(buf_[r_ + 1]) <= 0xBF) {
        const char letter = static_cast<char>(g_PlainTextMap[Byte(buf_[r_ + 1]) + 0x40]);
        r_ += 2;
        Char(letter, 2);
      } else if (c == 0x92) {
        ++r_;
        Char('\'', 1);
      } else if (c == '&') {
        const char* p = buf_ + r_ + 1;
        const char decoded = DecodeEntity(p, buf_ + len_);
        const size_t consumed = static_cast<size_t>(p - (buf_ + r_));
        r_ += consumed;
        Char(decoded, consumed);
      } else if (c == '<') {
        if (!Tag()) break;
      } else {
        ++r_;
        Char(static_cast<char>(c), 1);
      }
    }
    return w_;
  }

 private:
  void Emit(char c, size_t consumed) {
    if (map_) {
      if (pending_) map_->push_back({w_, pending_, false});
      pending_ = 0;
      if (consumed > 1) map_->push_back({w_, consumed - 1, true});
    }
    out_[w_++] = c;
    lastIsBlank_ = c == ' ';
  }
  void Drop(size_t n) { pending_ += n; }
  void Char(char c, size_t consumed) {
    if (!InTable(g_SpaceTable, c)) Emit(c, consumed);
    else if (lastIsBlank_) Drop(consumed);
    else Emit(' ', consumed);
  }

  // Case-insensitive prefix test of the tag name at `at`, within the text.
  bool NameStarts(size_t at, std::string_view lower) const {
    if (len_ - at < lower.size()) return false;
    return CompareFolded(lower.data(), buf_ + at, lower.size()) == 0;
  }
  size_t FindFrom(size_t from, std::string_view lowerPattern, size_t limit) const {
    if (from >= limit) return std::string_view::npos;
    const int at = FindFolded(std::string_view(buf_ + from, limit - from), lowerPattern);
    return at < 0 ? std::string_view::npos : from + static_cast<size_t>(at);
  }
  size_t FindChar(size_t from, char c) const {
    if (from >= len_) return std::string_view::npos;
    const void* hit = std::memchr(buf_ + from, c, len_ - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - buf_) : std::string_view::npos;
  }

  // The tag at r_; false when it has no end, which ends the text.
  bool Tag() {
    constexpr auto npos = std::string_view::npos;
    const size_t name = r_ + 1;
    // The folded first letter of the name picks the one test it can pass.
    const char lead = name < len_ ? FoldChar(buf_[name]) : '\0';
    if (lead == '!' && NameStarts(name, "!--")) {
      // A comment ends at the first ">" that follows a hyphen.
      for (size_t j = r_ + 4; j < len_; ++j) {
        if (buf_[j] == '>' && buf_[j - 1] == '-') return Skip(j + 1);
      }
      return false;
    }
    size_t blockEnd = npos;
    bool block = true;
    if (lead == 's' && NameStarts(name, "script")) {
      blockEnd = FindFrom(name, "</script", len_);
      const size_t area = FindFrom(name, "</textarea", blockEnd == npos ? len_ : blockEnd);
      if (area != npos) blockEnd = area;
    } else if (lead == 's' && NameStarts(name, "style")) {
      blockEnd = FindFrom(name, "</style", len_);
    } else if (lead == 'h' && NameStarts(name, "head")) {
      blockEnd = FindFrom(name, "</head", len_);
    } else if (lead == 'n' && noscript_ && NameStarts(name, "noscript")) {
      blockEnd = FindFrom(name, "</noscript", len_);
    } else {
      block = false;
    }
    if (block) {
      if (blockEnd == npos) return false;
      const size_t gt = FindChar(blockEnd, '>');
      if (gt == npos) return false;
      return Skip(gt + 1);
    }
    const size_t gt = TagEnd(name);
    if (gt == npos) return false;
    const char first = lead;
    const char second = name + 1 < len_ ? FoldChar(buf_[name + 1]) : 0;
    const bool leavesBlank = first == 'b' || first == 't' || first == 'd' || first == 'p' ||
                             (first == '/' && (second == 't' || second == 'd' || second == 'p'));
    if (leavesBlank && !lastIsBlank_) {
      Emit(' ', 1);
      ++r_;
    }
    return Skip(gt + 1);
  }

  // The ">" that closes an ordinary tag whose name starts at `from`; a ">" inside a
  // quoted attribute value does not close it. A value whose quote never closes is
  // taken as unquoted, so one broken attribute does not swallow the rest of the page.
  size_t TagEnd(size_t from) const {
    for (size_t j = from; j < len_; ++j) {
      const char c = buf_[j];
      if (c == '>') return j;
      if (c != '=') continue;
      size_t k = j + 1;
      while (k < len_ && InTable(g_SpaceTable, buf_[k])) ++k;
      if (k < len_ && (buf_[k] == '"' || buf_[k] == '\'')) {
        const size_t close = FindChar(k + 1, buf_[k]);
        if (close == std::string_view::npos) return FindChar(from, '>');
        j = close;
      }
    }
    return std::string_view::npos;
  }

  bool Skip(size_t to) {
    Drop(to - r_);
    r_ = to;
    return true;
  }

  const char* buf_;
  char* out_;
  size_t len_;
  bool utf8_, noscript_;
  PositionMap* map_;
  size_t r_ = 0, w_ = 0, pending_ = 0;
  bool lastIsBlank_ = false;
};

}  // namespace

size_t StripHtml(char* text, size_t length) {
  if (!text) return 0;
  const size_t n = Converter(text, text, length, true, true, nullptr).Run();
  if (n < length) text[n] = '\0';
  return n;
}

size_t StripHtml(std::string_view page, char* out) {
  return Converter(page.data(), out, page.size(), true, true, nullptr).Run();
}

void StripHtml(std::string& text) {
  text.resize(StripHtml(text.data(), text.size()));
}

void HtmlToTextWithMap(std::string& text, PositionMap& map) {
  map.clear();
  text.resize(Converter(text.data(), text.data(), text.size(), false, false, &map).Run());
}

PageMapper::PageMapper(const PositionMap& map) {
  positions_.reserve(map.size());
  all_.reserve(map.size() + 1);
  plain_.reserve(map.size() + 1);
  all_.push_back(0);
  plain_.push_back(0);
  for (const auto& c : map) {
    positions_.push_back(c.textPos);
    all_.push_back(all_.back() + c.count);
    plain_.push_back(plain_.back() + (c.widened ? 0 : c.count));
  }
}

size_t PageMapper::StartToPage(size_t textPos) const {
  const size_t lt = static_cast<size_t>(
      std::lower_bound(positions_.begin(), positions_.end(), textPos) - positions_.begin());
  const size_t le = static_cast<size_t>(
      std::upper_bound(positions_.begin(), positions_.end(), textPos) - positions_.begin());
  return textPos + all_[lt] + (plain_[le] - plain_[lt]);
}

size_t PageMapper::EndToPage(size_t textPos) const {
  const size_t lt = static_cast<size_t>(
      std::lower_bound(positions_.begin(), positions_.end(), textPos) - positions_.begin());
  return textPos + all_[lt];
}

namespace {

bool StartsWithUpper(std::string_view page, size_t at, std::string_view upper) {
  if (at > page.size() || page.size() - at < upper.size()) return false;
  for (size_t k = 0; k < upper.size(); ++k)
    if (g_UpperCaseMap[Byte(page[at + k])] != g_UpperCaseMap[Byte(upper[k])]) return false;
  return true;
}

// The end (one past the ">") of the comment that opens at `at`, or npos.
size_t CommentEnd(std::string_view page, size_t at) {
  for (size_t dash = page.find("--", at + 4); dash != std::string_view::npos; dash = page.find("--", dash + 1)) {
    size_t p = dash + 2;
    while (p < page.size() && InTable(g_SpaceTable, page[p])) ++p;
    if (p < page.size() && page[p] == '>') return p + 1;
  }
  return std::string_view::npos;
}

// The end (one past the ">") of the SCRIPT element that opens at `at`, or npos.
size_t ScriptEnd(std::string_view page, size_t at) {
  for (size_t close = page.find("</", at + 7); close != std::string_view::npos; close = page.find("</", close + 2)) {
    if (!StartsWithUpper(page, close + 2, "SCRIPT")) continue;
    const size_t gt = page.find('>', close + 8);
    return gt == std::string_view::npos ? gt : gt + 1;
  }
  return std::string_view::npos;
}

}  // namespace

int FindTextInHtml(std::string_view page, std::string_view text) {
  if (page.empty() || text.empty()) return -1;
  const unsigned char first = g_UpperCaseMap[Byte(text[0])];
  for (size_t i = 0; i < page.size();) {
    if (page[i] == '<') {
      size_t skipTo = 0;
      if (page.compare(i, 4, "<!--") == 0) skipTo = CommentEnd(page, i);
      else if (StartsWithUpper(page, i + 1, "SCRIPT")) skipTo = ScriptEnd(page, i);
      else skipTo = i;
      if (skipTo == std::string_view::npos) return -1;
      if (skipTo != i) {
        i = skipTo;
        continue;
      }
    }
    if (g_UpperCaseMap[Byte(page[i])] == first && StartsWithUpper(page, i, text)) return static_cast<int>(i);
    ++i;
  }
  return -1;
}

std::string EscapeHtmlAttribute(std::string_view text, unsigned flags) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char u = Byte(c);
    switch (c) {
      case '&': out += (flags & kKeepReferences) ? "&" : "&amp;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&#39;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    if ((flags & kEscapeUnquoted) && (c == '`' || u <= 0x20 || u == 0x7F))
      out += "&#" + std::to_string(u) + ";";
    else
      out += c;
  }
  return out;
}

}  // namespace cv
