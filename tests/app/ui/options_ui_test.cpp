// The options dialog and the bug report on screen (Xvfb): the page tree, the start
// pages, a page that refuses to be left, OK and Annulla, every page photographed, and
// the two windows of the report.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <wx/dataview.h>
#include <wx/listctrl.h>
#include <wx/spinctrl.h>
#include <wx/timectrl.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include "app/option_pages.h"
#include "app/ui/bug_report_dlg.h"
#include "app/ui/options_dlg.h"
#include "app/ui/frame_categories.h"
#include "app/ui/prompts_wx.h"
#include "classify/categories.h"
#include "classify/priors.h"
#include "classify/ui/priors_dlg.h"
#include "edit_walk.h"
#include "options_fixture.h"
#include "panes/ui/font_faces.h"
#include "platform/secret_store.h"
#include "platform/ui/secret_calls.h"
#include "platform/string_table.h"
#include "store/registry.h"
#include "private_bus.h"
#include "secret_service_standin.h"
#include "ui_test_helpers.h"

namespace cv {
namespace {

template <typename T>
T* Find(wxWindow* parent, const char* name) {
  auto* w = dynamic_cast<T*>(wxWindow::FindWindowByName(name, parent));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

class OptionsWindow : public OptionsWorld {
 protected:
  void SetUp() override {
    OptionsWorld::SetUp();
    InstallPrompts(&prompts_);
  }
  void TearDown() override {
    InstallPrompts(nullptr);
    OptionsWorld::TearDown();
  }
  // Opzioni shown with the real priors window behind its button; `step` is called ten
  // times a second with the options window and the priors window shown at that moment
  // (the priors only while modal), until the options window ends.
  void ShowOptionsWithPriors(const std::function<void(OptionsDialog*, CDlgPrioriBoost*)>& step) {
    TheOptionsWindowHooks().showPriors = [](wxWindow* parent, int32_t reviewId) { ShowPriorsDialog(parent, reviewId); };
    wxTimer tick;
    tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      OptionsDialog* options = nullptr;
      CDlgPrioriBoost* priors = nullptr;
      for (wxWindow* w : wxTopLevelWindows) {
        if (auto* o = dynamic_cast<OptionsDialog*>(w); o && o->IsShown()) options = o;
        if (auto* p = dynamic_cast<CDlgPrioriBoost*>(w); p && p->IsShown() && p->IsModal()) priors = p;
      }
      step(options, priors);
    });
    tick.Start(100);
    ShowOptionsDialog(0, nullptr, host_);
    tick.Stop();
    TheOptionsWindowHooks().showPriors = nullptr;
  }
  // Opzioni opened on its publishing page; with a password, publishing to a service of
  // one's own as "anna" with that password is typed as a user types it; then OK.
  void OkOnThePublishingPage(const char* password) {
    WhenModal<OptionsDialog> act([&](OptionsDialog* d) {
      ASSERT_TRUE(d->SelectPage(kPagePublish));
      test::PumpEvents(100);
      if (password) {
        test::ClickOn(Find<wxRadioButton>(d, "toServer"));
        test::ClickOn(Find<wxTextCtrl>(d, "publishUser"));
        wxUIActionSimulator().Text("anna");
        test::ClickOn(Find<wxTextCtrl>(d, "publishPassword"));
        wxUIActionSimulator().Text(password);
        test::PumpUntil([&] { return Find<wxTextCtrl>(d, "publishPassword")->GetValue() == password; });
      }
      test::ClickOn(d->FindWindow(wxID_OK));
    });
    ShowOptionsDialog(0, nullptr, host_);
    EXPECT_TRUE(act.Done());
  }
  WxPrompts prompts_;
};

std::string Label(wxTreeCtrl* tree, const wxTreeItemId& item) { return tree->GetItemText(item).utf8_string(); }

using test::ClickOn;

TEST_F(OptionsWindow, TheTreeShowsFiveExpandedPagesWithTheirSubPages) {
  OptionsController controller(host_);
  OptionsDialog dialog(nullptr, controller, 0);
  wxTreeCtrl* tree = dialog.Tree();
  std::vector<std::string> top;
  std::map<std::string, std::vector<std::string>> children;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie); item.IsOk();
       item = tree->GetNextSibling(item)) {
    top.push_back(Label(tree, item));
    if (tree->ItemHasChildren(item)) {
      EXPECT_TRUE(tree->IsExpanded(item)) << top.back();
    }
    wxTreeItemIdValue inner;
    for (wxTreeItemId child = tree->GetFirstChild(item, inner); child.IsOk(); child = tree->GetNextSibling(child))
      children[top.back()].push_back(Label(tree, child));
  }
  EXPECT_EQ(top, (std::vector<std::string>{"Funzioni generali", "Automazione", "Classificazione automatica",
                                           "Connessione", "Pubblicazione"}));
  EXPECT_EQ(children["Funzioni generali"].size(), 4u);
  EXPECT_EQ(children["Connessione"], std::vector<std::string>{"Impostazioni e-mail"});
  // Only the page shown has been made and loaded.
  EXPECT_EQ(dialog.CurrentPage(), kPageAppearance);
  EXPECT_EQ(dialog.TitleText(), "  Funzioni generali");
  for (int i = 0; i < kPageCount; ++i) {
    EXPECT_EQ(dialog.Panel(i) != nullptr, i == kPageAppearance) << i;
    EXPECT_EQ(controller.Page(i).m_bVisited, i == kPageAppearance ? 1 : 0) << i;
  }
}

