// The list pane's logic: cells and styles, the title column's width, the stored column
// order, the keys, the context menu, the two selections and the posts of their fills,
// sorting by a header click, and opening an article's address.
#include "panes/list_pane.h"

#include <cstring>

#include "classify/categories.h"
#include "panes_fixture.h"
#include "store/registry.h"

namespace cv::test {
namespace {

// Runs a real ListPane against a fake list control, a recording sink and the fixture's host and
// tables, so no window is needed. Selecting a node starts a fill whose results are posted to sink_
// and reach the pane when Deliver hands them over, so a test calls Deliver before it looks at rows
// or counts. Showing a row goes out through the host, which notes the index and calls SetShownRow
// on the pane. The free functions for cells, widths, column order, keys and menu are checked
// directly, without a fill.
class ListPaneTest : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    // The base SetUp comes first because it empties the data folder and makes it current. The cell
    // test then reads names and colours through the shared category list.
    LoadCategories();
    pane_ = std::make_unique<ListPane>(port_, &sink_, &sink_);
    host_.list = pane_.get();
  }
  void TearDown() override {
    // The host holds a plain pointer, so it is cleared before the pane is destroyed. The pane in
    // turn goes before the base class withdraws the host and deletes the tables.
    host_.list = nullptr;
    pane_.reset();
    PanesFixture::TearDown();
  }
  // Delivers what the fill posted, as the window does on the user-interface thread.
  void Deliver() {
    // The worker thread appends to these two vectors and the loops below read them without the
    // mutex, so the fill must have ended first. Counts are delivered before selections: the list
    // has its rows before one of them is selected.
    pane_->Cache().WaitCacheIdle();
    for (const auto& c : sink_.counts) pane_->OnItemCount(c.generation, c.count);
    // The sink stores a row to select in the same struct as a count, so s.count is a row index
    // here.
    for (const auto& s : sink_.selects) pane_->OnSelectRow(s.generation, s.count);
    sink_.counts.clear();
    sink_.selects.clear();
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> out;
    // Reads the cache in display order, so the result shows the current sort as well as which
    // articles were found.
    for (int i = 0; i < pane_->Cache().RowCount(); ++i) out.push_back(pane_->Cache().Row(i)->title);
    return out;
  }

  // The pane is built with both of these. Members are destroyed in reverse order, so they are
  // declared before pane_ to outlive it.
  FakeListPort port_;
  RecordingSink sink_;
  std::unique_ptr<ListPane> pane_;
};

ListRowRecord Row(int64_t date, int read, int category) {
  ListRowRecord r{};
  r.date = date;
  // The same value as date, which is why columns 5 and 6 are expected to show the same text.
  r.artDate = date;
  r.read = read;
  r.category = category;
  r.relevance = 42;
  std::strcpy(r.title, "Titolo");
  std::strcpy(r.paper, "Fonte");
  std::strcpy(r.section, "Sezione");
  std::strcpy(r.reviewName, "Rassegna");
  return r;
}

TEST_F(ListPaneTest, CellsShowTheRowAndAnUndatedRowShowsNothing) {
  // The id is looked up by position, since an id need not equal its place in the list.
  const int32_t cat = TheCategories().GetIdAt(3);
  const ListRowRecord r = Row(Day(2024, 3, 5), 0, cat);
  // The nullptr in column 8 means "ask GetCategoryName", because that text depends on the loaded
  // categories. Column 0 has no text.
  const char* expected[kListColumnCount] = {"", "42", "Titolo", "Fonte", "Sezione", "05.03.24", "05.03.24",
                                            "Rassegna", nullptr};
  for (int c = 0; c < kListColumnCount; ++c) {
    const std::string want = expected[c] != nullptr ? expected[c] : GetCategoryName(cat);
    EXPECT_EQ(ListCellText(r, c), want) << "column " << c;
  }
  EXPECT_EQ(ListCellText(Row(Day(2024, 3, 5), 0, 0), 8), "") << "no category name for category 0";
  // A date of 0 blanks the whole row: title, source and category are filled in here and still must
  // not appear.
  const ListRowRecord undated = Row(0, 0, cat);
  for (int c = 0; c < kListColumnCount; ++c) EXPECT_EQ(ListCellText(undated, c), "") << "column " << c;
  // read is 0 in this row too, so without the date rule it would be bold like r.
  EXPECT_FALSE(ListRowStyleOf(undated).bold) << "an undated row is never bold";
  EXPECT_TRUE(ListRowStyleOf(r).bold);
  EXPECT_FALSE(ListRowStyleOf(Row(Day(2024, 3, 5), 1, cat)).bold);
  EXPECT_EQ(ListRowStyleOf(r).colour, GetCategoryColor(cat));
  // Image 0 stands for unread and 1 for read.
  EXPECT_EQ(ListRowImage(r), 0);
  EXPECT_EQ(ListRowImage(Row(1, 1, 0)), 1);
  // The title column gives a tip; the date column, though it has text in its cell, gives none.
  EXPECT_EQ(ListTipText(r, 2), "Titolo");
  EXPECT_EQ(ListTipText(r, 5), "");
  EXPECT_EQ(FormatListDate(Day(2040, 1, 2)), "02.01.40") << "dates past 2038";
}

