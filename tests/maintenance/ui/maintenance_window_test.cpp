// The maintenance windows on screen (Xvfb), in a frame that plays the main window (a
// status bar of three panes, a tree area and the real article list): a person fills
// the find dialog and the list shows what was found, the progress window of a search,
// the archiving progress window cancelled by "Annulla", and the article data dialog
// saving a changed title. Screenshots go to the build folder.
#include <gtest/gtest.h>
#include <wx/activityindicator.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/wx.h>

#include "gui_test_environment.h"
#include "maintenance/ui/backup_progress.h"
#include "maintenance/ui/find_dlg.h"
#include "maintenance/ui/maintenance_windows.h"
#include "maintenance/ui/modify_article_dlg.h"
#include "panes/ui/list_view.h"
#include "panes/ui/pane_art.h"
#include "panes_fixture.h"
#include "sources/paper_data.h"
#include "store/options_data.h"
#include "ui_test_helpers.h"

namespace cv::test {
namespace {

// Plays the main window in both of its roles: the wx frame that owns the status bar, the panes and
// the dialogs, and the pane host through which the program reaches the database and the list. The
// hooks given to MaintenanceWindows count or record their calls, so a test can see what the
// commands asked of the frame.
class HostFrame : public wxFrame, public PaneHost {
 public:
  explicit HostFrame(CCBData* db)
      : wxFrame(nullptr, wxID_ANY, "Clipvane", wxPoint(0, 0), wxSize(1100, 620)), db_(db) {
    CreateStatusBar(3);
    // In wx a negative width takes the space left over. The last pane is the 60 pixels where the
    // search animation is placed.
    const int widths[] = {-1, 180, 60};
    GetStatusBar()->SetStatusWidths(3, widths);
    SetStatusText("Pronto", 0);
    split_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
    tree_ = new wxPanel(split_);
    list_ = new CNListView(split_);
    split_->SplitVertically(tree_, list_, 200);
    SetPaneHost(this);
    // Several hooks capture `this`, so the frame has to outlive the object that keeps them.
    MaintenanceHooks hooks;
    hooks.networkBusy = [] { return false; };
    hooks.hasTreePane = [] { return true; };
    hooks.refreshTree = [this] { ++treeRefreshes; };
    hooks.refillList = [this](int row) { refills.push_back(row); };
    hooks.statusAnimation = [this]() -> wxWindow* {
      // The rectangle is in the status bar's coordinates, which is why the spinner is made a child
      // of the bar. One pixel is taken off each side to leave the pane's border visible.
      wxRect pane;
      GetStatusBar()->GetFieldRect(2, pane);
      pane.Deflate(1);
      auto* spinner = new wxActivityIndicator(GetStatusBar(), wxID_ANY, pane.GetPosition(), pane.GetSize());
      spinner->Start();
      ++animations;
      return spinner;
    };
    maintenance_ = std::make_unique<MaintenanceWindows>(this, hooks);
  }
  // The maintenance windows go first, while this frame is still the registered host. Left to the
  // member's own destruction, they would go after the host had been set to null.
  ~HostFrame() override {
    maintenance_.reset();
    SetPaneHost(nullptr);
  }

  bool FrameExists() const override { return true; }
  CCBData* Database() override { return db_; }
  ListPane* List() override { return &list_->Pane(); }
  int OpenListMode() const override { return kModeReview; }

  MaintenanceWindows& Maintenance() { return *maintenance_; }
  CNListView* ListView() const { return list_; }

  int treeRefreshes = 0;
  int animations = 0;
  std::vector<int> refills;

