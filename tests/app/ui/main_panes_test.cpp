// The main window with the review tree and the article list on real tables (Xvfb): the
// tree's first selection opens the panes of its display mode, the commands' states
// follow the tree's selection and the list's rows, the categories window gives its
// category to the selected articles, the status bar names the article shown, and a row
// the user clicks is shown in the article pane.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/dataview.h>
#include <wx/uiaction.h>
#include <wx/wx.h>
#include <gtk/gtk.h>

#include "app/main_commands.h"
#include "app/ui/frame_mail.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_panes.h"
#include "app/ui/prompts_wx.h"
#include "ui_test_helpers.h"
#include "app/ui/table_wait.h"
#include "platform/string_table.h"
#include "platform/ui/dialog_text.h"
#include "gui_test_environment.h"
#include "panes/list_pane.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "panes/tree_model.h"
#include "panes/ui/desc_view.h"
#include "panes/ui/pane_art.h"
#include "panes/ui/pane_base.h"
#include "panes/ui/float_category.h"
#include "panes/ui/list_view.h"
#include "panes/ui/tree_view.h"
#include "panes_fixture.h"
#include "screenshot.h"
#include "store/registry.h"

extern char** environ;

namespace cv {
namespace {

class MainWindowWithPanes : public test::PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    DeleteRegistryValue(kProductKey, "Column Order");
    LoadCategories();
    ClearFilters();
    AddFilter(0, "   Notizie di oggi", true, {}, 2, 0);
    economy_ = AddReview("Economia");
    politics_ = AddReview("Politica");
    AddFilter(6, "Economia e politica", false, {economy_, politics_});
    std::vector<Article> list;
    const char* sources[] = {"Il Sole 24 Ore", "Corriere della Sera", "La Repubblica", "Ansa"};
    const char* topics[] = {"Borsa", "Mercati", "Governo", "Parlamento", "Europa", "Energia"};
    for (int i = 0; i < 60; ++i) {
      Article a;
      a.review = i % 2 == 0 ? economy_ : politics_;
      a.date = Day(2024, 1 + i % 12, 1 + i % 28);
      a.title = std::string(topics[i % 6]) + ": notizia numero " + std::to_string(i);
      a.source = sources[i % 4];
      a.url = "https://example.org/articolo/" + std::to_string(i);
      a.text = "<html><body><h2>" + a.title + "</h2><p>Il testo dell'articolo numero " + std::to_string(i) +
               ", con i commenti degli analisti e i dati della giornata.</p></body></html>";
      a.read = i % 3 == 0 ? 0 : 1;
      a.category = TheCategories().GetIdAt(3 + i % 3);
      list.push_back(a);
    }
    AddArticles(list);
  }
  void TearDown() override {
    if (frame_) frame_->Destroy();
    test::PumpEvents(50);
    panes_.reset();
    PanesFixture::TearDown();
  }
  void Open() {
    panes_ = std::make_unique<MainPanes>([this] { return db_.get(); });
    MainPanes* p = panes_.get();
    FrameServices services;
    services.describe = [p](UiSnapshot& ui) { p->Describe(ui); };
    services.setCategory = [p](int32_t c) { p->SetCategory(c); };
    services.updatePaneFonts = [p] { p->UpdateFonts(); };
    frame_ = new CMainFrame(services, panes_->Factories());
    frame_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == frame_ && panes_) panes_->Detach();
      e.Skip();
    });
    panes_->Attach(frame_);
    frame_->Show();
    test::PumpEvents(200);
    Settle();
  }
  // Waits for the list's fill and its posts.
  void Settle() {
    for (int i = 0; i < 400; ++i) {
      CNListView* list = panes_->ListView();
      if (list && !list->Pane().Cache().Running()) {
        test::PumpEvents(60);
        if (!list->Pane().Cache().Running()) return;
      }
      test::PumpEvents(25);
    }
  }
  void Select(const wxTreeItemId& item) {
    ASSERT_TRUE(item.IsOk());
    panes_->Tree()->Tree()->SelectItem(item);
    Settle();
  }

  std::unique_ptr<MainPanes> panes_;
  CMainFrame* frame_ = nullptr;
  int32_t economy_ = 0, politics_ = 0;
};

