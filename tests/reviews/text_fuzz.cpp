// Fuzz target: compiles the input's first line as a pattern and runs it against the
// rest (both letter-case modes, with the search-and-cut loop of the page cleaners),
// and runs the text converters, searches, highlighters and word extraction on the
// same bytes. Every search must end within its budget; results must stay inside the
// subject; the folded searches must agree with a plain search over folded copies.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reviews/highlight.h"
#include "reviews/html_text.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"
#include "reviews/word_extract.h"

namespace {

class QuietHost : public cv::HighlightHost {
 public:
  uint32_t HighlightTextColour() override { return 0xFFFFFF; }
  uint32_t HighlightBackColour() override { return 0x000080; }
  void Beep() override {}
  bool ShowTextOnly() override { return false; }
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void RunPattern(const std::string& pattern, const std::string& subject, bool ignoreCase) {
  cv::CRegMatcher m(pattern, ignoreCase);
  m.SetLimits(2'000'000, 0);
  const std::string before = subject;
  const int length = static_cast<int>(std::strlen(subject.c_str()));
  if (m.Search(subject)) {
    for (int g = 0; g < 10; ++g) {
      const int off = m.GroupOffset(g), len = m.GroupLength(g);
      Check(off == -1 || (off >= 0 && len >= 0 && off + len <= length), "group inside subject");
    }
  }
  Check(subject == before, "subject unchanged");
  // Search and cut, as the page cleaners do.
  std::string cut = subject;
  for (int i = 0; i < 16 && m.Search(cut); ++i) {
    if (m.GroupLength(0) == 0) break;
    cut.erase(static_cast<size_t>(m.GroupOffset(0)), static_cast<size_t>(m.GroupLength(0)));
  }
}

int NaiveFind(const std::string& text, const std::string& pattern, bool whole) {
  if (pattern.empty() || pattern.size() > text.size()) return -1;
  std::string folded = text;
  cv::FoldCaseInPlace(folded);
  for (size_t at = folded.find(pattern); at != std::string::npos; at = folded.find(pattern, at + 1)) {
    if (!whole) return static_cast<int>(at);
    const bool before = at == 0 || !cv::InTable(cv::g_WordStartTable, text[at - 1]);
    const bool after = at + pattern.size() == text.size() ||
                       !cv::InTable(cv::g_WordStartTable, text[at + pattern.size()]);
    if (before && after) return static_cast<int>(at);
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  const std::string pattern = input.substr(0, nl);
  const std::string subject = nl == std::string::npos ? std::string() : input.substr(nl + 1);

  RunPattern(pattern, subject, false);
  RunPattern(pattern, subject, true);

  std::string folded = pattern.substr(0, 24);
  cv::FoldCaseInPlace(folded);
  Check(cv::FindFolded(subject, folded) == NaiveFind(subject, folded, false), "FindFolded");
  Check(cv::FindText(subject, folded) == NaiveFind(subject, folded, true), "FindText");

  std::string stripped = subject;
  cv::StripHtml(stripped);
  Check(stripped.size() <= subject.size(), "StripHtml shrinks");

  std::string text = subject;
  cv::PositionMap map;
  cv::HtmlToTextWithMap(text, map);
  const cv::PageMapper mapper(map);
  for (size_t p = 0; p < text.size(); ++p) {
    Check(mapper.StartToPage(p) < subject.size(), "start inside the page");
    Check(mapper.EndToPage(p + 1) <= subject.size(), "end inside the page");
    Check(mapper.StartToPage(p) < mapper.EndToPage(p + 1), "span not empty");
  }

  QuietHost host;
  int hit = static_cast<int>(size % 4);
  cv::HighlightKeywords(subject, pattern, &hit, pattern, &host);
  cv::HighlightKeywords(subject, pattern, nullptr, "", &host);
  cv::HighlightMatches(stripped, pattern);

  cv::WordMap words;
  cv::ExtractWords(static_cast<int>(size % 10), words, stripped);
  cv::IsPlausibleWord(pattern, 1);
  return 0;
}
