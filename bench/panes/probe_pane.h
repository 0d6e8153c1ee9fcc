// What the article pane's probes show it with, without the main window: an article
// list of their own rows, the panes' host over the probe's database, and a helper that
// stores an article and adds its row.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "panes/pane_host.h"
#include "panes/show_article.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "store/cb_data.h"

namespace cv::probe {

class List : public ArticleListSide {
 public:
  int RowCount() const override { return static_cast<int>(rows.size()); }
  ListRowRecord& RowAt(int i) override { return rows[static_cast<size_t>(i)]; }
  int ShownRow() const override { return shown; }
  void SetShownRow(int r) override { shown = r; }
  void TakeFocus() override {}
  void EnsureVisible(int) override {}
  std::vector<ListRowRecord> rows;
  int shown = -1;
};

class Host : public PaneHost {
 public:
  CCBData* Database() override { return db; }
  void Notice(const std::string&, const std::string&) override {}
  CCBData* db = nullptr;
};

// A fresh data folder `name` in the private temporary folder with an empty article
// table, the host showing it to the panes.
inline std::unique_ptr<CCBData> OpenProbeData(const std::string& name, Host& host) {
  const std::string dir = PrivateTempFolder() + name + "/";
  MakeDirs(dir);
  SetDataFolder(dir);
  auto db = std::make_unique<CCBData>(dir);
  db->compactOnClose = false;
  db->articles.Create();
  host.db = db.get();
  SetPaneHost(&host);
  return db;
}

// Stores `page` as an article of review 7 and adds its row to `list`; the row's index.
inline int AddArticle(CCBData& db, List& list, const std::string& page, const std::string& title) {
  CCBArticle& a = db.articles;
  a.Open(0);
  a.AddNew();
  a.reviewId = 7;
  a.title = title;
  a.source = "Sonda";
  a.text = page;
  a.Update();
  ListRowRecord row{};
  row.recno = static_cast<int32_t>(a.RecNo());
  row.reviewId = 7;
  std::strcpy(row.paper, "Sonda");
  a.Close();
  list.rows.push_back(row);
  return static_cast<int>(list.rows.size()) - 1;
}

}  // namespace cv::probe
