/*
 * Builds the windows shown around a print and wires the hidden browser, the timers, the progress
 * window and the print loop into one printer of filters and reviews. ReviewPrinter::Print stores
 * the session's flags and starts the loop; the progress window's cancel button sets the session's
 * cancelled flag and then steps the loop. The open progress window is also registered through
 * SetPrintProgressWindow, which lets the free functions here reach it without knowing its owner.
 * The two option dialogs stand apart: their fields start from stored settings and are read back
 * once the user confirms.
 */
#include "export/ui/print_windows.h"

#include <wx/activityindicator.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/checkbox.h>
#include <wx/valnum.h>

#include "export/jobs/print_ports.h"
#include "platform/text_numbers.h"
#include "platform/input_fence.h"
#include "platform/log.h"
#include "platform/ui/window_ids.h"
#include "store/options_data.h"

namespace cv {

// ---- the progress window ----

void CancelPrintUnderWay() {
  auto* window = static_cast<wxWindow*>(const_cast<void*>(PrintProgressWindow()));
  // Close clears the registration before it destroys the window, so null here means that no
  // progress window is open.
  if (!window) return;
  // The made-up click runs the handler bound in CPrinting::Open, which ignores other ids than
  // wxID_CANCEL. ProcessEvent is synchronous: the flag is set and the loop has been stepped when
  // this function returns.
  wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
  cancel.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(cancel);
}

namespace {
// Open gives the text this window name and SayPrintServerSilent finds it by the same name.
constexpr const char* kProgressTextName = "printProgressText";
}  // namespace

void SayPrintServerSilent() {
  auto* window = static_cast<wxWindow*>(const_cast<void*>(PrintProgressWindow()));
  auto* text = window ? dynamic_cast<wxStaticText*>(window->FindWindow(kProgressTextName)) : nullptr;
  if (!text) return;
  text->SetLabel(wxString::FromUTF8("Attendere prego.\nIl server di stampa non risponde..."));
  // A new label does not resize the dialog, so the text is laid out again and the window fitted to
  // it, or a longer line could be cut.
  window->Layout();
  window->Fit();
}

// A window still open here would leave the main window disabled, so destruction goes through Close
// as well.
CPrinting::~CPrinting() { Close(); }

void CPrinting::Open() {
  // A second Open before Close changes nothing, so there is never a second window over the first.
  if (open_) return;
  wxWindow* main = mainWindow_ ? mainWindow_() : nullptr;
  auto* window = new wxDialog(main, 154, "Stampa in corso...", wxDefaultPosition, wxDefaultSize, wxCAPTION);
  window_ = window;
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* animation = new wxActivityIndicator(window_, 1014);
  animation->Start();
  top->Add(animation, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, window_->FromDIP(12));
  top->Add(new wxStaticText(window_, wxID_ANY, "Attendere prego.\nStampa in corso...", wxDefaultPosition,
                            wxDefaultSize, 0, kProgressTextName),
           1, wxALIGN_CENTER_VERTICAL);
  all->Add(top, 0, wxEXPAND | wxALL, window_->FromDIP(12));
  auto* cancel = new wxButton(window_, wxID_CANCEL, "Annulla");
  all->Add(cancel, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, window_->FromDIP(12));
  window_->SetSizerAndFit(all);
  // Only the width has a minimum; -1 leaves the height to the sizer. The Fit that follows applies
  // it.
  window_->SetMinSize(wxSize(window_->FromDIP(260), -1));
  window_->Fit();
  window_->CentreOnParent();
  // Enter does nothing; Annulla and Escape cancel the print.
  window_->SetAffirmativeId(wxID_NONE);
  // The event is not skipped, so the dialog's own button handling does not close the window; it
  // stays until Close. The flag is set before the callback because the loop's next step has to
  // find the print already cancelled.
  window_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
    if (e.GetId() != wxID_CANCEL) return;
    ThePrintSession().cancelled = true;
    if (onCancel_) onCancel_();
  });
  // The window manager can still ask the window to close; refusing keeps it up until Close
  // destroys it.
  window_->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) { e.Veto(); });
  // The main window takes no input while the print runs, but the program's Ctrl+Q
  // still reaches it: it asks whether to stop the print or to wait for its end.
  window_->Bind(wxEVT_CHAR_HOOK, [main](wxKeyEvent& e) {
    // The modifiers must be exactly Ctrl: Ctrl+Shift+Q is passed on like any other key.
    if (main && e.GetModifiers() == wxMOD_CONTROL && (e.GetKeyCode() == 'Q' || e.GetKeyCode() == 'q')) {
      auto* close = new wxCloseEvent(wxEVT_CLOSE_WINDOW, main->GetId());
      close->SetEventObject(main);
      close->SetCanVeto(true);
      // QueueEvent takes ownership of the event and delivers it after this key handler has
      // returned, so a question asked by the main window does not run inside it.
      main->GetEventHandler()->QueueEvent(close);
      return;
    }
    // The dialog turns Escape into a click on the cancel button only if the key is passed on.
    e.Skip();
  });
  // A modeless window does not block its parent by itself, hence the explicit Disable, which Close
  // undoes.
  if (main) main->Disable();
  SetPrintProgressWindow(window);
  open_ = true;
  window->Show();
}

