#include "maintenance/ui/modify_article_dlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wx.h>

#include "panes/ui/pane_art.h"
#include "store/clock.h"
#include "platform/ui/help_keys.h"
#include "platform/ui/date_field.h"

namespace cv {

namespace {

wxArrayString Items(const std::vector<std::string>& texts) {
  wxArrayString out;
  for (const std::string& t : texts) out.Add(FromCore(t));
  return out;
}

wxDateTime DayOf(int64_t t) {
  std::tm tm{};
  if (t == 0 || !ToLocalTime(t, tm)) return wxInvalidDateTime;
  return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(tm.tm_mday), static_cast<wxDateTime::Month>(tm.tm_mon),
                    tm.tm_year + 1900);
}

// The picked day at local midnight, as the table keeps dates; 0 for none.
int64_t TimeOf(const wxDateTime& day) {
  if (!day.IsValid()) return 0;
  return FromLocalTime(day.GetYear(), static_cast<int>(day.GetMonth()) + 1, day.GetDay(), 0, 0, 0);
}

}  // namespace

CModifyArticle::CModifyArticle(wxWindow* parent, const ArticleDataValues& values, const ArticleDataLists& lists)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("Modifica dati articolo"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      values_(values), lists_(lists), sourceBefore_(values.source) {
  const int gap = FromDIP(6), border = FromDIP(12);
  auto label = [this](const char* text) { return new wxStaticText(this, wxID_ANY, wxString::FromUTF8(text)); };
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* intro = new wxStaticText(
      this, wxID_ANY,
      wxString::FromUTF8("Questa finestra permette di modificare i dati relativi agli articoli recuperati."));
  all->Add(intro, 0, wxALL, border);

  // One grid: the lists and dates in two pairs of columns, the texts across both.
  auto* grid = new wxGridBagSizer(gap, 2 * gap);
  const long left = wxALIGN_CENTER_VERTICAL, field = wxEXPAND | wxALIGN_CENTER_VERTICAL;
  review_ = new wxChoice(this, kIdReview, wxDefaultPosition, wxDefaultSize, Items(lists_.reviews));
  category_ = new wxChoice(this, kIdCategory, wxDefaultPosition, wxDefaultSize, Items(lists_.categories));
  source_ = new wxComboBox(this, kIdSource, wxEmptyString, wxDefaultPosition, wxDefaultSize, Items(lists_.sources),
                           wxCB_DROPDOWN);
  section_ = new wxChoice(this, kIdSection, wxDefaultPosition, wxDefaultSize, Items(lists_.sections));
  date_ = new CDateField(this, kIdDate, wxDefaultDateTime);
  artDate_ = new CDateField(this, kIdArticleDate, wxDefaultDateTime);
  title_ = new wxTextCtrl(this, kIdTitle);
  author_ = new wxTextCtrl(this, kIdAuthor);
  url_ = new wxTextCtrl(this, kIdUrl);
  const auto pair = [&](int row, int column, const char* text, wxWindow* control, long flags) {
    grid->Add(label(text), wxGBPosition(row, column), wxDefaultSpan, left);
    grid->Add(control, wxGBPosition(row, column + 1), wxDefaultSpan, flags);
  };
  pair(0, 0, "&Rassegna:", review_, field);
  pair(0, 2, "&Categoria:", category_, field);
  pair(1, 0, "&Fonte:", source_, field);
  pair(1, 2, "&Sezione:", section_, field);
  pair(2, 0, "&Data:", date_, left);
  pair(2, 2, "Data &articolo:", artDate_, left);
  const auto across = [&](int row, const char* text, wxWindow* control) {
    grid->Add(label(text), wxGBPosition(row, 0), wxDefaultSpan, left);
    grid->Add(control, wxGBPosition(row, 1), wxGBSpan(1, 3), field);
  };
  across(3, "&Titolo:", title_);
  across(4, "Au&tore:", author_);
  across(5, "&Indirizzo:", url_);
  grid->AddGrowableCol(1, 1);
  grid->AddGrowableCol(3, 1);
  all->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, border);

  all->Add(label("A&bstract:"), 0, wxLEFT | wxRIGHT | wxTOP, border);
  abstract_ = new wxTextCtrl(this, kIdAbstract, wxEmptyString, wxDefaultPosition, FromDIP(wxSize(520, 120)),
                             wxTE_MULTILINE | wxTE_WORDWRAP);
  all->Add(abstract_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, border);

  auto* buttons = new wxStdDialogButtonSizer;
  auto* save = new wxButton(this, wxID_OK, wxString::FromUTF8("&Salva"));
  save->SetDefault();
  buttons->AddButton(save);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Annulla")));
  buttons->AddButton(MakeHelpButton(this));
  buttons->Realize();
  all->Add(buttons, 0, wxEXPAND | wxALL, border);
  SetSizerAndFit(all);
  BindHelpKeys(this, kHelpModifyArticle);
  SetMinSize(GetSize());

  ToControls();
  title_->SetFocus();
  Bind(wxEVT_BUTTON, &CModifyArticle::OnSave, this, wxID_OK);
  CentreOnParent();
}

void CModifyArticle::ToControls() {
  ArticleDataValues v = values_;
  TrimArticleData(v);
  review_->SetSelection(PickListEntry(lists_.reviews, v.review));
  section_->SetSelection(PickListEntry(lists_.sections, v.section));
  const int categories = static_cast<int>(lists_.categories.size());
  category_->SetSelection(v.categoryIndex >= 0 && v.categoryIndex < categories ? v.categoryIndex : wxNOT_FOUND);
  source_->SetValue(FromCore(v.source));
  title_->ChangeValue(FromCore(v.title));
  author_->ChangeValue(FromCore(v.author));
  url_->ChangeValue(FromCore(v.url));
  abstract_->ChangeValue(FromCore(AbstractForEditing(v.abstract)));
  date_->SetValue(DayOf(v.date));
  artDate_->SetValue(DayOf(v.artDate));
}

void CModifyArticle::FromControls() {
  // A list left without a choice keeps what the article had.
  if (const int r = review_->GetSelection(); r != wxNOT_FOUND) values_.review = lists_.reviews[static_cast<size_t>(r)];
  if (const int s = section_->GetSelection(); s != wxNOT_FOUND)
    values_.section = lists_.sections[static_cast<size_t>(s)];
  if (const int c = category_->GetSelection(); c != wxNOT_FOUND) values_.categoryIndex = c;
  values_.source = ToCore(source_->GetValue());
  values_.title = ToCore(title_->GetValue());
  values_.author = ToCore(author_->GetValue());
  values_.url = ToCore(url_->GetValue());
  values_.abstract = ToCore(abstract_->GetValue());
  values_.date = TimeOf(date_->GetValue());
  values_.artDate = TimeOf(artDate_->GetValue());
}

void CModifyArticle::OnSave(wxCommandEvent&) {
  FromControls();
  TrimArticleData(values_);
  values_.abstract = AbstractForStoring(values_.abstract);
  RecordCustomSourceName(sourceBefore_, values_);
  EndModal(wxID_OK);
}

}  // namespace cv
