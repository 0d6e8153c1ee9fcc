/*
 * Runs the tabbed dialog that edits one review's query, and the small dialogs that edit its single
 * entries. Loading goes from the query into a page's model and on to its controls; storing goes
 * back the same way when OK is accepted. The pages share the sheet's state and reach the query
 * through it, so the state has to be in place before any page is built. The entry pages change
 * their model first and then rebuild the list from it, which keeps row numbers and model indexes
 * the same.
 */
#include "reviews/ui/query_sheet.h"

#include "reviews/ui/placement.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/imaglist.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "reviews/icon_list.h"
#include "reviews/reviews_strings.h"
#include "platform/ui/help_keys.h"
#include "platform/ui/notebook_teardown.h"
#include "reviews/ui/sheet_text.h"
#include "platform/ui/window_ids.h"

namespace cv {

using sheet_text::FromCore;
using sheet_text::Label;
using sheet_text::Res;
using sheet_text::ToCoreText;

// ---- the page base and the sorter ----

CQueryPropPage::CQueryPropPage(CQuerySheet* sheet, wxWindow* parent) : wxPanel(parent, wxID_ANY), sheet_(sheet) {}

// The page constructors already load through this, so the state's query pointer must be set before
// the sheet is constructed.
CQuery& CQueryPropPage::Query() { return *sheet_->State().query; }

// The sheet calls this from its constructor, from the page change event and from ShowPage, so one
// switch can arrive here twice; the flag lets OnFirstShow run once. It is set before the hook, so
// a call made from inside the hook returns at once.
void CQueryPropPage::MarkOpened() {
  if (opened_) return;
  opened_ = true;
  OnFirstShow();
}

// Each row's item data is swapped for the address of its own record, because the list hands the
// comparison only the two item data values. Until the destructor runs, the list must stay alive
// and no row may be added or given other data.
CSortClass::CSortClass(wxListCtrl* list, int column) : list_(list), column_(column) {
  const int rows = list_->GetItemCount();
  // The rows hold addresses of elements of items_, so the vector must not reallocate while it
  // fills; reserving every row first guarantees that.
  items_.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    items_.push_back({ToCoreText(list_->GetItemText(row, column_)), list_->GetItemData(row)});
    list_->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(&items_.back()));
  }
}

// Rows are walked in their sorted order, but each still carries the pointer to its own record, so
// the original data follows the row to its new position.
CSortClass::~CSortClass() {
  for (int row = 0; row < list_->GetItemCount(); ++row) {
    const auto* item = reinterpret_cast<const CSortItem*>(list_->GetItemData(row));
    list_->SetItemPtrData(row, item->data);
  }
}

namespace {
int wxCALLBACK CompareAscending(wxIntPtr a, wxIntPtr b, wxIntPtr) {
  return CompareSortTexts(reinterpret_cast<const CSortClass::CSortItem*>(a)->text,
                          reinterpret_cast<const CSortClass::CSortItem*>(b)->text);
}
// Swapping the arguments reverses the order and still reports equal texts as equal.
int wxCALLBACK CompareDescending(wxIntPtr a, wxIntPtr b, wxIntPtr data) { return CompareAscending(b, a, data); }
}  // namespace

// The records outlive the call, so one object can sort repeatedly, in either direction.
void CSortClass::Sort(bool ascending) { list_->SortItems(ascending ? CompareAscending : CompareDescending, 0); }

// ---- Generale ----

