// What the article pane's probes show it with, without the main window: an article
// list of their own rows, the panes' host over the probe's database, and a helper that
// stores an article and adds its row.
#pragma once
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "panes/pane_host.h"
#include "panes/show_article.h"
#include "panes/ui/desc_view.h"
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

// A probe's application: its data folder, a frame of 1000 by 700 that the article pane
// fills, and the probe's Run once the window is up.
class PaneProbe : public wxApp {
 public:
  using Clock = std::chrono::steady_clock;
  static double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

  explicit PaneProbe(const char* folder) : folder_(folder) {}
  bool OnInit() override {
    db_ = OpenProbeData(folder_, host_);
    frame_ = new wxFrame(nullptr, wxID_ANY, "probe", wxPoint(0, 0), wxSize(1000, 700));
    pane_ = new CNDescView(frame_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(pane_, 1, wxEXPAND);
    frame_->SetSizer(sizer);
    frame_->Show();
    CallAfter([this] { Run(); });
    return true;
  }
  int OnRun() override {
    wxApp::OnRun();
    return 0;
  }

 protected:
  virtual void Run() = 0;
  // Called at every turn of the events.
  virtual void Sample() {}

  // Runs the events for `ms` milliseconds.
  void Pump(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        while (loop->Pending()) loop->Dispatch();
      ProcessPendingEvents();
      ProcessIdle();
      Sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < end);
  }

  // Waits up to `seconds` for `done`; the time it took, or -1.
  template <class Done>
  double Within(double seconds, Done done) {
    const auto from = Clock::now();
    while (Since(from) < seconds) {
      if (done()) return Since(from);
      Pump(5);
    }
    return done() ? Since(from) : -1;
  }

  int Add(const std::string& page) { return AddArticle(*db_, list_, page, "Articolo"); }

  // Shows `row` as the list does when it is chosen.
  void Choose(int row) {
    list_.shown = -1;
    showing_.Show(row, false, nullptr, list_, pane_, nullptr);
  }

  const char* folder_;
  std::unique_ptr<CCBData> db_;
  Host host_;
  List list_;
  ArticleShowing showing_;
  wxFrame* frame_ = nullptr;
  CNDescView* pane_ = nullptr;
};

}  // namespace cv::probe
