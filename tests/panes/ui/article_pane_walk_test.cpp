// The article pane as a user steps through the article list with the arrow keys, in the
// real web view (Xvfb): light articles and articles heavy to lay out, one key a second,
// the header and the page drawn below it read back at every step.
#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "article_pane_window.h"
#include "panes/article_page.h"
#include "panes/show_article.h"

namespace cv {
namespace {

using test::ArticleColour;
using test::Hex;
using test::Near;
using test::ScreenPixel;
using test::WaitFor;

// The kinds of article of the walk: a light page, and pages heavy to lay out, each of
// one colour (its background), the mark of its own the screen shows.
enum class Kind { kLight, kStyledBoxes, kParagraphsAtTheLimit, kMillionParagraphs };

std::string WalkPage(uint32_t rgb, Kind kind) {
  const std::string colour = "#" + Hex(rgb);
  std::string page = "<html><head><title>p</title><style>html,body{margin:0;background:" + colour +
                     "}</style></head><body>";
  switch (kind) {
    case Kind::kLight:
      page += "<div style=\"height:2000px\"></div>";
      break;
    case Kind::kStyledBoxes: {
      int n = 0;
      while (page.size() < kMaxShownPage - 4096)
        page += "<div style=\"float:left;width:" + std::to_string(20 + n++ % 30) +
                "px;height:9px;margin:1px;background:" + colour + ";border-radius:3px;box-shadow:0 0 3px " + colour +
                ";opacity:.99\"></div>";
      break;
    }
    case Kind::kParagraphsAtTheLimit:
      // Plain paragraphs, cut at the elements the pane shows.
      for (size_t i = 0; i < kMaxShownElements + 1000; ++i)
        page += "<p style=\"color:" + colour + "\">Paragrafo " + std::to_string(i) + "</p>\n";
      break;
    case Kind::kMillionParagraphs:
      for (int i = 0; i < 1000000; ++i) page += "<p style=\"color:" + colour + "\">" + std::to_string(i) + "</p>";
      break;
  }
  return page + "</body></html>";
}

class ArticleWalk : public test::ArticlePaneWindow {
 protected:
  void SetUp() override {
    test::ArticlePaneWindow::SetUp();
    // The article list above the pane, as in the main window: a row chosen there, by
    // the keys or a click, is shown in the pane.
    list_box_ = new wxListBox(frame_, wxID_ANY, wxDefaultPosition, wxSize(-1, 120));
    frame_->GetSizer()->Insert(0, list_box_, 0, wxEXPAND);
    frame_->Layout();
    list_box_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) {
      showing_.Show(e.GetSelection(), false, nullptr, list_, pane_, nullptr);
    });
  }
  void TearDown() override {
    list_box_->Destroy();
    frame_->Layout();
    test::ArticlePaneWindow::TearDown();
  }
  wxListBox* list_box_ = nullptr;
};