TEST_F(OptionsWindow, StartPagesOpenTheirPage) {
  const struct {
    int start;
    int page;
    const char* title;
  } cases[] = {{2, kPageAutomation, "  Automazione"}, {10, kPageConnection, "  Connessione"}, {1, kPageConnection, "  Connessione"}};
  for (const auto& c : cases) {
    OptionsController controller(host_);
    OptionsDialog dialog(nullptr, controller, c.start);
    EXPECT_EQ(dialog.CurrentPage(), c.page) << c.start;
    EXPECT_EQ(dialog.TitleText(), c.title);
    EXPECT_EQ(Label(dialog.Tree(), dialog.Tree()->GetSelection()), std::string(c.title).substr(2));
  }
}

TEST_F(OptionsWindow, StartPageTenReturnsOneOnOkAndCancelAlwaysZero) {
  {
    WhenModal<OptionsDialog> ok([](OptionsDialog* d) { Press(d, wxID_OK); });
    EXPECT_EQ(ShowOptionsDialog(10, nullptr, host_), 1);
    EXPECT_TRUE(ok.Done());
  }
  {
    WhenModal<OptionsDialog> cancel([](OptionsDialog* d) { Press(d, wxID_CANCEL); });
    EXPECT_EQ(ShowOptionsDialog(10, nullptr, host_), 0);
  }
  {
    WhenModal<OptionsDialog> ok([](OptionsDialog* d) { Press(d, wxID_OK); });
    EXPECT_EQ(ShowOptionsDialog(0, nullptr, host_), 0);  // nothing asked for a refresh
  }
  EXPECT_EQ(host_.agentTold.size(), 2u);
}

TEST_F(OptionsWindow, AnInvalidNumberKeepsItsPageAndOkSavesNothing) {
  OptionsController controller(host_);
  bool saved = false;
  WhenModal<OptionsDialog> act([&](OptionsDialog* d) {
    ASSERT_TRUE(d->SelectPage(kPageBackup));
    Find<wxCheckBox>(d, "bAutoBackup")->SetValue(true);
    Find<wxTextCtrl>(d, "nBackupDays")->SetValue("999");
    {
      NativeBoxAnswer answer(GTK_RESPONSE_OK, "options_invalid_number");
      EXPECT_FALSE(d->SelectPage(kPagePublish));
      EXPECT_TRUE(answer.Done());
    }
    EXPECT_EQ(d->CurrentPage(), kPageBackup);
    EXPECT_EQ(d->Panel(kPagePublish), nullptr);
    // OK refuses too, and the dialog stays open.
    {
      NativeBoxAnswer answer(GTK_RESPONSE_OK, "");
      Press(d, wxID_OK);
      EXPECT_TRUE(answer.Done());
    }
    EXPECT_TRUE(d->IsModal());
    // Put right, the page can be left.
    Find<wxTextCtrl>(d, "nBackupDays")->SetValue("21");
    EXPECT_TRUE(d->SelectPage(kPagePublish));
    saved = true;
    Press(d, wxID_OK);
  });
  EXPECT_EQ(ShowOptionsDialog(0, nullptr, host_), 0);
  EXPECT_TRUE(saved);
  EXPECT_EQ(g_Options.backupDays, 21);
  EXPECT_EQ(g_Options.autoBackup, 1);
  EXPECT_EQ(Dword("nBackupDays"), 21u);
}

TEST_F(OptionsWindow, OkOnAnotherPageShowsThePageThatFails) {
  WhenModal<OptionsDialog> act([&](OptionsDialog* d) {
    ASSERT_TRUE(d->SelectPage(kPagePublish));
    Find<wxTextCtrl>(d, "nAbstractChars")->SetValue("50");
    // Leaving it is refused; the page with the problem stays in front.
    EXPECT_FALSE(d->SelectPage(kPagePrinting));
    EXPECT_EQ(d->CurrentPage(), kPagePublish);
    Find<wxTextCtrl>(d, "nAbstractChars")->SetValue("300");
    ASSERT_TRUE(d->SelectPage(kPagePrinting));
    Find<wxTextCtrl>(d, "nAbstractChars")->SetValue("50");  // changed while hidden
    NativeBoxAnswer answer(GTK_RESPONSE_OK, "");
    Press(d, wxID_OK);
    EXPECT_TRUE(answer.Done());
    EXPECT_EQ(d->CurrentPage(), kPagePublish);
    Press(d, wxID_CANCEL);
  });
  {
    // The first refusal above is answered here.
    NativeBoxAnswer first(GTK_RESPONSE_OK, "");
    EXPECT_EQ(ShowOptionsDialog(0, nullptr, host_), 0);
  }
  EXPECT_EQ(g_Options.abstractChars, 280);
}

TEST_F(OptionsWindow, ChoicesReachTheSettingsOnlyWithOk) {
  const auto run = [&](int button) {
    WhenModal<OptionsDialog> act([&](OptionsDialog* d) {
      Find<wxCheckBox>(d, "hideSavePopup")->SetValue(true);
      ASSERT_TRUE(d->SelectPage(kPageHtml));
      Find<wxCheckBox>(d, "highlightWithIE")->SetValue(true);
      ASSERT_TRUE(d->SelectPage(kPageConnection));
      Find<wxCheckBox>(d, "DontUseWinsock")->SetValue(true);
      ASSERT_TRUE(d->SelectPage(kPageAppearance));
      Press(d, button);
    });
    return ShowOptionsDialog(0, nullptr, host_);
  };
  run(wxID_CANCEL);
  EXPECT_EQ(g_Settings.hideSavePopup, 0);
  EXPECT_EQ(g_Settings.highlightWithIE, 0);
  EXPECT_EQ(g_bUseOwnSockets.load(), 1);
  EXPECT_EQ(Dword("DontUseWinsock"), 0xDEADu);
  run(wxID_OK);
  EXPECT_EQ(g_Settings.hideSavePopup, 1);
  EXPECT_EQ(g_Settings.highlightWithIE, 1);
  EXPECT_EQ(g_bUseOwnSockets.load(), 0);
  EXPECT_EQ(Dword("DontUseWinsock"), 1u);
  EXPECT_EQ(host_.applied, 1);
  g_bUseOwnSockets = 1;
}