 private:
  CCBData* db_;
  // Plain pointers, because wx deletes child windows together with their parent.
  wxSplitterWindow* split_ = nullptr;
  wxPanel* tree_ = nullptr;
  CNListView* list_ = nullptr;
  std::unique_ptr<MaintenanceWindows> maintenance_;
};

class MaintenanceWindowTest : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    LoadStringTableFrom(CV_RES_DIR "/strings");
    LoadCategories();
    // The catalogue is installed for the whole program, so TearDown puts an empty one in its
    // place.
    auto catalogue = std::make_shared<CPaperData>();
    catalogue->LoadFrom(CV_FIXTURES_DIR "/sources/");
    PaperCatalogue::Install(catalogue);
    g_Options.removeScripts = 1;
    rome_ = AddReview("Roma");
    AddReview("Milano");
    std::vector<Article> articles;
    const char* places[] = {"Colosseo", "Pantheon", "Fori imperiali", "Trastevere", "Gianicolo"};
    // The five places take turns, so each appears in 40 / 5 = 8 articles: "Pantheon" gets numbers
    // 1, 6, 11 and so on up to 36. The day runs from 1 to 28 and starts again at article 28, which
    // keeps every date inside March 2024.
    for (int i = 0; i < 40; ++i) {
      Article a;
      a.review = rome_;
      a.date = Day(2024, 3, 1 + i % 28);
      a.title = std::string(places[i % 5]) + ": notizia " + std::to_string(i);
      a.source = i % 2 ? "ANSA" : "Le Monde";
      a.url = "http://news.example.org/" + std::to_string(i);
      a.text = "<p>" + std::string(places[i % 5]) + " e dintorni, articolo " + std::to_string(i) + "</p>";
      articles.push_back(a);
    }
    AddArticles(articles);
    // Made with `new` and never deleted by hand: a wx frame is disposed of through Destroy.
    frame_ = new HostFrame(db_.get());
    frame_->Show();
    frame_->Raise();
    PumpEvents(200);
    NodeRef node;
    node.kind = NodeKind::kReview;
    node.reviewId = rome_;
    frame_->ListView()->Pane().ShowReviewSelection(node, -1);
    Settle();
  }
  // Destroy only marks a top-level window, and wx deletes it later from the event loop, so events
  // are pumped until it has left the window list. The pointer `gone` serves as an address to look
  // for and is not followed. The host is set back afterwards, because the frame's destructor sets
  // it to null and would wipe out an earlier setting.
  void TearDown() override {
    if (frame_ != nullptr) {
      wxWindow* gone = frame_;
      frame_->Destroy();
      PumpUntil([&] { return wxTopLevelWindows.Find(gone) == nullptr; }, 20000);
    }
    SetPaneHost(&host_);
    PaperCatalogue::Install(std::make_shared<CPaperData>());
    PanesFixture::TearDown();
  }
  // Pumps events instead of blocking, so the window keeps handling messages while the list's
  // worker fills the cache. The extra pumping at the end gives late notifications time to arrive.
  void Settle() {
    ASSERT_TRUE(PumpUntil([&] { return !frame_->ListView()->Pane().Cache().Running(); }, 60000));
    PumpEvents(100);
  }

  HostFrame* frame_ = nullptr;
  int32_t rome_ = 0;
};

