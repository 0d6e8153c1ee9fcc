// A data folder of its own with every table created empty (the articles included), the
// review tables attached, the Rome time zone, a pane host that records what the panes
// ask of the frame, a list control that keeps its state in plain members, and helpers
// that add reviews, filters and articles.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "panes/list_pane.h"
#include "panes/pane_host.h"
#include "panes/row_cache.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "reviews/query_cache.h"
#include "reviews/review_tables.h"
#include "reviews/view_data.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/registry_settings.h"
#include "tables_fixture.h"
#include "../tools/run_tables.h"

namespace cv::test {

// Replaces what surrounds the panes with objects a test can inspect: the host answers for the main
// frame, the port for the list control and the sink for the posts of a fill. PanesFixture joins
// them to real tables in a folder made anew for each test and installs its host for the panes to
// find. A test adds rows through the helpers, drives a pane, then reads the public members to see
// what was asked for. The sink is written to by the fill's worker thread, so its vectors are read
// under its mutex or after the fill has ended.
class RecordingHost : public PaneHost {
 public:
  bool FrameExists() const override { return frame; }
  CCBData* Database() override { return db; }
  bool ArchiveView() const override { return archive; }
  bool FindInArchiveRunning() const override { return findRunning; }
  void StopFindInArchive() override {
    // Cleared so that FindInArchiveRunning answers no from here on, as after a real stop.
    findRunning = false;
    ++findStops;
  }
  void Notice(const std::string& caption, const std::string& text) override {
    // The one method of this host that locks; the other records are plain members without
    // protection between threads.
    std::lock_guard<std::mutex> hold(mutex);
    notices.push_back(caption + ": " + text);
  }
  bool ConfirmDeleteArticles(const std::string& question) override {
    // Noted before the answer is given, so refused questions are counted as well.
    questions.push_back(question);
    return confirm;
  }
  ListPane* List() override { return list; }
  int OpenListMode() const override { return openMode; }
  void SwitchArticlePanes(int mode) override {
    switches.push_back(mode);
    // OpenListMode must report the new mode afterwards, or the pane's next look would see the old
    // one.
    openMode = mode;
  }
  void ShowHomePage(bool) override { ++homePages; }
  void SetArticleReviewLabel(const std::string& label) override { reviewLabel = label; }
  void ShowArticle(ListPane& pane, int index, bool, int*) override {
    shown.push_back(index);
    // Reports the row back to the pane, which otherwise would not know which row is shown and
    // where the next key starts from.
    pane.SetShownRow(index);
  }
  void OpenInBrowser(const std::string& url) override { opened.push_back(url); }
  void ShowCategoryWindow() override { ++categoryShows; }
  void HideCategoryWindow() override { ++categoryHides; }
  int32_t RunQueryId() const override { return runQuery; }
  // -1 is also the initial value and means no query.
  void ClearRunQueryId() override { runQuery = -1; }
  void RefillList(int row) override { refills.push_back(row); }

  bool frame = true;
  CCBData* db = nullptr;
  bool archive = false;
  bool findRunning = false;
  int findStops = 0;
  std::mutex mutex;
  std::vector<std::string> notices;
  bool confirm = true;
  std::vector<std::string> questions;
  // Not owned. Whoever sets it clears it before the pane is destroyed.
  ListPane* list = nullptr;
  int openMode = 0;
  std::vector<int> switches;
  int homePages = 0;
  std::string reviewLabel;
  std::vector<int> shown;
  std::vector<std::string> opened;
  int categoryShows = 0, categoryHides = 0;
  int32_t runQuery = -1;
  std::vector<int> refills;
};

// The list control: an item count, a selection and a focus row.
class FakeListPort : public ListControlPort {
 public:
  int ItemCount() const override { return count; }
  void SetItemCount(int n) override { count = n; }
  void DeleteAllItems() override {
    // Unlike SetItemCount, which changes the number alone, this also drops the selection and the
    // focus.
    count = 0;
    selected.clear();
    focus = -1;
  }
  void DeleteItem(int row) override {
    deleted.push_back(row);
    --count;
    // Rows below the deleted one move up by one: with 0, 2 and 4 selected, deleting 2 leaves 0 and
    // 3. A new set is built because the elements of a std::set cannot be changed in place.
    std::set<int> moved;
    for (int r : selected)
      if (r != row) moved.insert(r > row ? r - 1 : r);
    selected = moved;
  }
  // The set keeps the rows in ascending order without duplicates.
  std::vector<int> SelectedRows() const override { return {selected.begin(), selected.end()}; }
  // The focus counts only while its row is selected, so after ClearSelection this gives -1 even
  // though focus keeps its value.
  int FocusedSelectedRow() const override { return selected.count(focus) != 0 ? focus : -1; }
  void SetRowState(int row, bool on) override {
    if (on) {
      // Adds to the selection without clearing it, so several calls build a multiple selection;
      // the last row switched on has the focus.
      selected.insert(row);
      focus = row;
    } else {
      selected.erase(row);
      if (focus == row) focus = -1;
    }
  }
  void ClearSelection() override { selected.clear(); }
  void EnsureVisible(int row) override { visible = row; }
  void SetRedraw(bool on) override { redraw = on; }
  void Invalidate() override { ++invalidations; }
  void TakeFocus() override { hasFocus = true; }
  void HideTitleTip() override {}
  void SetSortArrow(int column, bool ascending) override {
    arrowColumn = column;
    arrowAscending = ascending;
  }
  void SetCaption(const std::string& text) override { caption = text; }

