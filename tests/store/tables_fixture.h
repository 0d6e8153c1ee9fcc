// A private data folder for the table tests, the Rome time zone, the string table of
// the source tree, and a fatal exit that throws instead of ending the test program.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "store/article_view.h"
#include "store/cb_data.h"
#include "store/clock.h"

namespace cv {

struct FatalExit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TablesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = PrivateTempFolder() + name + "/";
    ASSERT_TRUE(MakeDirs(dir_));
    ::setenv("TZ", "Europe/Rome", 1);
    ::tzset();
    SetFatalExit([](const std::string& why) { throw FatalExit(why); });
    CCBArticle::s_indexCheckPending = true;
    ShowCurrentArticleTable();
  }
  void TearDown() override {
    db_.reset();
    SetFatalExit(nullptr);
    SetFatalNotice(nullptr);
  }

  static time_t Day(int y, int m, int d, int hh = 0, int mi = 0, int ss = 0) {
    return static_cast<time_t>(FromLocalTime(y, m, d, hh, mi, ss));
  }
  // A database on the test's folder that does not compact when it closes.
  void OpenDatabase() {
    db_ = std::make_unique<CCBData>(dir_);
    db_->compactOnClose = false;
  }

  std::string dir_;
  std::unique_ptr<CCBData> db_;
};

}  // namespace cv