TEST_F(MaintenanceWindowTest, APersonSearchesTheArchiveAndTheListShowsTheMatches) {
  ASSERT_EQ(frame_->ListView()->ItemCount(), 40);
  bool checked = false;
  // Set up before the command is called, since the modal dialog keeps FindInArchive from returning
  // until someone answers it.
  WhenModal<CDlgFind> act([&](CDlgFind* d) {
    auto* text = static_cast<wxTextCtrl*>(d->FindWindow(CDlgFind::kIdText));
    auto* whole = static_cast<wxCheckBox*>(d->FindWindow(CDlgFind::kIdWholeWords));
    auto* wild = static_cast<wxCheckBox*>(d->FindWindow(CDlgFind::kIdWildcards));
    auto* current = static_cast<wxRadioButton*>(d->FindWindow(CDlgFind::kIdCurrentFolder));
    EXPECT_TRUE(current->IsEnabled());
    EXPECT_TRUE(current->GetValue());
    text->SetValue("Pantheon");
    // "Solo parole intere" ticked: "Caratteri jolly" goes off and grey.
    whole->SetValue(true);
    // SetValue on a wx checkbox sends no event, so the click is built by hand. Without it the
    // dialog would not learn of the tick and "Caratteri jolly" would stay enabled.
    wxCommandEvent click(wxEVT_CHECKBOX, CDlgFind::kIdWholeWords);
    click.SetEventObject(whole);
    click.SetInt(1);
    whole->GetEventHandler()->ProcessEvent(click);
    EXPECT_FALSE(wild->IsEnabled());
    Photograph(d, "find_dialog");
    checked = true;
    Press(d, wxID_OK);
  });
  ASSERT_TRUE(frame_->Maintenance().FindInArchive());
  // Shows that the dialog really opened; otherwise the expectations inside the handler could be
  // skipped unnoticed.
  EXPECT_TRUE(checked);
  EXPECT_EQ(frame_->animations, 1);
  // The progress window closes at the worker's end.
  ASSERT_TRUE(PumpUntil(
      [&] { return !frame_->Maintenance().FindRunning() && frame_->Maintenance().Find().ProgressWindow() == nullptr; },
      60000));
  CNListView* list = frame_->ListView();
  // The end of the worker and the list's new row count reach the window separately, so the count
  // gets a wait of its own.
  ASSERT_TRUE(PumpUntil([&] { return list->ItemCount() == 8; }, 60000)) << list->ItemCount();
  // rfind with position 0 can match only at the start, so the result 0 means that the title begins
  // with the word.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(std::string(list->Pane().RowAt(i)->title).rfind("Pantheon", 0), 0u) << i;
  EXPECT_STREQ(list->Pane().RowAt(0)->reviewName, "Roma");
  Photograph(frame_, "find_results");
}

TEST_F(MaintenanceWindowTest, TheTokenMenuTicksWildcards) {
  FindDialogValues values;
  values.text = "ab";
  // The dialog is never shown: its controls exist once it is constructed, so the menu choice can
  // be made directly.
  CDlgFind dialog(frame_, values);
  auto* text = static_cast<wxTextCtrl*>(dialog.FindWindow(CDlgFind::kIdText));
  text->SetSelection(2, 2);
  dialog.ChooseToken(32838);
  // "[^]" goes in at position 2 and the caret lands at 4, between "^" and "]", ready for the
  // characters to exclude.
  EXPECT_EQ(text->GetValue(), "ab[^]");
  EXPECT_EQ(text->GetInsertionPoint(), 4);
  EXPECT_TRUE(static_cast<wxCheckBox*>(dialog.FindWindow(CDlgFind::kIdWildcards))->GetValue());
  EXPECT_TRUE(dialog.Values().options.wildcards);
  // Without a list only "tutte le cartelle" can be chosen.
  values.scope = kScopeOnlyAll;
  CDlgFind onlyAll(frame_, values);
  EXPECT_FALSE(onlyAll.FindWindow(CDlgFind::kIdCurrentFolder)->IsEnabled());
  EXPECT_TRUE(static_cast<wxRadioButton*>(onlyAll.FindWindow(CDlgFind::kIdAllFolders))->GetValue());
}

TEST_F(MaintenanceWindowTest, TheProgressWindowOfASearchFollowsTheWorker) {
  auto state = std::make_shared<FindProgressState>();
  // The test plays the worker by writing to the state it shares with the window. 80 of 200 is two
  // fifths and must show as 400, so the gauge runs on a fixed scale of 1000 whatever the number of
  // records.
  state->SetRange(200);
  state->SetPosition(80);
  auto* dialog = new CFindingDlg(frame_, state);
  dialog->Show();
  EXPECT_TRUE(PumpUntil([&] { return dialog->Gauge()->GetValue() == 400; }, 60000)) << dialog->Gauge()->GetValue();
  PumpEvents(100);
  Photograph(dialog, "find_progress");
  Press(dialog, wxID_OK);  // "Nascondi": the search goes on, the window goes away
  EXPECT_FALSE(dialog->IsShown());
  // The button only hides the window, so the test has to destroy it.
  dialog->Destroy();
}