CFilterKeywordsDlg::CFilterKeywordsDlg(CQuerySheet* sheet, wxWindow* parent) : CQueryPropPage(sheet, parent) {
  const int gap = FromDIP(8);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticText(this, ControlId(5215), Label("Titolo Rassegna:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
           gap);
  title = new wxTextCtrl(this, kIdTitle);
  top->Add(title, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2 * gap);
  top->Add(new wxStaticText(this, ControlId(5222), Label("Numero massimo di risultati:")), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  maximum = new wxSpinCtrl(this, kIdMax, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                           kMinResults, kMaxResults, CQuery::kDefaultMaxResults);
  top->Add(maximum, 0, wxALIGN_CENTER_VERTICAL);

  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(this, ControlId(5217),
                             Label("Seleziona gli articoli che contengono le seguenti parole chiave:")),
            0, wxBOTTOM, gap / 2);
  // The word boxes start at a size that holds their scroll bar: at the toolkit's small
  // default size, before the page is laid out, words that fill more than a line gave
  // the bar less room than it needs, which GTK reports on standard error.
  const wxSize wordBox(FromDIP(240), FromDIP(96));
  // The two word boxes share the spare height 3 to 2: of 500 spare pixels this one gets 300 and
  // the excluded words 200.
  keywords = new wxTextCtrl(this, kIdKeywords, wxEmptyString, wxDefaultPosition, wordBox, wxTE_MULTILINE | wxVSCROLL);
  left->Add(keywords, 3, wxEXPAND | wxBOTTOM, gap);
  left->Add(new wxStaticText(this, ControlId(5219), Label("E che non contengono le seguenti parole:")), 0, wxBOTTOM,
            gap / 2);
  excluded = new wxTextCtrl(this, kIdExcluded, wxEmptyString, wxDefaultPosition, wordBox, wxTE_MULTILINE | wxVSCROLL);
  left->Add(excluded, 2, wxEXPAND);
  // The words are easier to read in a larger type.
  wxFont big = keywords->GetFont();
  // A 10 point font becomes 14 point.
  big.SetFractionalPointSize(big.GetFractionalPointSize() * 1.4);
  keywords->SetFont(big);
  excluded->SetFont(big);

  const int wrap = FromDIP(260);
  auto* right = new wxBoxSizer(wxVERTICAL);
  const char* hints[] = {
      "Termini multipli possono essere combinati insieme tramite operatori booleani (AND, OR, NOT) e raggruppati "
      "con parentesi per formare una ricerca complessa.",
      "I termini da cercare possono essere parole singole o frasi esatte che devono essere delimitate da doppi apici.",
      "Inoltre è possibile utilizzare i caratteri jolly all'interno dei termini per rendere le ricerche più semplici "
      "ed efficaci."};
  const int hintIds[] = {ControlId(5204), ControlId(5202), ControlId(5203)};
  for (int i = 0; i < 3; ++i) {
    auto* hint = new wxStaticText(this, hintIds[i], Label(hints[i]));
    hint->Wrap(wrap);
    right->Add(hint, 0, wxBOTTOM, gap);
  }
  // The example texts are children of the static box itself, not of the page, as wxWidgets advises
  // for controls inside a box.
  auto* examples = new wxStaticBoxSizer(wxVERTICAL, this, "Esempi");
  examples->Add(new wxStaticText(examples->GetStaticBox(), ControlId(5032), "(internet OR web) AND e-mail"), 0, wxALL,
                gap / 2);
  examples->Add(new wxStaticText(examples->GetStaticBox(), ControlId(5221), "assicur*"), 0, wxALL, gap / 2);
  examples->Add(new wxStaticText(examples->GetStaticBox(), 700, "\"credito italiano\""), 0, wxALL, gap / 2);
  right->Add(examples, 0, wxEXPAND);
  // Holds the hint column at the width its texts were wrapped to; the column has proportion 0, so
  // extra width goes to the word boxes.
  right->SetMinSize(wxSize(wrap, -1));

  auto* body = new wxBoxSizer(wxHORIZONTAL);
  body->Add(left, 1, wxEXPAND | wxRIGHT, 2 * gap);
  body->Add(right, 0, wxEXPAND);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 0, wxEXPAND | wxALL, gap);
  all->Add(body, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizer(all);
  // Comes last because it writes into the controls created above.
  LoadFromQuery();
}

void CFilterKeywordsDlg::FromControls() {
  model_.title = ToCoreText(title->GetValue());
  model_.keywords = ToCoreText(keywords->GetValue());
  model_.excluded = ToCoreText(excluded->GetValue());
  model_.maxResults = maximum->GetValue();
}

// ChangeValue sets the texts without sending a text event, so loading does not look like typing.
void CFilterKeywordsDlg::LoadFromQuery() {
  model_.LoadFromQuery(Query());
  title->ChangeValue(FromCore(model_.title));
  keywords->ChangeValue(FromCore(model_.keywords));
  excluded->ChangeValue(FromCore(model_.excluded));
  // A stored number outside the limits is shown as the nearest limit. FromControls later reads the
  // control, so the limited number is the one stored if the page is saved.
  maximum->SetValue(std::clamp(model_.maxResults, kMinResults, kMaxResults));
}

// The model checks its own copy of the values, so what is typed now has to be read in first. The
// whole sheet state goes along, not just this page's values.
bool CFilterKeywordsDlg::ValidatePage(int* messageId) {
  FromControls();
  return model_.ValidatePage(sheet_->State(), messageId);
}

// Reads the controls again, so it does not depend on ValidatePage having run before it.
void CFilterKeywordsDlg::SaveToQuery() {
  FromControls();
  model_.SaveToQuery(Query());
}

// ---- Sezioni ----

namespace {

// The codes keep the catalogue's order, so position i in the model is section i of the catalogue;
// the list rows rely on that.
std::vector<int32_t> SectionCodes(const SheetCatalogue& catalogue) {
  std::vector<int32_t> codes;
  for (const auto& s : catalogue.sections) codes.push_back(s.id);
  return codes;
}

wxListCtrl* ReportList(wxWindow* parent, int id, long style) {
  return new wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_THEME | style);
}

// The list's columns share its width, each less a scroll arrow, whenever it is resized.
void ShareWidth(wxListCtrl* list) {
  // With 3 columns in 600 pixels and a 17 pixel arrow, each column gets 200 - 17 = 183. In 150
  // pixels the result would be 33, so the floor of 40 applies. Counting at least one column avoids
  // a division by zero when a resize comes before any column exists.
  list->Bind(wxEVT_SIZE, [list](wxSizeEvent& e) {
    const int columns = std::max(list->GetColumnCount(), 1);
    const int w = list->GetClientSize().x / columns - wxSystemSettings::GetMetric(wxSYS_HSCROLL_ARROW_X);
    for (int c = 0; c < list->GetColumnCount(); ++c) list->SetColumnWidth(c, std::max(w, 40));
    // Lets the list's own size handling run as well.
    e.Skip();
  });
}

}  // namespace