  int count = 0;
  std::set<int> selected;
  int focus = -1;
  std::vector<int> deleted;
  int visible = -1;
  bool redraw = true;
  int invalidations = 0;
  bool hasFocus = false;
  // -2 means SetSortArrow was never called, which keeps it apart from -1, the pane's request for
  // no arrow.
  int arrowColumn = -2;
  bool arrowAscending = false;
  std::string caption;
};

// Records what a fill posts, on the worker thread.
class RecordingSink : public RowCountSink, public RowSelectSink {
 public:
  // Serves both kinds of post. For a selection, count holds the row and flags is 0.
  struct Count {
    uint64_t generation;
    int count;
    int flags;
  };
  void PostItemCount(uint64_t generation, int count, int flags) override {
    // A unique_lock, because it has to be released before the callback. The mutex is not
    // recursive, so an onCount that called CountValues under the lock would hang.
    std::unique_lock<std::mutex> hold(mutex);
    counts.push_back({generation, count, flags});
    changed.notify_all();
    if (onCount) {
      hold.unlock();
      onCount(count);
    }
  }
  void PostSelectRow(uint64_t generation, int row) override {
    std::lock_guard<std::mutex> hold(mutex);
    selects.push_back({generation, row, 0});
  }
  // Returns a copy made under the lock, so it can be called while a fill is still posting.
  std::vector<int> CountValues() {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<int> out;
    for (const Count& c : counts) out.push_back(c.count);
    return out;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Count> counts;
  std::vector<Count> selects;
  // Runs on the thread that posts, and holds that thread up until it returns. Set it before the
  // fill starts.
  std::function<void(int)> onCount;
};

// The tables fixture gives the folder (by test name), the Rome time zone, the locks of
// this program and the database object; this one adds every table and the host.
class PanesFixture : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    // Removes what a run that never reached TearDown may have left behind.
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(MakeDirs(dir_));
    // Set before the database is opened and the tables are created, so that they belong to this
    // test's folder.
    SetDataFolder(dir_);
    OpenDatabase();
    CCBFile* tables[] = {&db_->articles, &db_->queries, &db_->queryStrings, &db_->views, &db_->qviews,
                         &db_->sections, &db_->papers, &db_->urls, &db_->rss};
    for (CCBFile* t : tables) ASSERT_TRUE(t->Create()) << t->TableName();
    AttachReviewTables(*db_);
    SetReviewServices(&reviewServices_);
    // The query list is shared by the whole process. It is dropped here and in TearDown so that no
    // test sees the reviews of another one's tables.
    FreeQueryList();
    host_.db = db_.get();
    // Also process-wide. A derived fixture may install its own host after this call, as the test
    // of shown articles does.
    SetPaneHost(&host_);
    // The settings outlive a test, and some tests change them, so each starts from 0.
    g_Settings.deletedArticles = 0;
    g_Settings.hideDeletePopup = 0;
  }

  void TearDown() override {
    // The global pointers to this object's members are withdrawn before those members go.
    SetPaneHost(nullptr);
    SetClock(nullptr);
    FreeQueryList();
    SetReviewServices(nullptr);
    DetachReviewTables();
    TablesFixture::TearDown();
    // Last, once the base class has finished with the database whose files lie in the folder.
    std::filesystem::remove_all(dir_);
  }

  // Noon by default, well away from midnight, so a formatted date does not slip to a neighbouring
  // day.
  static int64_t Day(int y, int m, int d, int hh = 12, int mi = 0) { return FromLocalTime(y, m, d, hh, mi, 0); }

  // A review of that title; its id.
  int32_t AddReview(const std::string& title, bool disabled = false) {
    CQuery q;
    q.name = title;
    const int32_t id = AddImportedQuery(q);
    EXPECT_GT(id, 0);
    if (disabled) {
      // Reads back the review as stored, so that saving it changes the flags without overwriting
      // the rest with the values q started with.
      GetQueryCopy(q, id);
      q.flags = 1;
      EXPECT_TRUE(SaveQuery(q, 0));
    }
    return id;
  }