// A face of the settings that the desktop lacks ("Tahoma", the default) shows as the
// face the lists are really drawn with; OK keeps the stored name unless another face
// was chosen, and the list offers only families that write text.
TEST_F(OptionsWindow, TheListFaceShownIsTheOneInUse) {
  if (FaceInstalled("Tahoma")) GTEST_SKIP() << "Tahoma is installed here";
  g_Settings.fontFamily = "Tahoma";
  const wxString used = PaneFaceInUse();
  wxString shown;
  std::vector<std::string> offered;
  WhenModal<OptionsDialog> look([&](OptionsDialog* d) {
    auto* family = Find<wxComboBox>(d, "fontFamily");
    shown = family->GetValue();
    for (unsigned i = 0; i < family->GetCount(); ++i) offered.push_back(family->GetString(i).utf8_string());
    Press(d, wxID_OK);
  });
  ShowOptionsDialog(0, nullptr, host_);
  EXPECT_EQ(shown, used);
  EXPECT_NE(shown, "Tahoma");
  EXPECT_EQ(g_Settings.fontFamily, "Tahoma") << "the stored name stays";
  for (const DesktopFace& f : DesktopFaces())
    if (!f.writesText) {
      EXPECT_EQ(std::count(offered.begin(), offered.end(), f.name), 0) << f.name;
    }
  // Another face chosen is stored.
  WhenModal<OptionsDialog> choose([&](OptionsDialog* d) {
    Find<wxComboBox>(d, "fontFamily")->SetValue("Verdana");
    Press(d, wxID_OK);
  });
  ShowOptionsDialog(0, nullptr, host_);
  EXPECT_EQ(g_Settings.fontFamily, "Verdana");
  g_Settings.fontFamily = "Tahoma";
}

// The family field keeps a name of its list or of an installed font: a name typed that
// is no font goes back to the face shown before as soon as the field is left (Tab), and
// OK with such a name in the field keeps the stored face; an installed face typed is
// taken.
TEST_F(OptionsWindow, ANameTypedThatIsNoFontGoesBackAndIsNotStored) {
  const std::vector<std::string> installed = TextFaces();
  ASSERT_FALSE(installed.empty());
  g_Settings.fontFamily = installed.front();
  ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kProductKey, "fontFamily", g_Settings.fontFamily));
  const std::string nonsense = "Nessun carattere 123";
  ASSERT_FALSE(FaceInstalled(nonsense));
  // Types into the family field as a user does: a click, the old text selected, the new.
  const auto type = [](OptionsDialog* d, const std::string& text) {
    auto* family = Find<wxComboBox>(d, "fontFamily");
    ClickOn(family);
    test::PumpEvents(100);
    family->SelectAll();
    wxUIActionSimulator().Text(text.c_str());
    test::PumpUntil([&] { return family->GetValue().utf8_string() == text; }, 5000);
  };
  std::string afterTab, atOk;
  WhenModal<OptionsDialog> act([&](OptionsDialog* d) {
    auto* family = Find<wxComboBox>(d, "fontFamily");
    const std::string before = family->GetValue().utf8_string();
    type(d, nonsense);
    wxUIActionSimulator().Char(WXK_TAB);
    test::PumpUntil([&] { return !family->HasFocus() && family->GetValue().utf8_string() != nonsense; }, 5000);
    afterTab = family->GetValue().utf8_string();
    EXPECT_EQ(afterTab, before) << "the field keeps the name typed";
    test::Photograph(d, CV_SCREENSHOT_DIR, "options_font_name_put_back");
    type(d, nonsense);
    atOk = family->GetValue().utf8_string();
    ClickOn(d->FindWindow(wxID_OK));
  });
  ShowOptionsDialog(0, nullptr, host_);
  ASSERT_TRUE(act.Done());
  EXPECT_EQ(atOk, nonsense);
  EXPECT_EQ(g_Settings.fontFamily, installed.front());
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "fontFamily"), installed.front());
  // An installed face typed (not in the list when it is not sans-serif) is taken.
  const std::string other = installed.back();
  WhenModal<OptionsDialog> typed([&](OptionsDialog* d) {
    type(d, other);
    ClickOn(d->FindWindow(wxID_OK));
  });
  ShowOptionsDialog(0, nullptr, host_);
  EXPECT_EQ(g_Settings.fontFamily, other);
  g_Settings.fontFamily = "Tahoma";
}

// The text a screen reader says as the label of a control: the names of the targets of
// its accessible's "labelled by" relation.
std::string AccessibleLabel(wxWindow* control) {
  std::string out;
  AtkObject* accessible = gtk_widget_get_accessible(control->GetHandle());
  if (!accessible) return out;
  AtkRelationSet* relations = atk_object_ref_relation_set(accessible);
  if (!relations) return out;
  if (AtkRelation* by = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY)) {
    GPtrArray* targets = atk_relation_get_target(by);
    for (guint i = 0; targets && i < targets->len; ++i) {
      const char* name = atk_object_get_name(ATK_OBJECT(g_ptr_array_index(targets, i)));
      if (!out.empty()) out += " ";
      out += name ? name : "";
    }
  }
  g_object_unref(relations);
  return out;
}

