// The article pane on screen (Xvfb), in the real web view: an article shown with
// its header fields, page scripts that do not run, "app:" links that act only when
// clicked, keys and the right-click menu, keyword marks in the page, a manual mark
// saved into the record and shown again, and screenshots of the pane and of the
// scrolling credits.
#include <gtest/gtest.h>

#include <chrono>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <functional>

#include "gui_test_environment.h"
#include "screenshot.h"
#include "panes/article_page.h"
#include "retrieval/page_markers.h"
#include "panes/rtf_convert.h"
#include "panes/ui/desc_view.h"
#include "panes/ui/scrolling_rtf.h"
#include "article_fakes.h"
#include "article_fixture.h"
#include "article_pane_window.h"

namespace cv {
namespace {

using test::ArticlePaneWindow;
using test::WaitFor;
using test::SaveScreenshot;
using test::FakeEditor;

// The page's title element says "Pagina", while AddRow stores every record as "Crisi della borsa",
// so the title field can pass its check only if it is filled from the record and not from the
// page.
TEST_F(ArticlePaneWindow, AnArticleLoadsWithItsHeaderAndAScreenshotIsKept) {
  AddReview(7, "Economia", "borsa");
  AddRow("<html><head><title>Pagina</title></head><body><h2>Crisi della borsa</h2>"
         "<p>La borsa di Milano chiude in calo. Gli analisti attendono i dati sull'inflazione.</p></body></html>");
  pane_->ShowHomePage(true);
  // The home page is awaited by its address alone. ShowAndWait() asks for more: it also waits
  // until the browser reports the page as drawn.
  ASSERT_TRUE(WaitFor([&] { return pane_->LoadedAddress() == pane_->ExpectedAddress(); }));
  SaveScreenshot(frame_, "article_pane_empty");
  ShowAndWait();
  EXPECT_EQ(pane_->TitleField()->GetValue(), "Crisi della borsa");
  EXPECT_EQ(pane_->SourceField()->GetValue(), "La Stampa");
  EXPECT_TRUE(pane_->HighlightButton()->IsEnabled());
  EXPECT_NE(Body().find("La borsa di Milano"), std::string::npos);
  SaveScreenshot(frame_, "article_pane");
}

TEST_F(ArticlePaneWindow, WithoutArticleTheFieldsSayNoneAndTheButtonsAreOff) {
  pane_->ShowHomePage(false);
  ASSERT_TRUE(WaitFor([&] { return pane_->LoadedAddress() == pane_->ExpectedAddress(); }));
  EXPECT_EQ(pane_->TitleField()->GetValue(), "<nessuna>");
  EXPECT_FALSE(pane_->HighlightButton()->IsEnabled());
}

// The page tries to act on its own in three ways: a refresh after zero seconds, an onload handler
// and an inline script. Each would leave a trace if it ran, either the title "onload" or "ran" or
// a reload command in host_.commands.
TEST_F(ArticlePaneWindow, PageScriptsDoNotRunAndAppLinksActOnlyWhenClicked) {
  AddRow("<html><head><meta http-equiv=\"refresh\" content=\"0;url=app:ricarica\"></head>"
         "<body onload=\"document.title='onload'\"><script>document.title='ran';location.href='app:ricarica';</script>"
         "<a href=\"app:ricarica\" style=\"position:absolute;left:10px;top:10px;font-size:40px\">Ricarica</a>"
         "<a href=\"app:info\" style=\"position:absolute;left:10px;top:120px;font-size:40px\">Info</a>"
         "</body></html>");
  ShowAndWait();
  // That nothing happens cannot be waited for, so the page gets half a second in which an unwanted
  // navigation could still arrive before the checks.
  test::PumpEvents(500);
  EXPECT_NE(pane_->Browser()->GetCurrentTitle(), "ran");
  EXPECT_NE(pane_->Browser()->GetCurrentTitle(), "onload");
  EXPECT_TRUE(host_.commands.empty());
  // The links are placed absolutely so that fixed points hit them: (40, 30) lies in the one whose
  // top is at 10, and (40, 140) further down in the one whose top is at 120.
  ClickAt(wxPoint(40, 30));
  ASSERT_TRUE(WaitFor([&] { return !host_.commands.empty(); }));
  EXPECT_EQ(host_.commands, std::vector<int>{kPaneCmdReload});
  // The home page's words are not an article page's.
  ShowAndWait();
  // Emptied so that the last check speaks for the second click alone. The first click has already
  // left its reload command here.
  host_.commands.clear();
  ClickAt(wxPoint(40, 140));
  test::PumpEvents(500);
  EXPECT_TRUE(host_.commands.empty());
}

TEST_F(ArticlePaneWindow, CtrlKeysReachTheMainWindowAndPlainTextOpensTheListMenu) {
  AddRow("<body><p style=\"font-size:30px\">Testo semplice dell'articolo</p></body>");
  ShowAndWait();
  pane_->Browser()->SetFocus();
  // The simulator sends real key events, which go to whatever window has the keyboard focus.
  // Without this wait the first key could miss the browser.
  ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == pane_->Browser(); }));
  wxUIActionSimulator sim;
  sim.KeyDown('P', wxMOD_CONTROL);
  sim.KeyUp('P', wxMOD_CONTROL);
  // Each key is sent only after the command of the one before has arrived. This fixes the order
  // that the comparison of the whole vector relies on.
  ASSERT_TRUE(WaitFor([&] { return host_.commands.size() == 1; }));
  sim.Char(WXK_F6, wxMOD_SHIFT);
  ASSERT_TRUE(WaitFor([&] { return host_.commands.size() == 2; }));
  sim.Char(WXK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return host_.commands.size() == 3; }));
  EXPECT_EQ(host_.commands, (std::vector<int>{kPaneCmdPrint, kPaneCmdPrevPane, kPaneCmdStopBrowser}));
  // The page holds one line of text near its top, so this point lies on the empty part below it,
  // with no link under the pointer.
  ClickAt(wxPoint(400, 300), wxMOUSE_BTN_RIGHT);
  EXPECT_TRUE(WaitFor([&] { return host_.listMenus == 1; }, 5));
}