  // A filter row with its reviews; criterion 1 given by type, comparison and value.
  void AddFilter(int32_t id, const std::string& name, bool all, const std::vector<int32_t>& reviews,
                 int type1 = -1, int comp1 = -1, const std::string& value1 = "") {
    CCBView& v = db_->views;
    ASSERT_TRUE(v.Open(0));
    ASSERT_TRUE(v.AddNew());
    v.id = id;
    v.name = name;
    v.all = all ? 1 : 0;
    v.type[0] = type1;
    v.comp[0] = comp1;
    v.value[0] = value1;
    // Type -1 marks a criterion as unused. The first one has the same default, so a filter can
    // have no criteria at all.
    v.type[1] = v.type[2] = -1;
    v.comp[1] = v.comp[2] = 0;
    v.value[1] = v.value[2] = "";
    v.op[0] = v.op[1] = 0;
    ASSERT_TRUE(v.Update());
    v.Close();
    CCBQViews& q = db_->qviews;
    ASSERT_TRUE(q.Open(0));
    // One link row per review. An empty list writes none, as for a filter with all set.
    for (int32_t r : reviews) {
      ASSERT_TRUE(q.AddNew());
      q.viewId = id;
      q.queryId = r;
      ASSERT_TRUE(q.Update());
    }
    q.Close();
  }

  // Empties VIEWS (its built-in filters included); packed, so that their ids are free.
  void ClearFilters() {
    CCBView& v = db_->views;
    ASSERT_TRUE(v.Open(0));
    // Record numbers start at 1, and deleted records still count until Pack removes them, hence
    // the check before deleting.
    for (long r = 1; r <= v.table()->RecordCount(); ++r) {
      v.table()->Go(r);
      if (!v.table()->Deleted()) v.table()->Delete();
    }
    ASSERT_EQ(v.table()->Pack(nullptr), 0);
    v.Close();
  }

  // Tests fill this with designated initialisers, which must follow the order of declaration, so
  // moving a field breaks their calls.
  struct Article {
    int32_t review = 1;
    int64_t date = 0;
    std::string title = "Titolo";
    std::string url = "http://example.org/a";
    std::string source = "Fonte";
    std::string text = "testo";
    int read = 0;
    int category = 0;
    int relevance = 0;
    std::string frame;
    std::string author;
    std::string file{};           // an article stored as a file: its bytes
    std::string fileExtension{};  // and its extension
  };

  // Appends articles; the record number of each in order.
  std::vector<int32_t> AddArticles(const std::vector<Article>& articles) {
    std::vector<int32_t> recnos;
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(0));
    for (const Article& x : articles) {
      EXPECT_TRUE(a.AddNew());
      a.reviewId = x.review;
      // A date of 0 becomes 5 March 2024, so this helper cannot make an undated article, and
      // articles without a date all share one.
      a.date = static_cast<time_t>(x.date != 0 ? x.date : Day(2024, 3, 5));
      a.artDate = a.date;
      a.title = x.title;
      a.url = x.url;
      a.source = x.source;
      a.section = "Sezione";
      a.author = x.author;
      a.text = x.text;
      a.read = x.read;
      a.category = x.category;
      a.relevance = x.relevance;
      a.frame = x.frame;
      a.blob = x.file;
      a.attachmentExt = x.fileExtension;
      EXPECT_TRUE(a.Update());
      // Read after Update, when the position is that of the record just appended.
      recnos.push_back(static_cast<int32_t>(a.RecNo()));
    }
    a.Close();
    return recnos;
  }
  int32_t AddArticle(const Article& x) { return AddArticles({x}).front(); }

  // Whether the record is marked deleted.
  bool IsDeleted(int32_t recno) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(1));
    a.table()->Go(recno);
    // Kept in a variable because the table has to be closed before returning.
    const bool deleted = a.table()->Deleted();
    a.Close();
    return deleted;
  }
  // The record's fields as stored.
  CCBArticle& Stored(int32_t recno) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(1));
    EXPECT_TRUE(a.Go(recno));
    // The result refers to the shared article object, which keeps its fields after the close. The
    // next helper that uses the articles overwrites them, so copy a value that is needed longer.
    a.Close();
    return a;
  }
  // How many articles of the review the table holds.
  int CountArticles(int32_t review) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(1));
    int n = 0;
    // Walks the ID index from the first article of the review until Next reports no more.
    for (bool row = a.Seek(1, std::to_string(review), "ID"); row; row = a.Next()) ++n;
    a.Close();
    return n;
  }

  // SetUp hands out the addresses of both members as global pointers, and TearDown takes them
  // back.
  RecordingHost host_;
  testing::PlainReviewServices reviewServices_;
};

}  // namespace cv::test