// Every field of every page of Opzioni (text, number, list, time) is labelled for a
// screen reader by the text beside it, the check box or radio button that switches it
// on, or its group ("Tipo carattere:" and "Dimensione:" among them).
TEST_F(OptionsWindow, EveryFieldOfEveryPageHasItsLabel) {
  const std::map<std::string, std::string> expected = {
      {"fontFamily", "Tipo carattere:"},
      {"pointSize", "Dimensione:"},
      {"nBackupDays", "Esegui l'archiviazione automatica ogni"},
      {"nBackupMonths", "Seleziona gli articoli di"},
      {"BackupPath", "Archivia gli elementi selezionati nella cartella:"},
      {"userName", "Nome utente:"},
      {"company", "Azienda:"},
      {"department", "Dipartimento:"},
      {"email", "E-mail:"},
      {"logoFile", "Logo:"},
      {"g_optGroupBy1", "Mostra / Raggruppa articoli per:"},
      {"g_optGroupBy2", "Mostra / Raggruppa articoli per:"},
      {"g_optGroupBy3", "Mostra / Raggruppa articoli per:"},
      {"g_optGroupBy4", "Mostra / Raggruppa articoli per:"},
      {"outHead", "Intestazione:"},
      {"outBody", "Corpo:"},
      {"outFoot", "Pi\xC3\xA8 di pagina:"},
      {"article.html", "Intestazione articolo:"},
      {"HHCEXE", "Compilatore"},
      {"firstTime", "Alle ore"},
      {"secondTime", "e alle ore"},
      {"autoFlag", "Contrassegna gli articoli come"},
      {"autoSound", "Esegui il suono"},
      {"serverHost", "Indirizzo Web del server Clipvane"},
      {"proxyHost", "Proxy HTTP:"},
      {"proxyPort", "Porta:"},
      {"proxyUName", "Nome:"},
      {"proxyPwd", "Password:"},
      {"dialUpEntry", "Usa questa connessione:"},
      {"mapiProfile", "Usa il seguente profilo MAPI:"},
      {"mapiPassword", "Password:"},
      {"Name", "Nome"},
      {"Email", "Indirizzo email"},
      {"Server", "Server SMTP"},
      {"Port", "Porta"},
      {"Authorization", "Autenticazione"},
      {"Username", "Utente"},
      {"Password", "Password"},
      {"WebFolder", "Archiviala nella seguente cartella:"},
      {"ClipvaneServer", "Inviala al seguente server Clipvane:"},
      {"publishUser", "Utente:"},
      {"publishPassword", "Password:"},
      {"nAbstractChars", "Numero di caratteri nell'abstract (200-600):"},
  };
  std::map<std::string, std::string> labels;  // field name -> what labels it
  std::vector<std::string> unlabelled;
  WhenModal<OptionsDialog> walk([&](OptionsDialog* d) {
    for (int page = 0; page < kPageCount; ++page) {
      ASSERT_TRUE(d->SelectPage(page));
      test::PumpEvents(60);
      std::function<void(wxWindow*)> visit = [&](wxWindow* w) {
        const bool field = wxDynamicCast(w, wxTextCtrl) || wxDynamicCast(w, wxComboBox) || wxDynamicCast(w, wxChoice) ||
                           wxDynamicCast(w, wxSpinCtrl) || wxDynamicCast(w, wxTimePickerCtrl);
        if (field && w->IsShown()) {
          const std::string label = AccessibleLabel(w);
          if (label.empty()) unlabelled.push_back(d->TitleText().utf8_string() + ": " + w->GetName().utf8_string());
          labels[w->GetName().utf8_string()] = label;
          return;  // a time picker's own parts are the picker
        }
        for (wxWindow* child : w->GetChildren()) visit(child);
      };
      visit(d->Panel(page));
    }
    Press(d, wxID_CANCEL);
  });
  ShowOptionsDialog(0, nullptr, host_);
  ASSERT_TRUE(walk.Done());
  EXPECT_TRUE(unlabelled.empty()) << ::testing::PrintToString(unlabelled);
  for (const auto& [field, label] : expected) {
    EXPECT_EQ(labels[field], label) << field;
  }
}

TEST_F(OptionsWindow, TheDetailButtonOpensThePerReviewPage) {
  TheBayesClassifier().SetEnabled(true);
  TheBayesClassifier().AddClass(1);
  TheBayesClassifier().EnableClass(1, true);
  AddReview(1, "Borsa");
  AddReview(2, "Energia");
  OptionsController controller(host_);
  OptionsDialog dialog(nullptr, controller, 0);
  ASSERT_TRUE(dialog.SelectPage(kPageClassification));
  Press(Find<wxButton>(&dialog, "showReviews"), Find<wxButton>(&dialog, "showReviews")->GetId());
  EXPECT_EQ(dialog.CurrentPage(), kPageClassQuery);
  auto* list = Find<wxDataViewListCtrl>(&dialog, "reviewFlags");
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_TRUE(list->GetToggleValue(0, 1));
  EXPECT_FALSE(list->GetToggleValue(1, 1));
  EXPECT_TRUE(list->IsEnabled());
  // Switching classification off on its page disables the list when it is shown again.
  ASSERT_TRUE(dialog.SelectPage(kPageClassification));
  auto* on = Find<wxCheckBox>(&dialog, "classificationOn");
  on->SetValue(false);
  wxCommandEvent click(wxEVT_CHECKBOX, on->GetId());
  click.SetEventObject(on);
  on->GetEventHandler()->ProcessEvent(click);
  EXPECT_FALSE(Find<wxButton>(&dialog, "resetAll")->IsEnabled());
  ASSERT_TRUE(dialog.SelectPage(kPageClassQuery));
  EXPECT_FALSE(list->IsEnabled());
}

