/*
 * Builds two modal dialogs and runs them for a caller that may be on another thread. Each prompt
 * method hands a lambda to AskOnUiThread; the lambda creates the dialog on its own stack, shows it
 * and turns the modal result into the answer. The offer dialog can end by button, close box or
 * timer, and these paths meet in End. The date dialog only holds the picked day, and DayWithTimeOf
 * joins it to the time of day of the starting value.
 */
#include "retrieval/ui/run_dialogs.h"

#include <wx/artprov.h>
#include <wx/hyperlink.h>
#include <wx/thread.h>
#include <wx/wx.h>

#include <ctime>

#include "net/conn_err.h"
#include "net/ui/notice_window.h"
#include "platform/cp1252.h"
#include "platform/ui/dialog_text.h"
#include "store/options_data.h"
#include "platform/ui/date_field.h"
#include "store/central_host.h"

namespace cv {
namespace {

// Null without an application object, so the dialogs then open without a parent.
wxWindow* Parent() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

}  // namespace

// ---- update offer ----

CUpdateDlg::CUpdateDlg(wxWindow* parent, std::chrono::milliseconds timeout)
    : wxDialog(parent, wxID_ANY, "Attenzione"), timer_(this, kTimerId) {
  const wxFont small = NoticeFont(8.5, false);
  std::vector<NoticePoint> points;
  // The list of changes lives on the central server's site (no line without one).
  const std::string host = Cp1252ToUtf8(CentralServerHost());
  if (!host.empty()) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(NoticeLabel(this, 158, Utf8("L'elenco delle modifiche è disponibile su"), small, 0), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
    auto* link = new wxHyperlinkCtrl(this, kIdLink, wxString::FromUTF8(host),
                                     wxString::FromUTF8("https://" + host + "/changes.php"));
    link->SetFont(small);
    row->Add(link, 0, wxALIGN_CENTER_VERTICAL);
    points.push_back({-1, wxString(), row});
  }
  points.push_back({2005, Utf8("Si raccomanda di aggiornarlo adesso in quanto la nuova versione potrebbe risolvere "
                               "alcuni problemi riscontrati nonchè introdurre nuove funzionalità.")});
  points.push_back({2006, Utf8("Se non si esegue l'aggiornamento adesso, questa schermata verrà mostrata ogni volta "
                               "che si effettua un aggiornamento delle notizie.")});
  wxSizer* top = NoticeBody(this, wxART_QUESTION, kIdTitle, "Aggiornamento software", kIdMessage,
                            Utf8("È disponibile una versione aggiornata del software."), points, 2007);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  auto* now = new wxButton(this, kIdUpdateNow, "A&ggiorna ora");
  auto* later = new wxButton(this, kIdLater, Utf8("Più &tardi"));
  now->SetFont(small);
  later->SetFont(small);
  now->SetDefault();
  buttons->Add(now, 0, wxRIGHT, FromDIP(6));
  buttons->Add(later, 0);

  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 1, wxEXPAND);
  all->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(10));
  SetSizerAndFit(all);
  CentreOnParent();
  // The button has its own id instead of wxID_CANCEL, so Escape has to be tied to it by name.
  SetEscapeId(kIdLater);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(kIdOk); }, kIdUpdateNow);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(kIdCancel); }, kIdLater);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(kIdCancel); });
  // Unanswered, the offer counts as postponed.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { End(kIdCancel); }, kTimerId);
  // The countdown starts here, at construction, not when the dialog is shown.
  timer_.StartOnce(static_cast<int>(timeout.count()));
}

// Stopping the timer first keeps a late tick from answering again. EndModal is valid only in a
// modal loop, hence the test.
void CUpdateDlg::End(int answer) {
  timer_.Stop();
  if (IsModal()) EndModal(answer);
}

// ---- date dialog ----

int64_t DayWithTimeOf(int year, int month, int day, int64_t start) {
  const time_t t = static_cast<time_t>(start);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // The copied flag belongs to the start day; -1 lets mktime work it out for the chosen one. With
  // a start of 14:30 in July and a day in January, the result stays 14:30 instead of moving by the
  // summer-time hour.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

CChooseRefreshDateDlg::CChooseRefreshDateDlg(wxWindow* parent, int64_t date)
    : wxDialog(parent, wxID_ANY, "Tutte le notizie"), start_(date) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Non recuperare articoli antecedenti il:"), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
  picker_ = new CDateField(this, kIdDate, wxDateTime(static_cast<time_t>(date)));
  row->Add(picker_, 0, wxALIGN_CENTER_VERTICAL);
  wxStdDialogButtonSizer* buttons = OkCancelButtons(this, "&OK");
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(row, 0, wxALL, FromDIP(12));
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
  SetSizerAndFit(all);
  CentreOnParent();
}

int64_t CChooseRefreshDateDlg::Date() const {
  const wxDateTime d = picker_->GetValue();
  if (!d.IsValid()) return start_;
  // wxDateTime counts months from 0: March arrives as 2, is passed as 3, and becomes 2 again in
  // tm_mon.
  return DayWithTimeOf(d.GetYear(), static_cast<int>(d.GetMonth()) + 1, d.GetDay(), start_);
}

// ---- the run's prompts ----

int WxRunPrompts::OfferProgramUpdate() {
  return AskOnUiThread([] {
    CUpdateDlg dialog(Parent());
    return dialog.ShowModal() == kIdOk ? kIdOk : kIdCancel;
  });
}

// `date` is both the starting value and the result; it is written only after OK, so a cancelled
// dialog leaves it unchanged. The lambda may capture locals by reference because the call waits
// for its answer.
bool WxRunPrompts::ChooseRefreshDate(int64_t& date) {
  const int64_t start = date;
  int64_t chosen = 0;
  const bool ok = AskOnUiThread([&] {
    CChooseRefreshDateDlg dialog(Parent(), start);
    if (dialog.ShowModal() != wxID_OK) return false;
    chosen = dialog.Date();
    return true;
  });
  if (ok) date = chosen;
  return ok;
}

}  // namespace cv
