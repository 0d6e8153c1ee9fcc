// The article editor on screen (Xvfb): the text of a fixture article with its
// formatting, the tools and choosers that follow the selection, the save with and
// without the question, and the article pane's convert button running the real
// editor through to the stored page. Screenshots go to the build folder.
#include <gtest/gtest.h>

#include "platform/help_contexts.h"
#include <wx/choice.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <deque>
#include <memory>

#include "export/rtf_to_html.h"
#include "export/ui/article_editor.h"
#include "gui_test_environment.h"
#include "panes/ui/font_faces.h"
#include "panes/rtf_convert.h"
#include "panes/ui/small_controls.h"
#include "platform/prompts.h"
#include "platform/ui/dialog_text.h"
#include "screenshot.h"
#include "store/registry_settings.h"
#include "article_pane_window.h"

namespace cv {
namespace {

const std::vector<std::string> kFaces = {"Arial", "Verdana", "DejaVu Sans"};
const char* const kArticle =
    "<h2>Crisi della borsa</h2><p>La borsa di Milano chiude in <b>calo</b>; il <i>Ftse Mib</i> perde "
    "l'1,2% e la citt\xE0 <font size=4>attende</font> i dati.</p>";

// Questions answered from a list (then "No"), each text recorded.
class ScriptedPrompts : public HeadlessPrompts {
 public:
  bool Unattended() const override { return false; }
  int Message(const MessageRequest& r) override {
    asked.push_back(r.text);
    if (answers.empty()) return r.buttons == PromptButtons::kYesNo ? kAnswerNo : kAnswerOk;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::vector<std::string> asked;
  std::deque<int> answers;
};

class ArticleEditorDialog : public ::testing::Test {
 protected:
  void SetUp() override { g_Settings.hideSavePopup = 0; }
  void TearDown() override {
    if (dlg_) dlg_->Destroy();
    g_Settings.hideSavePopup = 0;
    test::PumpEvents(100);
  }
  void Open(const std::string& html) {
    dlg_ = new CHTMLConvDlg(nullptr, [this] {
      ++asked_;
      return answer_;
    });
    dlg_->SetText(HtmlToRtf(html, kFaces));
    dlg_->SetTitleText("Crisi della borsa");
    dlg_->SetSourceText("La Stampa");
    dlg_->SetReviewText("Economia");
    dlg_->OnInitDialog();
    dlg_->Show();
    test::PumpEvents(300);
  }
  std::string FieldText() const { return ToCore(dlg_->Field()->GetValue()); }
  long Find(const std::string& text) const { return dlg_->Field()->GetValue().Find(Core(text)); }
  void Select(long from, long to) {
    dlg_->Field()->SetSelection(from, to);
    dlg_->SyncWithSelection();
  }
  bool Checked(int id) const { return dlg_->Tools()->GetToolState(id); }

