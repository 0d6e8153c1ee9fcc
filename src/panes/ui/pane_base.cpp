#include "panes/ui/pane_base.h"

#include <algorithm>
#include <memory>
#include <wx/dcbuffer.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

namespace cv {

PaneFrame* PaneFrameOf(const wxWindow* window) {
  if (!window) return nullptr;
  return dynamic_cast<PaneFrame*>(wxGetTopLevelParent(const_cast<wxWindow*>(window)));
}

// ---- CNView ----

CNView::CNView(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER) {
  Bind(wxEVT_CHILD_FOCUS, &CNView::OnChildFocus, this);
  Bind(wxEVT_SET_FOCUS, &CNView::OnSetFocus, this);
  // The frame must not keep a pointer to a pane whose window is going.
  Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == this) Forget();
    e.Skip();
  });
}

CNView::~CNView() { Forget(); }

void CNView::Forget() {
  if (forgotten_) return;
  forgotten_ = true;
  PaneFrame* frame = PaneFrameOf(this);
  if (!frame) return;
  if (frame->FindInArchiveRunning()) frame->StopFindInArchive();
  frame->Panes().PaneDestroyed(this);
}

CNView* CNView::Wrap(wxWindow* parent, const std::function<wxWindow*(wxWindow* pane)>& make) {
  auto* pane = new CNView(parent);
  pane->content_ = make(pane);
  if (pane->content_) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(pane->content_, 1, wxEXPAND);
    pane->SetSizer(sizer);
  }
  return pane;
}

void CNView::OnActivateView(bool activate, ActivatablePane*, ActivatablePane*) {
  if (!activate) return;
  auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
  if (top && top->IsActive() && !FocusInside()) {
    if (wxWindow* target = FocusTarget()) target->SetFocus();
  }
}

bool CNView::FocusInside() const {
  for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
    if (w == this) return true;
    if (w->IsTopLevel()) break;
  }
  return false;
}

CNView* CNView::PaneOf(wxWindow* window) {
  // The outermost pane: a pane window inside the frame's pane is one pane with it.
  CNView* pane = nullptr;
  for (wxWindow* w = window; w && !w->IsTopLevel(); w = w->GetParent())
    if (auto* p = dynamic_cast<CNView*>(w)) pane = p;
  return pane;
}

wxWindow* CNView::FocusTarget() {
  if (content_) {
    // The content, or its first child that takes the focus (a panel with controls).
    if (content_->AcceptsFocus()) return content_;
    for (wxWindow* child : content_->GetChildren())
      if (child->IsShown() && child->AcceptsFocusFromKeyboard()) return child;
    return content_;
  }
  for (wxWindow* child : GetChildren())
    if (child->IsShown() && child->AcceptsFocusFromKeyboard()) return child;
  return this;
}

void CNView::OnChildFocus(wxChildFocusEvent& event) {
  event.Skip();
  // The focus arrived inside the pane: it is the active pane now. (A pane inside this
  // one has handled it already.)
  if (PaneOf(event.GetWindow()) != this) return;
  if (PaneFrame* frame = PaneFrameOf(this)) frame->Panes().MouseActivate(this, true);
}

void CNView::OnSetFocus(wxFocusEvent& event) {
  event.Skip();
  if (PaneFrame* frame = PaneFrameOf(this)) frame->Panes().MouseActivate(this, true);
}

// ---- placeholder ----

PlaceholderPane::PlaceholderPane(wxWindow* parent, const wxString& title) : CNView(parent), title_(title) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetName(title);
  Bind(wxEVT_PAINT, &PlaceholderPane::OnPaint, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    Refresh();
    e.Skip();
  });
}

void PlaceholderPane::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  dc.Clear();
  wxFont font = GetFont().Bold().Scaled(1.2f);
  dc.SetFont(font);
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  const wxSize text = dc.GetTextExtent(title_);
  const wxSize size = GetClientSize();
  dc.DrawText(title_, (size.x - text.x) / 2, (size.y - text.y) / 2);
}

// ---- CNSplit ----

CNSplit::Colours CNSplit::DesktopColours() {
  return {wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW),
          wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)};
}

CNSplit::CNSplit(wxWindow* parent, wxWindowID id, bool border)
    : wxSplitterWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_NOBORDER | wxSP_NO_XP_THEME),
      colours_(DesktopColours()),
      border_(border) {
  SetMinimumPaneSize(0);
  SetSashGravity(0.0);
  Bind(wxEVT_PAINT, &CNSplit::OnPaint, this);
  if (border_) {
    // The panes sit inside the border.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
      e.Skip();
      CallAfter([this] { SizeWindows(); });
    });
  }
}