// End and Ctrl+End take the page to its end (its last block on the screen), whether the
// view got the focus by a click in the page or from the pane (F6, the pane's own focus);
// Home and Ctrl+Home take it back to its start.
TEST_F(ArticlePaneWindow, EndAndCtrlEndReachTheEndOfThePage) {
  // These must stay the same colours as the two style strings below. The test tells where the page
  // is scrolled to by counting their pixels on the screen, so a colour changed in one place only
  // would make the waits run out.
  constexpr uint32_t kTop = 0x2E8B57, kLast = 0x1E64C8;
  std::string page = "<html><body style=\"margin:0\"><div style=\"height:200px;background:#2E8B57\"></div>";
  // The rows between the blocks make the page many screens high, so the first and the last block
  // are never visible together. On a short page the last block would be on the screen before End
  // was pressed, and the wait would prove nothing.
  for (int i = 0; i < 400; ++i) page += "<p>Riga " + std::to_string(i) + " dell'articolo.</p>";
  AddRow(page + "<div style=\"height:200px;background:#1E64C8\">La fine</div></body></html>");
  const auto pixels = [&](uint32_t colour) { return test::PixelsOfColour(pane_->Browser(), colour); };
  const struct {
    const char* name;
    bool click;
    int modifiers;
  } cases[] = {
      {"End after a click", true, wxMOD_NONE},
      {"Ctrl+End after a click", true, wxMOD_CONTROL},
      {"End with the pane's focus", false, wxMOD_NONE},
      {"Ctrl+End with the pane's focus", false, wxMOD_CONTROL},
  };
  wxUIActionSimulator keys;
  const auto press = [&](int key, int modifiers) {
    keys.KeyDown(key, modifiers);
    keys.KeyUp(key, modifiers);
  };
  // ShowAndWait() loads the page afresh for each case. Seeing the top block next confirms that the
  // case starts at the top and that the screen has been painted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowAndWait();
    ASSERT_TRUE(WaitFor([&] { return pixels(kTop) > 1000; }));
    if (c.click) {
      ClickAt(wxPoint(400, 300));
    } else {
      pane_->SetFocus();
      ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == pane_->Browser(); }));
    }
    // Pressed again now and then: a key that reaches the view before its document takes
    // it is lost.
    auto pressed = std::chrono::steady_clock::time_point{};
    // The default time point lies far in the past, so the first poll presses the key at once and
    // later polls repeat it after two seconds. Repeating is harmless, because End on a page
    // already at its end changes nothing. More than 1000 pixels is a low bar: in a view 800 pixels
    // wide, two rows of the block give 1600.
    EXPECT_TRUE(WaitFor(
        [&] {
          if (std::chrono::steady_clock::now() - pressed > std::chrono::seconds(2)) {
            press(WXK_END, c.modifiers);
            pressed = std::chrono::steady_clock::now();
          }
          test::PumpEvents(100);
          return pixels(kLast) > 1000;
        },
        15))
        << "the end of the page is not on the screen";
    // Reset so that Home is pressed on the first poll, without waiting out what is left of the two
    // seconds since the last End.
    pressed = {};
    EXPECT_TRUE(WaitFor(
        [&] {
          if (std::chrono::steady_clock::now() - pressed > std::chrono::seconds(2)) {
            press(WXK_HOME, c.modifiers);
            pressed = std::chrono::steady_clock::now();
          }
          test::PumpEvents(100);
          return pixels(kTop) > 1000;
        },
        15))
        << "the start of the page is not on the screen";
  }
}

