// The review sheet's page models: the checks of the Generale page with the sheet's
// routing of refusals, the Fonti records, filters, Space rule and copy from a stored
// review, the Sezioni ticks, and the Indirizzi and Rss rows that keep their entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/string_table.h"
#include "reviews/papers_page.h"
#include "reviews/query_cache.h"
#include "reviews/query_pages.h"
#include "reviews/reviews_strings.h"
#include "review_db_fixture.h"

namespace cv::test {
namespace {

int32_t Imported(const std::string& title, CQuery q = CQuery()) {
  q.name = title;
  return AddImportedQuery(q);
}

TEST(QuerySheetRouting, RefusalsOpenThePageThatFixesThem) {
  struct Case {
    const char* why;
    int message, page, expected;
  } cases[] = {
      {"no section: Sezioni", IDS_QUERY_SECTION_MISSING, kPageGenerale, kPageSezioni},
      {"no source: Fonti", IDS_QUERY_SOURCE_MISSING, kPageGenerale, kPageFonti},
      {"Fonti's own refusal stays on Fonti", IDS_QUERY_SOURCE_MISSING, kPageFonti, kPageFonti},
      {"a title refusal stays on its page", IDS_QUERY_TITLE_MISSING, kPageGenerale, kPageGenerale},
      {"too long stays", IDS_QUERY_KEYWORDS_TOO_LONG, kPageGenerale, kPageGenerale},
  };
  for (const Case& c : cases) EXPECT_EQ(PageForRefusal(c.message, c.page), c.expected) << c.why;
  EXPECT_EQ(LoadResString(IDS_QUERY_SOURCE_MISSING), "E' necessario specificare almeno una Fonte.");
}

TEST_F(ReviewDbTest, GeneralePageChecksInOrder) {
  const int32_t esteri = Imported("Esteri");
  const int32_t own = Imported("Politica");
  const std::string k1200(1200, 'k');
  struct Case {
    const char* why;
    std::string title, keywords, excluded, startingTitle;
    bool isNew;
    int visited;
    int expected;
  } cases[] = {
      {"blanks only make no title", "   \t ", "a", "", "Politica", false, 0, IDS_QUERY_TITLE_MISSING},
      {"another review's title in other capitals", "ESTERI", "a", "", "Politica", false, 0, IDS_QUERY_TITLE_TAKEN},
      {"own title in other capitals needs no test", "POLITICA", "a", "", "Politica", false, 0, 0},
      {"excluded words alone", "Politica", "  ", "calcio", "Politica", false, 0, IDS_QUERY_KEYWORDS_MISSING},
      {"1200 + 1079 + 2 is too long", "Politica", k1200, std::string(1079, 'x'), "Politica", false, 0,
       IDS_QUERY_KEYWORDS_TOO_LONG},
      {"1200 + 1078 + 2 fits", "Politica", k1200, std::string(1078, 'x'), "Politica", false, 0, 0},
      {"new review, Fonti never opened", "Nuova", "a", "", "", true, 0, IDS_QUERY_SOURCE_MISSING},
      {"new review, only Sezioni opened", "Nuova", "a", "", "", true, kVisitedSezioni, IDS_QUERY_SOURCE_MISSING},
      {"new review, only Fonti opened", "Nuova", "a", "", "", true, kVisitedFonti, IDS_QUERY_SECTION_MISSING},
      {"new review, both opened", "Nuova", "a", "", "", true, kVisitedFonti | kVisitedSezioni, 0},
      {"new review titled as another", "esteri", "a", "", "", true, 3, IDS_QUERY_TITLE_TAKEN},
      {"existing review without its lists opened", "Politica", "a", "", "Politica", false, 0, 0},
  };
  for (const Case& c : cases) {
    KeywordsPageModel page;
    page.title = c.title;
    page.keywords = c.keywords;
    page.excluded = c.excluded;
    QuerySheetState sheet;
    sheet.reviewId = own;
    sheet.startingTitle = c.startingTitle;
    sheet.newReviewCheck = c.isNew;
    sheet.visited = c.visited;
    int message = -1;
    EXPECT_EQ(page.ValidatePage(sheet, &message), c.expected == 0) << c.why;
    EXPECT_EQ(message, c.expected) << c.why;
  }
  (void)esteri;
}

TEST(GeneralePage, StoresTrimmedTextsKeepingInnerLineBreaks) {
  CQuery q;
  q.name = "Vecchio";
  q.maxResults = 40;
  KeywordsPageModel page;
  page.LoadFromQuery(q);
  EXPECT_EQ(page.maxResults, 40);
  page.title = "  Nuovo titolo \n";
  page.keywords = "\r\n  euro\r\nAND borsa  \n";
  page.excluded = "\tcalcio ";
  page.maxResults = 250;
  page.SaveToQuery(q);
  EXPECT_EQ(q.name, "Nuovo titolo");
  EXPECT_EQ(q.keywords, "euro\r\nAND borsa");
  EXPECT_EQ(q.excluded, "calcio");
  EXPECT_EQ(q.maxResults, 250);
}

SheetCatalogue SmallCatalogue() {
  SheetCatalogue c;
  c.countries = {{89, "Italia", 3}, {33, "Francia", 7}};
  c.regions = {{1, "Lombardia"}, {2, "Lazio"}};
  c.sectors = {{5, "Economia"}, {6, "Sport"}};
  c.sections = {{10, "Politica"}, {20, "Esteri"}, {10, "Politica bis"}};
  c.sources = {
      {1, "Gazzetta di Prova", 0, 0, 1, 0, 1, {5, 6, 99}},  // country 0 shows as 89
      {2, "Le Monde Test", 33, 1, 0, 1, 0, {}},
      {3, "Agenzia Prova", 89, 2, 0, 0, 2, {6}},
      {4, "Senza Paese", 77, 0, 2, 0, 0, {}},
  };
  return c;
}

TEST(FontiPage, RecordsFromTheCatalogue) {
  const SheetCatalogue catalogue = SmallCatalogue();
  PapersPageModel page(catalogue);
  ASSERT_EQ(page.records.size(), 4u);
  const CPData& g = page.records[0];
  EXPECT_EQ(g.countryName, "Italia");
  EXPECT_EQ(g.icon, 3);
  EXPECT_EQ(g.kindText, "quotidiano");
  EXPECT_EQ(g.regionName, "Lombardia");
  EXPECT_EQ(g.sectorNames, "Economia, Sport") << "an unknown sector id is passed over";
  EXPECT_EQ(g.subscription, "No");
  EXPECT_EQ(catalogue.sources[0].countryId, 0) << "the shared catalogue keeps its country id";
  EXPECT_EQ(page.records[1].kindText, "webzine");
  EXPECT_EQ(page.records[1].subscription, LoadResString(IDS_SUBSCRIPTION_YES));
  EXPECT_EQ(page.records[2].kindText, "agenzia");
  EXPECT_EQ(page.records[3].countryName, "") << "a country the catalogue lacks: no name";
  EXPECT_EQ(page.records[3].icon, -1) << "and no icon";
  EXPECT_EQ(page.records[3].kindText, "settimanale");
}

TEST(FontiPage, FilterPredicate) {
  PapersPageModel page(SmallCatalogue());
  page.records[1].ticked = true;
  struct Case {
    const char* why;
    PapersFilter filter;
    std::vector<int> shown;
  } cases[] = {
      {"no filter shows all", {}, {0, 1, 2, 3}},
      {"name in capitals with blanks", {"  PROVA ", "", "", PapersFilter::kAny, "", ""}, {0, 2}},
      {"country exactly", {"", "Italia", "", PapersFilter::kAny, "", ""}, {0, 2}},
      {"country with other capitals is another", {"", "italia", "", PapersFilter::kAny, "", ""}, {}},
      {"kind text", {"", "", "agenzia", PapersFilter::kAny, "", ""}, {2}},
      {"only unticked", {"", "", "", PapersFilter::kUnticked, "", ""}, {0, 2, 3}},
      {"only ticked", {"", "", "", PapersFilter::kTicked, "", ""}, {1}},
      {"region", {"", "", "", PapersFilter::kAny, "Lazio", ""}, {2}},
      {"sector among several", {"", "", "", PapersFilter::kAny, "", "Sport"}, {0, 2}},
      {"all filters together", {"gazz", "Italia", "quotidiano", PapersFilter::kUnticked, "Lombardia", "Economia"}, {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(page.Filtered(c.filter), c.shown) << c.why;
}

TEST(FontiPage, LoadSaveAndCheck) {
  PapersPageModel page(SmallCatalogue());
  int message = 0;
  EXPECT_FALSE(page.ValidatePage(&message));
  EXPECT_EQ(message, IDS_QUERY_SOURCE_MISSING);
  CQuery q;
  q.sources = {3, 555, 1};
  page.LoadFromQuery(q);
  EXPECT_TRUE(page.ValidatePage(&message));
  EXPECT_EQ(message, 0);
  page.SaveToQuery(q);
  EXPECT_EQ(q.sources, (std::vector<int32_t>{1, 3})) << "record order; an id the catalogue lacks goes";
  page.SetTicks(page.Filtered({"", "", "", PapersFilter::kAny, "Lazio", ""}), false);
  EXPECT_EQ(page.TickedCount(), 1) << "only the rows shown change";
  page.SetAll(false);
  EXPECT_EQ(page.TickedCount(), 0);
}

TEST(FontiPage, SpaceKeyRule) {
  struct Case {
    const char* why;
    std::vector<bool> before;
    int focused;
    std::vector<bool> after;
  } cases[] = {
      {"one ticked, focused unticked: all three ticked", {true, false, false}, 2, {true, true, true}},
      {"none ticked: others stay unticked, focused flips on", {false, false, false}, 1, {false, true, false}},
      {"focused the only ticked: others ticked, focused flips off", {false, true, false}, 1, {true, false, true}},
      {"focus outside the selection", {true, false}, -1, {true, true}},
  };
  for (Case c : cases) {
    ApplySpaceKey(c.before, c.focused);
    EXPECT_EQ(c.before, c.after) << c.why;
  }
}

TEST_F(ReviewDbTest, FontiCopiesTheStoredSourcesOfAReviewById) {
  CQuery other;
  other.sources = {3, 2};
  const int32_t otherId = Imported("Altra", other);
  const int32_t emptyId = Imported("Vuota");
  ASSERT_GT(otherId, 0);
  PapersPageModel page(SmallCatalogue());
  page.records[0].ticked = true;
  page.CopyFrom(StoredSourcesOf(otherId));
  std::vector<int32_t> ticked;
  for (const CPData& r : page.records)
    if (r.ticked) ticked.push_back(r.id);
  EXPECT_EQ(ticked, (std::vector<int32_t>{2, 3}));
  page.CopyFrom(StoredSourcesOf(emptyId));
  EXPECT_EQ(page.TickedCount(), 0) << "a review without PAPERS rows unticks everything";
}

TEST(SezioniPage, TicksAndStoredCodes) {
  SectionsPageModel page({10, 20, 10, 30});
  CQuery q;
  q.sections = {20, 777};
  page.LoadFromQuery(q);
  EXPECT_EQ(page.ticks, (std::vector<bool>{false, true, false, false}));
  int message = 0;
  EXPECT_TRUE(page.ValidatePage(&message));
  page.ticks = {true, false, true, true};
  page.SaveToQuery(q);
  EXPECT_EQ(q.sections, (std::vector<int32_t>{10, 30})) << "a code twice in the catalogue once; 777 goes";
  page.SetAll(false);
  EXPECT_FALSE(page.ValidatePage(&message));
  EXPECT_EQ(message, IDS_QUERY_SECTION_MISSING);
}

TEST(IndirizziPage, RowsKeepAbstractDateAndChecksum) {
  CQuery q;
  CUrlData kept{"Pagina", "http://a.example/", "Fonte A", "un sommario", 1700000000, 4, 0xDEADBEEF};
  q.urlEntries = {kept};
  UrlsPageModel page;
  page.LoadFromQuery(q);
  int message = 0;
  WatchedAddress edited = page.At(0);
  edited.title = "Pagina nuova";
  edited.section = 7;
  ASSERT_TRUE(page.Replace(0, edited, &message));
  ASSERT_TRUE(page.Add({"Seconda", "http://b.example/", "Fonte B", 2}, &message));
  edited.section = kMaxEntrySection + 1;
  EXPECT_FALSE(page.Replace(0, edited, &message)) << "a section beyond the CATEG column is refused";
  EXPECT_EQ(message, IDS_ENTRY_SECTION_TOO_HIGH);
  EXPECT_FALSE(page.Add({"Terza", "http://c.example/", "", 100}, &message));
  EXPECT_EQ(page.Count(), 2);
  page.SaveToQuery(q);
  ASSERT_EQ(q.urlEntries.size(), 2u);
  const CUrlData& e = q.urlEntries[0];
  EXPECT_EQ(e.title, "Pagina nuova");
  EXPECT_EQ(e.category, 7);
  EXPECT_EQ(e.url, kept.url);
  EXPECT_EQ(e.abstract, "un sommario");
  EXPECT_EQ(e.date, 1700000000);
  EXPECT_EQ(e.crc, 0xDEADBEEFu);
  EXPECT_EQ(q.urlEntries[1].category, 2);
  EXPECT_EQ(q.urlEntries[1].date, 0);
  page.Remove(0);
  page.Remove(5);
  EXPECT_EQ(page.Count(), 1);
}

TEST(RssPage, AddedFeedHasCategoryZeroEditedKeepsItsOwn) {
  CQuery q;
  q.feedEntries = {{"http://f.example/rss", 1700000000, 6, 1234}};
  RssPageModel page;
  page.LoadFromQuery(q);
  page.Replace(0, "http://f.example/atom");
  page.Add("http://g.example/rss");
  page.SaveToQuery(q);
  ASSERT_EQ(q.feedEntries.size(), 2u);
  EXPECT_EQ(q.feedEntries[0].url, "http://f.example/atom");
  EXPECT_EQ(q.feedEntries[0].category, 6);
  EXPECT_EQ(q.feedEntries[0].date, 1700000000);
  EXPECT_EQ(q.feedEntries[0].crc, 1234u);
  EXPECT_EQ(q.feedEntries[1].category, 0);
}

TEST(QuerySheet, SortTextsIgnoreCase) {
  EXPECT_EQ(CompareSortTexts("Citt\xE0", "CITT\xC0"), 0) << "code page 1252 letters";
  EXPECT_LT(CompareSortTexts("alfa", "Beta"), 0);
  EXPECT_GT(CompareSortTexts("Zeta", "beta"), 0);
}

TEST(QuerySheet, PlacementKeptOnTheDisplay) {
  SheetPlacement p;
  ASSERT_TRUE(ParsePlacement("10,20,1100,750,0", &p));
  EXPECT_EQ(FormatPlacement(p), "10,20,1100,750,0");
  for (const char* bad : {"", "1,2,3", "1,2,0,4,0", "1,2,3,4,2", "1,2,3,4,0x"}) EXPECT_FALSE(ParsePlacement(bad, &p)) << bad;
  struct Case {
    const char* why;
    SheetPlacement in;
    int displayW, displayH;
    SheetPlacement out;
  } cases[] = {
      {"small sheet grows to the minimum", {5, 5, 300, 200, false}, 1920, 1080, {5, 5, 1024, 700, false}},
      {"minimum clamped to a small display", {0, 0, 300, 200, false}, 800, 600, {0, 0, 800, 600, false}},
      {"off-screen moved back", {3000, -50, 1100, 750, true}, 1920, 1080, {820, 0, 1100, 750, true}},
  };
  for (const Case& c : cases) {
    const SheetPlacement got = FitPlacement(c.in, 1024, 700, c.displayW, c.displayH);
    EXPECT_EQ(FormatPlacement(got), FormatPlacement(c.out)) << c.why;
  }
}

}  // namespace
}  // namespace cv::test