TEST_F(MainWindowWithPanes, TheTreesSelectionDrivesThePanesAndTheCommands) {
  Open();
  ASSERT_NE(panes_->Tree(), nullptr);
  ASSERT_NE(panes_->ListView(), nullptr);
  // The first filter is selected and its panes are open.
  EXPECT_EQ(frame_->Panels().OpenMode(), kPaneModeFilter);
  UiSnapshot ui = frame_->Snapshot();
  EXPECT_EQ(ui.selection, TreeSelection::kFilter);
  EXPECT_EQ(ui.filterId, 0);
  EXPECT_TRUE(ui.treePane);
  EXPECT_TRUE(ui.rightSplitter);

  // A review switches the panes to the review mode; the list shows its 30 articles.
  Select(panes_->Tree()->FindReviewItem(economy_));
  EXPECT_EQ(frame_->Panels().OpenMode(), kPaneModeReview);
  ASSERT_NE(panes_->ListView(), nullptr);
  EXPECT_EQ(panes_->ListView()->ItemCount(), 30);

  // With the tree focused, the delete command names the review; with a row of the list
  // focused and selected, the article.
  panes_->Tree()->Tree()->SetFocus();
  test::PumpEvents(50);
  EXPECT_EQ(frame_->Snapshot().focus, FocusArea::kTree);
  EXPECT_EQ(frame_->StateOf(kCmdDelete).text, std::optional<std::string>("&Elimina Rassegna"));
  EXPECT_EQ(frame_->StateOf(kCmdProperties).text, std::optional<std::string>("&Proprietà Rassegna..."));
  panes_->ListView()->SetRowState(2, true);
  panes_->ListView()->ListCtrl()->SetFocus();
  test::PumpEvents(50);
  ui = frame_->Snapshot();
  EXPECT_EQ(ui.focus, FocusArea::kList);
  EXPECT_TRUE(ui.focusedSelectedRow);
  EXPECT_EQ(ui.selectedRows, 1);
  EXPECT_EQ(frame_->StateOf(kCmdDelete).text, std::optional<std::string>("&Elimina articolo"));
  // The pane that took the focus is the active one.
  EXPECT_EQ(frame_->Panes().Active(), static_cast<ActivatablePane*>(frame_->GetListView()));

  // A category chosen in the categories window goes to the selected article.
  ASSERT_NE(frame_->CategoryWindow(), nullptr);
  const int32_t category = frame_->CategoryWindow()->CategoryAt(3);
  frame_->CategoryWindow()->ClickRow(3);
  test::PumpEvents(50);
  const ListRowRecord* row = panes_->ListView()->Pane().RowAt(2);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->category, category);

  // The status bar names the article shown.
  panes_->ListView()->Pane().SetShownRow(2);
  test::PumpEvents(80);
  EXPECT_EQ(frame_->GetStatusBar()->GetStatusText(CMainFrame::kStatusPosition), "Articolo 3 di 30");
  test::Photograph(frame_, CV_SCREENSHOT_DIR, "main_window_with_panes");

  // A filter's review under the filter: the filter mode again.
  Select(panes_->Tree()->FindFilterItem(6));
  EXPECT_EQ(frame_->Panels().OpenMode(), kPaneModeFilter);
  EXPECT_EQ(frame_->Snapshot().selection, TreeSelection::kFilter);
}

TEST_F(MainWindowWithPanes, ARowTheUserClicksIsShownInTheArticlePane) {
  Open();
  Select(panes_->Tree()->FindReviewItem(economy_));
  CNListView* list = panes_->ListView();
  CNDescView* pane = panes_->DescView();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->TitleField()->GetValue(), "<nessuna>");
  EXPECT_FALSE(pane->HighlightButton()->IsEnabled());

  // A click on a row in the middle of the list selects it and shows it.
  wxDataViewCtrl* ctrl = list->ListCtrl();
  const wxPoint target = ctrl->ClientToScreen(wxPoint(ctrl->GetClientSize().x / 3, ctrl->GetClientSize().y / 2));
  wxUIActionSimulator mouse;
  mouse.MouseMove(target);
  ASSERT_TRUE(test::PumpUntil([&] { return wxGetMousePosition() == target; }));
  mouse.MouseClick();
  ASSERT_TRUE(test::PumpUntil([&] { return list->FocusedSelectedRow() >= 0 && pane->State().recNo >= 0; }));
  const int row = list->FocusedSelectedRow();
  const ListRowRecord* record = list->Pane().RowAt(row);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(list->Pane().ShownRow(), row);
  EXPECT_EQ(pane->State().recNo, record->recno);
  EXPECT_EQ(pane->TitleField()->GetValue(), FromCore(std::string(record->title)));
  EXPECT_EQ(pane->SourceField()->GetValue(), FromCore(std::string(record->paper)));
  EXPECT_TRUE(pane->HighlightButton()->IsEnabled());
  // The browser loads the article's page, a temporary file of the panes' host.
  EXPECT_NE(pane->ExpectedAddress().find(PageAddress(panes_->TempPagePath())), std::string::npos);
  ASSERT_TRUE(test::PumpUntil([&] { return pane->LoadedAddress() == pane->ExpectedAddress(); }, 20000));
  std::string body;
  pane->BrowserGlue().RunMarks("editorSource", "{}", [&](const MarksResult& r) { body = r.body; });
  ASSERT_TRUE(test::PumpUntil([&] { return !body.empty(); }, 20000));
  EXPECT_NE(body.find("Il testo dell'articolo numero"), std::string::npos) << body;
  ASSERT_TRUE(test::PumpUntil([&] {
    return frame_->GetStatusBar()->GetStatusText(CMainFrame::kStatusPosition) ==
           wxString::Format("Articolo %d di 30", row + 1);
  }));
  // The web process paints after the load has finished; the photograph is not judged.
  test::PumpEvents(1000);
  test::Photograph(frame_, CV_SCREENSHOT_DIR, "main_window_article_pane");
}