void CNSplit::SetColours(const Colours& colours) {
  colours_ = colours;
  Refresh();
}

void CNSplit::DrawSash(wxDC& dc) {
  if (!IsSplit() || GetSashSize() <= 0) return;
  const wxSize size = GetClientSize();
  const int pos = GetSashPosition();
  const int b = BorderWidth();
  wxRect bar = GetSplitMode() == wxSPLIT_VERTICAL ? wxRect(pos + b, b, GetSashSize(), size.y - 2 * b)
                                                  : wxRect(b, pos + b, size.x - 2 * b, GetSashSize());
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colours_.face));
  dc.DrawRectangle(bar);
}

void CNSplit::DrawBorder(wxDC& dc) {
  if (!border_) return;
  const wxSize s = GetClientSize();
  // A flat frame in the face colour, then a sunken line: shadow at the top and left,
  // highlight at the bottom and right.
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetPen(wxPen(colours_.face));
  dc.DrawRectangle(0, 0, s.x, s.y);
  dc.SetPen(wxPen(colours_.shadow));
  dc.DrawLine(1, 1, s.x - 1, 1);
  dc.DrawLine(1, 1, 1, s.y - 1);
  dc.SetPen(wxPen(colours_.highlight));
  dc.DrawLine(1, s.y - 2, s.x - 1, s.y - 2);
  dc.DrawLine(s.x - 2, 1, s.x - 2, s.y - 1);
}

void CNSplit::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  DrawBorder(dc);
  DrawSash(dc);
}

// ---- layout ----

namespace {

// The pane for a slot: the window the factory makes, inside a pane of its own, or a
// stand-in with the slot's title.
CNView* MakeOrPlaceholder(const PaneLayout::Factory& make, wxWindow* parent, const wxString& title) {
  if (make) return CNView::Wrap(parent, make);
  return new PlaceholderPane(parent, title);
}

}  // namespace

PaneLayout::PaneLayout(wxWindow* parent, Factories factories, int treeWidth) : factories_(std::move(factories)) {
  main_ = new CNSplit(parent, wxID_ANY, false);
  tree_ = MakeOrPlaceholder(factories_.tree, main_, "Rassegne");
  empty_ = new wxPanel(main_, wxID_ANY);
  empty_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  main_->SplitVertically(tree_, empty_, treeWidth);
  idealTreeWidth_ = treeWidth;
  FollowUserDrags(main_, idealTreeWidth_);
}

void PaneLayout::FollowUserDrags(CNSplit* splitter, int& ideal) {
  // The splitter also says its bar moved when a small window squeezed a pane: only a
  // bar the user dragged (a move announced while it happens) sets the size to keep.
  auto dragging = std::make_shared<bool>(false);
  splitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGING, [dragging](wxSplitterEvent& e) {
    e.Skip();
    *dragging = true;
  });
  splitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [this, dragging, &ideal](wxSplitterEvent& e) {
    e.Skip();
    if (*dragging && !Zoomed()) ideal = e.GetSashPosition();
    *dragging = false;
  });
}

PaneLayout::~PaneLayout() = default;

CNView* PaneLayout::ListPane() const { return list_; }

CNView* PaneLayout::ArticlePane() const { return article_; }

void PaneLayout::ShowColumn1(wxWindow* window) {
  // While the article pane is zoomed, column 1 is the main splitter's only window.
  const bool split = main_->IsSplit();
  wxWindow* old = split ? main_->GetWindow2() : main_->GetWindow1();
  if (old == window) return;
  const int sash = main_->GetSashPosition();
  if (old) main_->ReplaceWindow(old, window);
  window->Show();
  if (old) old->Hide();
  if (split) main_->SetSashPosition(sash);
}

void PaneLayout::OpenArticlePanes(int mode, int listHeight) {
  if (mode != kPaneModeReview && mode != kPaneModeFilter) return;
  CloseArticlePanes();
  right_ = new CNSplit(main_, wxID_ANY, true);
  CNView* list = MakeOrPlaceholder(factories_.list, right_, "Articoli");
  CNView* article = MakeOrPlaceholder(factories_.article, right_, "Articolo");
  list_ = list;
  article_ = article;
  // While the article pane is zoomed the list row has no height.
  if (Zoomed()) {
    list->Hide();
    right_->Initialize(article);
  } else {
    right_->SplitHorizontally(list, article, std::max(listHeight, 1));
  }
  idealListHeight_ = std::max(listHeight, 1);
  FollowUserDrags(right_, idealListHeight_);
  ShowColumn1(right_);
  mode_ = mode;
  main_->UpdateSize();
}

