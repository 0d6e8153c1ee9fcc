// The review sheet under Xvfb on real review tables: a new review made through the five
// pages is refused until its sources and sections were looked at, is stored, and shows
// on every page what was stored when it is opened again. Photographs of each page.
#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/dataview.h>
#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include <fstream>
#include <string>
#include <vector>

#include "menu_texts.h"
#include "gui_test_environment.h"
#include "italian_locale.h"
#include "platform/string_table.h"
#include "review_db_fixture.h"
#include "reviews/icon_list.h"
#include "reviews/reviews_strings.h"
#include "reviews/ui/query_sheet.h"
#include "reviews/ui/view_sheet.h"
#include "screenshot.h"
#include "sort_arrow.h"
#include "platform/ui/sort_arrows.h"

namespace cv::test {
namespace {

// The dialogs of one address and one feed answer with what the test gives them.
class ScriptedEntries : public ReviewEntryDialogs {
 public:
  bool EditAddress(void*, WatchedAddress& entry, int32_t reviewId) override {
    addedFor.push_back(reviewId);
    if (!address) return false;
    entry = *address;
    return true;
  }
  bool EditFeed(void*, std::string& url) override {
    if (feed.empty()) return false;
    url = feed;
    return true;
  }
  std::optional<WatchedAddress> address;
  std::string feed;
  std::vector<int32_t> addedFor;
};

SheetCatalogue Catalogue() {
  SheetCatalogue c;
  c.countries = {{89, "Italia", 0}, {33, "Francia", 1}};
  c.regions = {{1, "Lombardia"}, {2, "Lazio"}};
  c.sectors = {{5, "Economia"}, {6, "Politica"}};
  c.sections = {{10, "Politica"}, {20, "Esteri"}, {30, "Economia"}, {40, "Cultura"}};
  const char* names[] = {"Corriere di Prova", "Gazzetta di Prova", "Le Monde Test", "Agenzia Prova",
                         "Il Giornale di Prova", "Webzine di Prova"};
  for (int i = 0; i < 6; ++i)
    c.sources.push_back({1 + i, names[i], i == 2 ? 33 : (i == 0 ? 0 : 89), i % 3, 1, i == 1 ? 1 : 0,
                         i % 2 == 0 ? 1 : 2, {i % 2 == 0 ? 5 : 6}});
  return c;
}

// Two 16x16 pictures (green and blue squares with a transparent border), as the
// image-list stream lays them out.
std::string IconFile() {
  auto put16 = [](std::string& s, int v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); };
  auto put32 = [&](std::string& s, uint32_t v) { put16(s, int(v & 0xFFFF)), put16(s, int(v >> 16)); };
  std::string out;
  for (int v : {0x4C49, 0x101, 2, 4, 4, 16, 16}) put16(out, v);
  put32(out, 0xFFFFFFFF);
  put16(out, 1);
  for (int k = 0; k < 4; ++k) put16(out, 0xFFFF);
  auto bitmap = [&](bool mask) {
    const int bpp = mask ? 1 : 24;
    const uint32_t stride = (64u * bpp + 31) / 32 * 4;
    std::string b = "BM";
    put32(b, 0);
    put32(b, 0);
    put32(b, 54 + (mask ? 8 : 0));
    for (uint32_t v : {40u, 64u, 16u}) put32(b, v);
    put16(b, 1);
    put16(b, bpp);
    for (int k = 0; k < 6; ++k) put32(b, 0);
    if (mask) put32(b, 0), put32(b, 0xFFFFFF);
    for (int y = 0; y < 16; ++y) {
      std::string line(stride, '\0');
      for (int x = 0; x < 64; ++x) {
        const bool border = x % 16 < 2 || x % 16 > 13 || y < 2 || y > 13;
        if (mask) {
          if (border) line[size_t(x / 8)] |= char(0x80 >> (x % 8));
        } else if (!border) {
          line[size_t(x) * 3 + (x < 16 ? 1 : 0)] = char(0xC0);
        }
      }
      b += line;
    }
    return b;
  };
  return out + bitmap(false) + bitmap(true);
}

class QuerySheetWindow : public ReviewDbTest {
 protected:
  void SetUp() override {
    ReviewDbTest::SetUp();
    iconPath_ = folder_.string() + "/" + kIconListFileName;
    std::ofstream(iconPath_, std::ios::binary) << IconFile();
  }