// A right click on a row other than the one shown makes it the row shown, as a click
// does, before its menu opens: the menu's article commands are there for it, and after
// the menu the list's selection and the article pane name the same article.
TEST_F(MainWindowWithPanes, ARowTheUserRightClicksIsShownAndItsMenuActsOnIt) {
  Open();
  // The frame here has none of the program's handlers: two article commands get one,
  // so that their items are enabled exactly when the list has an article for them.
  for (int command : {kCmdModifyArticle, kCmdPrint}) frame_->SetCommandHandler(command, [](int) {});
  Select(panes_->Tree()->FindReviewItem(economy_));
  CNListView* list = panes_->ListView();
  CNDescView* pane = panes_->DescView();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(pane, nullptr);
  wxDataViewCtrl* ctrl = list->ListCtrl();
  wxUIActionSimulator mouse;
  auto clickAt = [&](int y, wxMouseButton button) {
    const wxPoint target = ctrl->ClientToScreen(wxPoint(ctrl->GetClientSize().x / 3, y));
    mouse.MouseMove(target);
    ASSERT_TRUE(test::PumpUntil([&] { return wxGetMousePosition() == target; }));
    mouse.MouseClick(button);
  };
  clickAt(ctrl->GetClientSize().y / 3, wxMOUSE_BTN_LEFT);
  ASSERT_TRUE(test::PumpUntil([&] { return list->FocusedSelectedRow() >= 0 && pane->State().recNo >= 0; }));
  const int first = list->FocusedSelectedRow();

  // What the menu offers, read when it opens; it is closed with nothing chosen.
  struct Offered {
    bool opened = false, modify = false, print = false;
    int focused = -1;
  } offered;
  SetContextMenuChooser([&](wxWindow*, wxMenu& menu) {
    offered.opened = true;
    offered.focused = list->FocusedSelectedRow();
    for (size_t i = 0; i < menu.GetMenuItemCount(); ++i) {
      wxMenuItem* item = menu.FindItemByPosition(i);
      const MenuEntry* entry = list->EntryOfMenuId(item->GetId());
      if (!entry) continue;
      if (entry->id == kCmdModifyArticle) offered.modify = item->IsEnabled();
      if (entry->id == kCmdPrint) offered.print = item->IsEnabled();
    }
    return wxID_NONE;
  });
  clickAt(ctrl->GetClientSize().y * 2 / 3, wxMOUSE_BTN_RIGHT);
  const bool opened = test::PumpUntil([&] { return offered.opened; });
  SetContextMenuChooser(nullptr);
  ASSERT_TRUE(opened) << "no menu for the right click";
  Settle();
  const int row = list->FocusedSelectedRow();
  ASSERT_GE(row, 0) << "after the menu the list has a selected row that is not its current one";
  EXPECT_NE(row, first);
  EXPECT_EQ(offered.focused, row);
  EXPECT_TRUE(offered.modify);
  EXPECT_TRUE(offered.print);
  const ListRowRecord* record = list->Pane().RowAt(row);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(list->Pane().ShownRow(), row);
  EXPECT_EQ(pane->State().recNo, record->recno);
  EXPECT_EQ(pane->TitleField()->GetValue(), FromCore(std::string(record->title)));
}

