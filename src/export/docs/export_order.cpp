/*
 * Compares article records to order them for the document exports, and turns a group key into
 * heading text. Both sorts are stable and compare names through the same case-blind helper. The
 * key numbers mean the same to the key sort and to the heading text, so a key added to one switch
 * needs its twin in the other.
 */
#include "export/docs/export_order.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "store/locale_date.h"

namespace cv {

namespace {

// A name that is the start of a longer one sorts first: "Corriere" before "Corriere Uno". The cast
// matters because tolower is undefined for the negative values accented bytes can have as plain
// char.
int CompareNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

void SortArticlesByFilterReviewSource(EntryList& articles) {
  std::stable_sort(articles.begin(), articles.end(), [](const CEntry& a, const CEntry& b) {
    for (auto field : {&CEntry::filter, &CEntry::review, &CEntry::source, &CEntry::title}) {
      int c = CompareNoCase(a.*field, b.*field);
      if (c != 0) return c < 0;
    }
    return false;
  });
}

void SortArticlesByKeys(EntryList& articles, const std::array<int, 4>& keys) {
  auto compareKey = [](const CEntry& a, const CEntry& b, int key) {
    switch (key) {
      case 1: return a.date < b.date ? -1 : (a.date > b.date ? 1 : 0);
      case 2: return CompareNoCase(a.filter, b.filter);
      case 3: return CompareNoCase(a.review, b.review);
      case 4: return CompareNoCase(a.source, b.source);
      default: return 0;
    }
  };
  // Keys {3, 0, 0, 0} compare review, then source, then title: a 0 compares equal and falls
  // through.
  std::stable_sort(articles.begin(), articles.end(), [&](const CEntry& a, const CEntry& b) {
    bool bySource = false;
    for (int key : keys) {
      bySource |= key == 4;
      if (int c = compareKey(a, b, key)) return c < 0;
    }
    if (!bySource)
      if (int c = CompareNoCase(a.source, b.source)) return c < 0;
    return CompareNoCase(a.title, b.title) < 0;
  });
}

std::string ArticleGroupText(const CEntry& entry, int key) {
  std::string text;
  switch (key) {
    case 1: {
      std::time_t t = static_cast<std::time_t>(entry.date);
      std::tm d{};
      // A date that cannot be converted leaves the heading empty.
      if (localtime_r(&t, &d)) text = FormatLocaleShortDate(d);
      break;
    }
    case 2: text = entry.filter; break;
    case 3: text = entry.review; break;
    case 4: text = entry.source; break;
    default: break;
  }
  return text;
}

}  // namespace cv
