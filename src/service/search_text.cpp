#include "service/search_text.h"

#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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
#if defined(__SSE2__)
// Sixteen places at a time from `s`: where the byte at a place and the one `m` - 1
// further, each with the bits of `fold` set, are `first` and `last`, `whole(place)`
// decides, in order, so the first match is found first. Returns that place, or npos
// with `s` left where fewer than sixteen places are left for a byte-wise loop.
template <typename Whole>
size_t FindByFirstAndLast(const char* text, size_t n, size_t m, char first, char last, char fold, size_t& s,
                          Whole whole) {
  const __m128i a0 = _mm_set1_epi8(first), b0 = _mm_set1_epi8(last), f = _mm_set1_epi8(fold);
  for (; s + m - 1 + 16 <= n; s += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s)), f);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s + m - 1)), f);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, a0), _mm_cmpeq_epi8(b, b0))));
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = s + static_cast<size_t>(__builtin_ctz(mask));
      if (whole(at)) return at;
    }
  }
  return std::string_view::npos;
}
#endif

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
    size_t s = from;
#if defined(__SSE2__)
    if (m_ >= 2) {
      // Places where the pattern's first and last bytes both stand are compared whole.
      const size_t at = FindByFirstAndLast(text, n, m_, pattern_[0], pattern_[m_ - 1], 0, s, [&](size_t p) {
        return std::memcmp(text + p + 1, pattern_ + 1, m_ - 2) == 0;
      });
      if (at != std::string_view::npos) return at;
    }
#endif
    return FindFrom(text, n, s);
  }

 private:
  // Sunday's loop, from `from` on.
  size_t FindFrom(const char* text, size_t n, size_t from) const {
    const auto first = static_cast<unsigned char>(pattern_[0]);
    for (size_t s = from; s <= n - m_;) {
      if (static_cast<unsigned char>(text[s]) == first && std::memcmp(text + s, pattern_, m_) == 0) return s;
      if (s + m_ >= n) break;  // no byte follows the window
      s += shift_[static_cast<unsigned char>(text[s + m_])];
    }
    return std::string_view::npos;
  }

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

// Copies the plain text at `r` a block of 16 (or 32) bytes at a time, ASCII letters
// in lower case, while a block has no byte that needs a closer look (tags, entities,
// pairs, blanks other than a space) and no space follows another space: such a block
// comes out as the byte-wise loop would write it; so do the bytes of a block before
// the first one that stops it. Returns where the plain text ends; `plainFrom` is
// where to try again: just after that byte (which goes the byte-wise way), or the
// end when too little is left.
#if defined(__SSE2__)
// One definition for both vector widths: the intrinsics are its arguments.
#define CV_PLAIN_BLOCKS(Vector, kWidth, prefix, set1, load, store, cmpeq, cmpgt, and_, or_, add, movemask) \
  size_t prefix##CopyPlainBlocks(const char* in, size_t n, size_t r, char* out, size_t& w, size_t& plainFrom) { \
    const Vector lt = set1('<'), amp = set1('&'), pair = set1(static_cast<char>(0xC2)); \
    const Vector pairMask = set1(static_cast<char>(0xFE)), space = set1(' '); \
    const Vector eight = set1(0x08), fourteen = set1(0x0E); \
    const Vector upperFrom = set1(static_cast<char>(128 - 'A')), upperEnd = set1(-128 + 26), caseBit = set1(0x20); \
    while (r + kWidth <= n) { \
      const Vector v = load(reinterpret_cast<const Vector*>(in + r)); \
      /* '\t' '\n' '\r' with '\v' '\f' (9 to 13), which only go the byte-wise way */ \
      const Vector control = and_(cmpgt(v, eight), cmpgt(fourteen, v)); \
      const Vector special = or_(or_(cmpeq(v, lt), cmpeq(v, amp)), or_(cmpeq(and_(v, pairMask), pair), control)); \
      const uint64_t spaces = static_cast<uint32_t>(movemask(cmpeq(v, space))); \
      const uint64_t lastBlank = w > 0 && out[w - 1] == ' ' ? 1 : 0; \
      const uint64_t stop = static_cast<uint32_t>(movemask(special)) | (spaces & ((spaces << 1) | lastBlank)); \
      const Vector lowered = or_(v, and_(cmpgt(upperEnd, add(v, upperFrom)), caseBit)); \
      if (stop != 0) { \
        /* The bytes before the one that stopped it are plain: copied, without \
           writing past them over bytes not read yet. */ \
        const size_t plain = static_cast<size_t>(__builtin_ctzll(stop)); \
        alignas(32) char block[kWidth]; \
        store(reinterpret_cast<Vector*>(block), lowered); \
        std::memmove(out + w, block, plain); \
        r += plain; \
        w += plain; \
        plainFrom = r + 1; \
        return r; \
      } \
      /* Written after the block was read: writing never overtakes reading (w <= r). */ \
      store(reinterpret_cast<Vector*>(out + w), lowered); \
      r += kWidth; \
      w += kWidth; \
    } \
    plainFrom = n; \
    return r; \
  }