TEST_F(ArticlePaneWindow, KeywordButtonMarksAndUnmarksInThePage) {
  g_Settings.highlightWithIE = 1;
  AddReview(7, "Economia", "Borsa Econom*");
  AddRow("<body><p>La borsa e la macroeconomia.</p></body>");
  ShowAndWait();
  // The test sets the button's state and calls the handler itself, so no mouse is involved. The
  // handler gets the same button id for marking and for unmarking, and the second half of the test
  // differs only in the state set here.
  pane_->HighlightButton()->SetValue(true);
  pane_->OnArticleButton(CNDescView::kIdHighlight);
  ASSERT_TRUE(WaitFor([&] { return !pane_->Busy(); }));
  const std::string marked = Body();
  EXPECT_NE(marked.find("<span id=\"mCVHighlight0\""), std::string::npos);
  // The keyword "Econom*" has to match inside "macroeconomia" and regardless of case. The mark
  // encloses just the six letters "econom", in the page's own spelling.
  EXPECT_NE(marked.find(">econom</span>"), std::string::npos);
  EXPECT_TRUE(pane_->State().keywordHighlight);
  SaveScreenshot(frame_, "article_pane_keywords");
  pane_->HighlightButton()->SetValue(false);
  pane_->OnArticleButton(CNDescView::kIdHighlight);
  ASSERT_TRUE(WaitFor([&] { return !pane_->Busy(); }));
  EXPECT_EQ(Body().find("mCVHighlight"), std::string::npos);
  EXPECT_FALSE(pane_->State().keywordHighlight);
}

TEST_F(ArticlePaneWindow, AManualMarkIsSavedAndShownAgain) {
  // The bytes above 0x7F are there to prove that text survives the trip through the browser: the
  // record must hold the same single bytes again after the page is saved. The second argument is
  // the marker that the end of the test reads back from the record.
  const long recno = AddRow(MarkArticlePage(
      "<html><head><title>T</title></head><body>Testo da evidenziare \xE8 citt\xE0 \x80</body></html>", "<b>(.*)=articolo=</b>"));
  ShowAndWait();
  // The colour is applied to the browser's selection, so the page has to be selected first.
  SelectPage();
  pane_->ChooseHighlightColour(12, 0xFFFF00);
  ASSERT_TRUE(WaitFor([&] { return !pane_->Busy(); }));
  const std::string stored = StoredText(recno);
  EXPECT_NE(stored.find("<span id=\"CVManual\" style=\"background-color: #FFFF00\">Testo da evidenziare \xE8 citt\xE0 \x80"),
            std::string::npos)
      << stored;
  // The HTML given above contains neither word, so finding one in the record would mean that more
  // than the article and its mark had been saved.
  EXPECT_EQ(stored.find("cv-page-policy"), std::string::npos);
  EXPECT_EQ(stored.find("errorHandler"), std::string::npos);
  std::string markerRead = stored;
  EXPECT_EQ(ReadStoredBeregMarker(markerRead, false), "<b>(.*)=articolo=</b>");
  ShowAndWait();
  EXPECT_NE(Body().find("id=\"CVManual\""), std::string::npos);
  SaveScreenshot(frame_, "article_pane_marked");
}