TEST_F(ListPaneTest, ColumnTitlesComeFromTheStringTable) {
  const char* titles[kListColumnCount] = {" ", " ", "Titolo", "Fonte", "Sezione", "Data", "Data articolo",
                                          "Rassegna", "Categoria"};
  int total = 0;
  for (int c = 0; c < kListColumnCount; ++c) {
    EXPECT_EQ(ListColumnTitle(c), titles[c]) << c;
    total += kListColumns[static_cast<size_t>(c)].width;
  }
  // The width test below builds its arithmetic on this sum, so a changed default width alters the
  // expected numbers there too.
  EXPECT_EQ(total, 807);
}

TEST_F(ListPaneTest, TheTitleColumnTakesUpTheRestOfTheWidth) {
  std::array<int, kListColumnCount> widths{};
  for (int c = 0; c < kListColumnCount; ++c) widths[static_cast<size_t>(c)] = kListColumns[static_cast<size_t>(c)].width;
  // The title starts at 200 and the usable width is the pane's less 47: 200 + 953 - 807 = 346.
  EXPECT_EQ(TitleColumnWidth(1000, widths), 346);
  EXPECT_EQ(TitleColumnWidth(700, widths), std::nullopt) << "200 + 653 - 807 = 46 is not above 50";
  EXPECT_EQ(TitleColumnWidth(600, widths), std::nullopt) << "a narrow pane changes nothing when the columns fit 640";
  widths[2] = 700;
  widths[8] = 50;
  // The new total is 807 + 500 for the title - 50 for column 8 = 1257, so the title gets 700 + 640
  // - 1257 = 83, still above 50.
  EXPECT_EQ(TitleColumnWidth(600, widths), 700 + 640 - 1257) << "a wide title shrinks to the 640 budget";
  widths[3] = 400;
  // Widening column 3 uses up more than the 33 that kept the title above 50, so no new width is
  // returned.
  EXPECT_EQ(TitleColumnWidth(600, widths), std::nullopt) << "but never to 50 or less";
}

TEST_F(ListPaneTest, TheStoredColumnOrderIsReadAndUsedOnlyWhenItNamesEveryColumnOnce) {
  EXPECT_EQ(ParseColumnOrder("2;0;1;3;4;5;6;7;8", 9), (std::vector<int>{2, 0, 1, 3, 4, 5, 6, 7, 8}));
  // The second argument caps the number of entries read: the 9 and 10 after the ninth are ignored,
  // not refused.
  EXPECT_EQ(ParseColumnOrder("8;7;6;5;4;3;2;1;0;9;10", 9), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
  // The parser returns a short list as it stands. Refusing an incomplete order is left to
  // LoadColumnOrder, checked below.
  EXPECT_EQ(ParseColumnOrder("2;0;", 9), (std::vector<int>{2, 0})) << "a trailing ';' ends the reading";
  EXPECT_EQ(ParseColumnOrder("", 9), std::vector<int>{});
  EXPECT_EQ(FormatColumnOrder({0, 1, 2}), "0;1;2");
  struct Case {
    const char* stored;
    std::vector<int> used;
  } cases[] = {
      {"2;0;1;3;4;5;6;7;8", {2, 0, 1, 3, 4, 5, 6, 7, 8}},
      {"2;0;1;3;4;5;6;7;8;9", {2, 0, 1, 3, 4, 5, 6, 7, 8}},
      {"2;2;1;3;4;5;6;7;8", {}},
      {"2;0;1", {}},
      {"9;0;1;3;4;5;6;7;8", {}},
      {"x;y", {}},
  };
  // An empty result means the stored order is not used. That happens for a repeated 2, for only
  // three entries, for a 9 outside 0 to 8 and for text that is no number; a surplus tenth entry
  // does no harm.
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kProductKey, "Column Order", c.stored));
    EXPECT_EQ(LoadColumnOrder(), c.used) << c.stored;
  }
  SaveColumnOrder({1, 0, 2, 3, 4, 5, 6, 7, 8});
  // Reads the raw string back, so the stored format is checked apart from the parser.
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "Column Order"), "1;0;2;3;4;5;6;7;8");
}

