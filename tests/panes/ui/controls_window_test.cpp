// The panes' own controls on screen (Xvfb): the colour button and its pop-up, the
// colour combo and the category list, the title strip, the font combo, the menu
// button, the status-bar animation and the cell-edit list. Photographs go into the
// build folder.
#include <gtest/gtest.h>
#include <wx/statusbr.h>
#include <wx/wx.h>

#include <vector>

#include "classify/categories.h"
#include "gui_test_environment.h"
#include "panes/ui/colour_controls.h"
#include "panes/ui/small_controls.h"
#include "platform/folders.h"
#include "screenshot.h"

namespace cv {
namespace {

void Photograph(wxWindow* window, const std::string& name) { test::Photograph(window, CV_SCREENSHOT_DIR, name); }

struct Heard {
  wxEventType type;
  ColorRef colour;
  int value;
};

struct Controls : ::testing::Test {
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "Controlli", wxPoint(40, 40), wxSize(520, 360));
    panel = new wxPanel(frame);
    frame->Show();
    test::PumpEvents(50);
  }
  void TearDown() override {
    frame->Destroy();
    test::PumpEvents(50);
  }
  // Records the colour events that reach the panel.
  void Listen() {
    auto record = [this](wxCommandEvent& e) {
      heard.push_back({e.GetEventType(), static_cast<ColorRef>(e.GetExtraLong()), e.GetInt()});
    };
    for (const auto* t : {&EVT_CV_COLOUR_SELCHANGE, &EVT_CV_COLOUR_DROPDOWN, &EVT_CV_COLOUR_CLOSEUP,
                          &EVT_CV_COLOUR_SELENDOK, &EVT_CV_COLOUR_SELENDCANCEL, &EVT_CV_COLOUR_MAINCLICK})
      panel->Bind(*t, record);
  }
  std::vector<wxEventType> Types() const {
    std::vector<wxEventType> t;
    for (const auto& h : heard) t.push_back(h.type);
    return t;
  }
  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  std::vector<Heard> heard;
};

TEST_F(Controls, ColourButtonMainPartSendsOnlyItsClick) {
  auto* button = new CMyColorButton(panel, 700, wxPoint(20, 20));
  Listen();
  button->ClickAt(2);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].type, EVT_CV_COLOUR_MAINCLICK);
  EXPECT_EQ(heard[0].colour, Rgb(255, 255, 0));
  EXPECT_EQ(heard[0].value, 700);
  EXPECT_EQ(button->Popup(), nullptr);
}

// Opened with yellow, the yellow cell is the chosen one; choosing the default entry
// reports "no colour" and the button drops its colour bar.
TEST_F(Controls, ColourPopupChoosesAndReports) {
  auto* button = new CMyColorButton(panel, 701, wxPoint(20, 20));
  Listen();
  button->ClickAt(button->GetClientSize().x - 2);
  CColourPopup* popup = button->Popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(button->Dropped());
  EXPECT_EQ(Types(), std::vector<wxEventType>{EVT_CV_COLOUR_DROPDOWN});
  EXPECT_EQ(popup->Chosen(), 12);
  EXPECT_TRUE(popup->Layout().hasDefault);
  EXPECT_FALSE(popup->Layout().hasCustom);
  test::PumpEvents(100);
  Photograph(popup, "colour_popup");
  // The keys walk the grid: from the yellow cell up to row 0, up again to the default entry.
  popup->MoveCurrent(PopupKey::kUp);
  EXPECT_EQ(popup->Current(), 4);
  popup->MoveCurrent(PopupKey::kUp);
  EXPECT_EQ(popup->Current(), kEntryDefault);
  EXPECT_EQ(popup->CurrentColour(), kNoColour);
  heard.clear();
  popup->EndSelection(true);
  test::PumpEvents(50);
  EXPECT_EQ(Types(), (std::vector<wxEventType>{EVT_CV_COLOUR_CLOSEUP, EVT_CV_COLOUR_SELENDOK,
                                               EVT_CV_COLOUR_SELCHANGE}));
  EXPECT_EQ(button->Colour(), kNoColour);
  EXPECT_EQ(button->ChosenIndex(), kEntryDefault);
  EXPECT_FALSE(button->Dropped());
  EXPECT_EQ(button->Popup(), nullptr);
}