void CPrinting::Close() {
  if (!open_) return;
  open_ = false;
  SetPrintProgressWindow(nullptr);
  // The weak reference is null when the window went together with its parent; then no main window
  // is left to enable.
  if (!window_) return;
  wxWindow* main = window_->GetParent();
  // Destroy may delete a top-level window only later, so the parent is read before it and the
  // reference is cleared by hand after it.
  window_->Destroy();
  window_ = nullptr;
  if (main) main->Enable();
}

// ---- filters and reviews ----

struct ReviewPrinter::Parts {
  explicit Parts(std::function<wxWindow*()> mainWindow)
      : view(nullptr), browser(view, timers), progress(std::move(mainWindow), [this] { print.OnPrintNext(); }),
        print(browser, progress, ports) {
    // The browser is built on the view, so the link back from the view can be made only once both
    // exist.
    view.Attach(&browser);
  }
  // The order of these members matters. They are built from top to bottom, each from those above
  // it, and destroyed in reverse, so the loop goes before the ports, window and browser it refers
  // to. The progress callback names the loop before it is built, but runs only on a cancel.
  WxPrintTimers timers;
  WebPageBrowser view;
  CBrowser browser;
  CPrinting progress;
  ProgramReviewPrintPorts ports;
  ReviewPrint print;
  std::function<void()> done;
};

ReviewPrinter::ReviewPrinter(std::function<wxWindow*()> mainWindow)
    : parts_(std::make_unique<Parts>(std::move(mainWindow))) {
  parts_->ports.SetEndCycle([this] {
    ThePrintSession().unattended = false;
    // The callback is moved out before it runs, so one that starts another print can store a new
    // callback in the same field.
    if (auto done = std::move(parts_->done)) done();
  });
}

ReviewPrinter::~ReviewPrinter() {
  // The program is closing: a print under way is dropped, its files removed, and
  // nobody is called back any more.
  parts_->done = nullptr;
  parts_->ports.SetEndCycle(nullptr);
  parts_->print.Abandon();
  // The view is declared before the browser and so outlives it; detaching keeps it from reporting
  // to a browser already destroyed.
  parts_->view.Attach(nullptr);
}

bool ReviewPrinter::Running() const { return parts_->print.Running(); }

const WebPageBrowser& ReviewPrinter::View() const { return parts_->view; }