  std::unique_ptr<CQuerySheet> Open(int32_t id, bool isNew) {
    GetQueryCopy(g_EditQuery, id);
    QuerySheetState state;
    state.reviewId = id;
    if (!isNew) state.startingTitle = g_EditQuery.name;
    state.newReviewCheck = isNew;
    auto sheet = std::make_unique<CQuerySheet>(nullptr, state, catalogue_, entries_, iconPath_);
    sheet->notify = [this](const std::string& text) { told_.push_back(text); };
    sheet->Show();
    PumpEvents(100);
    return sheet;
  }

  // Ticks a row as a click in its box does.
  static void Tick(wxListCtrl* list, long row, bool on) {
    list->CheckItem(row, on);
    wxListEvent event(on ? wxEVT_LIST_ITEM_CHECKED : wxEVT_LIST_ITEM_UNCHECKED, list->GetId());
    event.SetEventObject(list);
    event.m_itemIndex = row;
    // The generic list sends the event itself; a second one changes nothing.
    list->GetEventHandler()->ProcessEvent(event);
  }

  static long RowOf(wxListCtrl* list, const char* text) {
    return list->FindItem(-1, wxString::FromUTF8(text));
  }

  void Photograph(CQuerySheet* sheet, int page, const char* name) {
    sheet->ShowPage(page);
    PumpEvents(150);
    test::Photograph(sheet, CV_SCREENSHOT_DIR, name);
  }

  SheetCatalogue catalogue_ = Catalogue();
  ScriptedEntries entries_;
  std::string iconPath_;
  std::vector<std::string> told_;
};

TEST_F(QuerySheetWindow, NewReviewThroughTheFivePagesIsStoredAndReopened) {
  CQuery* made = CreateNewQuery();
  ASSERT_NE(made, nullptr);
  const int32_t id = made->id;
  {
    auto sheet = Open(id, true);
    EXPECT_GE(sheet->GetSize().x, std::min(1024, wxGetDisplaySize().x));
    EXPECT_GE(sheet->GetSize().y, std::min(700, wxGetDisplaySize().y));
    sheet->keywords->title->SetValue("  Cultura e spettacoli ");
    sheet->keywords->keywords->SetValue("teatro OR cinema\n");
    sheet->keywords->excluded->SetValue("calcio");
    sheet->keywords->maximum->SetValue(250);
    Photograph(sheet.get(), kPageGenerale, "sheet_generale");
    sheet->ShowPage(kPageGenerale);

    // OK before Fonti was opened lands on Fonti.
    EXPECT_FALSE(sheet->Accept());
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_.back(), LoadResString(IDS_QUERY_SOURCE_MISSING));
    EXPECT_EQ(sheet->GetBookCtrl()->GetSelection(), kPageFonti);

    CFilterPapersDlg* papers = sheet->papers;
    EXPECT_TRUE(papers->HasIcons());
    ASSERT_EQ(papers->list->GetItemCount(), 6);
    for (const char* name : {"Corriere di Prova", "Le Monde Test", "Webzine di Prova"})
      Tick(papers->list, RowOf(papers->list, name), true);
    papers->ShowCount();
    EXPECT_EQ(papers->count->GetLabel(), "3");
    // A name filter keeps the ticks of the rows it hides.
    papers->name->SetValue("  PROVA ");
    EXPECT_EQ(papers->list->GetItemCount(), 5);
    papers->SortBy(1);
    Photograph(sheet.get(), kPageFonti, "sheet_fonti");
    papers->name->SetValue("");

    // Fonti opened, Sezioni not: lands on Sezioni.
    sheet->ShowPage(kPageGenerale);
    EXPECT_FALSE(sheet->Accept());
    EXPECT_EQ(told_.back(), LoadResString(IDS_QUERY_SECTION_MISSING));
    EXPECT_EQ(sheet->GetBookCtrl()->GetSelection(), kPageSezioni);
    Tick(sheet->sections->list, 0, true);
    Tick(sheet->sections->list, 2, true);
    Photograph(sheet.get(), kPageSezioni, "sheet_sezioni");

    sheet->ShowPage(kPageIndirizzi);
    entries_.address = WatchedAddress{"Programmi", "http://teatro.example/programmi", "Gazzetta di Prova", 1};
    sheet->urls->Add();
    EXPECT_EQ(entries_.addedFor, std::vector<int32_t>{id}) << "an added address names the review";
    entries_.address = WatchedAddress{"Troppo", "http://x.example/", "", 120};
    sheet->urls->Add();
    EXPECT_EQ(told_.back(), LoadResString(IDS_ENTRY_SECTION_TOO_HIGH));
    EXPECT_EQ(sheet->urls->list->GetItemCount(), 1);
    Photograph(sheet.get(), kPageIndirizzi, "sheet_indirizzi");

    sheet->ShowPage(kPageRss);
    entries_.feed = "http://cinema.example/rss.xml";
    sheet->feeds->Add();
    entries_.feed.clear();
    sheet->feeds->list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    sheet->feeds->Edit();  // cancelled: nothing changes
    Photograph(sheet.get(), kPageRss, "sheet_rss");

    const size_t toldBefore = told_.size();
    EXPECT_TRUE(sheet->Accept());
    EXPECT_EQ(told_.size(), toldBefore);
  }
  ASSERT_TRUE(SaveQueryLocked(g_EditQuery, kSaveAll));

