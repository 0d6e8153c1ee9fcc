// The windows of the sources under the X server: the page monitor in both modes, the
// feed monitor's "&Verifica" against a fixture feed on 127.0.0.1, the source manager
// over review tables of their own (and its add-only form), the new-sources and the
// source-groups dialogs. Each is photographed into the build folder.
#include <gtest/gtest.h>
#include <wx/checklst.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include "http_fixture.h"
#include "gui_test_environment.h"
#include "menu_texts.h"
#include "platform/files.h"
#include "recording_prompts.h"
#include "review_db_fixture.h"
#include "screenshot.h"
#include "sources/paper_data.h"
#include "sources/ui/source_windows.h"
#include "test_support.h"

namespace cv {
namespace {

void Photograph(wxWindow* window, const std::string& name) { test::Photograph(window, CV_SCREENSHOT_DIR, name); }

// A catalogue of four sources in two countries.
std::shared_ptr<CPaperData> Catalogue() {
  auto data = std::make_shared<CPaperData>();
  const std::string text =
      "1\r\n-\r\n-\r\n"
      "2\r\n1\t0\t0\tItalia\r\n2\t0\t0\tFrancia\r\n"
      "4\r\n"
      "11\t1\tCorriere di Prova\thttp://corriere.example\t1\t0\t\t0\r\n"
      "12\t2\tLe Monde di Prova\thttp://monde.example\t1\t0\t\t0\r\n"
      "13\t1\tAgenzia Uno\thttp://agenzia.example\t1\t0\t\t0\r\n"
      "14\t1\tWebzine Due\thttp://webzine.example\t1\t0\t\t0\r\n"
      "2\r\n1\tPolitica\r\n2\tEconomia\r\n"
      "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
  data->ParseCatalogue(text);
  return data;
}

class SourceWindows : public test::ReviewDbTest {
 protected:
  void SetUp() override {
    ReviewDbTest::SetUp();
    InstallPrompts(&prompts_);
    PaperCatalogue::Install(Catalogue());
  }
  void TearDown() override {
    InstallPrompts(nullptr);
    ReviewDbTest::TearDown();
  }
  int32_t Review(const char* name, std::vector<int32_t> sources) {
    CQuery q;
    q.name = name;
    q.sources = std::move(sources);
    return AddImportedQuery(q);
  }
  test::RecordingPrompts prompts_;
};

TEST_F(SourceWindows, ThePageMonitorInBothModes) {
  const int32_t politics = Review("Politica", {});
  Review("Economia", {});
  {
    UrlMonitorEntry entry;
    entry.mode = 0;
    entry.reviewId = politics;
    CUrlMonitorDlg dialog(nullptr, entry, 1276603200);
    dialog.Show();
    EXPECT_EQ(dialog.GetTitle(), "Aggiungi un documento");
    EXPECT_TRUE(dialog.FindWindow(CUrlMonitorDlg::kIdBrowse)->IsShown());
    EXPECT_FALSE(dialog.FindWindow(CUrlMonitorDlg::kIdVerify)->IsShown());
    EXPECT_EQ(static_cast<wxComboBox*>(dialog.FindWindow(CUrlMonitorDlg::kIdSource))->GetValue(), "Manuale");
    auto* review = static_cast<wxChoice*>(dialog.FindWindow(CUrlMonitorDlg::kIdReview));
    EXPECT_EQ(review->GetStringSelection(), "Politica");
    EXPECT_EQ(review->GetString(0), "Economia") << "reviews in name order";
    static_cast<wxTextCtrl*>(dialog.FindWindow(CUrlMonitorDlg::kIdTitle))->SetValue("Nota");
    static_cast<wxTextCtrl*>(dialog.FindWindow(CUrlMonitorDlg::kIdAbstract))->SetValue("prima\nseconda");
    Photograph(&dialog, "url_monitor_add_document");
    static_cast<wxTextCtrl*>(dialog.FindWindow(CUrlMonitorDlg::kIdAddress))->SetValue("javascript:alert(1)");
    EXPECT_FALSE(dialog.CheckOk());
    ASSERT_FALSE(prompts_.asked.empty());
    EXPECT_NE(prompts_.asked.back().find("http://"), std::string::npos) << prompts_.asked.back();
    const std::string page = test::TestFolder() + "nota.htm";
    ASSERT_TRUE(WriteFileAtomic(page, "<html><body>x</body></html>"));
    dialog.Browse(page);
    EXPECT_TRUE(dialog.CheckOk());
    const UrlMonitorEntry out = dialog.Entry();
    EXPECT_EQ(out.address, "file://" + page);
    EXPECT_EQ(out.reviewId, politics);
    EXPECT_EQ(out.abstract, "prima<br>seconda");
  }
  {
    UrlMonitorEntry entry;
    entry.title = "Una pagina";
    entry.address = "http://corriere.example/a.htm";
    entry.source = "Corriere di Prova";
    entry.abstract = "uno<br>due";
    CUrlMonitorDlg dialog(nullptr, entry, 1276603200);
    dialog.Show();
    EXPECT_EQ(dialog.GetTitle(), "Indirizzi manuali");
    EXPECT_TRUE(dialog.FindWindow(CUrlMonitorDlg::kIdVerify)->IsShown());
    EXPECT_FALSE(dialog.FindWindow(CUrlMonitorDlg::kIdBrowse)->IsShown());
    EXPECT_EQ(static_cast<wxComboBox*>(dialog.FindWindow(CUrlMonitorDlg::kIdSource))->GetValue(), "Corriere di Prova")
        << "an edited entry keeps its source";
    EXPECT_EQ(static_cast<wxTextCtrl*>(dialog.FindWindow(CUrlMonitorDlg::kIdAbstract))->GetValue(), "uno\ndue");
    Photograph(&dialog, "url_monitor_review_entry");
  }
}

TEST_F(SourceWindows, VerificaListsTheItemsOfAFixtureFeed) {
  testing::FixtureServer server;
  server.Handle("/feed.xml", [](const testing::FixtureRequest&) {
    return testing::FixtureResponse::Text(
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>c</title>"
        "<item><title>Prima notizia</title><link>http://a.example/1</link></item>"
        "<item><title>Seconda notizia</title><link>http://a.example/2</link><source>Fonte</source>"
        "<pubDate>Tue, 15 Jun 2010 10:00:00 GMT</pubDate></item></channel></rss>",
        "application/rss+xml");
  });
  CRssMonitorDlg dialog(nullptr, RssMonitorEntry{" " + server.Url("/feed.xml") + " "});
  dialog.Show();
  dialog.Verify();
  ASSERT_EQ(dialog.Items()->GetItemCount(), 2);
  EXPECT_EQ(dialog.Items()->GetItemText(0, 2), "data invalida");
  EXPECT_EQ(dialog.Items()->GetItemText(1, 2), "15/06/10");
  EXPECT_EQ(dialog.Items()->GetItemText(1, 3), "http://a.example/2");
  EXPECT_EQ(dialog.Entry().address, server.Url("/feed.xml"));
  Photograph(&dialog, "rss_monitor_verified");
  // A page that is no feed.
  static_cast<wxTextCtrl*>(dialog.FindWindow(CRssMonitorDlg::kIdAddress))->SetValue(server.Url("/missing"));
  prompts_.asked.clear();
  dialog.Verify();
  ASSERT_EQ(prompts_.asked.size(), 1u);
  EXPECT_NE(prompts_.asked[0].find("Impossibile stabilire una connessione"), std::string::npos);
}

TEST_F(SourceWindows, TheSourceManagerAndItsAddOnlyForm) {
  const int32_t first = Review("Prima", {11});
  const int32_t second = Review("Seconda", {});
  {
    CSourceManager manager(nullptr, {}, false);
    manager.Show();
    ASSERT_EQ(manager.SourceList()->GetItemCount(), 4);
    EXPECT_EQ(manager.SourceList()->GetItemText(0, 0), "Agenzia Uno") << "sorted by name";
    manager.SortBy(1);
    EXPECT_EQ(manager.SourceList()->GetItemText(0, 1), "Francia");
    manager.SortBy(1);
    EXPECT_EQ(manager.SourceList()->GetItemText(0, 1), "Italia") << "a second click reverses";
    manager.SortBy(0);
    EXPECT_TRUE(manager.CheckedReviews().empty()) << "no review is checked at first";
    manager.CopyFromReview(first);
    EXPECT_EQ(manager.CheckedSources(), (std::set<int>{11}));
    manager.ReviewList()->CheckItem(1, true);  // "Seconda"
    manager.Change(SourceChange::kAdd);
    EXPECT_EQ(prompts_.asked.back(), "message: Operazione effettuata con successo.");
    EXPECT_EQ(Reloaded(second).sources, std::vector<int32_t>{11});
    EXPECT_TRUE(manager.FindWindow(CSourceManager::kIdSet)->IsShown());
    Photograph(&manager, "source_manager");
  }
  {
    CSourceManager manager(nullptr, {12, 13}, true);
    manager.Show();
    EXPECT_FALSE(manager.FindWindow(CSourceManager::kIdSet)->IsShown());
    EXPECT_FALSE(manager.FindWindow(CSourceManager::kIdRemove)->IsShown());
    EXPECT_EQ(manager.CheckedReviews().size(), 2u) << "every review checked at first";
    EXPECT_EQ(manager.CheckedSources(), (std::set<int>{12, 13}));
    Photograph(&manager, "source_manager_add_only");
  }
}

// "Copia da rassegna" through its button and the menu it opens, as a user picks the
// second review with the keys: the menu's items are numbers every menu takes (no
// toolkit complaint), and the sources of the review picked are ticked.
TEST_F(SourceWindows, CopyFromAReviewThroughItsButtonAndMenu) {
  Review("Prima", {11});
  Review("Seconda", {12, 13});
  CSourceManager manager(nullptr, {}, false);
  manager.Show();
  manager.Update();
  int keys = 0;
  wxTimer pick;
  pick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxUIActionSimulator keyboard;
    keyboard.Char(keys < 2 ? WXK_DOWN : WXK_RETURN);
    if (++keys == 3) pick.Stop();
  });
  pick.Start(300);
  test::Press(&manager, CSourceManager::kIdCopy);
  pick.Stop();
  EXPECT_EQ(keys, 3) << "the menu closed before the pick";
  EXPECT_EQ(manager.CheckedSources(), (std::set<int>{12, 13}));
}

