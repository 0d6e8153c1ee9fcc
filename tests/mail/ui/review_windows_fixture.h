// What the mail and publishing window tests share: a data folder with the review and
// filter tables created empty (the built-in filters appear once the reviews are
// loaded), a main window stand-in to be the windows' parent, and prompts that record
// their boxes.
#pragma once
#include <gtest/gtest.h>
#include <wx/wx.h>

#include "mail_test_support.h"
#include "reviews/query_cache.h"
#include "reviews/review_tables.h"
#include "tables_fixture.h"
#include "ui_test_helpers.h"

namespace cv {

class ReviewWindowsFixture : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    SetDataFolder(dir_);
    OpenDatabase();
    for (CCBFile* t : std::initializer_list<CCBFile*>{&db_->queries, &db_->queryStrings, &db_->views, &db_->qviews,
                                                      &db_->sections, &db_->papers, &db_->urls, &db_->rss})
      ASSERT_TRUE(t->Create()) << t->TableName();
    AttachReviewTables(*db_);
    LoadAllQueries();
    frame_ = new wxFrame(nullptr, wxID_ANY, "Clipdesk", wxDefaultPosition, wxSize(800, 600));
    frame_->Show();
    test::PumpEvents(50);
  }
  void TearDown() override {
    frame_->Destroy();
    test::PumpEvents(50);
    FreeQueryList();
    TablesFixture::TearDown();
  }

  wxFrame* frame_ = nullptr;
  testing::RecordingPrompts prompts_;
};

}  // namespace cv