CFilterSectionsDlg::CFilterSectionsDlg(CQuerySheet* sheet, wxWindow* parent, const SheetCatalogue& catalogue)
    : CQueryPropPage(sheet, parent), model_(SectionCodes(catalogue)) {
  const int gap = FromDIP(8);
  list = ReportList(this, kIdList, wxLC_SINGLE_SEL);
  list->EnableCheckBoxes(true);
  list->InsertColumn(0, Res(IDS_COLUMN_SECTION));
  // Set while code fills or ticks the rows, so that the check handler does not take those changes
  // for the user's.
  filling_ = true;
  for (size_t i = 0; i < catalogue.sections.size(); ++i) {
    const long row = list->InsertItem(static_cast<long>(i), FromCore(catalogue.sections[i].name));
    // The item data is the section's index in the catalogue and thus in the model's ticks; the
    // handlers look ticks up by it and not by row number.
    list->SetItemData(row, static_cast<long>(i));
  }
  filling_ = false;
  ShareWidth(list);
  // Keeps the model in step with every click, reading the new state from the list, so one handler
  // serves both the checked and the unchecked event.
  auto onCheck = [this](wxListEvent& e) {
    if (filling_) return;
    const long i = static_cast<long>(list->GetItemData(e.GetIndex()));
    model_.ticks[static_cast<size_t>(i)] = list->IsItemChecked(e.GetIndex());
  };
  list->Bind(wxEVT_LIST_ITEM_CHECKED, onCheck);
  list->Bind(wxEVT_LIST_ITEM_UNCHECKED, onCheck);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* all = new wxButton(this, kIdTickAll, "&Seleziona tutto");
  auto* none = new wxButton(this, kIdUntickAll, "&Deseleziona tutto");
  buttons->Add(all, 0, wxRIGHT, gap);
  buttons->Add(none);
  all->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SetAll(true); });
  none->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SetAll(false); });
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, ControlId(5202), "Sezioni dei periodici:"), 0, wxLEFT | wxRIGHT | wxTOP, gap);
  sizer->Add(list, 1, wxEXPAND | wxALL, gap);
  sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizer(sizer);
  LoadFromQuery();
}

// Indexing ticks by item data needs one tick for each catalogue section, which holds because model
// and rows are built from the same catalogue.
void CFilterSectionsDlg::LoadFromQuery() {
  model_.LoadFromQuery(Query());
  filling_ = true;
  for (int row = 0; row < list->GetItemCount(); ++row)
    list->CheckItem(row, model_.ticks[static_cast<size_t>(list->GetItemData(row))]);
  filling_ = false;
}