void PaneLayout::CloseArticlePanes() {
  if (!right_) return;
  ShowColumn1(empty_);
  // The panes forget themselves in the frame before their windows go.
  right_->Destroy();
  right_ = nullptr;
  list_ = article_ = nullptr;
  mode_ = 0;
}

namespace {

// The size a splitter keeps for its first pane: the one it has, unless the splitter is
// too small for the one kept (a window made smaller squeezed the pane).
int KeptSize(const CNSplit* splitter, int kept) {
  const int now = splitter->GetSashPosition();
  const wxSize size = splitter->GetClientSize();
  const int length = splitter->GetSplitMode() == wxSPLIT_VERTICAL ? size.x : size.y;
  const int room = length - splitter->GetSashSize() - std::max(splitter->GetMinimumPaneSize(), 1);
  return now != kept && kept <= room ? now : kept;
}

}  // namespace

int PaneLayout::TreeWidth() const {
  if (Zoomed()) return savedTreeWidth_;
  return main_->IsSplit() ? KeptSize(main_, idealTreeWidth_) : 0;
}

void PaneLayout::NoteSashes() {
  if (Zoomed()) return;
  if (main_->IsSplit()) idealTreeWidth_ = KeptSize(main_, idealTreeWidth_);
  if (right_ && right_->IsSplit()) idealListHeight_ = KeptSize(right_, idealListHeight_);
}

void PaneLayout::KeepPaneSizes() {
  if (Zoomed()) return;
  if (main_->IsSplit() && main_->GetSashPosition() != idealTreeWidth_) main_->SetSashPosition(idealTreeWidth_);
  if (right_ && right_->IsSplit() && right_->GetSashPosition() != idealListHeight_)
    right_->SetSashPosition(idealListHeight_);
}

void PaneLayout::SetZoom(bool on) {
  if (on == Zoomed()) return;
  wxWindow* column1 = main_->IsSplit() ? main_->GetWindow2() : main_->GetWindow1();
  if (on) {
    NoteSashes();
    savedTreeWidth_ = std::max(idealTreeWidth_, 1);
    main_->Unsplit(tree_);
    if (right_ && right_->IsSplit()) {
      savedListHeight_ = std::max(idealListHeight_, 1);
      right_->Unsplit(right_->GetWindow1());
    } else {
      savedListHeight_ = 1;
    }
  } else {
    tree_->Show();
    main_->SplitVertically(tree_, column1, savedTreeWidth_);
    idealTreeWidth_ = savedTreeWidth_;
    if (right_ && !right_->IsSplit() && list_ && article_) {
      list_->Show();
      right_->SplitHorizontally(list_, article_, savedListHeight_);
      idealListHeight_ = savedListHeight_;
    }
    savedTreeWidth_ = savedListHeight_ = 0;
  }
  main_->UpdateSize();
}

void PaneLayout::SetColours(const CNSplit::Colours& colours) {
  main_->SetColours(colours);
  if (right_) right_->SetColours(colours);
}

// ---- click filter ----

namespace {

class ClickFilter : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_LEFT_DOWN || t == wxEVT_RIGHT_DOWN || t == wxEVT_MIDDLE_DOWN) {
      if (CNView* pane = CNView::PaneOf(wxDynamicCast(event.GetEventObject(), wxWindow))) {
        if (PaneFrame* frame = PaneFrameOf(pane)) frame->Panes().MouseActivate(pane, pane->FocusInside());
      }
    }
    return Event_Skip;
  }
};

}  // namespace

PaneClickFilter::PaneClickFilter() : filter_(std::make_unique<ClickFilter>()) { wxEvtHandler::AddFilter(filter_.get()); }

PaneClickFilter::~PaneClickFilter() { wxEvtHandler::RemoveFilter(filter_.get()); }

namespace {
ContextMenuChooser& Chooser() {
  static ContextMenuChooser chooser;
  return chooser;
}
}  // namespace

void SetContextMenuChooser(ContextMenuChooser chooser) { Chooser() = std::move(chooser); }

int ChooseFromContextMenu(wxWindow* owner, wxMenu& menu, const wxPoint& at) {
  if (const ContextMenuChooser& chooser = Chooser()) return chooser(owner, menu);
  return owner->GetPopupMenuSelectionFromUser(menu, at);
}

}  // namespace cv