CV_PLAIN_BLOCKS(__m128i, 16, Sse2, _mm_set1_epi8, _mm_loadu_si128, _mm_storeu_si128, _mm_cmpeq_epi8, _mm_cmpgt_epi8,
                _mm_and_si128, _mm_or_si128, _mm_add_epi8, _mm_movemask_epi8)

#if defined(__x86_64__) && defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2")
CV_PLAIN_BLOCKS(__m256i, 32, Avx2, _mm256_set1_epi8, _mm256_loadu_si256, _mm256_storeu_si256, _mm256_cmpeq_epi8,
                _mm256_cmpgt_epi8, _mm256_and_si256, _mm256_or_si256, _mm256_add_epi8, _mm256_movemask_epi8)
#pragma GCC pop_options
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#else
const bool kHasAvx2 = false;
#endif
#undef CV_PLAIN_BLOCKS

size_t CopyPlainBlocks(const char* in, size_t n, size_t r, char* out, size_t& w, size_t& plainFrom) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHasAvx2) return Avx2CopyPlainBlocks(in, n, r, out, w, plainFrom);
#endif
  return Sse2CopyPlainBlocks(in, n, r, out, w, plainFrom);
}
#else
size_t CopyPlainBlocks(const char*, size_t n, size_t r, char*, size_t&, size_t& plainFrom) {
  plainFrom = n;
  return r;
}
#endif

template <bool kBlocks>
void ConvertToSearchText(std::string& text, bool& inTag);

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

void HtmlToSearchText(std::string& text, bool& inTag) { ConvertToSearchText<true>(text, inTag); }

void HtmlToSearchTextByteWise(std::string& text, bool& inTag) { ConvertToSearchText<false>(text, inTag); }

namespace {

template <bool kBlocks>
void ConvertToSearchText(std::string& text, bool& inTag) {
  const std::string_view view(text);
  const char* in = view.data();
  const size_t n = view.size();
  const auto& kinds = ByteKinds();
  const auto& lower = LowerTable();
  char* out = text.data();  // writing never overtakes reading
  size_t w = 0, r = 0;
  size_t plainFrom = 0;  // where the block copy is tried next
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
    // Words and blanks, the most of any page, in one tight loop (plain blocks of
    // sixteen bytes at once).
    for (; r < n; ++r) {
      if constexpr (kBlocks) {
        if (r >= plainFrom) {
          r = CopyPlainBlocks(in, n, r, out, w, plainFrom);
          if (r >= n) break;
        }
      }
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

}  // namespace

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

bool IsPlainWord(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

namespace {

// True when the `k` bytes before `end` of `page` are `word`'s first `k`, ASCII case
// aside.
bool EndsWithPrefix(std::string_view page, size_t end, std::string_view word, size_t k) {
  if (end < k) return false;
  for (size_t i = 0; i < k; ++i)
    if (LowerAscii(page[end - k + i]) != word[i]) return false;
  return true;
}

// The first place of `word` (lower case) in `page`, ASCII case aside; npos for none.
size_t FindNoCase(std::string_view page, std::string_view word) {
  const size_t m = word.size(), n = page.size();
  if (n < m) return std::string_view::npos;
  size_t s = 0;
#if defined(__SSE2__)
  if (m >= 2) {
    // Places where the first and last bytes, with bit 5 set, are the word's (letters
    // in either case; a few other bytes pass too and are compared).
    const size_t at = FindByFirstAndLast(page.data(), n, m, word[0], word[m - 1], 0x20, s,
                                         [&](size_t p) { return EndsWithPrefix(page, p + m, word, m); });
    if (at != std::string_view::npos) return at;
  }
#endif
  for (; s + m <= n; ++s)
    if (EndsWithPrefix(page, s + m, word, m)) return s;
  return std::string_view::npos;
}

}  // namespace

bool MayHoldWord(std::string_view page, std::string_view word) {
  // Letters and digits of the search text come one for one from ASCII letters and
  // digits of the page (no entity or pair gives one); what lies between two of them
  // in the page gives nothing only when it begins with a tag ('<', or "&lt;"), or is
  // the byte 0xC2, which is dropped. So the word is either in the page as it is, or
  // a first part of it stands right before one of those bytes.
  if (FindNoCase(page, word) != std::string_view::npos) return true;
  if (word.size() < 2) return false;
  const auto splitsBefore = [&](size_t pos) {
    for (size_t k = 1; k < word.size(); ++k)
      if (EndsWithPrefix(page, pos, word, k)) return true;
    return false;
  };
  size_t pos = 0;
  const size_t n = page.size();
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), c2 = _mm_set1_epi8(static_cast<char>(0xC2));
  for (; pos + 16 <= n; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page.data() + pos));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)), _mm_cmpeq_epi8(v, c2))));
    for (; mask != 0; mask &= mask - 1)
      if (splitsBefore(pos + static_cast<size_t>(__builtin_ctz(mask)))) return true;
  }
#endif
  for (; pos < n; ++pos)
    if ((page[pos] == '<' || page[pos] == '&' || page[pos] == '\xC2') && splitsBefore(pos)) return true;
  return false;
}

bool QuickSearch(size_t n, size_t m, const char* text, const char* pattern) {
  return QuickFinder(pattern, m).Find(text, n, 0) != std::string_view::npos;
}

}  // namespace cv