TEST_F(ListPaneTest, NavigationKeysNameTheirRow) {
  struct Case {
    ListKey key;
    int cur, top;
    int target;
  } cases[] = {
      {ListKey::kHome, 40, 30, 0},  {ListKey::kEnd, 40, 30, 99},    {ListKey::kUp, 40, 30, 39},
      {ListKey::kUp, 0, 0, -1},     {ListKey::kDown, 40, 30, 41},   {ListKey::kDown, 99, 80, -1},
      {ListKey::kPageUp, 40, 30, 30}, {ListKey::kPageUp, 30, 30, 10}, {ListKey::kPageUp, 15, 15, 0},
      {ListKey::kPageDown, 40, 30, 49}, {ListKey::kPageDown, 49, 30, 68}, {ListKey::kPageDown, 95, 90, 99},
      {ListKey::kOther, 40, 30, -1},
  };
  // With 100 rows and 20 to a page, the first page key goes to the edge of the visible page: from
  // 40 with top 30, to 30 or 49. Pressed at the edge it moves on, 30 - 20 = 10 and 49 + 19 = 68,
  // and is held within 0 and 99. A target of -1 means there is no row to go to.
  for (const Case& c : cases)
    EXPECT_EQ(ListKeyTarget(c.key, c.cur, 100, 100, c.top, 20), c.target)
        << static_cast<int>(c.key) << " from " << c.cur;
}

TEST_F(ListPaneTest, TheContextMenuOffersTheArticleCommandsAndOneItemPerCategory) {
  // A list of its own, because the end of the test adds 40 categories that must not get into the
  // shared one.
  CCategoryData cats;
  ASSERT_TRUE(cats.Load(dir_));
  const auto menu = ListContextMenu(cats, false);
  std::vector<std::string> texts;
  for (const MenuEntry& e : menu) texts.push_back(e.IsSeparator() ? "-" : e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Sfoglia sul &Web", "-", "&Categorie", "&Definisci categorie",
                                             "Classificazione automatica", "-", "&Modifica dati articolo...",
                                             "&Aggiungi...", "S&posta...", "Cambia data...", "&Ricarica...", "-",
                                             "Salva &come...", "&Invia...", "&Stampa...", "-", "&Elimina"}));
  // Separators count as entries, so the indexes 2 and 4 follow the order of the texts above.
  const MenuEntry& categories = menu[2];
  ASSERT_EQ(static_cast<int>(categories.items.size()), cats.Count());
  for (int k = 0; k < cats.Count(); ++k) {
    // The command id follows the position in the list, while categoryId carries the category's own
    // id. The two must not be confused when a command is handled.
    EXPECT_EQ(categories.items[static_cast<size_t>(k)].id, kListCmdCategoryFirst + k);
    EXPECT_EQ(categories.items[static_cast<size_t>(k)].categoryId, cats.GetIdAt(k));
    EXPECT_EQ(categories.items[static_cast<size_t>(k)].swatch, cats.GetColor(cats.GetIdAt(k)));
  }
  const MenuEntry& learning = menu[4];
  ASSERT_EQ(learning.items.size(), 5u);
  EXPECT_FALSE(learning.items[0].enabled) << "\"Stato:\" is greyed";
  EXPECT_EQ(learning.items[4].id, kListCmdClassifyNow);
  const auto browser = ListContextMenu(cats, true);
  // The browser form appends three entries after the article commands, so the indexes used above
  // stay valid.
  ASSERT_EQ(browser.size(), menu.size() + 3);
  EXPECT_EQ(browser[menu.size() + 1].text, "Stop");
  EXPECT_EQ(browser[menu.size() + 2].text, "Aggiorna...");
  EXPECT_EQ(browser[menu.size() + 2].id, kListCmdBrowserRefresh);
  // More categories than commands: the list stops at the last category command.
  for (int i = 0; i < 40; ++i) cats.Add("Extra " + std::to_string(i), 0);
  EXPECT_EQ(ListContextMenu(cats, false)[2].items.back().id, kListCmdCategoryLast);
}