void ReviewPrinter::Print(int filterId, int reviewId, ReviewPrintChoice choice, bool articleDates, bool automation,
                          std::function<void()> done) {
  // This replaces a callback still stored, so a new print must not start while another one waits
  // for its end.
  parts_->done = std::move(done);
  ThePrintSession().unattended = automation;
  ThePrintSession().offline = g_Options.alwaysPrintOffline != 0;
  parts_->print.PrintReview(filterId, reviewId, choice, articleDates, automation);
}

// ---- page setup ----

namespace {

wxTextCtrl* MarginField(wxWindow* parent, double value, char decimalSeparator) {
  // The text is formatted with a point and only its display changes: "0.75" becomes "0,75" when
  // the separator is a comma.
  std::string shown = FormatMargin(value);
  for (char& c : shown)
    if (c == '.') c = decimalSeparator;
  return new wxTextCtrl(parent, wxID_ANY, shown, wxDefaultPosition, wxSize(parent->FromDIP(70), -1));
}

}  // namespace

CPageSetupDlg::CPageSetupDlg(wxWindow* parent, const PageSetup& setup, char decimalSeparator)
    : wxDialog(parent, wxID_ANY, "Imposta pagina"), setup_(setup) {
  auto* all = new wxBoxSizer(wxVERTICAL);
  const int gap = FromDIP(8);

  auto* marks = new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Intestazione e piè di pagina"));
  auto* grid = new wxFlexGridSizer(2, gap, gap);
  grid->AddGrowableCol(1);
  header_ = new wxTextCtrl(marks->GetStaticBox(), wxID_ANY, setup.header, wxDefaultPosition,
                           wxSize(FromDIP(280), -1));
  footer_ = new wxTextCtrl(marks->GetStaticBox(), wxID_ANY, setup.footer);
  grid->Add(new wxStaticText(marks->GetStaticBox(), wxID_ANY, "Intestazione"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(header_, 1, wxEXPAND);
  grid->Add(new wxStaticText(marks->GetStaticBox(), wxID_ANY, wxString::FromUTF8("Piè di pagina")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(footer_, 1, wxEXPAND);
  marks->Add(grid, 0, wxEXPAND | wxALL, gap);
  // A single & in a label marks a shortcut key, so each is doubled: "&&w" is shown as "&w".
  marks->Add(new wxStaticText(marks->GetStaticBox(), wxID_ANY,
                              "&&w titolo, &&u indirizzo, &&d data, &&D data estesa, &&t ora, &&b allinea a destra"),
             0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  all->Add(marks, 0, wxEXPAND | wxALL, gap);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* orientation = new wxStaticBoxSizer(wxVERTICAL, this, "Orientamento");
  portrait_ = new wxRadioButton(orientation->GetStaticBox(), 1056, "Verticale", wxDefaultPosition, wxDefaultSize,
                                wxRB_GROUP);
  landscape_ = new wxRadioButton(orientation->GetStaticBox(), 1057, "Orizzontale");
  (setup.orientation == PrintOrientation::kLandscape ? landscape_ : portrait_)->SetValue(true);
  orientation->Add(portrait_, 0, wxALL, gap / 2);
  orientation->Add(landscape_, 0, wxALL, gap / 2);
  row->Add(orientation, 0, wxEXPAND | wxRIGHT, gap);

  auto* margins = new wxStaticBoxSizer(wxVERTICAL, this, "Margini (pollici)");
  // Four columns make two label and field pairs a row: left and top first, right and bottom below.
  auto* mgrid = new wxFlexGridSizer(4, gap, gap);
  const char* names[4] = {"Sinistro", "Superiore", "Destro", "Inferiore"};
  // Names, values and ids share the order left, top, right, bottom, and Result reads the fields
  // back in it.
  const double values[4] = {setup.left, setup.top, setup.right, setup.bottom};
  const int ids[4] = {1155, 1156, 1157, 1158};
  for (int i = 0; i < 4; ++i) {
    mgrid->Add(new wxStaticText(margins->GetStaticBox(), wxID_ANY, names[i]), 0, wxALIGN_CENTER_VERTICAL);
    margins_[i] = MarginField(margins->GetStaticBox(), values[i], decimalSeparator);
    margins_[i]->SetId(ids[i]);
    mgrid->Add(margins_[i], 0);
  }
  margins->Add(mgrid, 0, wxALL, gap);
  row->Add(margins, 1, wxEXPAND);
  all->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, gap);

  all->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  // The labels are replaced before the dialog is fitted, so its size allows for them.
  if (auto* ok = FindWindow(wxID_OK)) ok->SetLabel("OK");
  if (auto* cancel = FindWindow(wxID_CANCEL)) cancel->SetLabel("Annulla");
  SetSizerAndFit(all);
  CentreOnParent();
}

PageSetup CPageSetupDlg::Result() const {
  // Starting from the setup passed in keeps whatever the dialog has no field for.
  PageSetup out = setup_;
  out.header = header_->GetValue().utf8_string();
  out.footer = footer_->GetValue().utf8_string();
  double* fields[4] = {&out.left, &out.top, &out.right, &out.bottom};
  // A margin the user left unreadable keeps its earlier value.
  for (int i = 0; i < 4; ++i) *fields[i] = ParseMargin(margins_[i]->GetValue().ToStdString(), *fields[i]);
  out.orientation = landscape_->GetValue() ? PrintOrientation::kLandscape : PrintOrientation::kPortrait;
  return out;
}

bool CPageSetupDlg::Run(wxWindow* parent) {
  CPageSetupDlg dialog(parent, ReadPageSetup(), LocaleDecimalSeparator());
  // False means either that the user cancelled or that the setup could not be stored.
  if (dialog.ShowModal() != wxID_OK) return false;
  return WritePageSetup(dialog.Result());
}

// ---- "Stampa Filtro" ----

CPrintReviewDlg::CPrintReviewDlg(wxWindow* parent) : wxDialog(parent, 172, "Stampa Filtro") {
  const int gap = FromDIP(8);
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Dati da stampare:");
  // Choice and the preselection below rely on these positions: 0 is both, 1 the index only, 2 the
  // articles only.
  const char* texts[3] = {"indice e articoli", "solo indice", "solo articoli"};
  const int ids[3] = {1073, 1071, 1072};
  for (int i = 0; i < 3; ++i) {
    // Only the first button carries wxRB_GROUP; the next two join its group, so choosing one
    // clears the others.
    choices_[i] = new wxRadioButton(group->GetStaticBox(), ids[i], texts[i], wxDefaultPosition, wxDefaultSize,
                                    i == 0 ? wxRB_GROUP : 0);
    group->Add(choices_[i], 0, wxALL, gap / 2);
  }
  all->Add(group, 0, wxEXPAND | wxALL, gap);
  dates_ = new wxCheckBox(this, ControlId(5046), "Mostra le date degli articoli nell'indice.");
  all->Add(dates_, 0, wxLEFT | wxRIGHT, gap);
  all->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  if (auto* ok = FindWindow(wxID_OK)) ok->SetLabel("&OK");
  if (auto* cancel = FindWindow(wxID_CANCEL)) cancel->SetLabel("Annulla");
  // Opens on "solo indice" when the print setting asks for the index only.
  choices_[g_Options.printIndexOnly ? 1 : 0]->SetValue(true);
  SetSizerAndFit(all);
  CentreOnParent();
}

// Index and articles is the fallback, so the first button needs no test.
ReviewPrintChoice CPrintReviewDlg::Choice() const {
  if (choices_[1]->GetValue()) return ReviewPrintChoice::kIndexOnly;
  if (choices_[2]->GetValue()) return ReviewPrintChoice::kArticlesOnly;
  return ReviewPrintChoice::kIndexAndArticles;
}

bool CPrintReviewDlg::ArticleDates() const { return dates_->GetValue(); }

}  // namespace cv