// Another program holds the article table while the user clicks an article (util-linux
// flock keeps the table's lock, as a writer of another program does). The window does
// not freeze: it keeps drawing and serving its timers with the busy cursor and a status
// line, and after its patience asks whether to wait again. "No" gives up (nothing is
// shown, the window takes input again); once the other program has let go, "Sì" shows
// the article.
TEST_F(MainWindowWithPanes, AClickWhileAnotherProgramHoldsTheTableWaitsWithTheWindowAlive) {
  WxPrompts prompts;
  InstallPrompts(&prompts);
  TableWaitOnScreen::SetPatience(std::chrono::milliseconds(1200));
  Open();
  Select(panes_->Tree()->FindReviewItem(economy_));
  CNListView* list = panes_->ListView();
  CNDescView* pane = panes_->DescView();
  ASSERT_TRUE(list && pane);
  const std::string lock = db_->articles.LockFile();
  auto holdTable = [&] {
    // Without a fork: the process that holds the lock is the one the test ends.
    std::string flock = "flock", mode = "-x", noFork = "--no-fork", path = lock, sleep = "sleep", secs = "60";
    char* argv[] = {flock.data(), mode.data(), noFork.data(), path.data(), sleep.data(), secs.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, "flock", nullptr, nullptr, argv, environ), 0);
    // Held once a lock of our own cannot be had.
    EXPECT_TRUE(test::PumpUntil([&] {
      const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      if (fd >= 0) ::close(fd);
      return held;
    }));
    return pid;
  };
  auto letGo = [](pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  };
  const wxString waiting = Core(LoadResString(5102));
  int ticks = 0;
  bool busySeen = false, statusSeen = false;
  wxTimer probe;
  probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ++ticks;
    busySeen = busySeen || wxIsBusy();
    statusSeen = statusSeen || frame_->GetStatusBar()->GetStatusText(0) == waiting;
  });
  probe.Start(50);
  wxDataViewCtrl* ctrl = list->ListCtrl();
  auto clickRow = [&](int y) {
    const wxPoint target = ctrl->ClientToScreen(wxPoint(ctrl->GetClientSize().x / 3, y));
    wxUIActionSimulator mouse;
    mouse.MouseMove(target);
    test::PumpUntil([&] { return wxGetMousePosition() == target; });
    mouse.MouseClick();
  };
  // The first question is answered "No": the window gives up.
  pid_t holder = holdTable();
  int questions = 0;
  auto answer = [&](int response, pid_t letGoFirst) {
    return [&, response, letGoFirst] {
      wxDialog* box = test::OpenProgramBox();
      if (!box || !box->IsModal()) return;
      ++questions;
      if (questions == 1) {
        const int seen = ticks;
        test::PumpEvents(300);
        EXPECT_GT(ticks, seen) << "the window's timers stopped while it asked";
        test::Photograph(frame_, CV_SCREENSHOT_DIR, "table_busy_question");
      }
      if (letGoFirst) letGo(letGoFirst);
      box->EndModal(test::ResultOfResponse(response));
    };
  };
  {
    wxTimer asker;
    auto no = answer(GTK_RESPONSE_NO, 0);
    asker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { no(); });
    asker.Start(60);
    const int before = ticks;
    clickRow(ctrl->GetClientSize().y / 2);
    ASSERT_TRUE(test::PumpUntil([&] { return questions == 1; }, 20000)) << "no question while the table was held";
    EXPECT_GT(ticks, before + 10) << "the window froze while it waited";
    EXPECT_TRUE(busySeen);
    EXPECT_TRUE(statusSeen);
    test::PumpEvents(500);
  }
  // One question for the click; the pane says why the article is not there.
  EXPECT_EQ(questions, 1);
  auto shownPage = [&] {
    const std::string address = pane->ExpectedAddress();
    return ReadWholeFile(panes_->TempPagePath()).value_or(address);
  };
  EXPECT_NE(shownPage().find("in uso da un altro programma"), std::string::npos) << shownPage();
  EXPECT_NE(frame_->GetStatusBar()->GetStatusText(0), waiting) << "the status line was not put back";
  // Clicked again: this time the other program lets go before "Sì".
  {
    wxTimer asker;
    auto yes = answer(GTK_RESPONSE_YES, holder);
    asker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { yes(); });
    asker.Start(60);
    clickRow(ctrl->GetClientSize().y / 2 + 40);
    ASSERT_TRUE(test::PumpUntil([&] { return shownPage().find("Il testo dell'articolo numero") != std::string::npos; },
                                20000))
        << "the article was not shown";
  }
  EXPECT_EQ(questions, 2);
  TableWaitOnScreen::SetPatience(std::chrono::milliseconds(5000));
  InstallPrompts(nullptr);
}