// Escape (or a click outside) reports the colour the pop-up opened with.
TEST_F(Controls, ColourPopupCancelKeepsTheColour) {
  auto* button = new CMyColorButton(panel, 702, wxPoint(20, 20));
  button->SetColour(PaletteColor(3));
  Listen();
  button->ClickAt(button->GetClientSize().x - 1);
  CColourPopup* popup = button->Popup();
  ASSERT_NE(popup, nullptr);
  popup->SetCurrent(10);
  heard.clear();
  wxKeyEvent escape(wxEVT_KEY_DOWN);
  escape.m_keyCode = WXK_ESCAPE;
  popup->GetEventHandler()->ProcessEvent(escape);
  test::PumpEvents(50);
  EXPECT_EQ(Types(), (std::vector<wxEventType>{EVT_CV_COLOUR_CLOSEUP, EVT_CV_COLOUR_SELENDCANCEL}));
  EXPECT_EQ(heard.back().colour, PaletteColor(3));
  EXPECT_EQ(button->Colour(), PaletteColor(3));
}

TEST_F(Controls, ColourButtonAndComboAndCategoryList) {
  auto* button = new CMyColorButton(panel, 703, wxPoint(20, 20));
  auto* combo = new CComboColorPicker(panel, 5040);
  combo->SetPosition(wxPoint(90, 20));
  combo->SelectColour(PaletteColor(10));
  EXPECT_EQ(combo->GetCount(), 16u);
  EXPECT_EQ(combo->SelectedColour(), PaletteColor(10));
  auto* list = new CColorListBox(panel, 1000);
  list->SetSize(wxRect(20, 70, 200, 160));
  TheCategories().Load(PrivateTempFolder());
  for (const auto& c : TheCategories().All()) list->Append(c.name, c.id);
  EXPECT_EQ(list->Count(), TheCategories().Count());
  list->SetSelection(1);
  EXPECT_EQ(list->CategoryOf(1), TheCategories().GetIdAt(1));
  auto* strip = new CNetButton(panel, wxID_ANY, "Funzioni generali\tClipdesk");
  strip->SetSize(wxRect(240, 70, 260, 30));
  auto* menu = new CMenuButton(panel, 1096, wxPoint(240, 120), wxSize(28, 24));
  int pressed = 0;
  panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++pressed; }, 1096);
  wxKeyEvent space(wxEVT_KEY_DOWN);
  space.m_keyCode = WXK_SPACE;
  menu->GetEventHandler()->ProcessEvent(space);
  EXPECT_EQ(pressed, 1);
  auto* fonts = new CCustComboBox(panel, wxID_ANY);
  fonts->SetSize(wxRect(240, 160, 220, -1));
  test::PumpEvents(100);
  EXPECT_TRUE(fonts->Filled());
  EXPECT_GT(fonts->GetCount(), 0u);
  fonts->SetSelection(0);
  EXPECT_EQ(fonts->SelectedFace(), fonts->GetString(0));
  (void)button;
  Photograph(frame, "colour_and_small_controls");
}

TEST_F(Controls, StatusBarAnimationFollowsItsPane) {
  wxStatusBar* bar = frame->CreateStatusBar(3);
  const int widths[] = {-1, 120, 60};
  bar->SetStatusWidths(3, widths);
  frame->SendSizeEvent();
  test::PumpEvents(50);
  CStatusbarAnimate* animation = CStatusbarAnimate::Create(frame, 131, 2);
  ASSERT_NE(animation, nullptr);
  wxRect pane;
  ASSERT_TRUE(bar->GetFieldRect(2, pane));
  EXPECT_EQ(animation->GetRect(), pane.Deflate(1));
  frame->SetSize(wxSize(700, 360));
  frame->SendSizeEvent();
  test::PumpEvents(100);
  animation->Place();
  ASSERT_TRUE(bar->GetFieldRect(2, pane));
  EXPECT_EQ(animation->GetRect(), pane.Deflate(1));
  // A frame without a status bar gets none.
  auto* other = new wxFrame(frame, wxID_ANY, "x");
  EXPECT_EQ(CStatusbarAnimate::Create(other, 131, 0), nullptr);
}

