/*
 * Lets the user correct one stored article: a list row and its record fill a set of values, the
 * dialog edits them, and they are written back to the same record. The command reads the table in
 * one pass, closes it while the dialog is open, and opens it again to write. Because the record
 * can change between the two passes, each one checks it against a copy of the row taken at the
 * start. The functions before the command fill the dialog's lists and convert its texts.
 */
#include "maintenance/article_data.h"

#include <algorithm>
#include <cstring>

#include "classify/categories.h"
#include "net/url.h"
#include "panes/list_pane.h"
#include "panes/pane_host.h"
#include "panes/text_extract.h"
#include "platform/string_table.h"
#include "retrieval/custom_sources.h"
#include "retrieval/page_prepare.h"
#include "reviews/html_text.h"
#include "reviews/query_cache.h"
#include "reviews/query_lock.h"
#include "reviews/text_tables.h"
#include "sources/paper_data.h"
#include "store/cb_data.h"
#include "store/options_data.h"
#include "store/settings_text.h"

namespace cv {

// ---- the dialog's rules ----

ArticleDataLists LoadArticleDataLists() {
  ArticleDataLists lists;
  const auto catalogue = PaperCatalogue::Current();
  for (const auto& paper : catalogue->Papers()) lists.sources.push_back(paper.name);
  for (const auto& section : catalogue->Sections()) lists.sections.push_back(section.name);
  {
    // The names are copied under the lock, whose scope ends before the sort, so sorting works on
    // copies without holding the lock.
    CQueryLock lock(true);
    for (int i = 0; i < g_QueryCache.GetSize(); ++i) lists.reviews.push_back(g_QueryCache.GetAt(i)->name);
  }
  // The review combo is sorted, as a sorted list box sorts: letter case ignored.
  std::stable_sort(lists.reviews.begin(), lists.reviews.end(), [](const std::string& a, const std::string& b) {
    // The limit is one more than the longer name's length, so no name is cut in the comparison.
    // Names that differ only in case keep the review list's order.
    return CompareFolded(a.c_str(), b.c_str(), std::max(a.size(), b.size()) + 1) < 0;
  });
  const CCategoryData& categories = TheCategories();
  // A position in this list equals the category's index, the number that categoryIndex carries to
  // GetIdAt on saving, so this order must not change.
  for (int i = 0; i < categories.Count(); ++i) lists.categories.push_back(GetCategoryNameAt(i));
  return lists;
}

int PickListEntry(const std::vector<std::string>& items, const std::string& text) {
  // An empty text is a prefix of every entry and would otherwise pick the first one.
  if (text.empty()) return -1;
  // Equality is tried over the whole list first: with "Sport estero" before "Sport", the text
  // "Sport" gives 1, not 0. The prefix pass then serves names cut to fit a row's fixed buffer.
  const auto exact = std::find(items.begin(), items.end(), text);
  if (exact != items.end()) return static_cast<int>(exact - items.begin());
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].compare(0, text.size(), text) == 0) return static_cast<int>(i);
  return -1;
}

std::string AbstractForEditing(const std::string& stored) {
  std::string out;
  out.reserve(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    // Needs four characters from i on, so a tag at the very end still counts: in "a<BR>", i is 1
    // and 1 + 3 < 5. Forms such as "<br/>" stay as text.
    if (stored[i] == '<' && i + 3 < stored.size() && FoldChar(stored[i + 1]) == 'b' &&
        FoldChar(stored[i + 2]) == 'r' && stored[i + 3] == '>') {
      out += '\n';
      i += 3;
      continue;
    }
    out += stored[i];
  }
  return out;
}

std::string AbstractForStoring(const std::string& edited) {
  std::string out;
  out.reserve(edited.size());
  for (size_t i = 0; i < edited.size(); ++i) {
    if (edited[i] == '\r' || edited[i] == '\n') {
      // Takes "\r\n" as one line end, so "a\r\nb" becomes "a<br>b" and not two breaks.
      if (edited[i] == '\r' && i + 1 < edited.size() && edited[i + 1] == '\n') ++i;
      out += "<br>";
      continue;
    }
    out += edited[i];
  }
  return out;
}

void TrimArticleData(ArticleDataValues& v) {
  for (std::string* s : {&v.source, &v.title, &v.author, &v.url, &v.abstract}) TrimWhiteSpace(*s);
}

namespace {

std::string WithoutControls(std::string text) {
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
  // accented letters would turn into spaces.
  std::replace_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
  TrimWhiteSpace(text);
  return text;
}

}  // namespace

bool RecordCustomSourceName(const std::string& sourceBefore, const ArticleDataValues& after) {
  if (after.source == sourceBefore) return false;
  const CUrl url(after.url);
  const std::string host = WithoutControls(url.Host());
  // The custom name is filed under the host, so an address without one records nothing.
  if (host.empty()) return false;
  return SetCustomSourceName(host, WithoutControls(after.source));
}

// ---- the command ----

std::string ArticleDataWindows::ExtractText(const std::string& page, const std::string& title) {
  // The abstract the exports and publishing write: the headline left out, the first
  // substantial paragraph, cut at the configured length.
  std::string text = page, head;
  // The preparation works in place, hence the copy of the page; the head it yields is not used
  // here.
  PrepareArticlePage(text, head, false);
  return ExtractArticleText(text, title);
}