// A review title longer than its column on "Rassegne" ends in "…", as the program's other
// lists end a cut text: the cell the toolkit draws ellipsizes at its end, and the title
// is wider than the column, so the mark is what the user sees.
TEST_F(OptionsWindow, ALongReviewTitleOnTheReviewsPageEndsInAnEllipsis) {
  TheBayesClassifier().SetEnabled(true);
  AddReview(1, "Cultura e spettacoli in tutta la regione e nel resto del mondo");
  AddReview(2, "Borsa");
  WhenModal<OptionsDialog> look([&](OptionsDialog* d) {
    ASSERT_TRUE(d->SelectPage(kPageClassQuery));
    auto* list = Find<wxDataViewListCtrl>(d, "reviewFlags");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 2);
    test::PumpEvents(200);
    wxDataViewColumn* title = list->GetColumn(0);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(title->GetGtkHandle()));
    ASSERT_NE(cells, nullptr);
    GtkCellRenderer* renderer = GTK_CELL_RENDERER(cells->data);
    g_list_free(cells);
    ASSERT_TRUE(GTK_IS_CELL_RENDERER_TEXT(renderer));
    PangoEllipsizeMode mode = PANGO_ELLIPSIZE_NONE;
    gboolean set = FALSE;
    g_object_get(renderer, "ellipsize", &mode, "ellipsize-set", &set, nullptr);
    EXPECT_TRUE(set && mode == PANGO_ELLIPSIZE_END) << "the title column cuts without \"…\" (ellipsize " << mode << ")";
    // The long title does not fit its column: without the mark it would be cut bare.
    g_object_set(renderer, "text", list->GetTextValue(0, 0).utf8_str().data(), nullptr);
    gint minimum = 0, natural = 0;
    g_object_set(renderer, "ellipsize", PANGO_ELLIPSIZE_NONE, nullptr);
    gtk_cell_renderer_get_preferred_width(renderer, GTK_WIDGET(list->GtkGetTreeView()), &minimum, &natural);
    g_object_set(renderer, "ellipsize", mode, "ellipsize-set", set, nullptr);
    EXPECT_GT(natural, gtk_tree_view_column_get_width(GTK_TREE_VIEW_COLUMN(title->GetGtkHandle())));
    Photograph(d, "options_class_query_long_title");
    Press(d, wxID_CANCEL);
  });
  EXPECT_EQ(ShowOptionsDialog(0, nullptr, host_), 0);
  EXPECT_TRUE(look.Done());
}

