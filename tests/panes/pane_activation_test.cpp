// The main window's active pane: who is told what when the activation moves.
#include "panes/pane_activation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv {
namespace {

struct Pane : ActivatablePane {
  explicit Pane(std::string n, std::vector<std::string>* log) : name(std::move(n)), log(log) {}
  void OnActivateView(bool activate, ActivatablePane* activated, ActivatablePane* deactivated) override {
    auto nameOf = [](ActivatablePane* p) { return p ? static_cast<Pane*>(p)->name : std::string("-"); };
    log->push_back(name + (activate ? " on " : " off ") + nameOf(activated) + "/" + nameOf(deactivated));
  }
  std::string name;
  std::vector<std::string>* log;
};

struct Panes : ::testing::Test {
  std::vector<std::string> log;
  Pane tree{"tree", &log}, list{"list", &log}, article{"article", &log};
  ActivePaneTracker t;
};

TEST_F(Panes, SwitchingTellsTheOldPaneAndThenTheNewOne) {
  t.SetActivePane(&tree, true);
  t.SetActivePane(&list, true);
  t.SetActivePane(&list, true);  // already active: nothing
  t.SetActivePane(&article, false);
  EXPECT_EQ(log, (std::vector<std::string>{"tree on tree/-", "tree off list/tree", "list on list/tree",
                                           "list off article/list"}));
  EXPECT_EQ(t.Active(), &article);
}

TEST_F(Panes, ContextHelpModeLeavesNoPaneActive) {
  t.SetActivePane(&tree, true);
  t.SetContextHelpMode(true);
  t.SetActivePane(&list, true);
  EXPECT_EQ(t.Active(), nullptr);
  EXPECT_EQ(log.back(), "tree off list/tree");
}

// A click into the active pane while the focus is elsewhere gives it the focus back
// without a change of pane; a click into another pane activates it.
TEST_F(Panes, MouseActivation) {
  t.SetActivePane(&tree, true);
  log.clear();
  t.MouseActivate(&tree, true);
  EXPECT_TRUE(log.empty());
  t.MouseActivate(&tree, false);
  EXPECT_EQ(log, (std::vector<std::string>{"tree on tree/tree"}));
  t.MouseActivate(&list, false);
  EXPECT_EQ(t.Active(), &list);
}

TEST_F(Panes, TheFrameGivesBackThePaneItHadWhenItWasDeactivated) {
  t.SetActivePane(&list, true);
  t.FrameDeactivated();
  t.SetActivePane(nullptr, false);
  log.clear();
  EXPECT_TRUE(t.FrameActivated(false, &tree));
  EXPECT_EQ(t.Active(), &list);
  // Nothing remembered: the tree pane.
  ActivePaneTracker fresh;
  EXPECT_TRUE(fresh.FrameActivated(false, &tree));
  EXPECT_EQ(fresh.Active(), &tree);
  ActivePaneTracker none;
  EXPECT_FALSE(none.FrameActivated(false, nullptr));
}

// Closing the right splitter while the list pane is active leaves no active pane, and
// the remembered pane is forgotten, so nothing points at the destroyed panes.
TEST_F(Panes, DestroyedPanesAreForgotten) {
  t.SetActivePane(&list, true);
  t.FrameDeactivated();
  log.clear();
  t.PaneDestroyed(&list);
  t.PaneDestroyed(&article);
  EXPECT_EQ(t.Active(), nullptr);
  EXPECT_EQ(t.LastActive(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"list off -/list"}));
  EXPECT_TRUE(t.FrameActivated(false, &tree));
  EXPECT_EQ(t.Active(), &tree);
}

}  // namespace
}  // namespace cv