// The model is changed as a whole first; the rows then follow with the handler silenced.
void CFilterSectionsDlg::SetAll(bool tickedNow) {
  model_.SetAll(tickedNow);
  filling_ = true;
  for (int row = 0; row < list->GetItemCount(); ++row) list->CheckItem(row, tickedNow);
  filling_ = false;
}

// No controls are read here or when saving, since the check handler and SetAll have already put
// each tick in the model.
bool CFilterSectionsDlg::ValidatePage(int* messageId) { return model_.ValidatePage(messageId); }
void CFilterSectionsDlg::SaveToQuery() { model_.SaveToQuery(Query()); }
// The mark goes into the shared sheet state, which is also what the keywords page hands to its
// model when it is checked.
void CFilterSectionsDlg::OnFirstShow() { sheet_->State().visited |= kVisitedSezioni; }

// ---- Indirizzi and Rss ----

CEntryListPage::CEntryListPage(CQuerySheet* sheet, wxWindow* parent, const char* label) : CQueryPropPage(sheet, parent) {
  // Columns and rows are left to the derived constructors: Refill is still pure virtual while this
  // one runs.
  const int gap = FromDIP(8);
  list = ReportList(this, kIdList, wxLC_SINGLE_SEL);
  auto* add = new wxButton(this, kIdAdd, Label("Aggiungi..."));
  edit_ = new wxButton(this, kIdEdit, Label("Modifica..."));
  delete_ = new wxButton(this, kIdDelete, "Elimina");
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(add, 0, wxRIGHT, gap);
  buttons->Add(edit_, 0, wxRIGHT, gap);
  buttons->Add(delete_);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, ControlId(5202), Label(label)), 0, wxLEFT | wxRIGHT | wxTOP, gap);
  sizer->Add(list, 1, wxEXPAND | wxALL, gap);
  sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizer(sizer);
  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    UpdateButtons();
    Add();
  });
  edit_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Edit(); });
  delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); });
  // Double-click or Enter on a row does the same as "Modifica...".
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { Edit(); });
  list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    UpdateButtons();
    e.Skip();
  });
  list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& e) {
    UpdateButtons();
    e.Skip();
  });
  list->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    UpdateButtons();
    e.Skip();
  });
  // The list is still empty here, so both buttons start disabled.
  UpdateButtons();
}