// "&Invia..." reads the frame through its panes: the clicked row is the chosen article,
// given with its page as the article pane builds it; with the tree focused on a review
// (not a filter) there is no filter to mail.
TEST_F(MainWindowWithPanes, TheMailCommandsSeeTheChosenArticleAndTheTreesFilter) {
  // The article header's template of the data folder, as an installation has it.
  const std::string header = DataFolder() + "article.html";
  ASSERT_TRUE(WriteFileAtomic(header, "<div class=\"cvheader\">Rassegna</div>"));
  Open();
  FrameMail mail(*frame_, *panes_);
  mail.Install();
  Select(panes_->Tree()->FindReviewItem(economy_));
  CNListView* list = panes_->ListView();
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(mail.TreeFilter().has_value()) << "a review of the history is no filter";
  wxDataViewCtrl* ctrl = list->ListCtrl();
  const wxPoint target = ctrl->ClientToScreen(wxPoint(ctrl->GetClientSize().x / 3, ctrl->GetClientSize().y / 2));
  wxUIActionSimulator mouse;
  mouse.MouseMove(target);
  ASSERT_TRUE(test::PumpUntil([&] { return wxGetMousePosition() == target; }));
  mouse.MouseClick();
  ASSERT_TRUE(test::PumpUntil([&] { return list->FocusedSelectedRow() >= 0 && mail.ArticlesChosen(); }));
  const int row = list->FocusedSelectedRow();
  EXPECT_EQ(mail.SelectedRows(), std::vector<int>{row});
  const ListRowRecord* record = list->Pane().RowAt(row);
  ASSERT_NE(record, nullptr);
  const ArticleForMail article = mail.Article(row, false, 1);

  EXPECT_EQ(article.title, std::string(record->title));
  EXPECT_EQ(article.url, std::string(record->url));
  EXPECT_NE(article.page.find("Il testo dell'articolo numero"), std::string::npos) << article.page.substr(0, 600);
  EXPECT_FALSE(article.hasAttachment);
  EXPECT_NE(article.page.find("cvheader"), std::string::npos) << "the header as the article pane puts it";
  mail.Detach();
  EXPECT_FALSE(mail.ArticlesChosen());
  ::unlink(header.c_str());
}

// A dialog laid over the article and closed again leaves the article drawn as it was:
// the page comes to light whole, not cut at the dialog's edge.
TEST_F(MainWindowWithPanes, TheArticleIsDrawnWholeAgainAfterADialogOverItCloses) {
  Open();
  Select(panes_->Tree()->FindReviewItem(economy_));
  CNListView* list = panes_->ListView();
  CNDescView* pane = panes_->DescView();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(pane, nullptr);
  list->SetRowState(1, true);
  list->Pane().OnClick();
  ASSERT_TRUE(test::PumpUntil([&] { return pane->LoadedAddress() == pane->ExpectedAddress() && !pane->LoadedAddress().empty(); }, 20000));
  test::PumpEvents(1000);
  const wxRect page = pane->Browser()->GetScreenRect();
  auto shot = [&] {
    GdkPixbuf* p = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), page.x, page.y, page.width, page.height);
    std::string bytes(reinterpret_cast<const char*>(gdk_pixbuf_get_pixels(p)),
                      static_cast<size_t>(gdk_pixbuf_get_rowstride(p)) * static_cast<size_t>(gdk_pixbuf_get_height(p)));
    g_object_unref(p);
    return bytes;
  };
  const std::string before = shot();
  {
    // Over the page's upper half, as the options window lies over it.
    wxDialog dialog(frame_, wxID_ANY, "Opzioni", wxPoint(page.x + 20, page.y - 40), wxSize(page.width - 40, page.height / 2));
    dialog.CallAfter([&dialog] {
      dialog.CallAfter([&dialog] {
        wxMilliSleep(300);
        dialog.EndModal(wxID_CANCEL);
      });
    });
    dialog.ShowModal();
  }
  test::PumpEvents(1000);
  test::Photograph(frame_, CV_SCREENSHOT_DIR, "article_after_a_dialog");
  EXPECT_TRUE(before == shot()) << "the page is drawn otherwise than before the dialog";

  // A menu that opened over the page (the main menu's submenus reach down over it).
  {
    wxMenu menu;
    for (int i = 0; i < 12; ++i) menu.Append(wxID_HIGHEST + 100 + i, wxString::Format("Voce di menu %d", i));
    frame_->CallAfter([&menu] {
      wxTheApp->CallAfter([&menu] {
        wxMilliSleep(300);
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu.m_menu));
      });
    });
    frame_->PopupMenu(&menu, frame_->ScreenToClient(wxPoint(page.x + 100, page.y + 10)));
  }
  test::PumpEvents(1000);
  test::Photograph(frame_, CV_SCREENSHOT_DIR, "article_after_a_menu");
  EXPECT_TRUE(before == shot()) << "the page is drawn otherwise than before the menu";
}

}  // namespace
}  // namespace cv
