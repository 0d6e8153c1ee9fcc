// The article data dialog (CModifyArticle): one article's review, source, section,
// category, dates, title, author, address and abstract, for "Modifica dati
// articolo...". Its lists and rules come from the core (maintenance/article_data);
// the window moves values between its controls and ArticleDataValues. On "&Salva" the
// values are trimmed, the abstract's line ends become "<br>", and a source name that
// changed becomes the custom name of the address's host.
#pragma once
#include <wx/dialog.h>

#include "maintenance/article_data.h"
#include "platform/ui/date_field.h"
#include "platform/ui/window_ids.h"

class wxChoice;
class wxComboBox;
class wxTextCtrl;

namespace cv {

class CModifyArticle : public wxDialog {
 public:
  enum {
    kIdReview = ControlId(5062),
    kIdSource = ControlId(5077),
    kIdCategory = ControlId(5061),
    kIdSection = ControlId(5060),
    kIdTitle = 1015,
    kIdAuthor = 1018,
    kIdDate = ControlId(5078),
    kIdArticleDate = ControlId(5079),
    kIdUrl = 1016,
    kIdAbstract = 1017,
  };
  CModifyArticle(wxWindow* parent, const ArticleDataValues& values, const ArticleDataLists& lists);

  const ArticleDataValues& Values() const { return values_; }

 private:
  void ToControls();
  void FromControls();
  void OnSave(wxCommandEvent& event);

  ArticleDataValues values_;
  ArticleDataLists lists_;
  std::string sourceBefore_;
  wxChoice* review_ = nullptr;
  wxComboBox* source_ = nullptr;
  wxChoice* category_ = nullptr;
  wxChoice* section_ = nullptr;
  wxTextCtrl* title_ = nullptr;
  wxTextCtrl* author_ = nullptr;
  CDateField* date_ = nullptr;
  CDateField* artDate_ = nullptr;
  wxTextCtrl* url_ = nullptr;
  wxTextCtrl* abstract_ = nullptr;
};

}  // namespace cv