// Classification off at the start: switched on in a visit of the options, the model
// comes back from its file before a review's priors are shown on the "Rassegne" page,
// and a prior edited there is what the file keeps after Ok.
TEST_F(OptionsWindow, APriorEditedAfterSwitchingTheClassificationOnIsStored) {
  ASSERT_TRUE(LoadCategories());
  const int32_t category = TheCategories().GetIdAt(3);
  ASSERT_GT(category, 0);
  const std::string model = dir_ + "data/bayes.cfg";
  {
    CBayesClassifier stored;
    stored.AddClass(1);
    stored.AddBucket(1, category);
    ASSERT_TRUE(stored.SetBucketCut(1, category, 7));
    ASSERT_TRUE(WriteFileAtomic(model, stored.SaveBinary()));
  }
  AddReview(1, "Borsa");

  wxUIActionSimulator input;
  const auto clickAt = [&](wxPoint at, bool twice = false) {
    input.MouseMove(at);
    if (twice) input.MouseDblClick();
    else input.MouseClick();
  };
  enum Step { kToPage, kTick, kDetails, kOpenPriors, kClickCut, kTypeCut, kEnterCut, kPriorsOk, kOptionsOk, kDone };
  int step = kToPage, waited = 0, row = -1;
  std::string cutShown;
  std::vector<std::string> failures;
  ShowOptionsWithPriors([&](OptionsDialog* options, CDlgPrioriBoost* priors) {
    if (!options) return;
    // A step whose state does not come is tried again, within a bound.
    if (++waited > 100) {
      failures.push_back("step " + std::to_string(step) + " never took effect");
      if (priors) priors->EndModal(wxID_CANCEL);
      options->EndModal(wxID_CANCEL);
      return;
    }
    const bool again = waited % 10 == 1;
    switch (step) {
      case kToPage: {
        if (options->CurrentPage() == kPageClassification) {
          step = kTick, waited = 0;
          return;
        }
        wxTreeCtrl* tree = options->Tree();
        const wxTreeItemId item = tree->GetRootItem().IsOk() ? tree->GetFirstVisibleItem() : wxTreeItemId();
        for (wxTreeItemId i = item; i.IsOk(); i = tree->GetNextVisible(i)) {
          wxRect r;
          if (tree->GetItemText(i) == "Classificazione automatica" && tree->GetBoundingRect(i, r, true) && again)
            clickAt(tree->ClientToScreen(r.GetPosition() + wxPoint(r.width / 2, r.height / 2)));
        }
        return;
      }
      case kTick: {
        auto* on = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByName("classificationOn", options));
        if (on && on->GetValue()) {
          step = kDetails, waited = 0;
          return;
        }
        if (on && again) clickAt(on->ClientToScreen(wxPoint(8, on->GetClientSize().y / 2)));
        return;
      }
      case kDetails: {
        if (options->CurrentPage() == kPageClassQuery) {
          step = kOpenPriors, waited = 0;
          return;
        }
        wxWindow* details = wxWindow::FindWindowByName("showReviews", options);
        if (details && again) clickAt(details->GetScreenRect().GetPosition() + details->GetSize() / 2);
        return;
      }
      case kOpenPriors: {
        if (priors) {
          for (int r = 0; r < priors->Table().RowCount(); ++r)
            if (priors->Table().RowAt(r).categoryId == category) row = r;
          if (row < 0) {
            failures.push_back("no row for the category");
            priors->EndModal(wxID_CANCEL);
            options->EndModal(wxID_CANCEL);
            return;
          }
          cutShown = priors->List()->GetItemText(row, PriorTable::kCut).utf8_string();
          step = kClickCut, waited = 0;
          return;
        }
        auto* list = dynamic_cast<wxDataViewListCtrl*>(wxWindow::FindWindowByName("reviewFlags", options));
        if (!list || list->GetItemCount() < 1 || !again) return;
        const wxRect cell = list->GetItemRect(list->RowToItem(0), list->GetColumn(0));
        clickAt(list->GetMainWindow()->ClientToScreen(cell.GetPosition() + wxPoint(cell.width / 2, cell.height / 2)),
                true);
        return;
      }
      case kClickCut: {
        if (!priors) return;
        if (priors->Editor()->IsShown() && wxWindow::FindFocus() == priors->Editor()) {
          step = kTypeCut, waited = 0;
          return;
        }
        wxRect cell;
        if (again && priors->List()->GetSubItemRect(row, PriorTable::kCut, cell))
          clickAt(priors->List()->ClientToScreen(cell.GetPosition() + wxPoint(cell.width / 2, cell.height / 2)));
        return;
      }
      case kTypeCut:
        input.Char('5');
        step = kEnterCut, waited = 0;
        return;
      case kEnterCut:
        if (!priors || priors->Editor()->GetValue() != "5") return;
        input.Char(WXK_RETURN);
        step = kPriorsOk, waited = 0;
        return;
      case kPriorsOk: {
        if (!priors) {
          step = kOptionsOk, waited = 0;
          return;
        }
        if (priors->Editor()->IsShown() || !again) return;
        wxWindow* ok = priors->FindWindow(wxID_OK);
        clickAt(ok->GetScreenRect().GetPosition() + ok->GetSize() / 2);
        return;
      }
      case kOptionsOk: {
        if (!again) return;
        wxWindow* ok = options->FindWindow(wxID_OK);
        if (ok) clickAt(ok->GetScreenRect().GetPosition() + ok->GetSize() / 2);
        step = kDone, waited = 0;
        return;
      }
      default:
        return;
    }
  });
  ASSERT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(cutShown, "7") << "the priors shown were not the stored model's";
  // The program writes its model at the end, as here.
  ASSERT_TRUE(TheBayesClassifier().Save()) << TheBayesClassifier().LastError();
  CBayesClassifier kept;
  ASSERT_TRUE(kept.Load(model));
  ASSERT_TRUE(kept.FindClass(1).has_value());
  ASSERT_NE(kept.FindClass(1)->FindBucket(category), nullptr);
  EXPECT_EQ(kept.FindClass(1)->FindBucket(category)->cut, 5u) << "the edited prior was not stored";
  EXPECT_EQ(Dword("bayesEnabled"), 1u);
}

// On "Rassegne", a review's priors opened with a double click and closed with Escape:
// Enter then presses the window's default button (OK), as everywhere else, instead
// of opening the priors again from the row that kept the focus.
TEST_F(OptionsWindow, EnterAfterThePriorsWindowClosedPressesOk) {
  TheBayesClassifier().SetEnabled(true);
  TheBayesClassifier().AddClass(1);
  TheBayesClassifier().EnableClass(1, true);
  AddReview(1, "Borsa");
  wxUIActionSimulator input;
  enum Step { kToPage, kOpenPriors, kClosePriors, kEnter, kWaitEnd, kGiveUp };
  int step = kToPage, waited = 0, priorsOpened = 0;
  bool priorsWasOpen = false;
  std::vector<std::string> failures;
  ShowOptionsWithPriors([&](OptionsDialog* options, CDlgPrioriBoost* priors) {
    if (priors && !priorsWasOpen) ++priorsOpened;
    priorsWasOpen = priors != nullptr;
    if (!options) return;
    // A window is ended only while it is the innermost: the priors first, then the
    // options once the priors have gone.
    if (step == kGiveUp) {
      if (priors) priors->EndModal(wxID_CANCEL);
      else options->EndModal(wxID_CANCEL);
      return;
    }
    if (++waited > 150) {
      failures.push_back("step " + std::to_string(step) + " never took effect");
      step = kGiveUp;
      return;
    }
    const bool again = waited % 10 == 1;
    switch (step) {
      case kToPage:
        if (options->SelectPage(kPageClassQuery)) step = kOpenPriors, waited = 0;
        return;
      case kOpenPriors: {
        if (priors) {
          step = kClosePriors, waited = 0;
          return;
        }
        auto* list = dynamic_cast<wxDataViewListCtrl*>(wxWindow::FindWindowByName("reviewFlags", options));
        if (!list || list->GetItemCount() < 1 || !again) return;
        const wxRect cell = list->GetItemRect(list->RowToItem(0), list->GetColumn(0));
        input.MouseMove(list->GetMainWindow()->ClientToScreen(cell.GetPosition() + wxPoint(cell.width / 2, cell.height / 2)));
        input.MouseDblClick();
        return;
      }
      case kClosePriors:
        if (!priors) {
          step = kEnter, waited = 0;
          return;
        }
        if (again && priors->IsActive()) input.Char(WXK_ESCAPE);
        return;
      case kEnter:
        if (!options->IsActive() || waited < 5) return;
        Photograph(options, "options_class_query_after_priors");
        input.Char(WXK_RETURN);
        step = kWaitEnd, waited = 0;
        return;
      case kWaitEnd:
        if (priors) {
          failures.push_back("Enter opened the priors again");
          step = kGiveUp;
        }
        return;
      default:
        return;
    }
  });
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(priorsOpened, 1);
}