  const CQuery stored = Reloaded(id);
  EXPECT_EQ(stored.name, "Cultura e spettacoli");
  EXPECT_EQ(stored.keywords, "teatro OR cinema");
  EXPECT_EQ(stored.excluded, "calcio");
  EXPECT_EQ(stored.maxResults, 250);
  EXPECT_EQ(stored.sources, (std::vector<int32_t>{1, 3, 6}));
  EXPECT_EQ(stored.sections, (std::vector<int32_t>{10, 30}));
  ASSERT_EQ(stored.urlEntries.size(), 1u);
  EXPECT_EQ(stored.urlEntries[0].url, "http://teatro.example/programmi");
  EXPECT_EQ(stored.urlEntries[0].category, 1);
  ASSERT_EQ(stored.feedEntries.size(), 1u);
  EXPECT_EQ(stored.feedEntries[0].url, "http://cinema.example/rss.xml");

  // Reopened, every page shows what was stored; OK without opening the lists keeps them.
  auto again = Open(id, false);
  EXPECT_EQ(again->keywords->title->GetValue(), "Cultura e spettacoli");
  EXPECT_EQ(again->keywords->keywords->GetValue(), "teatro OR cinema");
  EXPECT_EQ(again->keywords->excluded->GetValue(), "calcio");
  EXPECT_EQ(again->keywords->maximum->GetValue(), 250);
  std::vector<std::string> ticked;
  for (long row = 0; row < again->papers->list->GetItemCount(); ++row)
    if (again->papers->list->IsItemChecked(row)) ticked.push_back(again->papers->list->GetItemText(row).utf8_string());
  EXPECT_EQ(ticked, (std::vector<std::string>{"Corriere di Prova", "Le Monde Test", "Webzine di Prova"}));
  EXPECT_TRUE(again->sections->list->IsItemChecked(0));
  EXPECT_FALSE(again->sections->list->IsItemChecked(1));
  EXPECT_TRUE(again->sections->list->IsItemChecked(2));
  EXPECT_EQ(again->urls->list->GetItemText(0, 1), "http://teatro.example/programmi");
  EXPECT_EQ(again->urls->list->GetItemText(0, 2), "Gazzetta di Prova");
  EXPECT_EQ(again->feeds->list->GetItemText(0), "http://cinema.example/rss.xml");
  EXPECT_TRUE(again->Accept());
  EXPECT_EQ(g_EditQuery.sources, stored.sources);
}

// The Fonti page's copy menu of a new review, opened by a click on its button as a user
// does: every other review, named as it is written ("&" included); the new review itself,
// stored under its first name with no source, is not offered.
TEST_F(QuerySheetWindow, TheCopyMenuOfANewReviewListsTheOtherReviewsAsNamed) {
  CQuery energy;
  energy.name = "Energia & Citt\xE0";
  energy.keywords = "energia";
  energy.sources = {2};
  AddImportedQuery(energy);
  CQuery* made = CreateNewQuery();
  ASSERT_NE(made, nullptr);
  auto sheet = Open(made->id, true);
  sheet->ShowPage(kPageFonti);
  sheet->Raise();
  PumpEvents(200);
  const std::vector<std::string> shown =
      test::MenuTextsOfButton(sheet->papers->copy, CV_SCREENSHOT_DIR, "review_sheet_copy_menu");
  EXPECT_EQ(shown, (std::vector<std::string>{"Energia & Citt\xC3\xA0"}));
}

