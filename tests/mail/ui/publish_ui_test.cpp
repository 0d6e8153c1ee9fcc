// The publishing windows on screen (Xvfb): the day and folder question, the progress
// window driven from a worker and stopped by its button, and the list of publication
// entries with one filter picked in place over a cell; every window photographed.
#include <gtest/gtest.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mail/auto_publish.h"
#include "mail/ui/publish_windows.h"
#include "mail_test_support.h"
#include "panes/ui/review_picker.h"
#include "reviews/query_cache.h"
#include "reviews/review_tables.h"
#include "retrieval/controller.h"
#include "reviews/view_data.h"
#include "review_windows_fixture.h"
#include "ui_test_helpers.h"

namespace cv {
namespace {

class PublishWindowsTest : public ReviewWindowsFixture {
 protected:
  // The stored list and the stop flag outlive a single test. Both are cleared so that a list saved
  // earlier is not loaded here, and a run does not start with its stop already requested.
  void SetUp() override {
    ReviewWindowsFixture::SetUp();
    DeleteAutoPublishValues();
    g_bPublishStop = false;
  }
};

TEST_F(PublishWindowsTest, TheDayQuestionGivesTheDayTheFolderAndKeep) {
  WhenModal<CChooseDateDlg> act([](CChooseDateDlg* d) {
    EXPECT_EQ(d->GetTitle().utf8_string(), "Data di pubblicazione");
    EXPECT_EQ(d->Folders()->GetValue().utf8_string(), "Standard");
    // Two folders are passed in, and the window adds "Standard" itself, which makes three.
    ASSERT_EQ(d->Folders()->GetCount(), 3u);
    EXPECT_EQ(d->Folders()->GetString(0).utf8_string(), "Milano");  // sorted
    d->DatePicker()->SetValue(wxDateTime(5, wxDateTime::Mar, 2024));
    d->Folders()->SetStringSelection("Roma");
    d->Keep()->SetValue(true);
    Photograph(d, "publish_choose_date");
    Press(d, wxID_OK);
  });
  CChooseDateDlg dialog(frame_, {"Roma", "Milano"});
  ASSERT_EQ(dialog.ShowModal(), wxID_OK);
  EXPECT_EQ(dialog.folder, "Roma");
  EXPECT_TRUE(dialog.keep);
  // The date is compared as a local calendar day and not as raw seconds, so the time of day it
  // carries does not matter. tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  const std::time_t t = static_cast<std::time_t>(dialog.date);
  std::tm tm{};
  localtime_r(&t, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2024);
  EXPECT_EQ(tm.tm_mon + 1, 3);
  EXPECT_EQ(tm.tm_mday, 5);
}

TEST_F(PublishWindowsTest, TheProgressWindowFollowsTheRunAndItsButtonStopsIt) {
  // Atomic because the worker sets it while the test's own thread reads it.
  std::atomic<bool> sawStop{false};
  // The wait in here is bounded to 500 turns of 10 ms, about five seconds, so a worker that never
  // advances gives a failed check and not a hang. Events must be pumped while waiting, or the
  // gauge could not follow the worker.
  WhenModal<CPublishingDlg> act([](CPublishingDlg* d) {
    // The worker has set the range and advanced three rows by now or will soon;
    // wait for the third step, then photograph and stop.
    for (int i = 0; i < 500 && d->Gauge()->GetValue() < 3; ++i) test::PumpEvents(10);
    // Cut to 16 bits, 70000 would become 4464.
    EXPECT_EQ(d->Gauge()->GetRange(), 70000);  // past 16 bits: the range is an int
    // The value can be checked exactly, because after three steps the worker waits for the stop
    // flag and advances no further until the button is pressed.
    EXPECT_EQ(d->Gauge()->GetValue(), 3);
    Photograph(d, "publish_progress");
    Press(d, wxID_OK);  // "Annulla"
  });
  RunPublicationWithProgress(frame_, PublishParams{}, [&](const PublishParams& p) {
    p.dialog->SetRange(70000);
    for (int i = 0; i < 3; ++i) p.dialog->Advance();
    // The run polls the stop flag between rows.
    while (!g_bPublishStop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sawStop = true;
    p.dialog->Advance();  // after the window has gone: dropped
    // The run clears the flag once it has obeyed it, so that the request does not carry over to
    // the next run.
    g_bPublishStop = false;
  });
  EXPECT_TRUE(sawStop);
  EXPECT_TRUE(act.Done());
}

// No action is registered here, so nobody presses the button. Only Done() from the run can close
// the window, and closing it that way must not count as a request to stop.
TEST_F(PublishWindowsTest, TheRunsEndClosesTheProgressWindow) {
  RunPublicationWithProgress(frame_, PublishParams{}, [](const PublishParams& p) {
    p.dialog->SetRange(1);
    p.dialog->Advance();
    p.dialog->Done();
  });
  EXPECT_FALSE(g_bPublishStop);
}

// Rows follow the folders, with "Standard" first: Standard 0, Milano 1, Roma 2. They are stored
// from the last to the first, so Roma is entry 0 when the list is loaded again.
TEST_F(PublishWindowsTest, TheListPicksAFilterInPlaceAndStoresTheRowsInReverse) {
  AutoPublishList stored(1);
  stored[0].folder = "Milano";
  stored[0].filterId = 1;
  stored[0].enabled = true;
  stored[0].displayName = GetPublishEntryName(1, 0);
  // The one stored entry is matched to its row by folder. Folders without an entry still get a
  // row, which is why three rows are expected.
  PublishListModel model({"Milano", "Roma"}, &stored);
  WhenModal<CPublishMg> act([](CPublishMg* d) {
    wxListCtrl* list = d->List();
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(0, 0).utf8_string(), "Standard");
    EXPECT_EQ(list->GetItemText(1, 1).utf8_string(), FindViewName(1).value_or("?"));
    EXPECT_TRUE(list->IsItemChecked(1));
    d->BeginCellEdit(2, 1);
    test::PumpEvents(50);
    ASSERT_TRUE(d->Picker()->IsShown());
    wxRect cell;
    list->GetSubItemRect(2, 1, cell);
    // Picker and cell are compared directly, both being measured in the list's own coordinates.
    // The next check keeps the picker from running past the list's right edge.
    EXPECT_EQ(d->Picker()->GetPosition().x, cell.x);
    EXPECT_LE(d->Picker()->GetRect().GetRight(), list->GetClientSize().GetWidth());
    Photograph(d, "publish_list_editing");
    CTreeCtrlFolder* tree = d->Picker()->DropTree();
    // The tree item's data carries the filter id in its upper 16 bits: filter 2 is 2 << 16, or
    // 131072. The same 2 is expected in the stored entry.
    const wxTreeItemId item = tree->FindItemByData(2u << 16);
    ASSERT_TRUE(item.IsOk());
    tree->Choose(item, true);
    test::PumpEvents(50);
    EXPECT_FALSE(d->Editing());
    EXPECT_FALSE(d->Picker()->IsShown());
    EXPECT_EQ(list->GetItemText(2, 1).utf8_string(), tree->GetItemText(item).utf8_string());
    list->CheckItem(2, true);
    Photograph(d, "publish_list");
    Press(d, wxID_OK);
  });
  CPublishMg dialog(frame_, model);
  ASSERT_EQ(dialog.ShowModal(), wxID_OK);
  const auto after = LoadAutoPublish();
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 3u);
  EXPECT_EQ((*after)[0].folder, "Roma");
  EXPECT_EQ((*after)[0].filterId, 2);
  EXPECT_TRUE((*after)[0].enabled);
  EXPECT_EQ((*after)[1].folder, "Milano");
  EXPECT_EQ((*after)[2].folder, "Standard");
  EXPECT_FALSE((*after)[2].enabled);
}

// A click on a row's "Filtro" cell, as a user makes it, puts the filter picker over
// that cell; a click on "Cartella" does not.
TEST_F(PublishWindowsTest, AClickOnAFilterCellOpensThePickerOverIt) {
  PublishListModel model({"Milano", "Roma"}, nullptr);
  // Both start at the failing value, so if the action never runs, the checks after ShowModal fail
  // instead of passing by default.
  bool opened = false, onFolder = true;
  long editedRow = -1;
  WhenModal<CPublishMg> act([&](CPublishMg* d) {
    wxListCtrl* list = d->List();
    test::PumpEvents(200);
    // Clicks the middle of a cell with the real pointer. The simulator works in screen
    // coordinates, so the cell's position is converted from the list's. Events are pumped between
    // move and click to let the pointer arrive first.
    const auto clickCell = [&](long row, int column) {
      wxRect cell;
      ASSERT_TRUE(list->GetSubItemRect(row, column, cell));
      wxUIActionSimulator mouse;
      mouse.MouseMove(list->ClientToScreen(cell.GetPosition() + wxPoint(cell.width / 2, cell.height / 2)));
      test::PumpEvents(100);
      mouse.MouseClick();
    };
    clickCell(1, 0);
    test::PumpEvents(300);
    // Read only after 300 ms of events, so that an edit begun late by the click on the folder
    // would still be caught.
    onFolder = d->Editing();
    clickCell(2, 1);
    opened = test::PumpUntil([&] { return d->Editing() && d->Picker()->IsShown(); }, 5000);
    if (opened) {
      wxRect cell;
      list->GetSubItemRect(2, 1, cell);
      // Row 2 is recorded only if the picker's top is level with or above the top of the clicked
      // cell.
      editedRow = d->Picker()->GetPosition().y <= cell.y ? 2 : -1;
      Photograph(d, "publish_list_cell_clicked");
    }
    Press(d, wxID_CANCEL);
  });
  CPublishMg dialog(frame_, model);
  dialog.ShowModal();
  EXPECT_FALSE(onFolder) << "a click on the folder began an edit";
  EXPECT_TRUE(opened) << "a click on the filter cell opened no picker";
  EXPECT_EQ(editedRow, 2);
}

TEST_F(PublishWindowsTest, ThePublishCommandAsksThenPublishesAndKeepsToTheBusyFlag) {
  std::vector<PublishParams> runs;
  auto publish = [&runs](const PublishParams& p) {
    runs.push_back(p);
    p.dialog->Done();
  };
  g_bNetworkBusy = static_cast<int>(NetworkJob::kDownloadRun);
  EXPECT_FALSE(PublishCommand(frame_, 4, true, 12, publish, {}));  // a run holds the network: no question
  g_bNetworkBusy = 0;
  WhenModal<CChooseDateDlg> act([](CChooseDateDlg* d) {
    d->Folders()->SetStringSelection("Milano");
    Press(d, wxID_OK);
  });
  EXPECT_TRUE(PublishCommand(frame_, 4, true, 12, publish, {"Milano"}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].filterId, 4);
  EXPECT_TRUE(runs[0].reviewGiven);
  EXPECT_EQ(runs[0].reviewId, 12);
  EXPECT_EQ(runs[0].folder.value_or("?"), "Milano");
  EXPECT_FALSE(runs[0].keep);
  EXPECT_TRUE(runs[0].date.has_value());
  // The command must give the network back when the run ends, or later commands would be refused
  // as the first call was.
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
}

// The list window saves its rows on OK, yet this command must leave the stored list as it found
// it. The entry is therefore stored unticked, ticked in the window for one run, and expected
// unticked again afterwards.
TEST_F(PublishWindowsTest, MultiplePublishingRunsTheTickedRowsAndPutsTheStoredListBack) {
  AutoPublishList stored(1);
  stored[0].folder = "Roma";
  stored[0].filterId = 3;
  stored[0].enabled = false;
  SaveAutoPublish(&stored);
  std::vector<PublishParams> runs;
  std::vector<bool> multi;
  auto publish = [&](const PublishParams& p) {
    runs.push_back(p);
    // The flag is sampled during the run because it is only raised then; it is already false when
    // the command returns.
    multi.push_back(g_bMultiPublish.load());
    p.dialog->Done();
  };
  WhenModal<CPublishMg> act([](CPublishMg* d) {
    d->List()->CheckItem(2, true);  // Roma, filter 3
    Press(d, wxID_OK);
  });
  EXPECT_TRUE(MultiplePublishCommand(frame_, publish, {"Milano", "Roma"}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].filterId, 3);
  EXPECT_EQ(runs[0].folder.value_or("?"), "Roma");
  // No day question is asked on this path, so the run gets no date, unlike a single publication.
  EXPECT_FALSE(runs[0].date.has_value());
  EXPECT_TRUE(multi[0]);
  EXPECT_FALSE(g_bMultiPublish.load());
  const auto after = LoadAutoPublish();
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 1u);  // as before the command
  EXPECT_FALSE((*after)[0].enabled);
}

}  // namespace
}  // namespace cv