// Clicks on the cells of the focused row ask the owner to begin and end their edits.
TEST_F(Controls, CellEditListAsksForEdits) {
  auto* list = new CMyListCtrl(panel, 2000, wxPoint(10, 10), wxSize(480, 200));
  list->InsertColumn(0, "Nome", wxLIST_FORMAT_LEFT, 120);
  list->InsertColumn(1, "Indirizzo", wxLIST_FORMAT_LEFT, 200);
  list->InsertColumn(2, "Stato", wxLIST_FORMAT_LEFT, 100);
  for (int i = 0; i < 3; ++i) list->InsertItem(i, wxString::Format("riga %d", i));
  list->SetCellText(0, 1, "http://a");
  list->SetCellText(1, 1, "http://b");
  // A row with an empty second column is drawn in red while the column shows.
  EXPECT_EQ(list->GetItemTextColour(2), wxColour(255, 0, 0));
  EXPECT_NE(list->GetItemTextColour(1), wxColour(255, 0, 0));
  list->SetColumnWidth(1, 0);
  list->UpdateRowColours();
  EXPECT_NE(list->GetItemTextColour(2), wxColour(255, 0, 0));
  list->SetColumnWidth(1, 200);
  list->UpdateRowColours();
  test::PumpEvents(50);

  std::vector<std::pair<std::string, CellRef>> asked;
  panel->Bind(EVT_CV_CELL_BEGIN_EDIT, [&](wxCommandEvent& e) {
    asked.push_back({"begin", {e.GetInt(), static_cast<int>(e.GetExtraLong())}});
  });
  panel->Bind(EVT_CV_CELL_END_EDIT, [&](wxCommandEvent& e) {
    asked.push_back({"end", {e.GetInt(), static_cast<int>(e.GetExtraLong())}});
  });
  list->SetItemState(1, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
  wxRect cell;
  ASSERT_TRUE(list->GetSubItemRect(1, 2, cell));
  const wxPoint inStateCell = cell.GetPosition() + wxPoint(5, cell.height / 2);
  EXPECT_EQ(list->CellAt(inStateCell), (CellRef{1, 2}));
  list->ClickAt(inStateCell);
  list->ClickAt(inStateCell);  // the same cell again: nothing more
  // A real click arrives at the list's inner window of rows; column 0 ends the edit.
  ASSERT_TRUE(list->GetSubItemRect(1, 0, cell));
  wxWindow* rows = nullptr;
  for (wxWindow* child : list->GetChildren())
    if (!rows || child->GetSize().y > rows->GetSize().y) rows = child;
  ASSERT_NE(rows, nullptr);
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.SetEventObject(rows);
  const wxPoint inFirstCell = cell.GetPosition() + wxPoint(5, cell.height / 2);
  down.SetPosition(rows->ScreenToClient(list->ClientToScreen(inFirstCell)));
  rows->GetEventHandler()->ProcessEvent(down);
  test::PumpEvents(50);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, "begin");
  EXPECT_EQ(asked[0].second, (CellRef{1, 2}));
  EXPECT_EQ(asked[1].first, "end");
  EXPECT_EQ(asked[1].second, (CellRef{1, 2}));
  // Past the last column there is no cell.
  EXPECT_EQ(list->CellAt(wxPoint(470, inStateCell.y)).row, -1);
  Photograph(list, "cell_edit_list");
}

}  // namespace
}  // namespace cv