// The Fonti page's five filter boxes start at "Tutti" in the plain locale and in the
// Italian one (whose collation ignores the blank that " Tutti" starts with), the
// entries after it in order; choosing another entry narrows the list and choosing
// "Tutti" again lists every source, as the "Tutti" button does.
TEST_F(QuerySheetWindow, TheSourceFiltersStartAtTuttiAndTuttiListsEverySourceInEveryLocale) {
  CQuery made;
  made.name = "Fonti in ogni lingua";
  made.keywords = "prova";
  made.sources = {2};
  const int32_t id = AddImportedQuery(made);
  // Chooses `text` in `box` by keys, as a user does: the box gets the focus, opens, and
  // the entry is taken.
  const auto choose = [](wxChoice* box, const wxString& text) {
    wxUIActionSimulator().Select(text);
    (void)box;
  };
  const auto check = [&](const std::string& where) {
    SCOPED_TRACE(where);
    // The locale of the environment, as the program takes it at its start.
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    auto sheet = Open(id, false);
    sheet->ShowPage(kPageFonti);
    sheet->Raise();
    PumpEvents(200);
    CFilterPapersDlg* page = sheet->papers;
    const std::pair<const char*, wxChoice*> boxes[] = {{"Paese", page->country},  {"Regione", page->region},
                                                       {"Settore", page->sector}, {"Tipologia", page->kind},
                                                       {"Selezionati", page->ticked}};
    for (const auto& [label, box] : boxes) {
      SCOPED_TRACE(label);
      EXPECT_EQ(box->GetSelection(), 0);
      EXPECT_EQ(box->GetStringSelection().Strip(wxString::both).utf8_string(), "Tutti");
      for (unsigned k = 2; k < box->GetCount(); ++k)
        EXPECT_LT(box->GetString(k - 1).Lower().utf8_string(), box->GetString(k).Lower().utf8_string())
            << "entries out of order";
    }
    EXPECT_EQ(page->ticked->GetString(1).utf8_string(), "No");
    EXPECT_EQ(page->list->GetItemCount(), 6);
    test::Photograph(sheet.get(), CV_SCREENSHOT_DIR, ("sheet_fonti_" + where).c_str());
    page->country->SetFocus();
    PumpEvents(100);
    choose(page->country, "Francia");
    ASSERT_TRUE(PumpUntil([&] { return page->list->GetItemCount() == 1; }, 10000))
        << "choosing Francia shows " << page->list->GetItemCount() << " sources";
    page->country->SetFocus();
    PumpEvents(100);
    choose(page->country, page->country->GetString(0));
    ASSERT_TRUE(PumpUntil([&] { return page->list->GetItemCount() == 6; }, 10000))
        << "choosing Tutti shows " << page->list->GetItemCount() << " sources";
    EXPECT_EQ(page->country->GetSelection(), 0);
  };
  ::setenv("LC_ALL", "C.UTF-8", 1);
  check("C.UTF-8");
  {
    ItalianLocale italian;
    ASSERT_TRUE(italian.Available()) << "localedef cannot make it_IT.UTF-8 here";
    check("it_IT.UTF-8");
    italian.Leave();
  }
  ::unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}