namespace {

// The record still holds the article of the row: not deleted, same address, review,
// title and day.
bool SameArticle(const CCBArticle& a, const ListRowRecord& row) {
  // A record number alone does not prove identity. Author, source, section and category are not
  // compared, so changes made to them meanwhile do not stop a save and are overwritten.
  return !a.table()->Deleted() && a.url == RowText(row.url) && a.reviewId == row.reviewId &&
         a.title == RowText(row.title) && a.date == static_cast<time_t>(row.date);
}

// Writes the dialog's values into the row's record; the list is filled again on
// success, the user told otherwise.
ArticleDataResult WriteArticleData(ArticleDataWindows& windows, ListPane& list, int index, const ListRowRecord& row,
                                   const ArticleDataValues& v, bool newAbstract) {
  CCBData* db = ThePaneHost().Database();
  if (db == nullptr) {
    windows.Notice(LoadResString(kTextArticleNotSaved));
    return ArticleDataResult::kNotSaved;
  }
  CCBArticle& a = db->articles;
  // The page is read (and written back) only when the abstract in the memo changes.
  a.skipText = !newAbstract;
  // Failure is the starting value, so each failing branch only gives its notice and still reaches
  // the common clean-up below.
  ArticleDataResult result = ArticleDataResult::kNotSaved;
  if (!a.Open(0)) {
    windows.Notice(LoadResString(kTextArticleNotSaved));
  } else if (!a.Go(row.recno) || !SameArticle(a, row)) {
    windows.Notice(LoadResString(kTextArticleGone));
  } else {
    a.reviewId = GetQueryIdByName(v.review);
    a.date = static_cast<time_t>(v.date);
    a.artDate = static_cast<time_t>(v.artDate);
    a.category = TheCategories().GetIdAt(v.categoryIndex);
    a.title = v.title;
    a.author = v.author;
    a.source = v.source;
    a.section = v.section;
    a.url = v.url;
    if (newAbstract) a.abstractText = v.abstract;
    if (a.Update()) {
      result = ArticleDataResult::kSaved;
    } else {
      windows.Notice(LoadResString(kTextArticleNotSaved));
    }
  }
  // Every path past the Open attempt comes through here; the wrapper outlives this call, so
  // skipText must not stay set for its next user.
  a.Close();
  a.skipText = false;
  if (result != ArticleDataResult::kSaved) return result;
  // The row shows the new review at once; the refill brings the rest.
  if (list.RowAt(index) != nullptr) {
    ListRowRecord* r = list.Cache().Row(index);
    const size_t n = std::min(sizeof r->reviewName - 1, v.review.size());
    std::memcpy(r->reviewName, v.review.data(), n);
    r->reviewName[n] = '\0';
  }
  list.Port().Invalidate();
  windows.RefillList(index);
  return result;
}

}  // namespace

ArticleDataResult OnModifyArticle(ArticleDataWindows& windows) {
  PaneHost& host = ThePaneHost();
  ListPane* list = host.List();
  if (list == nullptr) return ArticleDataResult::kNothing;
  const std::vector<int> selected = list->Port().SelectedRows();
  if (selected.empty() || list->RowAt(selected.front()) == nullptr) return ArticleDataResult::kNothing;
  const int index = selected.front();
  // A copy, since the comparison on saving needs the row as it was before the dialog ran.
  const ListRowRecord row = *list->RowAt(index);

  ArticleDataValues v;
  v.date = row.date;
  v.artDate = row.artDate;
  v.categoryIndex = GetCategoryIndex(row.category);
  v.review = RowText(row.reviewName);
  v.section = RowText(row.section);
  v.source = RowText(row.paper);
  v.title = RowText(row.title);
  v.author = RowText(row.author);
  v.url = RowText(row.url);

  CCBData* db = host.Database();
  std::string page;
  if (db != nullptr) {
    CCBArticle& a = db->articles;
    a.skipText = false;
    if (a.Open(1)) {
      // If the record no longer matches, the dialog still opens with the row's values and an empty
      // abstract; the user is told on saving.
      if (a.Go(row.recno) && SameArticle(a, row)) {
        v.abstract = a.abstractText;
        page = a.text;
      }
      a.Close();
    }
  }
  std::string abstractAtStart = v.abstract;
  if (!page.empty() && v.abstract.empty()) {
    v.abstract = windows.ExtractText(page, v.title);
    // The made-up abstract becomes the baseline: left alone it compares equal and is not stored,
    // while clearing it counts as a change and stores an empty one.
    abstractAtStart = v.abstract;
  }

  if (host.FindInArchiveRunning()) host.StopFindInArchive();
  host.HideCategoryWindow();
  const bool save = windows.EditArticleData(v);
  ArticleDataResult result = ArticleDataResult::kCancelled;
  if (save) result = WriteArticleData(windows, *list, index, row, v, v.abstract != abstractAtStart);
  host.ShowCategoryWindow();
  return result;
}

}  // namespace cv
