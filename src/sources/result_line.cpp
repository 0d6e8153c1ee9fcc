#include "sources/result_line.h"

#include <bit>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/clock.h"

namespace cv::sources {
namespace {

bool BreaksLineText(char c) { return c == '\r' || c == '\n' || c == '<' || c == '>'; }

bool EndsAddress(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F || u == '"' || u == '<' || u == '>';
}

#if defined(__SSE2__)
using Block16 = __m128i;
// Bit k set when byte k of `v` is one that BreaksLineText / EndsAddress picks.
unsigned LineTextBreaks16(__m128i v) {
  auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(is('\r'), is('\n')), _mm_or_si128(is('<'), is('>')))));
}
unsigned AddressEnds16(__m128i v) {
  auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  // Unsigned v <= 0x20: the larger of v and 0x20 is 0x20.
  const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x20));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(low, is('\x7F')), _mm_or_si128(is('"'), _mm_or_si128(is('<'), is('>'))))));
}
#else
struct Block16 {};
unsigned LineTextBreaks16(Block16) { return 0; }
unsigned AddressEnds16(Block16) { return 0; }
#endif

// The first byte at or after `i` that `picks` picks, or the end; sixteen bytes a step
// where the processor has SSE2.
template <bool (*picks)(char), unsigned (*picks16)(Block16)>
size_t NextPicked(const std::string& s, size_t i) {
#if defined(__SSE2__)
  for (; s.size() - i >= 16; i += 16) {
    const unsigned m = picks16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)));
    if (m != 0) return i + static_cast<size_t>(std::countr_zero(m));
  }
#endif
  while (i < s.size() && !picks(s[i])) ++i;
  return i;
}

// Appends `text` to `out` with line breaks as blanks and angle brackets as entities,
// copying the runs between them whole.
void AppendLineText(std::string& out, const std::string& text) {
  size_t from = 0;
  for (size_t i = NextPicked<BreaksLineText, LineTextBreaks16>(text, 0); i < text.size();
       i = NextPicked<BreaksLineText, LineTextBreaks16>(text, i + 1)) {
    const char c = text[i];
    out.append(text, from, i - from);
    out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : " ";
    from = i + 1;
  }
  out.append(text, from, std::string::npos);
}

// Appends `url` with blanks, controls, quotes and angle brackets percent-escaped.
void AppendLineAddress(std::string& out, const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t from = 0;
  for (size_t i = NextPicked<EndsAddress, AddressEnds16>(url, 0); i < url.size();
       i = NextPicked<EndsAddress, AddressEnds16>(url, i + 1)) {
    const auto u = static_cast<unsigned char>(url[i]);
    out.append(url, from, i - from);
    out += '%';
    out += kHex[u >> 4];
    out += kHex[u & 0x0F];
    from = i + 1;
  }
  out.append(url, from, std::string::npos);
}

// "YYYYMMDDhhmmss" of a broken-down time, as strftime's "%Y%m%d%H%M%S" writes it (the
// year unpadded beyond four digits).
void AppendStamp(std::string& out, const std::tm& tm) {
  const int year = tm.tm_year + 1900;
  if (year >= 1000 && year <= 9999) {
    out += static_cast<char>('0' + year / 1000);
    out += static_cast<char>('0' + year / 100 % 10);
    out += static_cast<char>('0' + year / 10 % 10);
    out += static_cast<char>('0' + year % 10);
  } else {
    out += std::to_string(year);
  }
  for (const int v : {tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
  }
}

}  // namespace

void AppendResultLine(std::string& line, const CUrlData& item, const std::vector<CPaperData::CSection>* sections) {
  std::tm tm{};
  const bool dated = ToLocalTime(item.date, tm);
  // The format "%s %s %s%s %s %s%s %s %s%s %s %s %s %s %s %d %s %s%s%s\n" filled with
  // "<u>", source, "</u>", " : ", "", " : ", "<i>", section, "</i>", "<a href=\"", link,
  // "\">", title, "</a>", "<b>", 0, "</b>", "<!-- ARTDATE=\"", date, "\" -->".
  line.reserve(line.size() + item.source.size() + item.url.size() + item.title.size() + 128);
  line += "<u> ";
  AppendLineText(line, item.source);
  line += " </u> :    : <i> ";
  if (sections && item.category >= 0 && static_cast<size_t>(item.category) < sections->size())
    AppendLineText(line, (*sections)[item.category].name);
  line += " </i><a href=\" ";
  AppendLineAddress(line, item.url);
  line += " \"> ";
  AppendLineText(line, item.title);
  line += " </a> <b> 0 </b> <!-- ARTDATE=\"";
  if (dated) AppendStamp(line, tm);
  line += "\" -->\n";
}

std::string FormatResultLine(const CUrlData& item, const std::vector<CPaperData::CSection>* sections) {
  std::string line;
  AppendResultLine(line, item, sections);
  return line;
}

}  // namespace cv::sources