// A review named with "&" is shown with it in the copy menu, opened by a click on its
// button as a user does (the "&" was taken for a mnemonic and shown as "_").
TEST_F(SourceWindows, TheCopyMenuShowsAReviewNameWithItsAmpersand) {
  Review("Energia & Citt\xE0", {11});
  Review("Sport", {12});
  CSourceManager manager(nullptr, {}, false);
  manager.Show();
  manager.Raise();
  test::PumpEvents(200);
  wxWindow* button = manager.FindWindow(CSourceManager::kIdCopy);
  ASSERT_NE(button, nullptr);
  const std::vector<std::string> shown = test::MenuTextsOfButton(button, CV_SCREENSHOT_DIR, "source_manager_copy_menu");
  EXPECT_EQ(shown, (std::vector<std::string>{"Energia & Citt\xC3\xA0", "Sport"}));
}

TEST_F(SourceWindows, TheNewSourcesAndTheGroups) {
  NewSourcesList list;
  list.readable = true;
  list.count = 2;
  list.sources = {{"Zeta Notizie", "http://zeta.example", 12}, {"Alfa Notizie", "http://alfa.example", 13}};
  {
    CNewsUpdateDlg dialog(nullptr, list);
    dialog.Show();
    ASSERT_EQ(dialog.List()->GetItemCount(), 2);
    EXPECT_EQ(dialog.List()->GetItemText(0, 0), "Alfa Notizie");
    Photograph(&dialog, "news_update");
  }
  NewSourcesList none;
  none.readable = true;
  EXPECT_TRUE(CNewsUpdateDlg(nullptr, none).Run()) << "a count of 0 ends the dialog at once";

  const std::string groups = test::TestFolder() + "groups.txt";
  ASSERT_TRUE(WriteFileAtomic(groups, "2\r\n1\tQuotidiani nazionali\r\n0\tAgenzie\r\n"));
  int refreshed = 0;
  CNewsGroupsDlg dialog(nullptr, groups, [&] {
    ++refreshed;
    return false;
  });
  dialog.Show();
  ASSERT_EQ(dialog.List()->GetCount(), 2u);
  EXPECT_EQ(dialog.List()->GetString(0), "Agenzie");
  EXPECT_FALSE(dialog.List()->IsChecked(0)) << "flag 0: unchecked";
  EXPECT_TRUE(dialog.List()->IsChecked(1));
  Photograph(&dialog, "news_groups");
  dialog.Restore();
  EXPECT_EQ(refreshed, 1);
  EXPECT_NE(prompts_.asked.back().find("Errore nella risposta del server."), std::string::npos);
}

}  // namespace
}  // namespace cv