TEST_F(OptionsWindow, EveryPageOnScreen) {
  host_.filters = {FakeOptionsHost::Filter(0, "Notizie di oggi", {{1, "Borsa"}, {2, "Energia"}}),
                   FakeOptionsHost::Filter(5, "Settimana", {})};
  AddReview(1, "Borsa");
  AddReview(2, "Energia");
  TheBayesClassifier().SetEnabled(true);
  const char* names[kPageCount] = {"appearance", "backup",         "identity",       "html",
                                   "output",     "automation",     "printing",       "classification",
                                   "class_query", "connection",    "mail",           "publish"};
  WhenModal<OptionsDialog> act([&](OptionsDialog* d) {
    for (int i = 0; i < kPageCount; ++i) {
      ASSERT_TRUE(d->SelectPage(i)) << i;
      // Every control of the page lies inside the page, which lies inside the dialog.
      // (A group box may reach a pixel past its page: its frame is drawn outside.)
      const wxRect page = d->Panel(i)->GetScreenRect().Inflate(2);
      EXPECT_TRUE(wxRect(d->GetScreenPosition(), d->GetClientSize()).Contains(d->Panel(i)->GetScreenRect())) << names[i];
      std::function<void(wxWindow*)> check = [&](wxWindow* parent) {
        for (wxWindow* w : parent->GetChildren()) {
          if (!w->IsShown()) continue;
          const wxRect r = w->GetScreenRect();
          EXPECT_TRUE(page.Contains(r)) << names[i] << ": " << w->GetName() << " at " << r.x - page.x << ","
                                        << r.y - page.y << " " << r.width << "x" << r.height;
          check(w);
        }
      };
      check(d->Panel(i));
      if (std::string(names[i]) == "html") {
        // What the article pane can follow is there to choose; what it never runs is shown
        // off, with the reason.
        for (const char* box : {"images", "videos", "sounds"})
          EXPECT_TRUE(d->Panel(i)->FindWindow(box)->IsEnabled()) << box;
        for (const char* box : {"scripts", "java", "runActiveX", "downloadActiveX"}) {
          EXPECT_FALSE(d->Panel(i)->FindWindow(box)->IsEnabled()) << box;
          EXPECT_NE(d->Panel(i)->FindWindow(box)->GetToolTipText().Find("non fidate"), wxNOT_FOUND) << box;
        }
      }
      Photograph(d, std::string("options_") + names[i]);
    }
    Press(d, wxID_CANCEL);
  });
  EXPECT_EQ(ShowOptionsDialog(0, nullptr, host_), 0);
  EXPECT_TRUE(act.Done());
}

