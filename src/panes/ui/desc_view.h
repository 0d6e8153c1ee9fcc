// The article pane: a header strip with the article's title and source, the name of
// its review and four buttons (find the review's keywords, mark them, the manual
// highlighter with its colour menu, convert the selection into text for the
// editor), above the browser that shows the article page, the home page or a blank
// page.
//
// The pane keeps its state in an ArticlePaneState and takes its decisions through
// the GUI-free functions of panes/article_pane.h, panes/link_policy.h and
// panes/rtf_convert.h; it reaches the main window only through ArticlePaneHost
// (commands, the article list's menu and rows). It is the ArticlePaneSide that
// showing an article (panes/show_article.h) fills.
#pragma once
#include <wx/panel.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panes/article_pane.h"
#include "panes/show_article.h"
#include "panes/ui/article_browser.h"

class wxBitmapButton;
class wxTextCtrl;

namespace cv {

// What the pane needs of the main window and the article list.
class ArticlePaneHost {
 public:
  virtual ~ArticlePaneHost() = default;
  // A command of the main window (the pane's links and keys).
  virtual void PostCommand(int command);
  // Deletes the selected articles (Ctrl+Delete in the browser).
  virtual void DeleteSelectedArticles() {}
  // Opens the article list's context menu at a screen point, for the browser.
  virtual void ShowListMenu(const wxPoint& /*screenPoint*/) {}
  // Shows the article list's focused and selected row again, building its page with
  // or without keyword marks and at the counted occurrence; false when no row is
  // focused and selected.
  virtual bool ShowFocusedRowAgain(bool /*keywordHighlight*/, int* /*findCounter*/) { return false; }
  // The list's current temporary page file ("" when none).
  virtual std::string TempPagePath() { return {}; }
  // The installed font faces, for the editor's conversion.
  virtual std::vector<std::string> FontFaces();
  virtual void Beep();
};

class CNDescView : public wxPanel, public ArticlePaneSide {
 public:
  // Control ids of the pane's windows.
  enum : int {
    kIdBrowser = 114,
    kIdColour = 121,
    kIdFind = 122,
    kIdHighlight = 123,
    kIdConvert = 124,
    kIdSource = 127,
    kIdTitle = 128,
    kIdColourMenu = 129,
  };
  // The colour menu's choice that removes a manual mark.
  static constexpr int kRemoveMarkChoice = -3;

  // `host` may be null (the default host posts commands to the top window).
  CNDescView(wxWindow* parent, ArticlePaneHost* host = nullptr, wxWindowID id = wxID_ANY);
  ~CNDescView() override;

  // ArticlePaneSide
  ArticlePaneState& State() override { return state_; }
  void StopBrowser() override;
  void OpenArticlePage(const std::string& address) override;
  void ShowState() override;

  // Opens the home page (or a blank page) and clears the article fields.
  void ShowHomePage(bool onlyFirstTime);
  // Opens an address of the pane's own and remembers it as the pane's address.
  void Navigate(const std::string& address);

  // The buttons, as the user presses them (also the key bindings and tests).
  void OnArticleButton(int id, bool automatic = false);
  void OnManualHighlight();
  // The colour menu's choice: an index of the colours, or kRemoveMarkChoice.
  void ChooseHighlightColour(int choice, uint32_t rgb);
  // Writes the shown page back into the article's record (see SaveHighlights rules).
  void SaveHighlights();

  wxWebView* Browser() const { return browser_->View(); }
  ArticleBrowser& BrowserGlue() { return *browser_; }
  uint32_t HighlightColour() const { return highlightColour_; }
  int LastColourChoice() const { return colourChoice_; }
  // True while a script or page load the pane started is still under way.
  bool Busy() const { return pendingScripts_ > 0; }

  // The address the pane itself is loading or showing, and the one whose load has
  // completed ("" until it has).
  const std::string& ExpectedAddress() const { return expected_; }
  const std::string& LoadedAddress() const { return loaded_; }
  // False while the page asked for last is not drawn yet (the pane shows that it loads).
  bool PageDrawn() const;

  // The pane's own notice beside a page shown cut ("" when none is shown): the pane
  // draws it above the page, where no rule of the page reaches it.
  wxString CutNotice() const;
  wxWindow* CutNoticeWindow() const { return notice_; }

  wxTextCtrl* TitleField() const { return editTitle_; }
  wxTextCtrl* SourceField() const { return editSource_; }
  wxBitmapToggleButton* HighlightButton() const { return btnHighlight_; }

 private:
  void CreateControls();
  // The cover over the view while a page is not drawn yet, made hidden.
  void MakeCover();
  void Layout(const wxSize& size);
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnBrowserKey(wxKeyEvent& event);
  void OnLoaded(wxWebViewEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnViewEnded(ArticleBrowser::ViewEnd why);
  void OnPageDrawn(bool drawn);
  void ShowColourMenu();
  void UpdateButtons();
  void UpdateNotice();
  // The lines of the notice in a strip `width` pixels wide, and the strip's height.
  std::vector<wxString> NoticeLines(int width) const;
  int NoticeHeight(int width) const;
  bool DecideNavigation(const NavigationRequest& request);
  bool OnContextMenu(const HitTarget& target, const wxPoint& point);
  void HighlightKeywordsInPage();
  void FindNextInPage();
  void ConvertForEditor();
  void FinishEditorCycle(const std::string& selectionUtf8, const std::string& bodyUtf8);
  void RunMarks(const std::string& op, const std::string& request, std::function<void(const MarksResult&)> done);

  ArticlePaneState state_;
  ArticlePaneHost defaultHost_;
  ArticlePaneHost* host_;
  std::unique_ptr<ArticleBrowser> browser_;
  wxTextCtrl* editTitle_ = nullptr;
  wxTextCtrl* editSource_ = nullptr;
  wxBitmapButton* btnFind_ = nullptr;
  wxBitmapToggleButton* btnHighlight_ = nullptr;
  wxBitmapButton* btnColour_ = nullptr;
  wxBitmapButton* btnColourMenu_ = nullptr;
  wxBitmapButton* btnConvert_ = nullptr;
  wxFont fontBold_, fontNormal_, fontLarge_;
  int lineHeight_ = 0;
  wxSize buttonSize_{25, 25};
  wxString sourceLabel_, reviewLabel_, loadingText_;
  wxWindow* cover_ = nullptr;  // over the view while the page asked for is not drawn
  wxWindow* notice_ = nullptr;  // above the view while the page shown is cut
  wxString noticeText_;
  uint32_t highlightColour_ = 0xFFFF00;
  int colourChoice_ = 0;
  std::string expected_;  // the document the pane loads (checked when a load completes)
  std::string loaded_;
  int pendingScripts_ = 0;
  bool homeStillToShow_ = true;
};

}  // namespace cv
