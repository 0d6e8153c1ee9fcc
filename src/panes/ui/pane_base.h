// The pane base of the main window and its splitters.
//
// CNView is the window every pane of the main window is: the tree, the article list
// and the article pane derive from it, or the frame wraps a pane window of another
// kind in one (CNView::Wrap). It ties the pane into the frame's active pane: a click
// or the focus arriving anywhere inside the pane makes it the active pane, the pane
// that becomes active takes the keyboard focus (when its window is the active one),
// and a pane that goes away is forgotten by the frame before it is gone.
//
// CNSplit is the splitter the panes sit in: flat bars in its face colour, and a border
// drawn as a flat face-coloured frame with a one-pixel sunken line inside it.
//
// PaneLayout builds the main window's client area from them: a splitter with the tree
// in column 0 and, in column 1, a nested splitter with the list over the article pane.
// The nested splitter is torn down and built again when the tree's selection switches
// between a review and a filter; while it is down, column 1 is an empty area.
#pragma once
#include <wx/panel.h>
#include <wx/splitter.h>

#include <functional>
#include <memory>

#include "panes/pane_activation.h"

class wxEventFilter;
class wxMenu;

namespace cv {

// The item the user picks from a pane's context menu at `at` (client coordinates of
// `owner`), wxID_NONE for none. Tests put a chooser of their own in place of the
// toolkit's pop-up (null puts the pop-up back).
using ContextMenuChooser = std::function<int(wxWindow* owner, wxMenu& menu)>;
void SetContextMenuChooser(ContextMenuChooser chooser);
int ChooseFromContextMenu(wxWindow* owner, wxMenu& menu, const wxPoint& at);

// What a pane needs of the frame that hosts it.
class PaneFrame {
 public:
  virtual ~PaneFrame() = default;
  virtual ActivePaneTracker& Panes() = 0;
  // A find in archive writes into the list; a pane that goes stops it first.
  virtual bool FindInArchiveRunning() const { return false; }
  virtual void StopFindInArchive() {}
};

// The frame of a window: its top-level parent when that is a PaneFrame.
PaneFrame* PaneFrameOf(const wxWindow* window);

class CNView : public wxPanel, public ActivatablePane {
 public:
  explicit CNView(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CNView() override;

  // A pane holding `content` (created by `make` with the pane as its parent), which
  // fills it.
  static CNView* Wrap(wxWindow* parent, const std::function<wxWindow*(wxWindow* pane)>& make);
  wxWindow* Content() const { return content_; }

  // Becoming active: takes the keyboard focus when the pane's top-level window is the
  // active window. Panes may do more (and call this).
  void OnActivateView(bool activate, ActivatablePane* activated, ActivatablePane* deactivated) override;

  // True when the focus is on the pane or one of its descendants.
  bool FocusInside() const;

  // The pane a window belongs to: the outermost CNView among the window and its
  // ancestors (a pane window inside a pane counts as that pane).
  static CNView* PaneOf(wxWindow* window);

 protected:
  // The window that takes the focus when the pane becomes active.
  virtual wxWindow* FocusTarget();

 private:
  void OnChildFocus(wxChildFocusEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnSize(wxSizeEvent& event);
  void Forget();

  wxWindow* content_ = nullptr;
  bool forgotten_ = false;
};

// A pane that stands for one not built into this program: its title on a plain
// background.
class PlaceholderPane : public CNView {
 public:
  PlaceholderPane(wxWindow* parent, const wxString& title);
  const wxString& Title() const { return title_; }

 private:
  void OnPaint(wxPaintEvent& event);
  wxString title_;
};

class CNSplit : public wxSplitterWindow {
 public:
  struct Colours {
    wxColour highlight;
    wxColour shadow;
    wxColour face;
  };

  // `border`: the splitter draws its own border (the nested splitter does).
  CNSplit(wxWindow* parent, wxWindowID id, bool border);

  const Colours& GetColours() const { return colours_; }
  void SetColours(const Colours& colours);
  // The desktop's button colours (the colours at construction).
  static Colours DesktopColours();

  // Draws one piece: the bar, or the border around the client area.
  void DrawSash(wxDC& dc) override;
  void DrawBorder(wxDC& dc);
  int BorderWidth() const { return border_ ? 2 : 0; }

 private:
  void OnPaint(wxPaintEvent& event);

  Colours colours_;
  bool border_;
};

// The main window's panes in their splitters.
class PaneLayout {
 public:
  using Factory = std::function<wxWindow*(wxWindow* parent)>;
  struct Factories {
    Factory tree;
    Factory list;
    Factory article;
  };

  // Builds the main splitter in `parent` with the tree pane in column 0, `treeWidth`
  // pixels wide. Each factory makes a pane's window with the pane as its parent; the
  // slots of factories left empty get placeholder panes.
  PaneLayout(wxWindow* parent, Factories factories, int treeWidth);
  ~PaneLayout();
  PaneLayout(const PaneLayout&) = delete;
  PaneLayout& operator=(const PaneLayout&) = delete;

  CNSplit* MainSplitter() const { return main_; }
  CNSplit* RightSplitter() const { return right_; }
  CNView* TreePane() const { return tree_; }
  // Null while the article panes are closed.
  CNView* ListPane() const;
  CNView* ArticlePane() const;

  // Opens the list and article panes for display mode 3 (reviews) or 6 (filters); any
  // other mode does nothing. The list is `listHeight` pixels high.
  void OpenArticlePanes(int mode, int listHeight);
  // Removes them; column 1 stays empty.
  void CloseArticlePanes();
  int OpenMode() const { return mode_; }

  // The tree column's width (while zoomed, the width it comes back to). It is the width
  // the layout keeps, even while a window too narrow for it squeezes the column.
  int TreeWidth() const;
  // Before the splitters take a new size: the sizes the panes have now are the ones to
  // keep, unless a smaller window had squeezed them. After: the tree's width and the
  // list's height are put back as far as the window allows (a window made smaller
  // squeezes them, one made larger again gives them back); the article pane takes the
  // rest.
  void NoteSashes();
  void KeepPaneSizes();
  // The article pane alone fills the window, or the three panes come back at the sizes
  // they had.
  void SetZoom(bool on);
  bool Zoomed() const { return savedTreeWidth_ != 0 || savedListHeight_ != 0; }

  void SetColours(const CNSplit::Colours& colours);

 private:
  void ShowColumn1(wxWindow* window);
  void FollowUserDrags(CNSplit* splitter, int& ideal);

  Factories factories_;
  CNSplit* main_ = nullptr;
  CNView* tree_ = nullptr;
  CNSplit* right_ = nullptr;
  CNView* list_ = nullptr;
  CNView* article_ = nullptr;
  wxWindow* empty_ = nullptr;
  int mode_ = 0;
  int savedTreeWidth_ = 0;
  int savedListHeight_ = 0;
  // The sizes the layout keeps: set when the panes open and when the user drags a bar.
  int idealTreeWidth_ = 0;
  int idealListHeight_ = 0;
};

// Makes a click anywhere inside a pane activate it (also where the click does not move
// the focus, as on a caption). Installed once by the frame.
class PaneClickFilter {
 public:
  PaneClickFilter();
  ~PaneClickFilter();

 private:
  std::unique_ptr<wxEventFilter> filter_;
};

// Display modes of the tree's selection.
inline constexpr int kPaneModeReview = 3;
inline constexpr int kPaneModeFilter = 6;

}  // namespace cv