TEST_F(ArticlePaneWindow, APageCutForTheTextOnlyDisplayIsNeverSaved) {
  // With showTextOnly set, only the marked paragraph is meant to be on screen, without "menu" and
  // "coda". Saving what the browser holds would lose both from the record.
  const std::string stored = MarkArticlePage(
      "<html><body><div>menu</div><p id=r>Solo la regione</p><div>coda</div></body></html>", "<p id=r>(.*)=articolo=</p>");
  g_Settings.showTextOnly = 1;
  const long recno = AddRow(stored);
  ShowAndWait();
  SelectPage();
  pane_->ChooseHighlightColour(12, 0xFFFF00);
  ASSERT_TRUE(WaitFor([&] { return !pane_->Busy(); }));
  // The mark does appear in the page on screen, which shows that the colouring ran. Only then does
  // the unchanged record below mean that the save was held back.
  EXPECT_NE(Body().find("CVManual"), std::string::npos);
  EXPECT_EQ(StoredText(recno), stored);
}

TEST_F(ArticlePaneWindow, TheConvertButtonRunsTheEditorAndStoresItsText) {
  FakeEditor editor;
  SetArticleEditor(&editor);
  const long recno = AddRow("<html><body><h2>Titolo</h2><p>Primo <b>paragrafo</b>.</p></body></html>");
  ShowAndWait();
  // Left without confirming: nothing changes.
  pane_->OnArticleButton(CNDescView::kIdConvert);
  ASSERT_TRUE(WaitFor([&] { return !pane_->Busy(); }));
  // The heading arrives as a bold paragraph of size 24, which is 12 points because RTF counts in
  // half points. The bold word is switched on and off inside its own paragraph.
  EXPECT_NE(editor.rtf.find("\\fs24 \\b Titolo\\par \\b0 Primo \\b paragrafo\\b0 ."), std::string::npos) << editor.rtf;
  EXPECT_EQ(editor.title, "Crisi della borsa");
  EXPECT_EQ(editor.review, "Economia");
  EXPECT_EQ(StoredText(recno), "<html><body><h2>Titolo</h2><p>Primo <b>paragrafo</b>.</p></body></html>");
  // Confirmed: the edited text becomes the stored page and the page on screen.
  editor.answer = "<p>Testo riscritto</p>";
  pane_->OnArticleButton(CNDescView::kIdConvert);
  ASSERT_TRUE(WaitFor([&] { return !pane_->Busy(); }));
  EXPECT_EQ(StoredText(recno), EditorResultPage("Crisi della borsa", "<p>Testo riscritto</p>"));
  // PolledBody() is used because the pane may be replacing the page just now. Body() would record
  // a failure if a read found no document to answer from.
  ASSERT_TRUE(WaitFor([&] { return PolledBody().find("Testo riscritto") != std::string::npos; }));
  SetArticleEditor(nullptr);
}

// Here highlightWithIE is not switched on, and the buttons load a newly built page instead of
// changing the loaded one. This is why the waits compare addresses and why the keyword mark
// carries the id "CVManual", not "mCVHighlight".
TEST_F(ArticlePaneWindow, RebuildModeButtonsShowTheArticleAgain) {
  AddReview(7, "Economia", "borsa");
  AddRow("<body><p>La borsa sale, la borsa scende.</p></body>");
  ShowAndWait();
  pane_->OnArticleButton(CNDescView::kIdHighlight);
  ASSERT_TRUE(WaitFor([&] { return pane_->LoadedAddress() == pane_->ExpectedAddress(); }));
  EXPECT_TRUE(pane_->State().keywordHighlight);
  EXPECT_NE(Body().find("id=\"CVManual\""), std::string::npos);
  pane_->OnArticleButton(CNDescView::kIdFind);
  ASSERT_TRUE(WaitFor([&] { return pane_->LoadedAddress() == pane_->ExpectedAddress(); }));
  EXPECT_FALSE(pane_->State().keywordHighlight);
  EXPECT_EQ(g_nFindCounter, 1);
  // "#cvfind" is seven characters long. As the fragment of the address it names the anchor that
  // the last check looks for in the page, so the browser scrolls to the occurrence.
  EXPECT_EQ(pane_->ExpectedAddress().substr(pane_->ExpectedAddress().size() - 7), "#cvfind");
  EXPECT_NE(Body().find("name=\"cvfind\""), std::string::npos);
}

