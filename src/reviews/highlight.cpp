// Keyword highlighting in article pages and plain text.
#include "reviews/highlight.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/settings_store.h"
#include "reviews/html_text.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"

namespace cv {
namespace {

// The letters of a word in a wildcard pattern: a-z, 0-9 and the cp1252 lower-case
// letters 0xE0-0xF6 and 0xF8-0xFF.
const std::string kWordLetters =
    "a-z0-9\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4"
    "\xF5\xF6\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF";
const std::string kBetweenWords = "\\>[^" + kWordLetters + "]+\\<";
const std::string kAnyLetters = "[" + kWordLetters + "'\\-_&]*";
const std::string kOneLetter = "[" + kWordLetters + "'\\-_&]";

const char* const kTermStyles[10] = {
    "color:black;background-color:#ffff66", "color:black;background-color:#A0FFFF",
    "color:black;background-color:#99ff99", "color:black;background-color:#ff9999",
    "color:black;background-color:#ff66ff", "color:white;background-color:#880000",
    "color:white;background-color:#00aa00", "color:white;background-color:#886800",
    "color:white;background-color:#004699", "color:white;background-color:#990099",
};

class DefaultHost final : public HighlightHost {
 public:
  uint32_t HighlightTextColour() override { return 0xFFFFFF; }
  uint32_t HighlightBackColour() override { return 0x3399FF; }
  void Beep() override {}
  bool ShowTextOnly() override {
    const auto v = SettingsStore::ForRoot(RegRoot::CurrentUser).Get("SOFTWARE\\Clipvane", "bShowTextOnly");
    if (!v || v->type != RegType::Dword || v->bytes.size() != 4) return false;
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(v->bytes[static_cast<size_t>(i)]);
    return value == 1;  // the switch is on only for the value 1
  }
};

DefaultHost g_defaultHost;
std::atomic<HighlightHost*> g_host{nullptr};

HighlightHost& Host(HighlightHost* given) {
  if (given) return *given;
  HighlightHost* installed = g_host.load(std::memory_order_acquire);
  return installed ? *installed : g_defaultHost;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(s, at, hit - at);
    out.append(to);
  }
  if (at == 0) return;
  out.append(s, at, std::string::npos);
  s = std::move(out);
}

struct Hit {
  size_t start, end;  // [start, end)
  int term;
};

// Every hit of the terms in `text`, in text positions; each search goes on one
// character behind the start of the previous hit.
std::vector<Hit> FindHits(const std::string& text, const KeywordTerms& terms) {
  std::vector<Hit> hits;
  int number = 0;
  for (const auto& term : terms.plain) {
    if (term.size() >= 2) {
      for (int at = 0; (at = FindTextFrom(text, static_cast<size_t>(at), term)) >= 0; ++at)
        hits.push_back({static_cast<size_t>(at), static_cast<size_t>(at) + term.size(), number});
    }
    ++number;
  }
  if (terms.wildcard.empty()) return hits;
  // The patterns are folded already; searching a folded copy case-sensitively is the
  // same as a case-insensitive search, without folding the text again for each hit.
  std::string folded = text;
  FoldCaseInPlace(folded);
  for (const auto& term : terms.wildcard) {
    CRegMatcher matcher(WildcardPattern(term), false);
    for (size_t from = 0; from <= folded.size() && matcher.Search(folded, from);) {
      const auto at = static_cast<size_t>(matcher.GroupOffset(0));
      hits.push_back({at, at + static_cast<size_t>(matcher.GroupLength(0)), number});
      from = at + 1;
    }
    ++number;
  }
  return hits;
}

struct Insertion {
  size_t at;     // where the text goes
  size_t start;  // start of the hit
  size_t end;    // end of the hit
  bool open;
  std::string text;
};

// The text with the insertions in place. At one position closing tags come before
// opening ones, inner spans close first and outer ones open first, so overlapping
// hits of different terms never put a tag inside another tag.
std::string ApplyInsertions(std::string_view text, std::vector<Insertion> insertions) {
  std::stable_sort(insertions.begin(), insertions.end(), [](const Insertion& a, const Insertion& b) {
    if (a.at != b.at) return a.at < b.at;
    if (a.open != b.open) return !a.open;
    return a.open ? a.end > b.end : a.start > b.start;
  });
  std::string out;
  size_t extra = 0;
  for (const auto& i : insertions) extra += i.text.size();
  out.reserve(text.size() + extra);
  size_t copied = 0;
  for (const auto& i : insertions) {
    out.append(text.substr(copied, i.at - copied));
    out.append(i.text);
    copied = i.at;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

void SetHighlightHost(HighlightHost* host) { g_host.store(host, std::memory_order_release); }

HighlightHost& GetHighlightHost() { return Host(nullptr); }

KeywordTerms ParseKeywordTerms(std::string_view keywords) {
  std::string s(keywords);
  ReplaceAll(s, " AND ", " ");
  ReplaceAll(s, " OR ", " ");
  ReplaceAll(s, " NOT ", " ");
  KeywordTerms terms;
  std::string current;
  auto finish = [&] {
    if (current.empty()) return;
    FoldCaseInPlace(current);
    auto& list = current.find_first_of("*?") != std::string::npos ? terms.wildcard : terms.plain;
    list.push_back(std::move(current));
    current.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+' || c == '(' || c == ')') continue;
    if (c == '"') {
      const size_t close = s.find('"', i + 1);
      if (close != std::string::npos) {
        finish();
        std::string phrase = s.substr(i + 1, close - i - 1);
        FoldCaseInPlace(phrase);
        if (!phrase.empty()) terms.wildcard.push_back(std::move(phrase));
        i = close;
        continue;
      }
    }
    if (InTable(g_SpaceTable, c)) finish();
    else current += c;
  }
  finish();
  return terms;
}

std::string WildcardPattern(std::string_view term) {
  std::string out = "\\<";
  char previous = 0;
  for (char c : term) {
    const bool blank = InTable(g_SpaceTable, c);
    if (blank) {
      // One separator stands for the whole run of blanks between two words.
      if (!InTable(g_SpaceTable, previous)) out += kBetweenWords;
    } else if (c == '*') {
      // "**" means no more than "*": one repetition, not nested ones that would make
      // a failing search try every split of a word.
      if (previous != '*') out += kAnyLetters;
    } else if (c == '?') {
      out += kOneLetter;
    } else {
      if (std::strchr("\\.[]^$|()+", c)) out += '\\';
      out += c;
    }
    previous = blank ? ' ' : c;
  }
  out += "\\>";
  return out;
}

std::string HighlightKeywords(std::string_view page, std::string_view keywords, int* hit,
                              std::string_view regionPattern, HighlightHost* hostGiven) {
  HighlightHost& host = Host(hostGiven);
  std::string text(page);
  PositionMap map;
  HtmlToTextWithMap(text, map);
  const PageMapper mapper(map);

  size_t regionStart = 0, regionEnd = page.size();
  if (!regionPattern.empty() && !host.ShowTextOnly()) {
    CRegMatcher region(std::string(regionPattern), true);
    const std::string subject(page);
    if (region.Search(subject)) {
      const int group = region.GroupNumber("articolo");
      const int offset = region.GroupOffset(group);
      // A named group that took no part leaves an empty region.
      regionStart = offset < 0 ? 0 : static_cast<size_t>(offset);
      regionEnd = offset < 0 ? 0 : regionStart + static_cast<size_t>(region.GroupLength(group));
    }
  }

  const KeywordTerms terms = ParseKeywordTerms(keywords);
  std::vector<Hit> hits;
  for (const Hit& h : FindHits(text, terms)) {
    const size_t s = mapper.StartToPage(h.start), e = mapper.EndToPage(h.end);
    if (s >= regionStart && e <= regionEnd && s <= e) hits.push_back({s, e, h.term});
  }

  std::string systemStyle;
  if (hit) {
    if (*hit > static_cast<int>(hits.size())) {
      host.Beep();
      *hit = 0;
      return std::string(page);
    }
    const uint32_t fg = host.HighlightTextColour(), bg = host.HighlightBackColour();
    char buf[96];
    std::snprintf(buf, sizeof buf, "color: #%02X%02X%02X; background-color: #%02X%02X%02X",
                  (fg >> 16) & 0xFF, (fg >> 8) & 0xFF, fg & 0xFF, (bg >> 16) & 0xFF, (bg >> 8) & 0xFF,
                  bg & 0xFF);
    systemStyle = buf;
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  const int anchored = hit ? *hit : 0;
  std::vector<Insertion> insertions;
  insertions.reserve(hits.size() * 2);
  for (size_t i = 0; i < hits.size(); ++i) {
    const Hit& h = hits[i];
    const std::string style = hit ? systemStyle : kTermStyles[h.term % 10];
    std::string open = "<span id=CVManual style=\"font-weight:bold;" + style + "\">";
    std::string close = "</span>";
    if (anchored >= 1 && static_cast<size_t>(anchored) == i + 1) {
      open = "<a name='cvfind'>" + open;
      close = "</a>" + close;
    }
    insertions.push_back({h.start, h.start, h.end, true, std::move(open)});
    insertions.push_back({h.end, h.start, h.end, false, std::move(close)});
  }
  return ApplyInsertions(page, std::move(insertions));
}

std::string HighlightMatches(std::string_view text, std::string_view keywords) {
  const std::string plain(text);
  std::vector<Insertion> insertions;
  for (const Hit& h : FindHits(plain, ParseKeywordTerms(keywords))) {
    if (h.end > text.size()) continue;
    insertions.push_back({h.start, h.start, h.end, true, "<b>"});
    insertions.push_back({h.end, h.start, h.end, false, "</b>"});
  }
  return ApplyInsertions(text, std::move(insertions));
}

}  // namespace cv