// The Fonti page shows its sort arrow on "Nome" ascending, and its rows are in that
// order, as the user's locale orders names (letter case aside): at the start, after a
// filter, and reversed by a click on the header, in the plain locale and in the
// Italian one (which orders "È" with "E" and passes over blanks and apostrophes).
TEST_F(QuerySheetWindow, TheSourcesAreInTheOrderTheArrowOnNomeShowsInEveryLocale) {
  catalogue_.sources.clear();
  const char* names[] = {"Il Corriere di Valdoria", "La Voce di Valdoria", "La Cronaca di Valdoria", "Il Faro",
                         "\xC8" "co di Valdoria", "Ilario Notizie", "Agenzia Stampa Lanterna"};
  int32_t id = 0;
  for (const char* name : names) catalogue_.sources.push_back({++id, name, 89, 0, 1, 0, 1, {5}});
  CQuery made;
  made.name = "Valdoria";
  made.keywords = "valdoria";
  made.sources = {1};
  const int32_t review = AddImportedQuery(made);
  const auto rows = [](wxListCtrl* list) {
    std::vector<std::string> shown;
    for (long row = 0; row < list->GetItemCount(); ++row) shown.push_back(list->GetItemText(row).utf8_string());
    return shown;
  };
  const auto check = [&](const std::string& where, const std::vector<std::string>& expected) {
    SCOPED_TRACE(where);
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    auto sheet = Open(review, false);
    sheet->ShowPage(kPageFonti);
    sheet->Raise();
    PumpEvents(200);
    wxListCtrl* list = sheet->papers->list;
    EXPECT_EQ(list->GetSortIndicator(), 0);
    EXPECT_TRUE(SortArrowAscending(list));
    EXPECT_EQ(rows(list), expected) << "the rows under the arrow on Nome";
    test::Photograph(sheet.get(), CV_SCREENSHOT_DIR, ("sheet_fonti_order_" + where).c_str());

    // A filter keeps the order of the arrow.
    sheet->papers->name->SetValue("valdoria");
    std::vector<std::string> filtered;
    for (const std::string& n : expected)
      if (n.find("Valdoria") != std::string::npos) filtered.push_back(n);
    EXPECT_EQ(rows(list), filtered) << "after the name filter";
    sheet->papers->name->SetValue("");

    // A click on the header of "Nome" turns the arrow and the rows round.
    wxRect item;
    ASSERT_TRUE(list->GetItemRect(0, item));
    const wxPoint header = list->ClientToScreen(wxPoint(list->GetColumnWidth(0) / 2, item.y / 2));
    wxUIActionSimulator mouse;
    mouse.MouseMove(header);
    PumpEvents(100);
    mouse.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return !SortArrowAscending(list); }, 10000)) << "the click on Nome sorted nothing";
    EXPECT_EQ(rows(list), std::vector<std::string>(expected.rbegin(), expected.rend())) << "descending";
  };
  ::setenv("LC_ALL", "C.UTF-8", 1);
  check("C.UTF-8", {"Agenzia Stampa Lanterna", "Il Corriere di Valdoria", "Il Faro", "Ilario Notizie",
                    "La Cronaca di Valdoria", "La Voce di Valdoria", "\xC3\x88" "co di Valdoria"});
  {
    ItalianLocale italian;
    ASSERT_TRUE(italian.Available()) << "localedef cannot make it_IT.UTF-8 here";
    check("it_IT.UTF-8", {"Agenzia Stampa Lanterna", "\xC3\x88" "co di Valdoria", "Ilario Notizie",
                          "Il Corriere di Valdoria", "Il Faro", "La Cronaca di Valdoria", "La Voce di Valdoria"});
    italian.Leave();
  }
  ::unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}

