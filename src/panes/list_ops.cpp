/*
 * Carries out the list's bulk changes to stored articles: deleting selected, repeated or faulty
 * ones and giving categories. Free functions work out which rows go, highest index first, and the
 * pane's methods open the main database's article table, find each row's record again, change it
 * and then change the row. A row that no longer matches a record sets goneRows_, which
 * ReportGoneRows turns into a single notice and a refill once the table is closed.
 */
#include "panes/list_ops.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_set>
#include <utility>

#include "classify/bayes.h"
#include "panes/list_pane.h"
#include "panes/pane_host.h"
#include "panes/panes_strings.h"
#include "platform/string_table.h"
#include "retrieval/page_prepare.h"
#include "reviews/text_tables.h"
#include "sources/paper_data.h"
#include "store/cb_data.h"
#include "store/registry_settings.h"

namespace cv {

namespace {

std::string Folded(std::string s) {
  FoldCaseInPlace(s);
  return s;
}

}  // namespace

std::string UrlIdentity(std::string_view url) {
  std::string out(url);
  // Without "://" the address is returned as stored, so its letter case counts in full.
  const size_t scheme = out.find("://");
  if (scheme == std::string::npos) return out;
  size_t end = out.find_first_of("/?#", scheme + 3);
  if (end == std::string::npos) end = out.size();
  for (size_t i = 0; i < end; ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  return out;
}

std::vector<int> PlanDuplicateRows(const ListRowRecord* rows, int count) {
  std::vector<int> plan;
  std::set<std::pair<std::string, std::string>> seen;
  // Walking up from the bottom, the first row met with a key is the lowest and stays. Keys A, A,
  // B, A in rows 0 to 3 give the plan {1, 0}. The falling order matters to DeleteByPlan: a removal
  // shifts only the rows below it, which are already dealt with.
  for (int k = count - 1; k >= 0; --k) {
    const ListRowRecord& r = rows[k];
    auto key = std::make_pair(UrlIdentity(RowText(r.url)), RowText(r.paper));
    if (!seen.insert(std::move(key)).second) plan.push_back(k);
  }
  return plan;
}

std::vector<int> PlanSameTitleRows(const ListRowRecord* rows, int count) {
  std::vector<int> plan;
  // The set holds case-folded titles, so "News" and "NEWS" are one key. Untitled rows share the
  // empty key, and only the lowest of them stays.
  std::unordered_set<std::string> seen;
  for (int k = count - 1; k >= 0; --k)
    if (!seen.insert(Folded(RowText(rows[k].title))).second) plan.push_back(k);
  return plan;
}

bool IsFaultyText(std::string_view text) {
  const size_t at = text.find(kReloadLink);
  return at != std::string_view::npos && at > 0;
}

std::vector<int32_t> ScanFaultyRecords(CCBArticle& articles, const std::vector<ListRowRecord>& rows,
                                       const std::atomic<int>& stop, std::atomic<int>& progress) {
  std::vector<int32_t> found;
  // A table that cannot be opened gives the same empty result as a table without faulty articles.
  if (!articles.Open(1)) return found;
  articles.skipText = false;
  for (const ListRowRecord& row : rows) {
    // The flag is read once before each row, so a stop lets the current article finish and keeps
    // what was found so far.
    if (stop.load() != 0) break;
    // The number returned is the one the list holds, not the place where the record was found,
    // because DeleteFaultyRecords matches it against the rows' own recno.
    if (GoToListRow(articles, row) && IsFaultyText(articles.text)) found.push_back(row.recno);
    progress.fetch_add(1);
  }
  articles.Close();
  return found;
}

// ---- the pane's operations ----

bool ListPane::GoToRow(CCBArticle& a, ListRowRecord& row) {
  // When the record has moved, the row takes its new number. On failure the row stays as it was
  // and only the flag is set, so a loop can go on and report once at its end.
  int32_t recno = 0;
  if (GoToListRow(a, row, &recno)) {
    row.recno = recno;
    return true;
  }
  goneRows_ = true;
  return false;
}

bool ListPane::ReportGoneRows(int row) {
  if (!goneRows_) return false;
  // Cleared before the notice and the refill, so one operation reports once. A true result tells
  // the caller to leave at once: the refill makes its row indexes meaningless.
  goneRows_ = false;
  PaneHost& host = ThePaneHost();
  host.Notice(LoadResString(IDS_CANNOT_CONTINUE), LoadResString(IDS_ROWS_GONE));
  host.RefillList(row);
  return true;
}

void ListPane::DeleteSelected() {
  const std::vector<int> selected = port_.SelectedRows();
  // Taken before any removal; it names the place where the list continues afterwards.
  const int first = selected.empty() ? -1 : selected.front();
  port_.HideTitleTip();
  port_.SetRedraw(false);
  std::vector<int> rows = selected;
  std::sort(rows.begin(), rows.end());
  StopFind();
  PaneHost& host = ThePaneHost();
  CCBData* db = host.Database();
  if (db != nullptr && db->articles.Open(0)) {
    CCBArticle& a = db->articles;
    a.skipText = true;
    // From the highest index down, so that each removal leaves the remaining indexes valid.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      const int k = *it;
      if (k >= cache_.RowCount()) continue;
      // A row whose article is gone leaves the list all the same.
      if (GoToRow(a, *cache_.Row(k))) {
        a.DeleteRecord();
        ++g_Settings.deletedArticles;
      }
      RemoveRow(k);
    }
    a.skipText = false;
    a.Close();
    port_.Invalidate();
    host.ShowHomePage(true);
  }
  shownRow_ = -1;
  port_.SetRedraw(true);
  if (ReportGoneRows(first)) return;
  if (first == -1) return;
  int show = -1;
  // The row that moved up into the gap is shown, or the new last row when the end was deleted:
  // with five rows, deleting row 1 shows row 1 again, deleting row 4 shows row 3.
  if (first < port_.ItemCount()) {
    show = first;
  } else if (first > 0) {
    show = first - 1;
  }
  if (show < 0 || RowAt(show) == nullptr) return;
  port_.SetRowState(show, true);
  ShowArticle(show);
}

void ListPane::DeleteAll() {
  StopFind();
  port_.DeleteAllItems();
  cache_.DeleteAllRecords();
  port_.Invalidate();
}

void ListPane::DeleteByPlan(const std::vector<int>& plan) {
  port_.HideTitleTip();
  port_.SetRedraw(false);
  StopFind();
  CCBData* db = ThePaneHost().Database();
  if (db != nullptr && db->articles.Open(0)) {
    CCBArticle& a = db->articles;
    a.skipText = true;
    for (int k : plan) {
      // The bound is tested before Row(k) is read. Unlike in DeleteSelected, a row without its
      // record stays here until the refill.
      if (k >= cache_.RowCount() || !GoToRow(a, *cache_.Row(k))) continue;
      a.DeleteRecord();
      ++g_Settings.deletedArticles;
      RemoveRow(k);
    }
    a.skipText = false;
    a.Close();
  }
  port_.SetRedraw(true);
  port_.Invalidate();
  if (ReportGoneRows(0)) return;
  ShowArticle(1);
}

void ListPane::DeleteRepeated(int column, std::vector<int> (*plan)(const ListRowRecord*, int)) {
  // Sorted ascending by the column, rows that repeat one another stand together, the
  // newest first; the plan keeps the lowest of each group.
  sortAscending_ = 1;
  sortColumn_ = column;
  SortBy(column);
  port_.Invalidate();
  DeleteByPlan(plan(cache_.Rows(), cache_.RowCount()));
}

// Sort key 9 is the address; it lies beyond the displayed columns, which run from 0 to 8.
void ListPane::DeleteDuplicates() { DeleteRepeated(9, PlanDuplicateRows); }

void ListPane::DeleteSameTitle() { DeleteRepeated(2, PlanSameTitleRows); }

void ListPane::DeleteFaulty(const FaultyScanRunner& runner) {
  StopFind();
  port_.Invalidate();
  port_.HideTitleTip();
  port_.SetRedraw(false);
  // The fill must be over before the rows are copied and the cache's database is used for the
  // scan.
  cache_.WaitCacheIdle();
  // The scan reads through the cache's own database and a copy of the record numbers,
  // last row first: it never touches the rows or the program's article wrapper.
  std::vector<ListRowRecord> rows;
  rows.reserve(static_cast<size_t>(cache_.RowCount()));
  for (int k = cache_.RowCount() - 1; k >= 0; --k) rows.push_back(*cache_.Row(k));
  PaneHost& host = ThePaneHost();
  host.HideCategoryWindow();
  CCBArticle& reader = cache_.Database().articles;
  // The scan holds references to locals of this method, so the runner must not return while it is
  // still running. Redrawing stays off until DeleteByPlan turns it on.
  const std::vector<int32_t> found =
      runner([&reader, &rows](const std::atomic<int>& stop, std::atomic<int>& progress) {
        return ScanFaultyRecords(reader, rows, stop, progress);
      }, static_cast<int>(rows.size()));
  host.ShowCategoryWindow();
  DeleteFaultyRecords(found);
}

void ListPane::DeleteFaultyRecords(const std::vector<int32_t>& records) {
  const std::unordered_set<int32_t> wanted(records.begin(), records.end());
  std::vector<int> plan;
  for (int k = cache_.RowCount() - 1; k >= 0; --k)
    if (wanted.count(cache_.Row(k)->recno) != 0) plan.push_back(k);
  DeleteByPlan(plan);
}

void ListPane::SetCategory(int32_t c) {
  std::vector<int> selected = port_.SelectedRows();
  if (selected.empty()) return;
  PaneHost& host = ThePaneHost();
  if (host.FrameExists()) {
    StopFind();
    if (host.ArchiveView()) port_.HideTitleTip();
  }
  port_.SetRedraw(false);
  CCBData* db = host.Database();
  if (db == nullptr || !db->articles.Open(0)) {
    port_.SetRedraw(true);
    port_.TakeFocus();
    return;
  }
  CCBArticle& a = db->articles;
  CBayesClassifier& bayes = TheBayesClassifier();
  std::vector<int> processed;
  for (int k : selected) {
    ListRowRecord* row = const_cast<ListRowRecord*>(RowAt(k));
    if (row == nullptr) continue;
    a.skipText = false;
    if (!GoToRow(a, *row)) continue;
    processed.push_back(k);
    const int32_t r = a.reviewId;
    const int32_t old = row->category;
    // Learning needs a real change between two categories, neither of them -1, and both the
    // classifier and the article's class must be enabled and learning.
    const bool learning = bayes.IsEnabled() && bayes.IsLearning() && old != -1 && c != -1 && old != c &&
                          bayes.IsClassEnabled(r) && bayes.IsClassLearning(r);
    if (learning) {
      // The article's own region of its page, as the text-only display cuts it.
      std::string page = a.text, head;
      PrepareArticlePage(page, head, true);
      std::string doc = a.title + " " + page;
      if (!a.author.empty()) doc += " " + a.author;
      if (!bayes.HasClass(r)) bayes.AddClass(r);
      if (!bayes.HasBucket(r, c)) bayes.AddBucket(r, c);
      const int lang = PaperCatalogue::Current()->GetPaperContinentByName(RowText(row->paper));
      // Bit 0 of pageKind in the row and "1" in the record's frame both mark a learned article. If
      // the mark is set but the old category has no bucket, there is nothing to move and the mark
      // stays.
      if ((row->pageKind & 1) != 0) {
        // Learned before: its words move from the old category to the new one.
        if (bayes.HasBucket(r, old)) {
          row->pageKind = 1;
          a.frame = "1";
          if (bayes.IsEnabled() && r != 0) bayes.Move(lang, doc, r, old, c);
        }
      } else {
        row->pageKind = 1;
        a.frame = "1";
        bayes.Learn(lang, doc, r, c);
      }
    } else if (old != c) {
      // A change made without learning clears both marks, so the next learning change takes the
      // Learn branch instead of Move.
      row->pageKind = 0;
      a.frame.clear();
    } else {
      continue;
    }
    a.category = c;
    a.skipText = true;
    a.Update();
    row->category = c;
  }
  a.skipText = false;
  a.Close();
  port_.Invalidate();
  port_.SetRedraw(true);
  port_.TakeFocus();
  if (ReportGoneRows(selected.front())) return;
  // Giving a category moves on to the next article.
  if (processed.empty() || processed.back() >= port_.ItemCount() - 1) return;
  for (int k : processed) port_.SetRowState(k, false);
  // With rows 2 and 3 processed in a list of ten, row 4 is selected and shown; when row 9 was the
  // last processed, the selection stays.
  const int next = processed.back() + 1;
  port_.SetRowState(next, true);
  ShowArticle(next);
}

void ListPane::ReloadCategories() {
  CCBData* db = ThePaneHost().Database();
  if (db == nullptr || !db->articles.Open(1)) return;
  CCBArticle& a = db->articles;
  a.skipText = true;
  // The control and the cache can differ in length, so only indexes valid in both are visited. A
  // row not found keeps its category and raises no notice.
  const int n = std::min(port_.ItemCount(), cache_.RowCount());
  for (int k = 0; k < n; ++k) {
    ListRowRecord* row = cache_.Row(k);
    int32_t recno = 0;
    if (GoToListRow(a, *row, &recno)) {
      row->recno = recno;
      row->category = a.category;
    }
  }
  a.skipText = false;
  a.Close();
  port_.Invalidate();
}

}  // namespace cv