// Returns -1 when no row is selected; callers test for that before using it as a model index.
int CEntryListPage::SelectedRow() const {
  return static_cast<int>(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void CEntryListPage::UpdateButtons() {
  const bool any = SelectedRow() >= 0;
  edit_->Enable(any);
  delete_->Enable(any);
}

// Rebuilding the list drops the selection, so the buttons are brought up to date afterwards.
void CEntryListPage::Delete() {
  const int row = SelectedRow();
  if (row < 0) return;
  RemoveRow(row);
  Refill();
  UpdateButtons();
}

CFilterUrlsDlg::CFilterUrlsDlg(CQuerySheet* sheet, wxWindow* parent)
    : CEntryListPage(sheet, parent, "Indirizzi specifici da includere nella rassegna:") {
  list->InsertColumn(0, Res(IDS_COLUMN_TITLE));
  list->InsertColumn(1, Res(IDS_COLUMN_ADDRESS));
  list->InsertColumn(2, Res(IDS_COLUMN_SOURCE));
  ShareWidth(list);
  LoadFromQuery();
}

// Rows go in at their model index and are not sorted afterwards, so a selected row number can be
// passed straight to the model.
void CFilterUrlsDlg::Refill() {
  list->DeleteAllItems();
  for (int i = 0; i < model_.Count(); ++i) {
    const CUrlData& e = model_.rows[static_cast<size_t>(i)];
    const long row = list->InsertItem(i, FromCore(e.title));
    list->SetItem(row, 1, FromCore(e.url));
    list->SetItem(row, 2, FromCore(e.source));
    list->SetItemData(row, e.category);
  }
}

void CFilterUrlsDlg::LoadFromQuery() {
  model_.LoadFromQuery(Query());
  Refill();
}

void CFilterUrlsDlg::SaveToQuery() { model_.SaveToQuery(Query()); }

// Adding can stop in two ways: a cancelled dialog returns silently, while an entry the model
// refuses is reported through notify. Neither rebuilds the list.
void CFilterUrlsDlg::Add() {
  WatchedAddress entry;
  if (!sheet_->Entries().EditAddress(sheet_, entry, sheet_->State().reviewId)) return;
  int message = 0;
  if (!model_.Add(entry, &message)) {
    sheet_->notify(LoadResString(message));
    return;
  }
  Refill();
  UpdateButtons();
}

void CFilterUrlsDlg::Edit() {
  const int row = SelectedRow();
  if (row < 0) return;
  // The dialog works on a copy, so cancelling leaves the model's row as it was.
  WatchedAddress entry = model_.At(row);
  // Editing passes -1 where adding passes the review's id.
  if (!sheet_->Entries().EditAddress(sheet_, entry, -1)) return;
  int message = 0;
  if (!model_.Replace(row, entry, &message)) {
    sheet_->notify(LoadResString(message));
    return;
  }
  Refill();
  // Refill removed the selection. Selecting the row again also raises the selected event, which
  // updates the buttons.
  list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

CFilterRssDlg::CFilterRssDlg(CQuerySheet* sheet, wxWindow* parent)
    : CEntryListPage(sheet, parent, "RSS da includere nella rassegna:") {
  list->InsertColumn(0, Res(IDS_COLUMN_TITLE));
  ShareWidth(list);
  LoadFromQuery();
}

void CFilterRssDlg::Refill() {
  list->DeleteAllItems();
  for (int i = 0; i < model_.Count(); ++i) {
    const CRssData& e = model_.rows[static_cast<size_t>(i)];
    list->SetItemData(list->InsertItem(i, FromCore(e.url)), e.category);
  }
}

void CFilterRssDlg::LoadFromQuery() {
  model_.LoadFromQuery(Query());
  Refill();
}

void CFilterRssDlg::SaveToQuery() { model_.SaveToQuery(Query()); }

// Unlike the address page, this one gets no refusal from its model, so an accepted feed goes
// straight into the list.
void CFilterRssDlg::Add() {
  std::string url;
  if (!sheet_->Entries().EditFeed(sheet_, url)) return;
  model_.Add(url);
  Refill();
  UpdateButtons();
}

void CFilterRssDlg::Edit() {
  const int row = SelectedRow();
  if (row < 0) return;
  // A copy again, replaced in the model only after the dialog is accepted.
  std::string url = model_.rows[static_cast<size_t>(row)].url;
  if (!sheet_->Entries().EditFeed(sheet_, url)) return;
  model_.Replace(row, url);
  Refill();
  list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

// ---- the sheet ----

CQuerySheet::CQuerySheet(wxWindow* parent, QuerySheetState state, const SheetCatalogue& catalogue,
                         ReviewEntryDialogs& entries, const std::string& iconList)
    : state_(std::move(state)), entries_(entries) {
  notify = [this](const std::string& text) { ProductMessage(this, FromCore(text), wxICON_ERROR); };
  // The window is created in this second step, and the book control and buttons used below exist
  // only after it.
  Create(parent, wxID_ANY, Res(IDS_QUERY_SHEET_CAPTION), wxDefaultPosition, wxDefaultSize,
         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  CreateButtons(wxOK | wxCANCEL | wxHELP);
  if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->SetLabel("Annulla");
  if (wxWindow* help = FindWindow(wxID_HELP)) help->SetLabel("&Guida");
  wxBookCtrlBase* book = GetBookCtrl();
  // The order of the pages is fixed in three places that must agree: the AddPage calls, the array
  // in Page and the help topics below. PageForRefusal's result is used as the same index.
  keywords = new CFilterKeywordsDlg(this, book);
  papers = new CFilterPapersDlg(this, book, catalogue, iconList);
  sections = new CFilterSectionsDlg(this, book, catalogue);
  urls = new CFilterUrlsDlg(this, book);
  feeds = new CFilterRssDlg(this, book);
  book->AddPage(keywords, "Generale", true);
  book->AddPage(papers, "Fonti");
  book->AddPage(sections, "Sezioni");
  book->AddPage(urls, "Indirizzi");
  book->AddPage(feeds, "Rss");
  // Sizes the dialog to its pages, so all of them must have been added by now.
  LayoutDialog();
  HideNotebookTabsWhenDestroyed(this);
  // The first page is selected before the change handler is bound, so it has to be marked by hand;
  // otherwise OK would skip it.
  keywords->MarkOpened();
  book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    if (CQueryPropPage* page = Page(e.GetSelection())) page->MarkOpened();
    e.Skip();
  });
  // A refused page keeps the dialog open, since EndModal is reached only when Accept returns true.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (Accept()) EndModal(wxID_OK);
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); }, wxID_CANCEL);
  // F1 and "&Guida": the topic of the page shown.
  BindHelpKeys(this, [this] {
    // Indexed by page number; with no page selected the index is -1 and the keywords topic is
    // used.
    static constexpr int kPageTopics[] = {kHelpReviewKeywords, kHelpReviewSources, kHelpReviewSections,
                                          kHelpReviewAddresses, kHelpReviewFeeds};
    const int page = GetBookCtrl()->GetSelection();
    return page >= 0 && page < 5 ? kPageTopics[page] : kHelpReviewKeywords;
  });
  // Done after the layout, which would otherwise replace the restored size.
  RestorePlacement();
}