// The arrow of the Fonti list points as GTK's own lists point theirs (the article list
// of the main window is one): the same way for an ascending sort, the other way once a
// click on "Nome" reverses it. GTK's way is read from a list of its own made here,
// sorted ascending on its one column.
TEST_F(QuerySheetWindow, TheFontiArrowPointsAsTheToolkitsOwnListsDoForTheSameOrder) {
  // GTK's own list, sorted ascending.
  wxDialog own(nullptr, wxID_ANY, "Elenco", wxDefaultPosition, wxSize(400, 200));
  auto* native = new wxDataViewListCtrl(&own, wxID_ANY);
  wxDataViewColumn* column = native->AppendTextColumn("Nome", wxDATAVIEW_CELL_INERT, 200, wxALIGN_LEFT, wxDATAVIEW_COL_SORTABLE);
  for (const char* name : {"Alfa", "Beta", "Gamma"}) {
    wxVector<wxVariant> row;
    row.push_back(wxVariant(name));
    native->AppendItem(row);
  }
  column->SetSortOrder(true);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(native, 1, wxEXPAND);
  own.SetSizer(sizer);
  own.Show();
  own.Raise();
  PumpEvents(400);
  const wxRect firstRow = native->GetItemRect(native->RowToItem(0), column);
  const wxPoint nativeTop = native->GetMainWindow()->ClientToScreen(wxPoint(0, 0));
  // The header lies above the first row, inside the control.
  const wxPoint controlTop = native->ClientToScreen(wxPoint(0, 0));
  const wxRect nativeHeader(controlTop.x, controlTop.y, column->GetWidth(), std::max(nativeTop.y - controlTop.y, firstRow.y));
  test::SaveScreen(CV_SCREENSHOT_DIR, nativeHeader.x, nativeHeader.y, nativeHeader.width, nativeHeader.height, "gtk_list_header_ascending");
  const auto gtkAscending = test::SortArrowWay(nativeHeader);
  ASSERT_TRUE(gtkAscending.has_value()) << "no arrow found on GTK's own list";
  own.Hide();

  CQuery made;
  made.name = "Frecce";
  made.keywords = "frecce";
  made.sources = {1};
  auto sheet = Open(AddImportedQuery(made), false);
  sheet->ShowPage(kPageFonti);
  sheet->Raise();
  PumpEvents(300);
  // The page starts sorted ascending by name (as the test above shows).
  wxListCtrl* list = sheet->papers->list;
  ASSERT_GE(list->GetItemCount(), 2);
  const wxString first = list->GetItemText(0);
  wxRect item;
  ASSERT_TRUE(list->GetItemRect(0, item));
  const wxPoint top = list->ClientToScreen(wxPoint(0, 0));
  const wxRect header(top.x, top.y, list->GetColumnWidth(0), item.y);
  test::SaveScreen(CV_SCREENSHOT_DIR, header.x, header.y, header.width, header.height, "fonti_header_ascending");
  const auto fontiAscending = test::SortArrowWay(header);
  ASSERT_TRUE(fontiAscending.has_value()) << "no arrow found on Fonti";
  EXPECT_EQ(*fontiAscending, *gtkAscending) << "ascending: Fonti points " << (*fontiAscending == test::ArrowWay::kDown ? "down" : "up")
                                            << ", GTK's own list " << (*gtkAscending == test::ArrowWay::kDown ? "down" : "up");
  // A click on "Nome" sorts descending: the arrow turns round.
  wxUIActionSimulator mouse;
  mouse.MouseMove(list->ClientToScreen(wxPoint(list->GetColumnWidth(0) / 2, item.y / 2)));
  PumpEvents(100);
  mouse.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return list->GetItemText(0) != first; }, 10000)) << "the click on Nome sorted nothing";
  PumpEvents(300);
  const auto fontiDescending = test::SortArrowWay(header);
  ASSERT_TRUE(fontiDescending.has_value());
  EXPECT_NE(*fontiDescending, *gtkAscending) << "descending points as ascending";
}

// What is written to standard error while this object lives (the toolkit writes its
// warnings and failed checks there), kept in a file instead.
class StandardErrorCatch {
 public:
  StandardErrorCatch() {
    std::fflush(stderr);
    path_ = folder_ + "/stderr.txt";
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_ = ::dup(2);
    if (file >= 0) {
      ::dup2(file, 2);
      ::close(file);
    }
  }
  ~StandardErrorCatch() { Restore(); }
  // Puts standard error back and returns what was written meanwhile.
  std::string Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string folder_ = std::filesystem::temp_directory_path().string();
  std::string path_;
  int saved_ = -1;
};

// Every page of a stored review's sheet and the sheet of a stored filter with a
// relevance criterion (its number box shown) open without a word of the toolkit on
// standard error (the number box was given less room than the toolkit needs).
TEST_F(QuerySheetWindow, EveryPageOfAStoredReviewAndFilterOpensWithoutToolkitWarnings) {
  CQuery stored;
  stored.name = "Esteri";
  // Words that take more than a line of the word boxes at the size they have before
  // the sheet is laid out.
  stored.keywords = "teatro OR cinema";
  stored.excluded = "calcio";
  stored.sources = {2};
  const int32_t id = AddImportedQuery(stored);
  StandardErrorCatch stderrCatch;
  {
    auto sheet = Open(id, false);
    for (int page = kPageGenerale; page <= kPageRss; ++page) {
      sheet->ShowPage(page);
      PumpEvents(150);
    }
  }
  CViewData view;
  view.name = "Rilevanti";
  view.id = 7;
  view.type1 = kCritRelevance;
  view.comp1 = kRelGreater;
  view.value1 = "5";
  std::vector<ViewReviewItem> reviews{{id, "Esteri", true}};
  std::vector<ViewCategoryItem> categories{{0, "Nessuna"}, {1, "Strategica"}};
  {
    CViewSheet sheet(nullptr, view, view.id, reviews, categories, 1773000000);
    sheet.Show();
    PumpEvents(300);
    ASSERT_NE(sheet.page, nullptr);
    ASSERT_NE(sheet.page->rows[0], nullptr);
    EXPECT_TRUE(sheet.page->rows[0]->number->IsShown()) << "the relevance criterion shows its number";
    test::Photograph(&sheet, CV_SCREENSHOT_DIR, "filter_sheet_relevance");
  }
  const std::string written = stderrCatch.Restore();
  EXPECT_EQ(written.find("Gtk-"), std::string::npos) << written;
  EXPECT_EQ(written.find("GLib-"), std::string::npos) << written;
}