TEST_F(ListPaneTest, AReviewSelectionFillsTheListAndSelectsThePendingRow) {
  const int32_t id = AddReview("Esteri");
  AddArticles({{.review = id, .date = Day(2024, 1, 1), .title = "a"},
               {.review = id, .date = Day(2024, 1, 2), .title = "b"},
               {.review = 99, .title = "other"}});
  // Pretends a search is under way, so that the pane has something to stop.
  host_.findRunning = true;
  NodeRef node;
  node.kind = NodeKind::kReview;
  node.reviewId = id;
  // The 1 is the row to show once the fill is done. It comes back through PostSelectRow and is the
  // "a" row, as the newest article comes first.
  pane_->ShowReviewSelection(node, 1);
  EXPECT_EQ(host_.findStops, 1) << "find in archive writes the rows: it is stopped first";
  EXPECT_EQ(pane_->Expression(), "ARTICLES->ID=" + std::to_string(id));
  // The fake starts at -2, so -1 proves that the pane itself removed the arrow. The sort on column
  // 5 is in force all the same.
  EXPECT_EQ(port_.arrowColumn, -1);
  Deliver();
  EXPECT_EQ(port_.count, 2);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(host_.shown, (std::vector<int>{1}));
  EXPECT_EQ(port_.FocusedSelectedRow(), 1);
  EXPECT_TRUE(port_.hasFocus);
  EXPECT_EQ(pane_->SortColumn(), 5);
  EXPECT_FALSE(pane_->SortAscending());
}

TEST_F(ListPaneTest, PostsOfAFillThatWasReplacedAreDropped) {
  AddArticles({{.review = 1}, {.review = 1}, {.review = 2}});
  NodeRef first;
  first.kind = NodeKind::kReview;
  first.reviewId = 1;
  pane_->ShowReviewSelection(first, 0);
  // Both posts of the first fill must be in the sink before they are copied, or there would be
  // nothing stale to replay.
  pane_->Cache().WaitCacheIdle();
  auto stale = sink_.counts;
  auto staleSelects = sink_.selects;
  // Emptied so that Deliver below hands over the second fill's posts alone.
  sink_.counts.clear();
  sink_.selects.clear();
  NodeRef second = first;
  second.reviewId = 2;
  pane_->ShowReviewSelection(second, -1);
  Deliver();
  EXPECT_EQ(port_.count, 1);
  // The generation in each post still names the first fill, and by that the pane tells it from the
  // current one.
  for (const auto& c : stale) pane_->OnItemCount(c.generation, c.count);
  for (const auto& s : staleSelects) pane_->OnSelectRow(s.generation, s.count);
  EXPECT_EQ(port_.count, 1) << "the first fill's count of 2 arrived late and was dropped";
  // The first selection asked for row 0 and the second for none, so any index here would come from
  // the stale post.
  EXPECT_TRUE(host_.shown.empty());
}

TEST_F(ListPaneTest, AFilterSelectionUsesTheFilterAndRemembersTheArticleDateSort) {
  // Criterion type 0 with comparison 0 and an empty value becomes READ=0. With all set, no reviews
  // are listed and the ID<>-1 part stands in their place.
  AddFilter(10, "Non lette", true, {}, 0, 0);
  AddArticles({{.review = 1, .read = 1}, {.review = 2, .read = 0}});
  NodeRef node;
  node.kind = NodeKind::kFilter;
  node.filterId = 10;
  pane_->ShowFilterSelection(node, -1);
  EXPECT_EQ(pane_->Expression(), "ARTICLES->ID<>-1.AND.((ARTICLES->READ=0))");
  Deliver();
  // The articles belong to different reviews, and only the unread one passes.
  EXPECT_EQ(port_.count, 1);
  EXPECT_EQ(pane_->SortColumn(), 6);
  EXPECT_TRUE(pane_->SortAscending());
}

TEST_F(ListPaneTest, HeaderClicksSortAndShowTheFocusedArticleAgain) {
  AddArticles({{.date = Day(2024, 1, 1), .title = "b"},
               {.date = Day(2024, 1, 2), .title = "c"},
               {.date = Day(2024, 1, 3), .title = "a"}});
  // A default node takes in all three articles. Newest first gives "a", "c", "b".
  pane_->ShowReviewSelection(NodeRef{}, -1);
  Deliver();
  ASSERT_EQ(Titles(), (std::vector<std::string>{"a", "c", "b"}));
  port_.SetRowState(1, true);  // "c" focused and selected
  // Sorting works on the rows already in the cache: the new order is checked without another
  // Deliver.
  pane_->ColumnClick(2);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(port_.arrowColumn, 2);
  EXPECT_TRUE(port_.arrowAscending);
  EXPECT_EQ(port_.FocusedSelectedRow(), 2) << "the same article, found by its record number";
  EXPECT_EQ(port_.visible, 2);
  EXPECT_EQ(pane_->ShownRow(), 2);
  pane_->ColumnClick(2);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"c", "b", "a"})) << "the same column again: descending";
  EXPECT_FALSE(port_.arrowAscending);
  // Comes straight after a descending sort, so the ascending result shows that the direction does
  // not carry over to another column.
  pane_->ColumnClick(0);
  EXPECT_EQ(port_.arrowColumn, -1) << "the read-state column shows no arrow";
  EXPECT_TRUE(pane_->SortAscending()) << "another column starts ascending";
  port_.ClearSelection();
  // The fake's ClearSelection leaves the focus row alone, so it is reset by hand.
  port_.focus = -1;
  host_.shown.clear();
  pane_->ColumnClick(2);
  EXPECT_TRUE(port_.selected.empty()) << "with no focused row nothing is selected";
  EXPECT_TRUE(host_.shown.empty());
}