// Runs while the window still exists, as the base destructor comes later, so its rectangle can
// still be read. The placement is kept after Cancel as well as after OK.
CQuerySheet::~CQuerySheet() { SavePlacement(); }

// Null outside 0 to 4, which covers the -1 a book gives when nothing is selected.
CQueryPropPage* CQuerySheet::Page(int index) const {
  CQueryPropPage* pages[] = {keywords, papers, sections, urls, feeds};
  return index >= 0 && index < 5 ? pages[index] : nullptr;
}

// Selecting the page already in front sends no change event, so the page is marked here too. The
// index must be a valid page, since it is cast to an unsigned type unchecked.
void CQuerySheet::ShowPage(int page) {
  GetBookCtrl()->SetSelection(static_cast<size_t>(page));
  if (CQueryPropPage* p = Page(page)) p->MarkOpened();
}

// Each page is stored right after its own check, before the next is looked at. If page 2 refuses,
// the values of pages 0 and 1 are already in the query, while the later pages have not been
// touched.
bool CQuerySheet::Accept() {
  for (int i = 0; i < 5; ++i) {
    CQueryPropPage* page = Page(i);
    // A page never shown is neither checked nor stored, so its part of the query stays as it was
    // loaded.
    if (!page->Opened()) continue;
    int message = 0;
    if (!page->ValidatePage(&message)) {
      notify(LoadResString(message));
      // The page opened need not be the one that refused. Showing it also marks it as opened, so
      // the next OK checks and stores it too.
      ShowPage(PageForRefusal(message, i));
      return false;
    }
    page->SaveToQuery();
  }
  return true;
}

void CQuerySheet::RestorePlacement() {
  RestoreWindowPlacement(this, kPlacementName, wxSize(FromDIP(kMinWidth), FromDIP(kMinHeight)));
}

void CQuerySheet::SavePlacement() { SaveWindowPlacement(this, kPlacementName); }

// ---- the plain entry dialogs ----

PlainEntryDialogs::PlainEntryDialogs(const SheetCatalogue& catalogue) {
  // The names are copied, so the catalogue need not outlive this object. Section names keep the
  // catalogue's order because an entry's section is used as an index into them.
  for (const auto& s : catalogue.sources) sources_.push_back(s.name);
  for (const auto& s : catalogue.sections) sections_.push_back(s.name);
}

namespace {

// The caller owns the dialog; both users hold it in a unique_ptr.
wxDialog* EntryDialog(void* parent, const char* caption) {
  return new wxDialog(static_cast<wxWindow*>(parent), wxID_ANY, Label(caption), wxDefaultPosition, wxDefaultSize,
                      wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
}

// Call this after all rows are in the grid, because the dialog is fitted to its content here. OK
// stays disabled while the required field is empty or holds only spaces.
void FinishEntryDialog(wxDialog* dialog, wxFlexGridSizer* grid, wxTextCtrl* required) {
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(grid, 1, wxEXPAND | wxALL, dialog->FromDIP(12));
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(dialog, wxID_OK, "OK");
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(dialog, wxID_CANCEL, "Annulla"));
  buttons->Realize();
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, dialog->FromDIP(12));
  dialog->SetSizerAndFit(all);
  dialog->CentreOnParent();
  // An entry without an address is no entry.
  dialog->Bind(wxEVT_UPDATE_UI, [required](wxUpdateUIEvent& e) { e.Enable(!required->GetValue().Strip(wxString::both).empty()); },
               wxID_OK);
  required->SetFocus();
}

wxFlexGridSizer* EntryGrid() {
  // Only the second column grows, so widening the dialog stretches the fields and not their
  // labels.
  auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
  grid->AddGrowableCol(1, 1);
  return grid;
}

