// The send windows and the automatic entries' list on screen (Xvfb): what each opens
// with, what "&Invia" refuses and accepts, the entry editor's filter choice, the
// list's rows, buttons and checks; every window photographed.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include "mail/auto_email.h"
#include "mail/mail_strings.h"
#include "mail/ui/mail_windows.h"
#include "mail_test_support.h"
#include "panes/ui/review_picker.h"
#include "reviews/query_cache.h"
#include "reviews/review_tables.h"
#include "reviews/view_data.h"
#include "store/options_data.h"
#include "review_windows_fixture.h"
#include "ui_test_helpers.h"

namespace cv {
namespace {

template <typename T>
T* Find(wxWindow* parent, const char* name) {
  auto* w = dynamic_cast<T*>(wxWindow::FindWindowByName(name, parent));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Gives the field's text as UTF-8 bytes, so it compares directly with the literals of this source.
// The mail's own fields can be encoded otherwise, as the footer check in the first test shows.
std::string Text(wxTextCtrl* field) { return field->GetValue().utf8_string(); }

class MailWindowsTest : public ReviewWindowsFixture {
 protected:
  // The address is set before a test builds its dialog, because the first test expects to find it
  // already in the sender field. The relay test has to blank that field to reach the refusal for a
  // missing sender.
  void SetUp() override {
    ReviewWindowsFixture::SetUp();
    g_Options.email = "redazione@clipvane.example";
  }
};

// The checks are handed to WhenModal before ShowModal is called, because ShowModal does not return
// until the window closes. They therefore run inside its modal loop: a first OK is refused, the
// fields are filled, and a second OK closes the window.
TEST_F(MailWindowsTest, TheSmtpWindowOpensFilledAndRefusesAMissingRecipient) {
  CMailDlg mail(MailTransportKind::kSmtp);
  // These two flags together decide which boxes are greyed below. The three index and date choices
  // and the MHTML box must be off, while the highlighting and PDF boxes stay usable.
  mail.articlesMode = true;
  mail.mhtmlUnavailable = true;
  // A failed ASSERT inside the lambda leaves only the lambda, not the test. This flag is set just
  // before the last press, so checking it after ShowModal proves that the checks ran that far.
  bool checked = false;
  WhenModal<CSmtpClientDlg> act([&](CSmtpClientDlg* d) {
    EXPECT_EQ(d->GetTitle().utf8_string(), "SMTP Mail");
    EXPECT_EQ(Text(d->Sender()), "redazione@clipvane.example");
    EXPECT_EQ(Text(d->Subject()), "messaggio di Clipdesk");
    EXPECT_FALSE(d->IndexOnly()->IsEnabled());
    EXPECT_FALSE(d->ArticleDates()->IsEnabled());
    EXPECT_FALSE(d->IndexInBody()->IsEnabled());
    EXPECT_TRUE(d->NoHighlight()->IsEnabled());
    EXPECT_FALSE(d->Mhtml()->IsEnabled());
    EXPECT_TRUE(d->Pdf()->IsEnabled());
    Photograph(d, "mail_smtp_articles");
    Press(d, wxID_OK);  // no recipient: the window stays
    // The count is asserted first because the next line reads element 0, which must exist.
    ASSERT_EQ(prompts_.Boxes().size(), 1u);
    EXPECT_EQ(prompts_.Boxes()[0].text, LoadResString(IDS_MAIL_NO_RECIPIENT));
    EXPECT_TRUE(d->IsModal());
    d->Recipients()->SetValue("  anna@example.org ");
    d->Text()->SetValue(wxString::FromUTF8("Ecco gli articoli di lunedì"));
    d->Pdf()->SetValue(true);
    checked = true;
    Press(d, wxID_OK);
  });
  CSmtpClientDlg dialog(frame_, mail);
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  EXPECT_TRUE(checked);
  EXPECT_EQ(mail.recipients, "anna@example.org");
  // The accented letter was typed from two UTF-8 bytes and is expected back as the single byte
  // 0xEC, so the footer is held in a one-byte encoding and not in UTF-8.
  EXPECT_EQ(mail.footer, "Ecco gli articoli di luned\xEC");
  EXPECT_TRUE(mail.pdf);
}

// Counterpart of the articles case: with neither flag set, the index and MHTML boxes are usable,
// and a choice already in the mail, such as indexOnly, shows as ticked when the window opens.
TEST_F(MailWindowsTest, TheRelayWindowOfAReviewOffersEveryOption) {
  CMailDlg mail(MailTransportKind::kRelay);
  mail.recipients = "anna@example.org";
  mail.subject = "Rassegna del 5/3/2024";
  mail.indexOnly = true;
  mail.reviewId = 4;  // a review: its own words are highlighted
  WhenModal<CSMTPSendDlg> act([&](CSMTPSendDlg* d) {
    EXPECT_EQ(d->GetTitle().utf8_string(), "Invia tramite server Clipvane");
    EXPECT_TRUE(d->IndexOnly()->IsEnabled());
    EXPECT_TRUE(d->IndexOnly()->GetValue());
    EXPECT_FALSE(d->NoHighlight()->IsEnabled());
    EXPECT_TRUE(d->Mhtml()->IsEnabled());
    Photograph(d, "mail_relay_review");
    // The recipient is already filled in, so the emptied sender is the only reason left for a
    // refusal.
    d->Sender()->SetValue("");
    Press(d, wxID_OK);
    ASSERT_EQ(prompts_.Boxes().size(), 1u);
    EXPECT_EQ(prompts_.Boxes()[0].text, LoadResString(IDS_MAIL_NO_SENDER));
    Press(d, wxID_CANCEL);
  });
  CSMTPSendDlg dialog(frame_, mail);
  // Getting wxID_CANCEL here also shows that the refused OK did not close the window, since
  // otherwise ShowModal would have returned wxID_OK.
  EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
}

// The same window class serves two purposes. Opened directly it sends, and the filter picker and
// template path are hidden. Opened through RunEntryEditor it edits a stored entry, with those
// controls shown and the OK button labelled "Chiudi".
TEST_F(MailWindowsTest, TheDesktopWindowSendsAndTheEntryEditorChoosesAFilter) {
  CMailDlg mail(MailTransportKind::kDesktop);
  WhenModal<CMapiDlg> send([&](CMapiDlg* d) {
    EXPECT_EQ(d->GetTitle().utf8_string(), "Invia tramite il programma di posta");
    EXPECT_FALSE(d->Filter()->IsShown());
    EXPECT_FALSE(d->TemplatePath()->IsShown());
    EXPECT_EQ(wxWindow::FindWindowByLabel("A...", d), nullptr);
    Photograph(d, "mail_desktop");
    d->Recipients()->SetValue("anna@example.org");
    Press(d, wxID_OK);
  });
  {
    // The inner block destroys the sending window before the editor is opened on a mail of its
    // own.
    CMapiDlg dialog(frame_, mail);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  }
  EXPECT_EQ(mail.footer, ".");  // an empty text under the message still sends

  CMailDlg editor(MailTransportKind::kDesktop);
  editor.filterId = 2;
  editor.recipients = "anna@example.org";
  WhenModal<CMapiDlg> edit([&](CMapiDlg* d) {
    EXPECT_EQ(d->GetTitle().utf8_string(), LoadResString(IDS_MAIL_ENTRY_CAPTION));
    EXPECT_TRUE(d->Filter()->IsShown());
    EXPECT_EQ(d->Filter()->ChosenFilterId(), 2);
    EXPECT_EQ(static_cast<wxButton*>(d->FindWindow(wxID_OK))->GetLabel().utf8_string(), "Chiudi");
    // The two numbers chosen here must come back in the mail as filterId 3 and reviewId 0,
    // replacing the filter 2 that the editor opened with.
    EXPECT_TRUE(d->Filter()->SelectItemData(3, 0));
    d->TemplatePath()->SetValue("/home/u/indice.html");
    Photograph(d, "mail_entry_editor");
    Press(d, wxID_OK);
  });
  // RunEntryEditor builds and shows the window itself, and returns true when it is closed with OK.
  // The results are read from the mail passed in.
  EXPECT_TRUE(RunEntryEditor(frame_, editor));
  EXPECT_EQ(editor.filterId, 3);
  EXPECT_EQ(editor.reviewId, 0);
  EXPECT_EQ(editor.templatePath, "/home/u/indice.html");
}

// Follows the rows through one session. Filters stored as 3, 1, 2 are listed as 3, 2, 1; the new
// entry goes last; deleting row 1 leaves 3, 1, new, and that is the order read back from the
// store.
TEST_F(MailWindowsTest, TheListOfEntriesEditsAndStoresInFilterOrder) {
  auto entry = [](int filter, const char* to, bool enabled) {
    CAutoEmail e;
    e.filterId = filter;
    e.recipients = to;
    e.subject = std::string("Rassegna ") + std::to_string(filter);
    e.enabled = enabled;
    return e;
  };
  AutoEmailList stored = {entry(3, "c@example.org", true), entry(1, "a@example.org", false),
                          entry(2, "b@example.org", true)};
  SaveAutoEmails(&stored);

  // The first argument selects editing (true) or sending (false). Filter names are supplied by a
  // function, so the model can order and label rows without holding the names itself.
  MailAutomationModel model(true, LoadAutoEmails(), [](int id) { return FindViewName(id); });
  WhenModal<CMailAutomationDlg> act([&](CMailAutomationDlg* d) {
    wxListCtrl* list = d->List();
    ASSERT_EQ(list->GetItemCount(), 3);
    // By filter name: "Notizie del mese" (3), "... della settimana" (2), "... di ieri" (1).
    EXPECT_EQ(list->GetItemText(0, 0).utf8_string(), FindViewName(3).value_or("?"));
    // The "?" makes a missing filter name show up as a failed comparison instead of reading an
    // empty optional.
    EXPECT_EQ(list->GetItemText(2, 0).utf8_string(), FindViewName(1).value_or("?"));
    EXPECT_FALSE(list->IsItemChecked(2));
    EXPECT_FALSE(d->FindWindow(wxID_CANCEL)->IsShown());  // editing mode: no "Annulla"
    EXPECT_FALSE(wxWindow::FindWindowByLabel(wxString::FromUTF8("&Proprietà"), d)->IsEnabled());
    // The third argument is the mask of states to change. Both bits must be in it, or the list
    // would ignore the one left out.
    list->SetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    test::PumpEvents(50);
    EXPECT_TRUE(wxWindow::FindWindowByLabel(wxString::FromUTF8("&Proprietà"), d)->IsEnabled());
    Photograph(d, "mail_automation_list");
    // A new entry through the editor.
    WhenModal<CMapiDlg> editor([](CMapiDlg* e) {
      e->Recipients()->SetValue("new@example.org");
      e->Subject()->SetValue("Nuova");
      Press(e, wxID_OK);
    });
    d->New();
    EXPECT_TRUE(editor.Done());
    ASSERT_EQ(list->GetItemCount(), 4);
    // An entry made through the editor starts enabled and is added at the end, not sorted in by
    // filter name.
    EXPECT_TRUE(list->IsItemChecked(3));
    EXPECT_EQ(list->GetItemText(3, 1).utf8_string(), "new@example.org");
    d->Delete();  // row 1 (filter 2) is still selected
    list->CheckItem(1, true);  // filter 1, now in row 1
    Press(d, wxID_OK);
  });
  CMailAutomationDlg dialog(frame_, model);
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  // The list is loaded again from the store, so the checks cover what OK saved and not just what
  // the window showed.
  const auto after = LoadAutoEmails();
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 3u);
  EXPECT_EQ((*after)[0].filterId, 3);
  EXPECT_EQ((*after)[1].filterId, 1);
  EXPECT_TRUE((*after)[1].enabled);
  EXPECT_EQ((*after)[2].recipients, "new@example.org");
  EXPECT_TRUE((*after)[2].enabled);

  // Send mode: "Invia" and "Annulla".
  MailAutomationModel sending(false, LoadAutoEmails(), [](int id) { return FindViewName(id); });
  WhenModal<CMailAutomationDlg> send([&](CMailAutomationDlg* d) {
    EXPECT_TRUE(d->FindWindow(wxID_CANCEL)->IsShown());
    EXPECT_EQ(static_cast<wxButton*>(d->FindWindow(wxID_OK))->GetLabel().utf8_string(), "Invia");
    Photograph(d, "mail_automation_send");
    Press(d, wxID_CANCEL);
  });
  // A cancelled list in send mode must report false, so that the caller does not go on to send.
  EXPECT_FALSE(RunMailAutomationList(frame_, sending));
}

}  // namespace
}  // namespace cv
