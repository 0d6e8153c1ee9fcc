// The article editor ("Convertitore HTML"): the text of a stored article as formatted
// text in a rich-text field, with a small toolbar (cut, copy, paste; bold, italic,
// underline; left, centre, right), the font and size choosers and the article's
// title, source and review. It opens on the RTF the article pane makes and, on
// "Salva" once the user confirmed the replacement, gives back HTML: the field's
// document written as RTF and converted by CRtf2Html.
//
// The field holds the editor's document model (export/rtf_document.h); the window
// only copies the model into and out of the field's buffer.
#pragma once
#include <wx/dialog.h>
#include <wx/richtext/richtextctrl.h>

#include <functional>
#include <optional>
#include <string>

#include "export/rtf_document.h"
#include "panes/rtf_convert.h"

class wxChoice;
class wxStaticText;
class wxToolBar;

namespace cv {

class CCustComboBox;

// Asks whether the article may be replaced (true: yes).
using ConfirmReplace = std::function<bool()>;

class CHTMLConvDlg : public wxDialog {
 public:
  enum ToolId : int {
    kIdBold = 40109,
    kIdItalic = 40110,
    kIdUnderline = 40112,
    kIdLeft = 40113,
    kIdCenter = 40114,
    kIdRight = 40115,
  };
  // The size list's positions in points.
  static constexpr int kSizePoints[8] = {12, 8, 10, 12, 14, 18, 24, 36};

  CHTMLConvDlg(wxWindow* parent, ConfirmReplace confirm);

  // Before ShowModal: the RTF to edit and the texts shown above it, and where "Salva"
  // stores the text (without it the text is only handed back).
  void SetText(const std::string& rtf) { text_ = rtf; }
  void SetStore(StoreEditedText store) { store_ = std::move(store); }
  void SetTitleText(const std::string& title) { title_ = title; }
  void SetSourceText(const std::string& source) { source_ = source; }
  void SetReviewText(const std::string& review) { review_ = review; }
  // After OK: the HTML.
  const std::string& Text() const { return text_; }

  // Fills the window (ShowModal does it first).
  void OnInitDialog();
  // "Salva": asks unless "hideSavePopup" is set, converts the field, stores it and ends
  // the dialog; when the text cannot be stored it says why and the dialog stays open
  // (wxID_NONE). Returns the code it ends with.
  int OnOK();
  // "Annulla", Escape or the window's close: with edits not stored the user is asked
  // first; true when the dialog may close.
  bool MayLeave();
  // The text differs from the one the editor opened with.
  bool Modified() const;

  wxRichTextCtrl* Field() const { return field_; }
  wxToolBar* Tools() const { return tools_; }
  CCustComboBox* Fonts() const { return fonts_; }
  wxChoice* Sizes() const { return sizes_; }
  wxStaticText* TitleLabel() const { return titleLabel_; }

  // Tool and chooser actions, as their clicks run them.
  void ToggleEffect(int toolId);
  void SetAlignment(int toolId);
  void ChooseFace(const wxString& face);
  void ChooseSize(int position);
  // Brings the tools and choosers in line with the selection.
  void SyncWithSelection();

  // The field's document and the way in.
  RtfDocument Document() const;
  void LoadDocument(const RtfDocument& doc);

  int ShowModal() override;

 private:
  void Build();
  void ApplyToSelection(const wxRichTextAttr& attr);
  wxRichTextAttr SelectionStyle() const;

  ConfirmReplace confirm_;
  StoreEditedText store_;
  std::string text_, title_, source_, review_;
  std::string openedRtf_;
  std::string defaultFace_;
  bool initialised_ = false;
  bool firstSelectionSeen_ = false;
  wxRichTextCtrl* field_ = nullptr;
  wxToolBar* tools_ = nullptr;
  CCustComboBox* fonts_ = nullptr;
  wxChoice* sizes_ = nullptr;
  wxStaticText* titleLabel_ = nullptr;
  wxStaticText* sourceLabel_ = nullptr;
  wxStaticText* reviewLabel_ = nullptr;
};

// The program's article editor for the article pane: runs CHTMLConvDlg over the
// window `parent()` gives.
class ArticleEditorWindow : public ArticleEditor {
 public:
  ArticleEditorWindow(std::function<wxWindow*()> parent, ConfirmReplace confirm)
      : parent_(std::move(parent)), confirm_(std::move(confirm)) {}
  std::optional<std::string> Edit(const std::string& rtf, const std::string& title, const std::string& source,
                                  const std::string& review, const StoreEditedText& store) override;

 private:
  std::function<wxWindow*()> parent_;
  ConfirmReplace confirm_;
};

}  // namespace cv