// The grid fills from left to right, so adding label and control together makes exactly one row.
void AddEntryRow(wxFlexGridSizer* grid, wxWindow* parent, const char* label, wxWindow* control) {
  grid->Add(new wxStaticText(parent, wxID_ANY, Label(label)), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 1, wxEXPAND);
}

}  // namespace

// The entry is written only after OK; on Cancel it keeps its old values and the result is false.
bool PlainEntryDialogs::EditAddress(void* parent, WatchedAddress& entry, int32_t reviewId) {
  (void)reviewId;
  std::unique_ptr<wxDialog> dialog(EntryDialog(parent, "Indirizzo da includere nella rassegna"));
  auto* grid = EntryGrid();
  auto* title = new wxTextCtrl(dialog.get(), 1015, FromCore(entry.title));
  auto* url = new wxTextCtrl(dialog.get(), 1016, FromCore(entry.url));
  url->SetMinSize(wxSize(dialog->FromDIP(380), -1));
  // An editable combo box: a source that is not in the catalogue can be typed in.
  auto* source = new wxComboBox(dialog.get(), ControlId(5077), FromCore(entry.source));
  for (const std::string& s : sources_) source->Append(FromCore(s));
  auto* section = new wxChoice(dialog.get(), ControlId(5060));
  for (const std::string& s : sections_) section->Append(FromCore(s));
  // A section outside the list falls back to the first: with 5 sections, 7 or -1 selects entry 0.
  // With no sections nothing is selected.
  if (entry.section >= 0 && entry.section < static_cast<int32_t>(sections_.size())) section->SetSelection(entry.section);
  else if (!sections_.empty()) section->SetSelection(0);
  AddEntryRow(grid, dialog.get(), "Indirizzo:", url);
  AddEntryRow(grid, dialog.get(), "Titolo:", title);
  AddEntryRow(grid, dialog.get(), "Fonte:", source);
  AddEntryRow(grid, dialog.get(), "Sezione:", section);
  FinishEntryDialog(dialog.get(), grid, url);
  if (dialog->ShowModal() != wxID_OK) return false;
  entry.title = ToCoreText(title->GetValue().Strip(wxString::both));
  entry.url = ToCoreText(url->GetValue().Strip(wxString::both));
  entry.source = ToCoreText(source->GetValue().Strip(wxString::both));
  // Without a selection the control returns -1, which is stored as 0.
  entry.section = std::max(section->GetSelection(), 0);
  return true;
}

// Works like EditAddress for a single field: the text is trimmed at both ends and `url` changes
// only on OK.
bool PlainEntryDialogs::EditFeed(void* parent, std::string& url) {
  std::unique_ptr<wxDialog> dialog(EntryDialog(parent, "RSS da includere nella rassegna"));
  auto* grid = EntryGrid();
  auto* address = new wxTextCtrl(dialog.get(), 1016, FromCore(url));
  address->SetMinSize(wxSize(dialog->FromDIP(380), -1));
  AddEntryRow(grid, dialog.get(), "Indirizzo:", address);
  FinishEntryDialog(dialog.get(), grid, address);
  if (dialog->ShowModal() != wxID_OK) return false;
  url = ToCoreText(address->GetValue().Strip(wxString::both));
  return true;
}

// ---- icons ----

std::unique_ptr<wxImageList> LoadSourceIcons(const std::string& path) {
  const auto pictures = ReadIconListFile(path);
  if (!pictures) return nullptr;
  auto icons = std::make_unique<wxImageList>(16, 16, true, static_cast<int>(pictures->size()));
  for (const IconImage& p : *pictures) {
    // The copies below need three colour bytes and one alpha byte per pixel: a 16 by 16 picture
    // takes 768 and 256 bytes.
    wxImage image(p.width, p.height);
    std::copy(p.rgb.begin(), p.rgb.end(), image.GetData());
    // Creates the image's alpha channel; before this there is no buffer for GetAlpha to return.
    image.SetAlpha();
    std::copy(p.alpha.begin(), p.alpha.end(), image.GetAlpha());
    // An image list holds pictures of one size, so any other size is scaled before it is added.
    if (p.width != 16 || p.height != 16) image.Rescale(16, 16, wxIMAGE_QUALITY_HIGH);
    // Pictures are added in file order, so a picture's index in the file is also its index in the
    // image list.
    icons->Add(wxBitmap(image));
  }
  return icons;
}

}  // namespace cv
