/*
 * Builds a plain main frame: a menu bar, a status bar and a centred column with icon, title, note
 * and a summary of the open data. The about and options commands are handed on to the callbacks
 * given at construction, while the exit command closes the frame. The summary label is created
 * empty and filled by RefreshSummary, which the constructor calls once the label exists.
 */
#include "app/ui/standin_windows.h"

#include <wx/statbmp.h>
#include <wx/wx.h>

#include "app/ui/splash_wx.h"
#include "platform/cp1252.h"
#include "platform/folders.h"
#include "reviews/query_cache.h"
#include "reviews/query_lock.h"
#include "sources/paper_data.h"

namespace cv {
namespace {

// The literals hold accented letters as UTF-8 bytes, which an implicit conversion would read in
// the current locale's encoding.
wxString Utf8(const char* text) { return wxString::FromUTF8(text); }

}  // namespace

StandInMainFrame::StandInMainFrame(std::function<void()> about, std::function<void()> options)
    : wxFrame(nullptr, wxID_ANY, "Clipdesk", wxDefaultPosition, wxSize(900, 600)),
      about_(std::move(about)),
      options_(std::move(options)) {
  SetIcons(ProgramIcons());
  auto* file = new wxMenu;
  file->Append(wxID_EXIT, Utf8("&Esci\tCtrl+Q"));
  auto* tools = new wxMenu;
  tools->Append(wxID_PREFERENCES, Utf8("&Opzioni..."));
  auto* help = new wxMenu;
  help->Append(wxID_ABOUT, Utf8("&Informazioni su..."));
  auto* bar = new wxMenuBar;
  bar->Append(file, Utf8("&File"));
  bar->Append(tools, Utf8("&Strumenti"));
  bar->Append(help, Utf8("&?"));
  // The frame takes over the bar, and the bar its menus, so none of them is deleted here.
  SetMenuBar(bar);
  CreateStatusBar();
  SetStatusText(Utf8("Pronto"));

  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddStretchSpacer(1);
  const wxBitmapBundle icon = ProgramIcon();
  if (icon.IsOk())
    column->Add(new wxStaticBitmap(panel, wxID_ANY, icon.GetBitmap(FromDIP(wxSize(64, 64)))), 0,
                wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, FromDIP(12));
  auto* title = new wxStaticText(panel, wxID_ANY, "Clipdesk");
  title->SetFont(GetFont().Bold().Scaled(1.8f));
  column->Add(title, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, FromDIP(8));
  auto* note = new wxStaticText(panel, wxID_ANY,
                                Utf8("L'archivio è aperto. La finestra con le rassegne, l'elenco degli articoli "
                                     "e la pagina dell'articolo non fa ancora parte di questa versione."),
                                wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  // Breaks the long note into lines of at most 520 DIPs; unwrapped it would ask for the width of
  // its whole text.
  note->Wrap(FromDIP(520));
  column->Add(note, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, FromDIP(16));
  summary_ = new wxStaticText(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  column->Add(summary_, 0, wxALIGN_CENTER_HORIZONTAL);
  // With 1 part above and 2 below, 300 spare pixels put 100 over the column and 200 under it.
  column->AddStretchSpacer(2);
  panel->SetSizer(column);
  RefreshSummary();

  Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
  // Either callback may be empty, and calling an empty std::function throws, hence the test.
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { if (about_) about_(); }, wxID_ABOUT);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { if (options_) options_(); }, wxID_PREFERENCES);
}

void StandInMainFrame::RefreshSummary() {
  int reviews = 0;
  {
    // The inner block keeps the lock just for reading the count; it is released before the
    // catalogue and the label are touched.
    CQueryLock lock(true);
    reviews = g_QueryCache.GetSize();
  }
  const size_t sources = PaperCatalogue::Current()->Papers().size();
  summary_->SetLabel(wxString::Format(Utf8("Cartella dei dati: %s\nRassegne: %d    Fonti nel catalogo: %zu"),
                                      wxString::FromUTF8(DataFolder()), reviews, sources));
  GetChildren().front()->Layout();
}

}  // namespace cv
