#include "retrieval/ui/run_dialogs.h"

#include <wx/artprov.h>
#include <wx/datectrl.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/thread.h>
#include <wx/wx.h>

#include <ctime>
#include <future>

#include "net/conn_err.h"
#include "net/ui/conn_err_dlg.h"
#include "platform/cp1252.h"
#include "store/options_data.h"

namespace cv {
namespace {

wxString Utf8(const char* text) { return wxString::FromUTF8(text); }

wxStaticText* Label(wxWindow* parent, int id, const wxString& text, const wxFont& font, int wrap) {
  auto* label = new wxStaticText(parent, id, text);
  label->SetFont(font);
  if (wrap > 0) label->Wrap(wrap);
  return label;
}

wxWindow* Parent() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

// Runs `show` on the user-interface thread and gives its answer to the thread that asks.
template <typename F>
auto OnUiThread(F show) -> decltype(show()) {
  if (wxThread::IsMain() || !wxTheApp) return show();
  std::promise<decltype(show())> answer;
  auto result = answer.get_future();
  wxTheApp->CallAfter([&] { answer.set_value(show()); });
  return result.get();
}

}  // namespace

// ---- update offer ----

CUpdateDlg::CUpdateDlg(wxWindow* parent, std::chrono::milliseconds timeout)
    : wxDialog(parent, wxID_ANY, "Attenzione"), timer_(this, kTimerId) {
  const wxFont title = NoticeFont(12, true);
  const wxFont message = NoticeFont(10, false);
  const wxFont small = NoticeFont(8.5, false);
  const int wrap = FromDIP(420);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_QUESTION, wxART_MESSAGE_BOX)), 0,
           wxALL, FromDIP(10));
  auto* texts = new wxBoxSizer(wxVERTICAL);
  texts->Add(Label(this, kIdTitle, "Aggiornamento software", title, wrap), 0, wxBOTTOM, FromDIP(6));
  texts->Add(Label(this, kIdMessage, Utf8("È disponibile una versione aggiornata del software."), message, wrap), 0,
             wxBOTTOM, FromDIP(8));

  // The list of changes lives on the central server's site (no line without one).
  const std::string host = Cp1252ToUtf8(g_Options.serverHost);
  wxSizer* linkRow = nullptr;
  if (!host.empty()) {
    linkRow = new wxBoxSizer(wxHORIZONTAL);
    linkRow->Add(Label(this, 158, Utf8("L'elenco delle modifiche è disponibile su"), small, 0), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
    auto* link = new wxHyperlinkCtrl(this, kIdLink, wxString::FromUTF8(host),
                                     wxString::FromUTF8("https://" + host + "/changes.php"));
    link->SetFont(small);
    linkRow->Add(link, 0, wxALIGN_CENTER_VERTICAL);
  }
  const std::pair<wxSizer*, const char*> points[] = {
      {linkRow, nullptr},
      {nullptr, "Si raccomanda di aggiornarlo adesso in quanto la nuova versione potrebbe risolvere alcuni problemi "
                "riscontrati nonchè introdurre nuove funzionalità."},
      {nullptr, "Se non si esegue l'aggiornamento adesso, questa schermata verrà mostrata ogni volta che si effettua "
                "un aggiornamento delle notizie."}};
  int bullet = 2007;
  int id = 2005;
  for (const auto& [row, text] : points) {
    if (!row && !text) continue;
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(Label(this, bullet++, Utf8("\xE2\x80\xA2"), small, 0), 0, wxRIGHT, FromDIP(6));
    if (row) line->Add(row, 1);
    else line->Add(Label(this, id++, Utf8(text), small, wrap - FromDIP(20)), 1);
    texts->Add(line, 0, wxBOTTOM, FromDIP(4));
  }
  top->Add(texts, 1, wxALL, FromDIP(10));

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
  SetEscapeId(kIdLater);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(kIdOk); }, kIdUpdateNow);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(kIdCancel); }, kIdLater);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(kIdCancel); });
  // Unanswered, the offer counts as postponed.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { End(kIdCancel); }, kTimerId);
  timer_.StartOnce(static_cast<int>(timeout.count()));
}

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
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

CChooseRefreshDateDlg::CChooseRefreshDateDlg(wxWindow* parent, int64_t date)
    : wxDialog(parent, wxID_ANY, "Tutte le notizie"), start_(date) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Non recuperare articoli antecedenti il:"), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
  picker_ = new wxDatePickerCtrl(this, kIdDate, wxDateTime(static_cast<time_t>(date)), wxDefaultPosition,
                                 wxDefaultSize, wxDP_DROPDOWN | wxDP_SHOWCENTURY);
  row->Add(picker_, 0, wxALIGN_CENTER_VERTICAL);
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(this, wxID_OK, "&OK");
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Annulla"));
  buttons->Realize();
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(row, 0, wxALL, FromDIP(12));
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
  SetSizerAndFit(all);
  CentreOnParent();
}

int64_t CChooseRefreshDateDlg::Date() const {
  const wxDateTime d = picker_->GetValue();
  if (!d.IsValid()) return start_;
  return DayWithTimeOf(d.GetYear(), static_cast<int>(d.GetMonth()) + 1, d.GetDay(), start_);
}

// ---- the run's prompts ----

int WxRunPrompts::OfferProgramUpdate() {
  return OnUiThread([] {
    CUpdateDlg dialog(Parent());
    return dialog.ShowModal() == kIdOk ? kIdOk : kIdCancel;
  });
}

bool WxRunPrompts::ChooseRefreshDate(int64_t& date) {
  const int64_t start = date;
  int64_t chosen = 0;
  const bool ok = OnUiThread([&] {
    CChooseRefreshDateDlg dialog(Parent(), start);
    if (dialog.ShowModal() != wxID_OK) return false;
    chosen = dialog.Date();
    return true;
  });
  if (ok) date = chosen;
  return ok;
}

}  // namespace cv
