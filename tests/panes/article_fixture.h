// The table tests' data folder (Rome time zone, locks of its own) with an article
// table, the pane services over it, reviews in the review list and fixed highlight
// colours.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../store/tables_fixture.h"
#include "panes/pane_host.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "reviews/highlight.h"
#include "reviews/query_cache.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv::test {

using cv::TablesFixture;

// The panes' host over the test's database, recording notices and search stops.
class ArticleHost : public PaneHost {
 public:
  CCBData* Database() override { return db; }
  bool FindInArchiveRunning() const override { return findRunning; }
  void StopFindInArchive() override {
    findRunning = false;
    ++stops;
  }
  void Notice(const std::string&, const std::string& text) override { messages.push_back(text); }

  CCBData* db = nullptr;
  bool findRunning = false;
  std::vector<std::string> messages;
  int stops = 0;
};

// White on blue marks, no beep, text-only display off.
class FixedHighlightHost : public HighlightHost {
 public:
  uint32_t HighlightTextColour() override { return 0xFFFFFF; }
  uint32_t HighlightBackColour() override { return 0x3399FF; }
  void Beep() override { ++beeps; }
  bool ShowTextOnly() override { return false; }
  int beeps = 0;
};

class ArticleFixture : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    SetDataFolder(dir_);
    OpenDatabase();
    ASSERT_TRUE(db_->articles.Create());
    services_.db = db_.get();
    SetPaneHost(&services_);
    SetHighlightHost(&host_);
    g_Options = COptionsData();
    g_Settings.highlightWithIE = 0;
    g_Settings.showTextOnly = 0;
  }
  void TearDown() override {
    SetPaneHost(nullptr);
    SetHighlightHost(nullptr);
    TablesFixture::TearDown();
    CQueryLock lock(false);
    g_QueryCache.RemoveAll();
  }

  // Appends an article and returns its record number.
  long AddArticle(const std::string& text, const std::string& title = "Title", const std::string& blob = "",
                  const std::string& ext = "") {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(0));
    EXPECT_TRUE(a.AddNew());
    a.reviewId = 7;
    a.date = Day(2024, 3, 5, 10);
    a.artDate = Day(2024, 3, 4, 9);
    a.title = title;
    a.source = "La Stampa";
    a.url = "http://example.com/a?x=1&y=2";  // the address of Row()
    a.text = text;
    a.blob = blob;
    a.attachmentExt = ext;
    a.read = 0;
    EXPECT_TRUE(a.Update());
    const long recno = a.RecNo();
    a.Close();
    return recno;
  }

  // Row() of a record whose stored source is made `source` first, as a row of that
  // source would have been filled.
  ListRowRecord StoredRow(long recno, const std::string& source) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(0));
    EXPECT_TRUE(a.Go(recno));
    a.source = source;
    EXPECT_TRUE(a.Update());
    a.Close();
    return Row(recno, source);
  }

  // The list row of a record, as the row cache fills it.
  static ListRowRecord Row(long recno, const std::string& source = "La Stampa", int reviewId = 7) {
    ListRowRecord row{};
    std::strncpy(row.title, "Title <b>", sizeof row.title - 1);
    std::strncpy(row.paper, source.c_str(), sizeof row.paper - 1);
    std::strncpy(row.section, "Esteri", sizeof row.section - 1);
    std::strncpy(row.url, "http://example.com/a?x=1&y=2", sizeof row.url - 1);
    std::strncpy(row.reviewName, "Economia", sizeof row.reviewName - 1);
    row.date = FromLocalTime(2024, 3, 5, 10, 0, 0);
    row.recno = static_cast<int32_t>(recno);
    row.reviewId = reviewId;
    return row;
  }

  static void AddReview(int32_t id, const std::string& title, const std::string& keywords) {
    auto q = std::make_unique<CQuery>();
    q->id = id;
    q->name = title;
    q->keywords = keywords;
    CQueryLock lock(false);
    g_QueryCache.Add(std::move(q));
  }

  void WriteTemplate(const std::string& text) {
    ASSERT_TRUE(WriteFileAtomic(dir_ + "article.html", text));
  }

  ArticleHost services_;
  FixedHighlightHost host_;
};

}  // namespace cv::test