TEST_F(ListPaneTest, KeysShowTheirRowAndDeleteAsksFirst) {
  AddArticles({{.title = "x"}, {.title = "y"}, {.title = "z"}});
  pane_->ShowReviewSelection(NodeRef{}, -1);
  Deliver();
  // Gives the keys a row to start from: Down then goes from 0 to 1.
  pane_->SetShownRow(0);
  EXPECT_TRUE(pane_->KeyDown(ListKey::kDown, 0, 10));
  EXPECT_EQ(host_.shown.back(), 1);
  EXPECT_EQ(port_.SelectedRows(), (std::vector<int>{1}));
  host_.shown.clear();
  EXPECT_TRUE(pane_->KeyDown(ListKey::kEnd, 0, 10));
  EXPECT_EQ(host_.shown, (std::vector<int>{2}));
  // The key counts as handled even when there is nowhere to go; an unknown key returns false.
  EXPECT_TRUE(pane_->KeyDown(ListKey::kDown, 0, 10));
  EXPECT_EQ(host_.shown, (std::vector<int>{2})) << "Down on the last row shows nothing new";
  EXPECT_FALSE(pane_->KeyDown(ListKey::kOther, 0, 10));
  // Rows 0 and 2 are now selected, hence the question about two articles.
  port_.SetRowState(0, true);
  port_.SetRowState(2, true);
  host_.confirm = false;
  EXPECT_TRUE(pane_->KeyDown(ListKey::kDelete, 0, 10));
  ASSERT_EQ(host_.questions.size(), 1u);
  EXPECT_EQ(host_.questions[0], FormatDeleteQuestion(2));
  EXPECT_EQ(pane_->Cache().RowCount(), 3) << "the user said no";
  host_.confirm = true;
  // Backspace deletes just as Delete does. The selection survived the refusal, so 3 - 2 leaves one
  // row.
  EXPECT_TRUE(pane_->KeyDown(ListKey::kBack, 0, 10));
  EXPECT_EQ(pane_->Cache().RowCount(), 1);
  g_Settings.hideDeletePopup = 1;
  port_.SetRowState(0, true);
  EXPECT_TRUE(pane_->KeyDown(ListKey::kDelete, 0, 10));
  // The two are the refused question and the one for Backspace.
  EXPECT_EQ(host_.questions.size(), 2u) << "the hidden question is not asked";
  EXPECT_EQ(pane_->Cache().RowCount(), 0);
}

TEST_F(ListPaneTest, DoubleClickOpensTheStoredAddress) {
  const auto r = AddArticles({{.url = "https://example.org/first"}, {.url = "https://example.org/second"}});
  pane_->ShowReviewSelection(NodeRef{}, -1);
  Deliver();
  // Both articles have the default date, and the one added first ends up in row 1.
  port_.SetRowState(1, true);
  pane_->OpenFocusedAddress();
  EXPECT_EQ(host_.opened, (std::vector<std::string>{"https://example.org/first"}));
  // A record that is gone opens an empty address.
  ASSERT_TRUE(db_->articles.Open(0));
  db_->articles.table()->Go(r[0]);
  db_->articles.table()->Delete();
  db_->articles.Close();
  // The table holds two records, so 77 matches none. The address is looked up by record number at
  // the time of opening, not kept in the row.
  pane_->Cache().Row(1)->recno = 77;
  pane_->OpenFocusedAddress();
  EXPECT_EQ(host_.opened.back(), "");
  host_.frame = false;
  pane_->OpenFocusedAddress();
  // Still the first address and the empty one.
  EXPECT_EQ(host_.opened.size(), 2u) << "nothing without a main window";
}

}  // namespace
}  // namespace cv::test