TEST_F(ArticlePaneWindow, FindInThePageWalksTheOccurrencesAndBeepsWithoutAny) {
  g_Settings.highlightWithIE = 1;
  AddReview(7, "Economia", "borsa");
  AddRow("<body><p>Una borsa, due borsa.</p></body>");
  AddRow("<body><p>Niente qui.</p></body>");
  ShowAndWait();
  std::vector<int> found;
  for (int i = 0; i < 3; ++i) {
    pane_->OnArticleButton(CNDescView::kIdFind);
    ASSERT_TRUE(WaitFor([&] { return !pane_->Busy(); }));
    found.push_back(g_FindBookmark.position);
  }
  // Positions count characters from zero in "Una borsa, due borsa.": the first "borsa" starts at 4
  // and the second at 15. The third search finds nothing further on and starts again at 4, without
  // a beep.
  EXPECT_EQ(found, (std::vector<int>{4, 15, 4}));
  EXPECT_EQ(host_.beeps, 0);
  ShowAndWait(1);
  // Showing another article has to clear the bookmark, or the search would go on from a position
  // that belongs to the previous page.
  EXPECT_FALSE(g_FindBookmark.IsSet());
  pane_->OnArticleButton(CNDescView::kIdFind);
  ASSERT_TRUE(WaitFor([&] { return !pane_->Busy(); }));
  EXPECT_EQ(host_.beeps, 1);
}

TEST(ScrollingCredits, RenderScrollAndScreenshot) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Informazioni", wxPoint(920, 0), wxSize(360, 260));
  auto* panel = new wxPanel(frame);
  auto* credits = new CScrollingRtf(panel, wxID_ANY, wxPoint(10, 10), wxSize(320, 200));
  frame->Show();
  test::PumpEvents(100);
  ASSERT_TRUE(credits->StartWithText(
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\b\\fs32 Clipvane\\b0\\par"
      "\\fs20 Rassegna stampa\\par\\par Sviluppo\\par Test\\par Documentazione\\par Grafica\\par Traduzioni\\par"
      "Ringraziamenti\\par Tutti i lettori\\par Fine\\par}"));
  EXPECT_GE(credits->DocumentHeight(), 200);
  // The text starts a full control height, 200 pixels, beyond the height of the document. Each
  // step takes one pixel off, so a document 300 high starts at 500 and stands at 350 after 150
  // steps.
  EXPECT_EQ(credits->Position(), credits->DocumentHeight() + 200);
  EXPECT_TRUE(credits->Running());
  // No events are pumped between the start and the next check, so a timer cannot add steps of its
  // own to these 150.
  for (int i = 0; i < 150; ++i) credits->Step();
  EXPECT_EQ(credits->Position(), credits->DocumentHeight() + 50);
  test::PumpEvents(100);
  // The rendered document holds text, not only white.
  wxImage image = credits->Document().ConvertToImage();
  int dark = 0;
  // Reading the red channel is enough to tell dark text from a white ground, where red is 255.
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (image.GetRed(x, y) < 128) ++dark;
  EXPECT_GT(dark, 50);
  SaveScreenshot(frame, "scrolling_credits");
  credits->Stop();
  EXPECT_FALSE(credits->Running());
  // Destroy() on a frame only schedules its deletion. The events pumped afterwards let it happen
  // before the test ends.
  frame->Destroy();
  test::PumpEvents(50);
}

}  // namespace
}  // namespace cv
