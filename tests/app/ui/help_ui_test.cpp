// The user guide on screen (Xvfb): F1 and the help commands of the main window, F1
// and "&Guida" in two option pages and in the review manager open the viewer at
// their topic; the viewer remembers its place; a missing or damaged book gives one
// message and no viewer. Photographs of the viewer go into the build folder.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include <fstream>

#include "app/main_commands.h"
#include "app/ui/help_viewer.h"
#include "app/ui/main_frame.h"
#include "app/ui/options_dlg.h"
#include "app/ui/shell_app.h"
#include "gui_test_environment.h"
#include "options_fixture.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "recording_prompts.h"
#include "reviews/ui/manager_dlg.h"
#include "reviews/ui/placement.h"
#include "screenshot.h"

namespace cv {
namespace {

constexpr char kBook[] = CV_HELP_BOOK;

void Photograph(wxWindow* window, const std::string& name) { test::Photograph(window, CV_SCREENSHOT_DIR, name); }

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The keys as the window receives them before any control does.
void PressF1(wxWindow* window, bool shift = false) {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = WXK_F1;
  key.m_shiftDown = shift;
  key.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(key);
}

void ClickHelpButton(wxWindow* window) {
  wxWindow* button = window->FindWindow(wxID_HELP);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetLabel(), "&Guida");
  wxCommandEvent click(wxEVT_BUTTON, wxID_HELP);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

class HelpOnScreen : public OptionsWorld {
 protected:
  void SetUp() override {
    OptionsWorld::SetUp();
    UseItalianToolkitTexts();
    InstallPrompts(&prompts_);
    viewer_ = std::make_unique<HelpViewer>(kBook);
    InstallHelpViewer(viewer_.get());
  }
  void TearDown() override {
    InstallHelpViewer(nullptr);
    viewer_.reset();
    test::PumpEvents(50);
    InstallPrompts(nullptr);
    OptionsWorld::TearDown();
  }
  // The page the viewer shows once it has drawn it.
  std::string Shown() {
    test::PumpEvents(150);
    return viewer_->OpenedPage();
  }
  test::RecordingPrompts prompts_;
  std::unique_ptr<HelpViewer> viewer_;
};

TEST_F(HelpOnScreen, TheMainWindowsHelpCommandsOpenItsTopicAndThePanesOwn) {
  auto* frame = new CMainFrame({}, {});
  frame->Show();
  test::PumpEvents(200);
  // F1, the toolbar's button and "? > Guida in linea" are one command.
  wxCommandEvent help(wxEVT_MENU, MenuIdOfCommand(kCmdHelp));
  help.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(help);
  EXPECT_TRUE(EndsWith(Shown(), "main_window.html")) << viewer_->OpenedPage();
  ASSERT_NE(viewer_->Frame(), nullptr);
  EXPECT_TRUE(viewer_->Frame()->IsShown());
  EXPECT_FALSE(viewer_->Frame()->IsKindOf(wxCLASSINFO(wxDialog)));
  Photograph(viewer_->Frame(), "help_main_window");
  // Shift+F1 with the focus outside the panes: the main window's topic again.
  EXPECT_TRUE(frame->RunCommand(kCmdContextHelp));
  EXPECT_TRUE(EndsWith(Shown(), "main_window.html"));
  frame->Destroy();
}

TEST_F(HelpOnScreen, F1AndGuidaInTwoOptionPagesOpenTheirTopics) {
  OptionsController controller(host_);
  OptionsDialog dialog(nullptr, controller, 10);
  dialog.Show();
  test::PumpEvents(100);
  Photograph(&dialog, "options_with_guida");
  PressF1(&dialog);
  EXPECT_TRUE(EndsWith(Shown(), "opt_connection.html")) << viewer_->OpenedPage();
  Photograph(viewer_->Frame(), "help_option_connection");
  ASSERT_TRUE(dialog.SelectPage(kPagePrinting));
  ClickHelpButton(&dialog);
  EXPECT_TRUE(EndsWith(Shown(), "opt_printing.html")) << viewer_->OpenedPage();
  ASSERT_TRUE(dialog.SelectPage(kPageAppearance));
  PressF1(&dialog);
  EXPECT_TRUE(EndsWith(Shown(), "opt_general.html")) << viewer_->OpenedPage();
  EXPECT_TRUE(prompts_.asked.empty());
}

TEST_F(HelpOnScreen, TheReviewManagerOpensItsTopicAndTheFilterManagerItsOwn) {
  {
    CManagerDlg reviews(nullptr, kManageReviews, ManagerHost{});
    reviews.Show();
    test::PumpEvents(100);
    Photograph(&reviews, "review_manager_with_guida");
    PressF1(&reviews);
    EXPECT_TRUE(EndsWith(Shown(), "review_manager.html")) << viewer_->OpenedPage();
    Photograph(viewer_->Frame(), "help_review_manager");
  }
  CManagerDlg filters(nullptr, kManageFilters, ManagerHost{});
  filters.Show();
  ClickHelpButton(&filters);
  EXPECT_TRUE(EndsWith(Shown(), "filter_manager.html")) << viewer_->OpenedPage();
}

TEST_F(HelpOnScreen, TheViewerComesBackWhereItWasClosed) {
  ShowHelp(kHelpFind);
  ASSERT_NE(viewer_->Frame(), nullptr);
  viewer_->Frame()->SetSize(60, 70, 640, 480);
  test::PumpEvents(100);
  const wxRect before = viewer_->Frame()->GetRect();
  viewer_->Close();
  test::PumpEvents(100);
  EXPECT_EQ(viewer_->Frame(), nullptr);
  ShowHelp(kHelpFind);
  ASSERT_NE(viewer_->Frame(), nullptr);
  test::PumpEvents(100);
  EXPECT_EQ(viewer_->Frame()->GetSize(), before.GetSize());
  EXPECT_TRUE(EndsWith(Shown(), "find.html"));
}

TEST_F(HelpOnScreen, EscapeClosesTheViewer) {
  ShowHelp(kHelpFind);
  ASSERT_NE(viewer_->Frame(), nullptr);
  test::PumpEvents(100);
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(viewer_->Frame());
  viewer_->Frame()->GetEventHandler()->ProcessEvent(escape);
  EXPECT_TRUE(test::PumpUntil([&] { return viewer_->Frame() == nullptr; }));
}

TEST_F(HelpOnScreen, AMissingOrDamagedBookGivesOneMessageAndNoViewer) {
  const std::string damaged = PrivateTempFolder() + "damaged.htb";
  std::ofstream(damaged) << "PK\x03\x04 not a zip at all";
  for (const std::string& path : {PrivateTempFolder() + "missing.htb", damaged}) {
    prompts_.asked.clear();
    HelpViewer viewer(path);
    EXPECT_FALSE(viewer.DisplaySection(kHelpMainWindow)) << path;
    EXPECT_EQ(viewer.Frame(), nullptr);
    EXPECT_EQ(prompts_.asked, std::vector<std::string>{"message: " + HelpBookUnavailableText(path)}) << path;
  }
}

}  // namespace
}  // namespace cv