// Steps through articles whose pages are each of a colour of their own, every fourth
// one heavy to lay out (styled boxes, plain paragraphs at the elements the pane shows, a
// million short paragraphs), with the Down key once a second, as a user reads the list;
// then waits on each heavy one chosen again. Whenever the header names an article, the
// page drawn below it is that article's or none (the pane's "Caricamento…" while it
// waits for the page's first frame), never another's: read back ten times a second.
TEST_F(ArticleWalk, TheKeysStepThroughTheListAndTheHeaderIsNeverOverAnotherArticlesPage) {
  constexpr int kRows = 24;
  const Kind heavyKinds[] = {Kind::kStyledBoxes, Kind::kParagraphsAtTheLimit, Kind::kMillionParagraphs};
  std::vector<uint32_t> colours;
  std::vector<Kind> kinds;
  for (int i = 0; i < kRows; ++i) {
    colours.push_back(ArticleColour(i, kRows));
    kinds.push_back(i % 4 == 2 ? heavyKinds[(i / 4) % 3] : Kind::kLight);
    list_.rows.push_back(Row(AddArticle(WalkPage(colours[i], kinds[i]), "Articolo " + std::to_string(i))));
    list_box_->Append("Articolo " + std::to_string(i));
  }
  const wxRect area = pane_->Browser()->GetScreenRect();
  const std::vector<wxPoint> points = {area.GetTopLeft() + wxPoint(30, 30),
                                       area.GetTopLeft() + wxPoint(area.width / 2, area.height / 2),
                                       area.GetBottomRight() - wxPoint(30, 30)};
  std::vector<std::string> faults;
  int looks = 0;
  // The article the header names and the one whose page is drawn, at this moment.
  const auto look = [&](const std::string& when) {
    ++looks;
    const std::string header = pane_->TitleField()->GetValue().utf8_string();
    bool own = false;
    for (const wxPoint& at : points) {
      const uint32_t pixel = ScreenPixel(at);
      for (int other = 0; other < kRows; ++other) {
        if (!Near(pixel, colours[other])) continue;
        if ("Articolo " + std::to_string(other) == header) own = true;
        else faults.push_back(when + ": header \"" + header + "\" over the page of Articolo " + std::to_string(other));
      }
    }
    return own;
  };

  // The first row, chosen by a click, is shown before the walk begins.
  wxUIActionSimulator input;
  const wxPoint first = list_box_->ClientToScreen(wxPoint(40, 8));
  input.MouseMove(first);
  ASSERT_TRUE(WaitFor([&] { return wxGetMousePosition() == first; }));
  input.MouseClick();
  ASSERT_TRUE(WaitFor([&] { return list_box_->GetSelection() == 0; }));
  ASSERT_TRUE(WaitFor([&] { return look("the first row") && pane_->PageDrawn(); }, 60));

  int drawnInTheirSecond = 0, heavyRowsDrawn = 0;
  for (int row = 1; row < kRows; ++row) {
    const auto pressed = std::chrono::steady_clock::now();
    input.Char(WXK_DOWN);
    bool drawn = false;
    while (std::chrono::steady_clock::now() - pressed < std::chrono::seconds(1)) {
      test::PumpEvents(100);
      drawn = look("row " + std::to_string(row) + " (walk)") || drawn;
    }
    ASSERT_EQ(list_box_->GetSelection(), row) << "the key did not reach the list";
    if (drawn && kinds[row] == Kind::kLight) ++drawnInTheirSecond;
    if (drawn && kinds[row] != Kind::kLight) ++heavyRowsDrawn;
  }
  // Each heavy row chosen again by a click, and waited on until its page is drawn (or
  // given up with the pane's notice on a machine too busy for its bound).
  for (int row = 0; row < kRows; ++row) {
    if (kinds[row] == Kind::kLight) continue;
    list_box_->SetSelection(row);
    showing_.Show(row, false, nullptr, list_, pane_, nullptr);
    EXPECT_TRUE(WaitFor(
        [&] {
          test::PumpEvents(50);
          return look("row " + std::to_string(row) + " (waited on)") ||
                 PolledBody().find("interrotta") != std::string::npos;
        },
        ArticleBrowser::kShowWorkBoundMs / 1000 + 30))
        << row;
  }
  // Each fault once, with how many looks saw it.
  std::map<std::string, int> seen;
  for (const std::string& fault : faults) ++seen[fault];
  std::string listed;
  for (const auto& [fault, times] : seen) listed += fault + " (" + std::to_string(times) + " looks)\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << looks << " looks at another article's page:\n" << listed;
  std::printf("%d looks; light rows drawn within their second: %d; heavy rows drawn within their second: %d\n", looks,
              drawnInTheirSecond, heavyRowsDrawn);
  test::SaveScreenshot(frame_, "article_pane_walk_with_the_keys");
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// Nothing chosen (a review chosen in the tree, the rows just deleted, a search begun):
// the pane's header says "<nessuna>" and the page area is empty, both at once and for as
// long as nothing is chosen, whether an article was shown before or not: neither the
// article left nor the pane's word for a page on its way ("Caricamento…"); and an
// article chosen next is shown.
TEST_F(ArticleWalk, WithNothingChosenThePageAreaIsEmpty) {
  const uint32_t colour = ArticleColour(3, 8);
  list_.rows.push_back(Row(AddArticle(WalkPage(colour, Kind::kLight), "Articolo")));
  const uint32_t background = 0xFFFFFF & wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW).GetRGB();
  const uint32_t empty = ((background & 0xFF) << 16) | (background & 0xFF00) | (background >> 16);
  // The page area once the list above it is laid out.
  ASSERT_TRUE(WaitFor([&] { return pane_->Browser()->GetScreenRect().y > list_box_->GetScreenRect().GetBottom(); }));
  const wxRect area = pane_->Browser()->GetScreenRect();
  const struct {
    const char* name;
    bool articleBefore;
    int times;  // asked for twice in a row: two commands that leave nothing chosen, one after the other
  } cases[] = {{"at the start", false, 1}, {"after an article", true, 1}, {"twice after an article", true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.articleBefore) {
      ShowAndWait(0);
      ASSERT_TRUE(WaitFor([&] { return Near(ScreenPixel(area.GetTopLeft() + wxPoint(30, 30)), colour); }, 60));
    }
    for (int i = 0; i < c.times; ++i) pane_->ShowHomePage(true);
    EXPECT_EQ(pane_->TitleField()->GetValue(), "<nessuna>");
    // Read back over four seconds: every pixel of the page area's top left, where the
    // pane would write its word, and of its middle, is the empty page's.
    std::vector<std::string> faults;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < until && faults.size() < 5) {
      GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y,
                                                   std::min(area.width, 240), std::min(area.height, 60));
      ASSERT_NE(shot, nullptr);
      const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
      const guchar* pixels = gdk_pixbuf_get_pixels(shot);
      int unlike = 0;
      for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
          const guchar* p = pixels + y * stride + x * channels;
          if (!Near((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2], empty)) ++unlike;
        }
      g_object_unref(shot);
      const uint32_t middle = ScreenPixel(area.GetTopLeft() + wxPoint(area.width / 2, area.height / 2));
      if (unlike > 0 || !Near(middle, empty))
        faults.push_back(std::to_string(unlike) + " pixels unlike the empty page at the top left, middle " +
                         Hex(middle));
      test::PumpEvents(100);
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " looks, the first: " << faults.front();
    EXPECT_EQ(pane_->TitleField()->GetValue(), "<nessuna>");
  }
  // An article chosen then is shown.
  list_.shownRow = -1;
  ASSERT_TRUE(showing_.Show(0, false, nullptr, list_, pane_, nullptr));
  EXPECT_TRUE(WaitFor([&] { return Near(ScreenPixel(area.GetTopLeft() + wxPoint(30, 30)), colour); }, 60));
}

}  // namespace
}  // namespace cv