// Every box of every page takes the focus by a click and by Tab and shows what the
// user types; no control bears a number the toolkit keeps for itself.
TEST_F(OptionsWindow, EveryEditBoxOfEveryPageTakesTheFocusAndWhatIsTyped) {
  AddReview(1, "Borsa");
  TheBayesClassifier().SetEnabled(true);
  std::vector<std::string> faults;
  WhenModal<OptionsDialog> act([&](OptionsDialog* d) {
    for (int i = 0; i < kPageCount; ++i) {
      ASSERT_TRUE(d->SelectPage(i)) << i;
      test::PumpEvents(80);
      const auto found = test::WalkEditBoxes(d, "page " + std::to_string(i) + " " + d->TitleText().utf8_string());
      faults.insert(faults.end(), found.begin(), found.end());
    }
    Press(d, wxID_CANCEL);
  });
  EXPECT_EQ(ShowOptionsDialog(0, nullptr, host_), 0);
  EXPECT_TRUE(act.Done());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// Without a Secret Service on the session bus, a password typed in the options is kept
// in the secrets file: the user is told so once, as the options close with it, with
// the file's name; the file is for the user alone, in a folder for the user alone.
TEST_F(OptionsWindow, APasswordKeptInTheSecretsFileIsSaidOnceWhereItWasTyped) {
  test::PrivateBus bus;
  if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
  // The program's own choice of a store, on a bus that offers no Secret Service.
  const std::string oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
  ::unsetenv("CLIPVANE_SECRET_BACKEND");
  ::unsetenv("CLIPVANE_SECRET_FILE");
  SecretStore::SetDefault(nullptr);
  const std::string folder = dir_ + "config/Clipvane";
  ASSERT_TRUE(MakeDirs(folder));
  ::chmod(folder.c_str(), 0755);  // as an older start left it
  // The user types a user name and a password into the publishing page and clicks OK.
  {
    NativeBoxAnswer notice(GTK_RESPONSE_OK, "options_secret_file_notice");
    OkOnThePublishingPage("segreta1");
    ASSERT_TRUE(notice.Done()) << "nothing was said";
    EXPECT_NE(notice.Text().find(folder + "/secrets"), std::string::npos) << notice.Text();
    EXPECT_NE(notice.Text().find("soltanto il tuo utente"), std::string::npos) << notice.Text();
  }
  EXPECT_EQ(g_Options.publishPassword, "segreta1");
  struct stat file {}, dir {};
  ASSERT_EQ(::stat((folder + "/secrets").c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 07777, 0700u);
  {
    NativeBoxAnswer again(GTK_RESPONSE_OK, "");
    OkOnThePublishingPage("segreta2");
    EXPECT_FALSE(again.Done()) << "said twice: " << again.Text();
  }
  EXPECT_EQ(SecretStore::Default().BackendName(), "file");
  if (oldBus.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  else ::setenv("DBUS_SESSION_BUS_ADDRESS", oldBus.c_str(), 1);
}

// A desktop whose Secret Service has no keyring yet: OK after typing a publishing
// password makes the service ask for a new keyring's password, and holds the store
// until that is answered. Meanwhile the program's windows keep answering (a timer of
// the windows' thread keeps ticking); the keyring refused, the password goes to the
// secrets file, said once; a later OK with nothing changed asks nothing.
TEST_F(OptionsWindow, WhileTheKeyringAsksForItsPasswordTheWindowsKeepAnswering) {
  test::PrivateBus bus;
  if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
  const std::string oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
  test::SecretServiceStandIn keyring(bus.Address());
  ASSERT_TRUE(keyring.Serving());
  ::unsetenv("CLIPVANE_SECRET_BACKEND");
  ::unsetenv("CLIPVANE_SECRET_FILE");
  SecretStore::SetDefault(nullptr);
  RunSecretCallsAsideFromWindows();  // as the program does at start
  ASSERT_EQ(SecretStore::Default().BackendName(), "secret-service+file");

  // Each prompt is refused once the windows' thread has ticked ten times while it was
  // open; a watchdog refuses it when the windows do not tick, so the test ends.
  int ticksAsked = 0, mostTicksAsked = 0;
  std::atomic<int> answered{0};
  wxTimer tick;
  tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!keyring.PromptOpen()) {
      ticksAsked = 0;
      return;
    }
    mostTicksAsked = std::max(mostTicksAsked, ++ticksAsked);
    if (ticksAsked == 10 && answered < keyring.Prompts()) {
      ++answered;
      keyring.Answer(true);
    }
  });
  tick.Start(50);
  std::atomic<bool> over{false};
  std::thread watchdog([&] {
    while (!over) {
      if (!keyring.WaitForPrompt(1)) continue;
      const int prompt = keyring.Prompts();
      for (int i = 0; i < 300 && !over && answered < prompt; ++i) ::usleep(100 * 1000);
      if (answered < prompt) {
        ++answered;
        keyring.Answer(true);
      }
    }
  });

  {
    NativeBoxAnswer notice(GTK_RESPONSE_OK, "");
    OkOnThePublishingPage("segreta");
    EXPECT_EQ(keyring.Prompts(), 1);
    EXPECT_GE(mostTicksAsked, 10) << "the windows did not answer while the keyring asked";
    EXPECT_TRUE(notice.Done()) << "the secrets file was not named";
  }
  EXPECT_EQ(g_Options.publishPassword, "segreta");
  EXPECT_TRUE(keyring.Secrets().empty());
  {
    NativeBoxAnswer again(GTK_RESPONSE_OK, "");
    OkOnThePublishingPage(nullptr);
    EXPECT_FALSE(again.Done()) << "said again: " << again.Text();
  }
  EXPECT_EQ(keyring.Prompts(), 1) << "OK with nothing changed asked for a keyring again";
  EXPECT_EQ(g_Options.publishPassword, "segreta");

  over = true;
  watchdog.join();
  tick.Stop();
  SetSecretCallRunner(nullptr);
  SecretStore::SetDefault(nullptr);
  ::setenv("CLIPVANE_SECRET_BACKEND", "file", 1);
  if (oldBus.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  else ::setenv("DBUS_SESSION_BUS_ADDRESS", oldBus.c_str(), 1);
}

TEST_F(OptionsWindow, TheBugReportNeedsReasonAndSeverityAndShowsWhatGoesOut) {
  g_Options.userName = "Anna Rossi";
  ASSERT_TRUE(g_Options.Save());
  bool previewSeen = false;
  std::unique_ptr<NativeBoxAnswer> unavailable;
  WhenModal<BugReportDialog> fill([&](BugReportDialog* d) {
    Photograph(d, "bug_report");
    {
      NativeBoxAnswer answer(GTK_RESPONSE_OK, "bug_report_incomplete");
      Press(d, wxID_OK);
      EXPECT_TRUE(answer.Done());
    }
    EXPECT_TRUE(d->IsModal());
    Find<wxChoice>(d, "reason")->SetStringSelection("suggerimento");
    Find<wxChoice>(d, "severity")->SetStringSelection("bassa");
    Find<wxTextCtrl>(d, "shortDescription")->SetValue("La stampa si ferma");
    // The lists are sorted.
    EXPECT_EQ(Find<wxChoice>(d, "severity")->GetString(0), "alta");
    Press(d, wxID_OK);
  });
  WhenModal<BugReportPreview> preview([&](BugReportPreview* d) {
    previewSeen = true;
    const wxString text = Find<wxTextCtrl>(d, "reportText")->GetValue();
    EXPECT_TRUE(text.StartsWith("Reason: suggerimento\nSeverity: bassa\nShort Description: La stampa si ferma\n"));
    const wxString attached = Find<wxTextCtrl>(d, "attachmentText")->GetValue();
    EXPECT_FALSE(attached.Contains("Anna Rossi"));
    Photograph(d, "bug_report_preview");
    // No mail transport is installed: the user is told that nothing was sent.
    unavailable = std::make_unique<NativeBoxAnswer>(GTK_RESPONSE_OK, "bug_report_not_sent");
    Press(d, wxID_OK);
  });
  SendBugReport(nullptr);
  EXPECT_TRUE(fill.Done());
  EXPECT_TRUE(previewSeen);
  ASSERT_TRUE(unavailable);
  EXPECT_TRUE(unavailable->Done());
}

}  // namespace
}  // namespace cv
