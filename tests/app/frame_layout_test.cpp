// The main window's placement rules.
#include "app/frame_layout.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

// The last two numbers are the left and top end of the area windows may use. They are 0 here, so
// nothing may lie at a negative position.
const ScreenMetrics kScreen{1920, 1080, 0, 0};
// With -1280 as left end, x from -1280 up to 0 is usable as well.
const ScreenMetrics kLeftMonitor{1920, 1080, -1280, 0};
const ScreenMetrics kUpperMonitor{1920, 1080, 0, -1024};

// The rule behind the table: a rectangle is shifted until enough of it shows, and its size is
// kept. At the right, 20 pixels stay visible (1920 - 20 = 1900), at the bottom 40 (1080 - 40 =
// 1040). At the left and top, a negative position survives only if the whole rectangle lies beyond
// 0 and the screen reaches that far. One that straddles 0 is pulled to 0 even with a left monitor.
TEST(FrameLayout, ClampRectToScreen) {
  struct Case {
    const char* name;
    ScreenRect in;
    ScreenMetrics screen;
    ScreenRect out;
  } cases[] = {
      {"inside stays", {100, 100, 300, 400}, kScreen, {100, 100, 300, 400}},
      {"past the right edge: 20 pixels in", {1950, 100, 2050, 300}, kScreen, {1900, 100, 2000, 300}},
      {"past the bottom: 40 pixels in", {100, 1100, 200, 1300}, kScreen, {100, 1040, 200, 1240}},
      {"half off the left: to 0", {-50, 10, 50, 210}, kScreen, {0, 10, 100, 210}},
      {"above the top: to 0", {10, -30, 110, 170}, kScreen, {10, 0, 110, 200}},
      {"wholly left on a left monitor stays", {-1000, 10, -900, 210}, kLeftMonitor, {-1000, 10, -900, 210}},
      {"left of the left monitor: to its edge", {-1500, 10, -1400, 210}, kLeftMonitor, {-1280, 10, -1180, 210}},
      {"wholly left without a left monitor: to 0", {-1500, 10, -1400, 210}, kScreen, {0, 10, 100, 210}},
      {"half left on a left monitor: to 0", {-50, 10, 50, 210}, kLeftMonitor, {0, 10, 100, 210}},
      {"above the upper monitor: to its edge", {10, -1500, 110, -1300}, kUpperMonitor, {10, -1024, 110, -824}},
      {"wholly above on the upper monitor stays", {10, -500, 110, -300}, kUpperMonitor, {10, -500, 110, -300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call changes its argument in place, so it works on a copy and c.in stays available for
    // the size checks.
    ScreenRect r = c.in;
    ClampRectToScreen(r, c.screen);
    EXPECT_EQ(r, c.out);
    // A clamped rectangle may still hang over the edge: 1950 to 2050 becomes 1900 to 2000, still
    // 100 wide. Cutting it at 1920 would fail here.
    EXPECT_EQ(r.Width(), c.in.Width());
    EXPECT_EQ(r.Height(), c.in.Height());
  }
}

TEST(FrameLayout, FitRectToScreenNeverLargerThanTheScreen) {
  // This one is 3100 by 2100, too large both ways, so it is cut to the screen's size and placed at
  // its corner.
  ScreenRect r{-100, -100, 3000, 2000};
  FitRectToScreen(r, kScreen);
  EXPECT_EQ(r, (ScreenRect{0, 0, 1920, 1080}));
  // This one is 300 by 300 and fits, so it keeps its size and is shifted until it is wholly
  // visible: 1920 - 300 = 1620 and 1080 - 300 = 780. Clamping is content with a visible strip;
  // fitting is not.
  ScreenRect hanging{1800, 900, 2100, 1200};
  FitRectToScreen(hanging, kScreen);
  EXPECT_EQ(hanging, (ScreenRect{1620, 780, 1920, 1080}));
}

TEST(FrameLayout, TreeWidthAndListHeight) {
  struct {
    // Both ends of the range 10 to 500 are usable. 9 and 501 fall just outside and give the
    // default of 180, as does the largest 32-bit value.
    uint32_t stored;
    int width;
  } cases[] = {{0, 180}, {9, 180}, {10, 10}, {250, 250}, {500, 500}, {501, 180}, {0xFFFFFFFF, 180}};
  for (const auto& c : cases) EXPECT_EQ(InitialTreeWidth(c.stored), c.width) << c.stored;
  // A default for the desktop's font stands only for a value that cannot be used.
  EXPECT_EQ(InitialTreeWidth(0, 260), 260);
  EXPECT_EQ(InitialTreeWidth(501, 260), 260);
  EXPECT_EQ(InitialTreeWidth(200, 260), 200);
  // The list gets a third of the height, rounded down: 901 / 3 gives 300. With the flag set it
  // gets no height at all.
  EXPECT_EQ(ListPaneHeight(900, false), 300);
  EXPECT_EQ(ListPaneHeight(901, false), 300);
  EXPECT_EQ(ListPaneHeight(900, true), 0);
}

TEST(FrameLayout, CategoriesWindowFollowsTheFrame) {
  // The frame is 1000 by 800. The move shifts it by +50 and -20, so the window goes from (1000,
  // 300) to (1050, 280). The resize adds 200 to the width and 100 to the height, and only the 200
  // reaches the window. The last drag would put the window's left at 2000, which the clamping
  // brings back to 1920 - 20 = 1900.
  const ScreenRect frame{100, 100, 1100, 900};
  const ScreenRect window{1000, 300, 1100, 500};
  // Moved: by the frame's displacement.
  EXPECT_EQ(FollowFrameMove(window, frame, {150, 80, 1150, 880}, kScreen), (ScreenRect{1050, 280, 1150, 480}));
  // Resized: by the change of width only.
  EXPECT_EQ(FollowFrameSize(window, frame, {100, 100, 1300, 1000}, kScreen), (ScreenRect{1200, 300, 1300, 500}));
  // Dragged far right: kept on the screen.
  EXPECT_EQ(FollowFrameMove(window, frame, {1100, 100, 2100, 900}, kScreen).left, 1900);
}

TEST(FrameLayout, CategoriesWindowPlace) {
  const ScreenRect frame{0, 0, 1000, 800};
  // With nothing stored the window is 100 by 200, with its right edge 10 pixels inside the
  // frame's: 1000 - 10 = 990, and 990 - 100 = 890.
  EXPECT_EQ(CategoryWindowPlace(false, {}, frame, kScreen), (ScreenRect{890, 300, 990, 500}));
  // A stored rectangle without area counts as not stored.
  EXPECT_EQ(CategoryWindowPlace(true, {5, 5, 5, 5}, frame, kScreen), (ScreenRect{890, 300, 990, 500}));
  EXPECT_EQ(CategoryWindowPlace(true, {10, 20, 110, 220}, frame, kScreen), (ScreenRect{10, 20, 110, 220}));
  EXPECT_EQ(CategoryWindowPlace(true, {-1500, 20, -1400, 220}, frame, kLeftMonitor).left, -1280);
  // Wider when the names need it, never narrower than 100; a stored size stays.
  EXPECT_EQ(CategoryWindowPlace(false, {}, frame, kScreen, 146), (ScreenRect{844, 300, 990, 500}));
  // The right edge stays at 990 whatever the width, so a wider window grows to the left: 990 - 146
  // = 844 above, and here 990 - 100 = 890.
  EXPECT_EQ(CategoryWindowPlace(false, {}, frame, kScreen, 60), (ScreenRect{890, 300, 990, 500}));
  EXPECT_EQ(CategoryWindowPlace(true, {10, 20, 110, 220}, frame, kScreen, 146), (ScreenRect{10, 20, 110, 220}));
  EXPECT_TRUE(CategoryWindowWanted("yes"));
  EXPECT_TRUE(CategoryWindowWanted("YES"));
  EXPECT_FALSE(CategoryWindowWanted("no"));
  EXPECT_FALSE(CategoryWindowWanted(""));
  // Case is ignored but blanks are not trimmed, so a trailing space makes the word a different
  // one.
  EXPECT_FALSE(CategoryWindowWanted("yes "));
}

TEST(FrameLayout, AStoredCategoriesPlaceIsMadeUsable) {
  // The menus and toolbar of a maximised main window.
  const ScreenRect bars{0, 20, 1920, 90};
  // Two corrections can meet in one case: a width below namesWidth is raised to it, and a place
  // overlapping the bars moves down to their bottom edge at 90 with its height kept. From {0, 0,
  // 100, 200} this gives 139 wide and 90 to 290 high. Widening can push the right edge off the
  // screen: 1850 + 139 = 1989, so the window moves left by 69 to 1781.
  struct Case {
    const char* name;
    ScreenRect stored;
    int namesWidth;
    ScreenRect out;
  } cases[] = {
      {"beside the bars, wide enough: stays", {1700, 300, 1840, 500}, 139, {1700, 300, 1840, 500}},
      {"at the corner, 100 wide: below the bars, as wide as the names", {0, 0, 100, 200}, 139, {0, 90, 139, 290}},
      {"over the toolbar only: below it", {500, 60, 640, 260}, 139, {500, 90, 640, 290}},
      {"widened at the right edge: kept on the screen", {1850, 300, 1900, 500}, 139, {1781, 300, 1920, 500}},
      {"below the bars already, narrow: wider only", {10, 400, 60, 600}, 139, {10, 400, 149, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UsableCategoryPlace(c.stored, c.namesWidth, bars, kScreen), c.out);
  }
  // Without bars to keep free (the window not laid out yet) only the width counts.
  EXPECT_EQ(UsableCategoryPlace({0, 0, 100, 200}, 139, {}, kScreen), (ScreenRect{0, 0, 139, 200}));
}

TEST(FrameLayout, CompanionAfterActivation) {
  // The baseline in which the window is shown. The cases below depart from it, so each one names
  // the fact that decides its result.
  ActivationFacts shown{.active = true, .minimised = false, .wanted = true, .printOpen = false, .exists = true};
  EXPECT_EQ(CompanionAfterActivation(shown), CompanionAction::kShow);
  struct Case {
    const char* name;
    // Losing activation hides the window, unless the activation went to the companion itself.
    // Hiding it then would make it vanish under the user's click.
    ActivationFacts facts;
    CompanionAction action;
  } cases[] = {
      {"deactivated", {.active = false, .wanted = true, .exists = true}, CompanionAction::kHide},
      {"minimised", {.active = true, .minimised = true, .wanted = true, .exists = true}, CompanionAction::kHide},
      {"not wanted", {.active = true, .wanted = false, .exists = true}, CompanionAction::kHide},
      {"printing", {.active = true, .wanted = true, .printOpen = true, .exists = true}, CompanionAction::kHide},
      {"click into the window itself", {.active = false, .wanted = true, .exists = true, .otherIsCompanion = true},
       CompanionAction::kLeave},
      {"a run is busy", {.active = true, .wanted = true, .exists = true, .runBusy = true}, CompanionAction::kLeave},
      {"no window", {.active = true, .wanted = true, .exists = false}, CompanionAction::kLeave},
  };
  for (const auto& c : cases) EXPECT_EQ(CompanionAfterActivation(c.facts), c.action) << c.name;
}

TEST(FrameLayout, StatusTextAndArchiving) {
  // The position is counted from 0 and shown from 1.
  EXPECT_EQ(ArticlePositionText(0, 12), "Articolo 1 di 12");
  EXPECT_EQ(ArticlePositionText(11, 12), "Articolo 12 di 12");
  EXPECT_EQ(ArticlePositionText(-1, 0), "") << "an emptied list leaves no old position behind";
  // A count of 0 gives an empty text whatever the position is.
  EXPECT_EQ(ArticlePositionText(4, 0), "");
  const int64_t day = 24 * 3600;
  const int64_t now = 1700000000;
  // Archiving is due only after more than the given number of days: 15 days is due, exactly 14 is
  // not. The last argument, when true, holds it back even then.
  EXPECT_TRUE(ArchiveDue(now - 15 * day, 14, now, false));
  EXPECT_FALSE(ArchiveDue(now - 14 * day, 14, now, false));
  EXPECT_FALSE(ArchiveDue(now - 15 * day, 14, now, true));
  // A last time of 0 needs no special case to be due: it lies more than 19,000 days before now.
  EXPECT_TRUE(ArchiveDue(0, 14, now, false));
}

}  // namespace
}  // namespace cv