TEST_F(MaintenanceWindowTest, AnnullaStopsTheArchivingAfterTheArticleInHand) {
  // Every article is old; ARTICLES is held by a writer, so the run waits in front of it.
  ArchiveJob job;
  job.dataFolder = dir_;
  job.archiveFolder = dir_ + "archivio/";
  // All the articles date from March 2024, so with a limit of one month every one of them is due
  // for archiving.
  job.months = 1;
  job.flushEvery = 4;
  // Holding the table open keeps the run waiting, which gives the handler time to see the status
  // text and cancel.
  ASSERT_TRUE(db_->articles.Open(0));
  bool shown = false;
  WhenModal<CBackupProgress> act([&](CBackupProgress* d) {
    auto* status = static_cast<wxTextCtrl*>(d->FindWindow(CBackupProgress::kIdStatus));
    EXPECT_TRUE(PumpUntil([&] { return status->GetValue() == wxString::FromUTF8("Archiviazione in corso..."); }, 60000))
        << status->GetValue();
    PumpEvents(100);
    Photograph(d, "archive_progress");
    shown = true;
    // The cancel has to come before the Close. While the table is held the run cannot move
    // anything, so it finds the cancel already set after its first article and `moved` is exactly
    // 1. The other way round, the count would depend on timing.
    d->Cancel();
    db_->articles.Close();  // the run goes on, sees the cancel after its first article
  });
  CBackupProgress dialog(frame_, job);
  const ArchiveOutcome outcome = dialog.Run();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(dialog.ClosedByWorker());
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.moved, 1);
  // A cancelled run skips the compaction, and -1 is what remains in the outcome.
  EXPECT_EQ(outcome.compaction, -1);
}

TEST_F(MaintenanceWindowTest, ARunThatEndsClosesItsWindowItself) {
  ArchiveJob job;
  job.dataFolder = dir_;
  job.archiveFolder = dir_ + "archivio/";
  job.months = 1;
  CBackupProgress dialog(frame_, job);
  // Nobody presses a button here, so Run returns only because the worker closes the window at its
  // end.
  const ArchiveOutcome outcome = dialog.Run();
  EXPECT_TRUE(dialog.ClosedByWorker());
  EXPECT_EQ(outcome.moved, 40);
  EXPECT_EQ(outcome.compaction, 2);
}

TEST_F(MaintenanceWindowTest, TheArticleDataDialogSavesAChangedTitle) {
  CNListView* list = frame_->ListView();
  list->SetRowState(0, true);
  // The record number is noted before the command runs, so the check afterwards does not depend on
  // the list's rows.
  const int32_t recno = list->Pane().RowAt(0)->recno;
  bool checked = false;
  WhenModal<CModifyArticle> act([&](CModifyArticle* d) {
    auto* review = static_cast<wxChoice*>(d->FindWindow(CModifyArticle::kIdReview));
    EXPECT_EQ(review->GetStringSelection(), "Roma");
    auto* title = static_cast<wxTextCtrl*>(d->FindWindow(CModifyArticle::kIdTitle));
    // The spaces around the title and the line break in the abstract test the dialog's own
    // conversions: the table must receive the title trimmed and the break as "<br>".
    title->SetValue("  Titolo corretto  ");
    auto* abstract = static_cast<wxTextCtrl*>(d->FindWindow(CModifyArticle::kIdAbstract));
    abstract->SetValue("Prima riga\nseconda riga");
    Photograph(d, "article_data");
    checked = true;
    Press(d, wxID_OK);
  });
  EXPECT_EQ(frame_->Maintenance().ModifyArticle(), ArticleDataResult::kSaved);
  EXPECT_TRUE(checked);
  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Open(1));
  ASSERT_TRUE(a.Go(recno));
  EXPECT_EQ(a.title, "Titolo corretto");
  EXPECT_EQ(a.abstractText, "Prima riga<br>seconda riga");
  a.Close();
  // The refill is asked for once, with the row that was selected; the hook only records it.
  EXPECT_EQ(frame_->refills, std::vector<int>{0});
}

}  // namespace
}  // namespace cv::test