  CHTMLConvDlg* dlg_ = nullptr;
  int asked_ = 0;
  bool answer_ = true;
};

TEST_F(ArticleEditorDialog, ShowsTheArticleWithItsFormattingAndABoldTitle) {
  Open(kArticle);
  EXPECT_EQ(dlg_->GetTitle(), "Convertitore HTML");
  EXPECT_NE(FieldText().find("La borsa di Milano chiude in calo"), std::string::npos) << FieldText();
  EXPECT_NE(FieldText().find("la citt\xE0 attende"), std::string::npos);
  EXPECT_EQ(dlg_->TitleLabel()->GetLabel(), "Crisi della borsa");
  EXPECT_EQ(dlg_->TitleLabel()->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  // The caret starts at the beginning, with nothing selected.
  EXPECT_FALSE(dlg_->Field()->HasSelection());
  EXPECT_EQ(dlg_->Field()->GetInsertionPoint(), 0);
  const long calo = Find("calo");
  Select(calo, calo + 4);
  EXPECT_TRUE(Checked(CHTMLConvDlg::kIdBold));
  EXPECT_FALSE(Checked(CHTMLConvDlg::kIdItalic));
  const long ftse = Find("Ftse");
  Select(ftse, ftse + 4);
  EXPECT_FALSE(Checked(CHTMLConvDlg::kIdBold));
  EXPECT_TRUE(Checked(CHTMLConvDlg::kIdItalic));
  const long attende = Find("attende");
  Select(attende, attende + 7);
  EXPECT_EQ(dlg_->Sizes()->GetSelection(), 4);
  dlg_->SetSize(wxSize(900, 600));
  test::PumpUntil([&] { return dlg_->Fonts()->Filled(); });
  // The font box names the article's face, or where the desktop lacks it ("Times New
  // Roman" is the pages' face) the face the text is drawn with; never nothing.
  Select(calo, calo + 4);
  const std::string face = "Times New Roman";
  EXPECT_EQ(dlg_->Fonts()->SelectedFace().utf8_string(), FaceInstalled(face) ? face : FaceInUse(face));
  EXPECT_FALSE(dlg_->Fonts()->SelectedFace().empty());
  // The box offers families that write text only.
  for (const DesktopFace& f : DesktopFaces()) {
    if (!f.writesText) {
      EXPECT_EQ(dlg_->Fonts()->FindString(wxString::FromUTF8(f.name)), wxNOT_FOUND) << f.name;
    }
  }
  test::PumpEvents(300);
  test::Photograph(dlg_, CV_SCREENSHOT_DIR, "article_editor");
}

TEST_F(ArticleEditorDialog, BoldOnAPartlyBoldSelectionMakesAllOfItBold) {
  Open("uno <b>due</b> tre");
  Select(0, 7);  // "uno due"
  EXPECT_FALSE(Checked(CHTMLConvDlg::kIdBold));
  dlg_->ToggleEffect(CHTMLConvDlg::kIdBold);
  EXPECT_TRUE(dlg_->Field()->IsSelectionBold());
  EXPECT_TRUE(Checked(CHTMLConvDlg::kIdBold));
  // Once all of it is bold the same tool takes the bold away.
  dlg_->ToggleEffect(CHTMLConvDlg::kIdBold);
  wxRichTextAttr attr;
  dlg_->Field()->GetStyleForRange(wxRichTextRange(0, 6), attr);
  EXPECT_TRUE(attr.HasFontWeight());
  EXPECT_EQ(attr.GetFontWeight(), wxFONTWEIGHT_NORMAL);
  EXPECT_FALSE(Checked(CHTMLConvDlg::kIdBold));
}

TEST_F(ArticleEditorDialog, TwelvePointTextShowsSizePositionThreeNotZero) {
  Open("dodici <font size=5>diciotto</font>");
  dlg_->Sizes()->SetSelection(wxNOT_FOUND);
  Select(0, 6);
  EXPECT_EQ(dlg_->Sizes()->GetSelection(), 3);
  const long big = Find("diciotto");
  Select(big, big + 8);
  EXPECT_EQ(dlg_->Sizes()->GetSelection(), 5);
  // A size of no position leaves the list as it was.
  dlg_->Field()->SetStyleEx(wxRichTextRange(big, big + 8), [] {
    wxRichTextAttr a;
    a.SetFontPointSize(13);
    return a;
  }());
  Select(big, big + 8);
  EXPECT_EQ(dlg_->Sizes()->GetSelection(), 5);
  // The list sets the size of its position on the selection.
  Select(0, 6);
  dlg_->ChooseSize(6);
  wxRichTextAttr attr;
  dlg_->Field()->GetStyleForRange(wxRichTextRange(0, 5), attr);
  EXPECT_EQ(attr.GetFontSize(), 24);
}

TEST_F(ArticleEditorDialog, AnEmptySelectionDisablesCutAndCopyAndLeavesPaste) {
  Open(kArticle);
  Select(0, 5);
  EXPECT_TRUE(dlg_->Tools()->GetToolEnabled(wxID_CUT));
  EXPECT_TRUE(dlg_->Tools()->GetToolEnabled(wxID_COPY));
  dlg_->Field()->SelectNone();
  dlg_->SyncWithSelection();
  EXPECT_FALSE(dlg_->Tools()->GetToolEnabled(wxID_CUT));
  EXPECT_FALSE(dlg_->Tools()->GetToolEnabled(wxID_COPY));
  EXPECT_TRUE(dlg_->Tools()->GetToolEnabled(wxID_PASTE));
}

TEST_F(ArticleEditorDialog, AlignmentToolsSetTheParagraphAndCheckOneTool) {
  Open("primo<p>secondo");
  Select(1, 3);
  dlg_->SetAlignment(CHTMLConvDlg::kIdCenter);
  EXPECT_TRUE(Checked(CHTMLConvDlg::kIdCenter));
  EXPECT_FALSE(Checked(CHTMLConvDlg::kIdLeft));
  EXPECT_FALSE(Checked(CHTMLConvDlg::kIdRight));
  Select(1, 3);
  EXPECT_TRUE(Checked(CHTMLConvDlg::kIdCenter));
  const RtfDocument doc = dlg_->Document();
  ASSERT_GE(doc.paragraphs.size(), 2u);
  EXPECT_EQ(doc.paragraphs[0].align, DocAlign::kCenter);
  EXPECT_EQ(doc.paragraphs[1].align, DocAlign::kNone);
}

TEST_F(ArticleEditorDialog, SaveWithTheQuestionHiddenReturnsTheHtmlAtOnce) {
  g_Settings.hideSavePopup = 1;
  Open("uno <b>due</b> tre & <x>");
  dlg_->Hide();
  dlg_->Field()->SetInsertionPoint(dlg_->Field()->GetLastPosition());
  dlg_->Field()->WriteText(" quattro");
  test::WhenModal<CHTMLConvDlg> press([](CHTMLConvDlg* d) { test::Press(d, wxID_OK); });
  EXPECT_EQ(dlg_->ShowModal(), wxID_OK);
  EXPECT_EQ(asked_, 0);
  // The article pane's RTF ends with an empty paragraph, where the text went.
  EXPECT_EQ(dlg_->Text(), "<font size=3>uno <b>due</b> tre &amp; <br> quattro");
}

TEST_F(ArticleEditorDialog, AnsweringNoEndsWithCancelAndChangesNothing) {
  answer_ = false;
  Open("uno <b>due</b> tre");
  dlg_->Hide();
  const std::string rtf = HtmlToRtf("uno <b>due</b> tre", kFaces);
  test::WhenModal<CHTMLConvDlg> press([](CHTMLConvDlg* d) { test::Press(d, wxID_OK); });
  EXPECT_EQ(dlg_->ShowModal(), wxID_CANCEL);
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(dlg_->Text(), rtf);
  // Asked and confirmed, the field's text goes out as HTML.
  answer_ = true;
  EXPECT_EQ(dlg_->OnOK(), wxID_OK);
  EXPECT_EQ(asked_, 2);
  EXPECT_EQ(dlg_->Text(), "<font size=3>uno <b>due</b> tre<br>");
}

// Escape (a real key through the display) closes the editor at once when nothing was
// changed; with edits it asks first: "No" keeps the editor open with the text, "Sì"
// throws the edits away. Before, Escape threw them away without a word.
TEST_F(ArticleEditorDialog, EscapeAsksBeforeEditsAreThrownAway) {
  ScriptedPrompts prompts;
  InstallPrompts(&prompts);
  Open("uno <b>due</b> tre");
  dlg_->Hide();
  auto escapeWhenShown = [&](std::function<void()> before) {
    auto timer = std::make_shared<wxTimer>();
    timer->Bind(wxEVT_TIMER, [this, timer, before](wxTimerEvent&) {
      if (!dlg_->IsShownOnScreen() || !dlg_->IsModal()) return;
      timer->Stop();
      if (before) before();
      dlg_->Field()->SetFocus();
      test::PumpEvents(100);
      wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    timer->Start(50);
    return timer;
  };
  {
    auto escape = escapeWhenShown(nullptr);
    EXPECT_EQ(dlg_->ShowModal(), wxID_CANCEL);
  }
  EXPECT_TRUE(prompts.asked.empty()) << "asked although nothing was changed";
  // Edited, then Escape: "No" keeps the editor; a second Escape, answered "Sì", closes it.
  prompts.answers = {kAnswerNo, kAnswerYes};
  int escapes = 0;
  bool keptWithText = false;
  wxTimer keys;
  keys.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!dlg_->IsShownOnScreen() || !dlg_->IsModal()) return;
    if (escapes == 0) {
      dlg_->Field()->SetInsertionPoint(dlg_->Field()->GetLastPosition());
      dlg_->Field()->WriteText(" quattro");
    }
    if (escapes == 1) keptWithText = dlg_->Field()->GetValue().Find(" quattro") != wxNOT_FOUND;
    if (escapes == 2) return;
    ++escapes;
    dlg_->Field()->SetFocus();
    test::PumpEvents(100);
    wxUIActionSimulator().Char(WXK_ESCAPE);
  });
  keys.Start(300);
  EXPECT_EQ(dlg_->ShowModal(), wxID_CANCEL);
  keys.Stop();
  EXPECT_EQ(escapes, 2);
  EXPECT_TRUE(keptWithText) << "the edits were not kept after No";
  ASSERT_EQ(prompts.asked.size(), 2u);
  EXPECT_NE(prompts.asked[0].find("non sono state salvate"), std::string::npos) << prompts.asked[0];
  InstallPrompts(nullptr);
}

// "Guida" and F1 open the editor's page of the guide.
TEST_F(ArticleEditorDialog, GuidaOpensTheEditorsTopic) {
  std::vector<int> shown;
  SetHelpHandler([&](int context) { shown.push_back(context); });
  Open("uno");
  test::Press(dlg_, wxID_HELP);
  wxKeyEvent f1(wxEVT_CHAR_HOOK);
  f1.m_keyCode = WXK_F1;
  f1.SetEventObject(dlg_);
  dlg_->GetEventHandler()->ProcessEvent(f1);
  SetHelpHandler(nullptr);
  EXPECT_EQ(shown, (std::vector<int>{kHelpArticleEditor, kHelpArticleEditor}));
}

// ---- the article pane's convert button with the real editor ----

using test::ArticlePaneWindow;
using test::WaitFor;

// The article's record cannot be written when "Salva" is pressed (another program moved
// it away meanwhile): the editor says why and stays open with the text; left with
// "Annulla" (and the question answered "Sì") the pane shows what is stored, never the
// text that was not stored. Before, the pane showed the edited text as if stored.
TEST_F(ArticlePaneWindow, AnEditThatCannotBeStoredKeepsTheEditorOpenAndThePaneShowsWhatIsStored) {
  g_Settings.hideSavePopup = 1;
  ScriptedPrompts prompts;
  InstallPrompts(&prompts);
  ArticleEditorWindow editor([] { return frame_; }, [] { return true; });
  SetArticleEditor(&editor);
  const std::string original = "<html><body><h2>Titolo</h2><p>Primo <b>paragrafo</b>.</p></body></html>";
  const long recno = AddRow(original);
  ShowAndWait();
  auto setUrl = [&](const std::string& url) {
    CCBArticle& a = db_->articles;
    ASSERT_TRUE(a.Open(0));
    ASSERT_TRUE(a.Go(recno));
    a.url = url;
    ASSERT_TRUE(a.Update());
    a.Close();
  };
  const std::string url = db_->articles.Open(1) && db_->articles.Go(recno) ? db_->articles.url : "";
  db_->articles.Close();
  bool kept = false, done = false;
  test::WhenModal<CHTMLConvDlg> edit([&](CHTMLConvDlg* d) {
    wxRichTextCtrl* field = d->Field();
    field->SetInsertionPoint(field->GetLastPosition());
    field->WriteText("Nota non salvata");
    setUrl("https://altrove.example.org/spostato");
    prompts.answers = {kAnswerOk};
    test::Press(d, wxID_OK);
    kept = d->IsModal() && field->GetValue().Find("Nota non salvata") != wxNOT_FOUND;
    prompts.answers = {kAnswerYes};
    test::Press(d, wxID_CANCEL);
    done = true;
  });
  pane_->OnArticleButton(CNDescView::kIdConvert);
  ASSERT_TRUE(WaitFor([&] { return done && !pane_->Busy(); }));
  EXPECT_TRUE(kept) << "the editor closed although the text was not stored";
  ASSERT_EQ(prompts.asked.size(), 2u);
  EXPECT_NE(prompts.asked[0].find("non si trova pi"), std::string::npos) << prompts.asked[0];
  EXPECT_NE(prompts.asked[1].find("non sono state salvate"), std::string::npos) << prompts.asked[1];
  EXPECT_EQ(StoredText(recno), original);
  test::PumpEvents(500);
  const std::string body = Body();
  EXPECT_EQ(body.find("Nota non salvata"), std::string::npos) << body;
  EXPECT_NE(body.find("paragrafo"), std::string::npos) << body;
  setUrl(url);
  SetArticleEditor(nullptr);
  InstallPrompts(nullptr);
  g_Settings.hideSavePopup = 0;
}

TEST_F(ArticlePaneWindow, TheConvertButtonEditsAndStoresTheArticle) {
  g_Settings.hideSavePopup = 0;
  int asked = 0;
  ArticleEditorWindow editor([] { return frame_; }, [&] {
    ++asked;
    return true;
  });
  SetArticleEditor(&editor);
  const long recno = AddRow("<html><body><h2>Titolo</h2><p>Primo <b>paragrafo</b>.</p></body></html>");
  ShowAndWait();
  bool edited = false;
  test::WhenModal<CHTMLConvDlg> edit([&](CHTMLConvDlg* d) {
    wxRichTextCtrl* field = d->Field();
    field->SetInsertionPoint(field->GetLastPosition());
    field->WriteText("Nota <aggiunta>");
    field->SetSelection(field->GetLastPosition() - 15, field->GetLastPosition());
    d->ToggleEffect(CHTMLConvDlg::kIdItalic);
    test::Photograph(d, CV_SCREENSHOT_DIR, "article_editor_from_pane");
    edited = true;
    test::Press(d, wxID_OK);
  });
  pane_->OnArticleButton(CNDescView::kIdConvert);
  ASSERT_TRUE(WaitFor([&] { return edited && !pane_->Busy(); }));
  EXPECT_EQ(asked, 1);
  const std::string stored = StoredText(recno);
  EXPECT_NE(stored.find("<b>Titolo<br></b>Primo <b>paragrafo</b>.<br>"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<br><i>Nota &lt;aggiunta&gt;</i>"), std::string::npos) << stored;
  EXPECT_EQ(stored.rfind("<html><head><basefont face='Times New Roman'><title>Crisi della borsa</title>", 0), 0u);
  ASSERT_TRUE(WaitFor([&] { return PolledBody().find("Nota &lt;aggiunta&gt;") != std::string::npos; })) << Body();
  test::SaveScreenshot(frame_, "article_pane_after_editor");
  SetArticleEditor(nullptr);
}

}  // namespace
}  // namespace cv