TEST_F(QuerySheetWindow, RefusedPageAndDamagedIcons) {
  std::ofstream(iconPath_, std::ios::binary) << "IL\x01\x01 cut short";
  CQuery existing;
  existing.name = "Esteri";
  existing.keywords = "mondo";
  existing.sources = {2};
  existing.sections = {20};
  const int32_t id = AddImportedQuery(existing);
  auto sheet = Open(id, false);
  EXPECT_FALSE(sheet->papers->HasIcons()) << "a damaged icon file: no icons, no message";
  EXPECT_TRUE(told_.empty());
  sheet->ShowPage(kPageFonti);
  Tick(sheet->papers->list, RowOf(sheet->papers->list, "Gazzetta di Prova"), false);
  sheet->ShowPage(kPageGenerale);
  EXPECT_FALSE(sheet->Accept()) << "an opened page refuses for an existing review too";
  EXPECT_EQ(sheet->GetBookCtrl()->GetSelection(), kPageFonti);
  // A title of another review written in capitals is refused on Generale.
  CQuery other;
  other.name = "Politica";
  other.keywords = "x";
  AddImportedQuery(other);
  sheet->papers->CopyFromReview(id);
  sheet->keywords->title->SetValue("POLITICA");
  EXPECT_FALSE(sheet->Accept());
  EXPECT_EQ(told_.back(), LoadResString(IDS_QUERY_TITLE_TAKEN));
  EXPECT_EQ(sheet->GetBookCtrl()->GetSelection(), kPageGenerale);
  // Space with three rows selected, one ticked, the focused one not: all three ticked.
  wxListCtrl* list = sheet->papers->list;
  for (long row = 0; row < list->GetItemCount(); ++row) Tick(list, row, false);
  for (long row : {0L, 1L, 2L}) list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  list->SetItemState(2, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  Tick(list, 0, true);
  sheet->papers->SpaceOnSelection();
  EXPECT_TRUE(list->IsItemChecked(0) && list->IsItemChecked(1) && list->IsItemChecked(2));
  EXPECT_EQ(sheet->papers->Model().TickedCount(), 3);
  sheet->papers->CopyFromReview(id);
  sheet->keywords->title->SetValue("ESTERI");
  EXPECT_TRUE(sheet->Accept()) << "the own title in other capitals";
  EXPECT_EQ(g_EditQuery.sources, std::vector<int32_t>{2}) << "copied back from the stored review";
}

TEST_F(QuerySheetWindow, PlainAddressAndFeedDialogs) {
  PlainEntryDialogs plain(catalogue_);
  WatchedAddress entry{"Programmi", "http://teatro.example/", "Gazzetta di Prova", 2};
  WhenModal<wxDialog> look([](wxDialog* d) {
    test::Photograph(d, CV_SCREENSHOT_DIR, "plain_address_dialog");
    Press(d, wxID_CANCEL);
  });
  EXPECT_FALSE(plain.EditAddress(nullptr, entry, 7)) << "cancelled";
  EXPECT_TRUE(look.Done());
  EXPECT_EQ(entry.url, "http://teatro.example/");
  std::string feed = "http://cinema.example/rss.xml";
  WhenModal<wxDialog> accept([](wxDialog* d) {
    test::Photograph(d, CV_SCREENSHOT_DIR, "plain_feed_dialog");
    Press(d, wxID_OK);
  });
  EXPECT_TRUE(plain.EditFeed(nullptr, feed));
  EXPECT_EQ(feed, "http://cinema.example/rss.xml");
}

}  // namespace
}  // namespace cv::test
