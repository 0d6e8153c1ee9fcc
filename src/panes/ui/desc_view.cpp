#include "panes/ui/desc_view.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/dcbuffer.h>
#include <wx/fontenum.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "pages/page_helpers.h"
#include "panes/desktop_browser.h"
#include "panes/pane_host.h"
#include "panes/panes_strings.h"
#include "panes/rtf_convert.h"
#include "platform/cp1252.h"
#include "platform/string_table.h"
#include "reviews/highlight.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

wxString FromCp(const std::string& text) { return wxString::FromUTF8(Cp1252ToUtf8(text)); }

// The room between the notice's edge and its words.
constexpr int kNoticePadding = 5;

wxString ResText(int id, const char* fallback) {
  const std::string text = LoadResString(id);
  return text.empty() ? wxString(fallback) : FromCp(text);
}

// The sixteen colours of the highlighter's menu (0xRRGGBB), with their names' strings.
struct PaletteEntry {
  uint32_t rgb;
  int name;
};
constexpr PaletteEntry kPalette[16] = {
    {0x000000, 600}, {0xFFFFFF, 601}, {0x800000, 602}, {0x008000, 603}, {0x808000, 604}, {0x000080, 605},
    {0x800080, 606}, {0x008080, 607}, {0xC0C0C0, 608}, {0x808080, 609}, {0xFF0000, 610}, {0x00FF00, 611},
    {0xFFFF00, 612}, {0x0000FF, 613}, {0xFF00FF, 614}, {0x00FFFF, 615}};
constexpr int kYellowChoice = 12;

wxColour Rgb(uint32_t rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

wxBitmap Swatch(uint32_t rgb, int size) {
  wxBitmap bitmap(size, size);
  wxMemoryDC dc(bitmap);
  dc.SetBrush(wxBrush(Rgb(rgb)));
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.DrawRectangle(0, 0, size, size);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// The highlighter's face: the current colour and, at its right, the menu arrow.
wxBitmap HighlighterBitmap(uint32_t rgb) {
  wxBitmap bitmap(22, 16, 32);
  bitmap.UseAlpha();
  wxImage image(22, 16);
  image.InitAlpha();
  for (int x = 0; x < 22; ++x)
    for (int y = 0; y < 16; ++y) image.SetAlpha(x, y, 0);
  const wxColour fill = Rgb(rgb), edge = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  const wxColour arrow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
  for (int x = 1; x < 15; ++x) {
    for (int y = 1; y < 15; ++y) {
      const bool border = x == 1 || x == 14 || y == 1 || y == 14;
      const wxColour& c = border ? edge : fill;
      image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
      image.SetAlpha(x, y, 255);
    }
  }
  for (int row = 0; row < 3; ++row) {
    for (int x = 16 + row; x <= 20 - row; ++x) {
      image.SetRGB(x, 7 + row, arrow.Red(), arrow.Green(), arrow.Blue());
      image.SetAlpha(x, 7 + row, 255);
    }
  }
  return wxBitmap(image);
}

wxBitmap Icon(const char* name) {
  wxBitmap bitmap = wxArtProvider::GetBitmap(name, wxART_BUTTON, wxSize(16, 16));
  return bitmap.IsOk() ? bitmap : wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_BUTTON, wxSize(16, 16));
}

// A text of the string table with one number put in (its "%d").
std::string FormatResString(int id, size_t number) {
  std::string text = LoadResString(id);
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(number));
  return text;
}

}  // namespace

void ArticlePaneHost::PostCommand(int command) {
  if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr) {
    wxCommandEvent event(wxEVT_MENU, command);
    wxPostEvent(top->GetEventHandler(), event);
  }
}

std::vector<std::string> ArticlePaneHost::FontFaces() {
  std::vector<std::string> faces;
  for (const wxString& face : wxFontEnumerator::GetFacenames()) faces.push_back(Utf8ToCp1252(face.utf8_string()));
  return faces;
}

void ArticlePaneHost::Beep() { wxBell(); }

CNDescView::CNDescView(wxWindow* parent, ArticlePaneHost* host, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE),
      host_(host ? host : &defaultHost_) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  const wxFont base = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  fontNormal_ = base;
  fontBold_ = base.Bold();
  fontLarge_ = base;
  fontLarge_.SetPointSize(12);
  {
    wxClientDC dc(this);
    dc.SetFont(fontBold_);
    lineHeight_ = dc.GetTextExtent("lp").GetHeight();
  }
  sourceLabel_ = ResText(202, "Fonte:");
  reviewLabel_ = ResText(242, "Rassegna:");
  loadingText_ = ResText(IDS_PAGE_LOADING, "Caricamento...");
  ClearArticleFields(state_);
  colourChoice_ = kYellowChoice;
  CreateControls();
  Bind(wxEVT_SIZE, &CNDescView::OnSize, this);
  Bind(wxEVT_PAINT, &CNDescView::OnPaint, this);
  Bind(wxEVT_CHAR_HOOK, &CNDescView::OnCharHook, this);
  Bind(wxEVT_SET_FOCUS, &CNDescView::OnSetFocus, this);
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
    e.Skip();
    Browser()->SetFocus();
  });
  ShowState();
}

CNDescView::~CNDescView() = default;

void CNDescView::CreateControls() {
  browser_ = std::make_unique<ArticleBrowser>(this, kIdBrowser);
  browser_->SetWebLoads(WebLoadsFromOptions(g_Settings.htmlOptions));
  browser_->SetNavigationHook([this](const NavigationRequest& r) { return DecideNavigation(r); });
  browser_->SetContextMenuHook([this](const HitTarget& t, const wxPoint& p) { return OnContextMenu(t, p); });
  browser_->SetEndedHook([this](ArticleBrowser::ViewEnd why) { OnViewEnded(why); });
  browser_->SetDrawnHook([this](bool drawn) { OnPageDrawn(drawn); });
  // A page that must begin in a new web process begins in the browser's spare view,
  // which then takes the old one's place (under the cover while the page is not drawn).
  browser_->SetSwappedHook([this] {
    Browser()->Bind(wxEVT_WEBVIEW_LOADED, &CNDescView::OnLoaded, this);
    // The toolkit draws the pane's children in the order they were made, whatever
    // their windows' stacking: a cover made before the view that now shows the pages
    // would be drawn beneath it. A new one is made over it.
    const bool covered = cover_->IsShown();
    cover_->Destroy();
    MakeCover();
    Layout(GetClientSize());
    if (covered) OnPageDrawn(false);
  });
  Browser()->Bind(wxEVT_WEBVIEW_LOADED, &CNDescView::OnLoaded, this);

  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  MakeCover();
  // The notice of a page shown cut: the pane's own, in the colours of a tip.
  notice_ = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
  notice_->SetBackgroundStyle(wxBG_STYLE_PAINT);
  notice_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxPaintDC dc(notice_);
    const wxSize size = notice_->GetClientSize();
    dc.SetPen(wxPen(wxColour(0x80, 0x80, 0x80)));
    dc.SetBrush(wxBrush(wxColour(0xFF, 0xFF, 0xE1)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetTextForeground(*wxBLACK);
    dc.SetFont(fontBold_);
    int y = kNoticePadding;
    for (const wxString& line : NoticeLines(size.x)) {
      dc.DrawText(line, kNoticePadding * 2, y);
      y += lineHeight_;
    }
  });
  notice_->Hide();
  editTitle_ = new wxTextCtrl(this, kIdTitle, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_READONLY | wxBORDER_NONE);
  editTitle_->SetFont(fontLarge_);
  editTitle_->SetBackgroundColour(window);
  editSource_ = new wxTextCtrl(this, kIdSource, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_READONLY | wxBORDER_NONE);
  editSource_->SetFont(fontBold_);
  editSource_->SetBackgroundColour(window);

  btnFind_ = new wxBitmapButton(this, kIdFind, Icon("edit-find-symbolic"));
  btnFind_->SetToolTip(ResText(638, "Trova le parole chiave"));
  btnHighlight_ = new wxBitmapToggleButton(this, kIdHighlight, Icon("format-text-bold-symbolic"));
  btnHighlight_->SetToolTip(ResText(617, "Evidenzia le parole chiave"));
  btnColour_ = new wxBitmapButton(this, kIdColour, HighlighterBitmap(highlightColour_));
  btnColour_->SetToolTip(ResText(618, "Evidenziatore manuale"));
  btnConvert_ = new wxBitmapButton(this, kIdConvert, Icon("format-text-plaintext-symbolic"));
  btnConvert_->SetToolTip(ResText(627, "Converti la selezione in testo"));

  btnFind_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnArticleButton(kIdFind); });
  btnHighlight_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { OnArticleButton(kIdHighlight); });
  btnConvert_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnArticleButton(kIdConvert); });
  // The buttons are at least as large as the theme draws a button round its icon.
  for (wxWindow* b : {static_cast<wxWindow*>(btnFind_), static_cast<wxWindow*>(btnHighlight_),
                      static_cast<wxWindow*>(btnConvert_)}) {
    buttonSize_.x = std::max(buttonSize_.x, b->GetBestSize().x);
    buttonSize_.y = std::max(buttonSize_.y, b->GetBestSize().y);
  }
  btnColour_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The right 9 pixels are the menu arrow; the rest (and the keyboard) applies the
    // current choice.
    const wxPoint at = btnColour_->ScreenToClient(wxGetMousePosition());
    const wxSize size = btnColour_->GetSize();
    const bool onArrow = at.y >= 0 && at.y < size.y && at.x >= size.x - 9 && at.x < size.x;
    if (onArrow) ShowColourMenu();
    else OnManualHighlight();
  });
}

void CNDescView::MakeCover() {
  cover_ = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
  cover_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  cover_->SetBackgroundStyle(wxBG_STYLE_PAINT);
  cover_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxPaintDC dc(cover_);
    dc.SetBackground(wxBrush(cover_->GetBackgroundColour()));
    dc.Clear();
    // With nothing chosen the pane shows the empty page: on its way it is just as empty.
    if (expected_ == "about:blank") return;
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    dc.SetFont(fontNormal_);
    dc.DrawText(loadingText_, 16, 16);
  });
  cover_->Hide();
}

void CNDescView::ShowColourMenu() {
  wxMenu menu;
  menu.Append(wxID_HIGHEST + 100, ResText(616, "Rimuovi evidenziazione"));
  menu.AppendSeparator();
  for (int i = 0; i < 16; ++i) {
    auto* item = new wxMenuItem(&menu, wxID_HIGHEST + 101 + i, ResText(kPalette[i].name, "?"), wxEmptyString,
                                wxITEM_NORMAL);
    item->SetBitmap(Swatch(kPalette[i].rgb, 14));
    menu.Append(item);
  }
  const int chosen = GetPopupMenuSelectionFromUser(menu, btnColour_->GetPosition() +
                                                             wxPoint(0, btnColour_->GetSize().y));
  if (chosen == wxID_HIGHEST + 100) ChooseHighlightColour(kRemoveMarkChoice, highlightColour_);
  else if (chosen > wxID_HIGHEST + 100 && chosen <= wxID_HIGHEST + 116)
    ChooseHighlightColour(chosen - wxID_HIGHEST - 101, kPalette[chosen - wxID_HIGHEST - 101].rgb);
}

void CNDescView::ChooseHighlightColour(int choice, uint32_t rgb) {
  colourChoice_ = choice;
  if (choice != kRemoveMarkChoice) {
    highlightColour_ = rgb;
    btnColour_->SetBitmap(HighlighterBitmap(rgb));
  }
  OnManualHighlight();
}

std::vector<wxString> CNDescView::NoticeLines(int width) const {
  // Word by word, as many words on a line as fit in the strip.
  std::vector<wxString> lines;
  wxClientDC dc(const_cast<CNDescView*>(this));
  dc.SetFont(fontBold_);
  const int room = std::max(width - kNoticePadding * 4, 1);
  wxString line;
  for (const wxString& word : wxSplit(noticeText_, ' ', '\0')) {
    const wxString longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && dc.GetTextExtent(longer).x > room) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

int CNDescView::NoticeHeight(int width) const {
  if (noticeText_.empty()) return 0;
  return static_cast<int>(NoticeLines(width).size()) * lineHeight_ + kNoticePadding * 2;
}

void CNDescView::Layout(const wxSize& size) {
  const ArticlePaneLayout l = LayoutArticlePane(size.x, size.y, lineHeight_, buttonSize_.x, buttonSize_.y,
                                                NoticeHeight(size.x - 14));
  const auto place = [](wxWindow* w, const PaneRect& r) {
    w->SetSize(r.x, r.y, std::max(r.width, 0), std::max(r.height, 0));
  };
  place(Browser(), l.browser);
  place(cover_, l.browser);
  place(notice_, l.notice);
  notice_->Refresh();
  place(editTitle_, l.title);
  place(editSource_, l.source);
  place(btnFind_, l.find);
  place(btnHighlight_, l.highlight);
  place(btnColour_, l.colour);
  place(btnConvert_, l.convert);
}

void CNDescView::OnSize(wxSizeEvent& event) {
  Layout(event.GetSize());
  wxWindow::Refresh();
  event.Skip();
}

void CNDescView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize client = GetClientSize();
  const ArticlePaneLayout l = LayoutArticlePane(client.x, client.y, lineHeight_, buttonSize_.x, buttonSize_.y,
                                                NoticeHeight(client.x - 14));
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(window));
  dc.DrawRectangle(0, 0, client.x, client.y);

  // The header strip, raised.
  const wxRect header(l.header.x, l.header.y, l.header.width, l.header.height);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT)));
  dc.DrawLine(header.GetLeft(), header.GetBottom(), header.GetLeft(), header.GetTop());
  dc.DrawLine(header.GetLeft(), header.GetTop(), header.GetRight(), header.GetTop());
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.DrawLine(header.GetRight(), header.GetTop(), header.GetRight(), header.GetBottom());
  dc.DrawLine(header.GetRight(), header.GetBottom(), header.GetLeft() - 1, header.GetBottom());

  if (header.width > kReviewNameMinHeaderWidth) {
    wxDCClipper clip(dc, wxRect(header.x, header.y, header.width - kReviewNameMinHeaderWidth, header.height));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    dc.SetFont(fontBold_);
    const int sourceWidth = dc.GetTextExtent(sourceLabel_).x;
    const int reviewWidth = dc.GetTextExtent(reviewLabel_).x;
    const int y = header.y + 29;
    dc.DrawText(reviewLabel_, header.x + 200 + sourceWidth, y);
    dc.SetFont(fontNormal_);
    dc.DrawText(FromCp(state_.review), header.x + 210 + sourceWidth + reviewWidth, y);
  }

  // The bevelled frame around the pane.
  const int left = 0, top = 0, right = client.x, bottom = client.y;
  for (int i = 0; i < 6; ++i) {
    dc.SetPen(wxPen(wxColour(138 - 32 * i / 6, 146 - 34 * i / 6, 166 - 38 * i / 6)));
    dc.DrawLine(left + i, top + i, left + i + (right - left) - i, top + i);
    dc.DrawLine(left + i, top + i, left + i, top + i + (bottom - top) - 2 * i);
    dc.SetPen(wxPen(wxColour(106 + 32 * i / 6, 112 + 34 * i / 6, 128 + 38 * i / 6)));
    dc.DrawLine(left + 6 - i, bottom - 6 + i, left + 6 - i + (right - left + 6) - i, bottom - 6 + i);
    dc.DrawLine(right - 6 + i, top + 6 - i, right - 6 + i, top + 6 - i + (bottom - top) - 12 + 2 * i);
  }
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(6, 6, client.x - 12, client.y - 12);
}

void CNDescView::ShowState() {
  editTitle_->ChangeValue(FromCp(state_.title));
  editSource_->ChangeValue(FromCp(state_.source));
  btnHighlight_->SetValue(state_.highlightCheck != 0);
  UpdateButtons();
  UpdateNotice();
  wxWindow::Refresh();
}

void CNDescView::UpdateNotice() {
  // The notice belongs to the article the header names, and goes with it.
  const wxString text = state_.shownCut && state_.ButtonsEnabled() ? FromCp(PageCutNoticeText(state_.shownBytes))
                                                                   : wxString();
  if (text == noticeText_ && notice_->IsShown() == !text.empty()) return;
  noticeText_ = text;
  notice_->Show(!text.empty());
  Layout(GetClientSize());
  wxWindow::Refresh();
}

wxString CNDescView::CutNotice() const { return notice_->IsShown() ? noticeText_ : wxString(); }

void CNDescView::UpdateButtons() {
  const bool on = state_.ButtonsEnabled();
  for (wxWindow* b : {static_cast<wxWindow*>(btnFind_), static_cast<wxWindow*>(btnHighlight_),
                      static_cast<wxWindow*>(btnColour_), static_cast<wxWindow*>(btnConvert_)})
    b->Enable(on);
}

void CNDescView::StopBrowser() { Browser()->Stop(); }

void CNDescView::OpenArticlePage(const std::string& address) {
  state_.currentUrl = address;
  expected_ = address;
  loaded_.clear();
  browser_->SetWebLoads(WebLoadsFromOptions(g_Settings.htmlOptions));
  browser_->Load(address);
}

void CNDescView::Navigate(const std::string& address) {
  state_.currentUrl = address;
  expected_ = address.rfind("/", 0) == 0 ? PageAddress(address) : address;
  loaded_.clear();
  browser_->SetWebLoads(WebLoadsFromOptions(g_Settings.htmlOptions));
  browser_->Load(expected_);
}

void CNDescView::ShowHomePage(bool onlyFirstTime) {
  const std::string address = HomePageAddress(onlyFirstTime, homeStillToShow_, HomePageFile());
  state_.shownKind = address == "about:blank" ? PageKind::kOther : PageKind::kHome;
  state_.attachmentUrl.clear();
  Navigate(address);
  ClearArticleFields(state_);
  ShowState();
}

bool CNDescView::DecideNavigation(const NavigationRequest& request) {
  state_.changed = false;
  NavigationContext context;
  context.shownKind = state_.shownKind;
  context.pendingAddress = expected_;
  context.currentAddress = Browser()->GetCurrentURL().utf8_string();
  context.attachmentAddress = state_.attachmentUrl;
  const NavigationDecision decision = cv::DecideNavigation(request, context);
  // What leaves the shown page (every allowed load but the attachment's frame) leaves
  // the pane without article unless it is an article page. A refused navigation, a
  // clicked "app:" link among them, leaves the page as it is.
  if (decision.allow && request.address != state_.attachmentUrl) {
    const bool hadArticle = state_.ButtonsEnabled();
    OnPageCommitted(state_, request.address);
    if (hadArticle != state_.ButtonsEnabled()) UpdateButtons();
    UpdateNotice();
  }
  // A page the pane did not open itself is just a page.
  if (decision.allow && !request.reload && request.address != state_.attachmentUrl &&
      WithoutFragment(request.address) != WithoutFragment(expected_)) {
    state_.shownKind = PageKind::kOther;
    state_.attachmentUrl.clear();
  }
  if (decision.command) host_->PostCommand(decision.command);
  if (decision.tooLong || (decision.openInBrowser && !OpenInDesktopBrowser(request.address))) {
    // Said after the engine's callback has returned: a message box runs a loop of its
    // own.
    const std::string text = decision.tooLong ? FormatResString(IDS_LINK_TOO_LONG, request.address.size())
                                              : LoadResString(IDS_BROWSER_NOT_STARTED);
    CallAfter([text] { ThePaneHost().Notice("", text); });
  }
  // The engine keeps showing the page when it refuses the "app:" link; the pane's own
  // address is opened again only when something else is shown by then.
  if (decision.reopenCurrent && !state_.currentUrl.empty() &&
      WithoutFragment(context.currentAddress) != WithoutFragment(expected_)) {
    const std::string current = state_.currentUrl;
    CallAfter([this, current] { Navigate(current); });
  }
  return decision.allow;
}

bool CNDescView::OnContextMenu(const HitTarget& target, const wxPoint& point) {
  if (!UseArticleListMenu(target)) return false;
  host_->ShowListMenu(point);
  return true;
}

void CNDescView::OnLoaded(wxWebViewEvent& event) {
  event.Skip();
  // A late completion of an earlier page is not this page's, nor is one reported while
  // the page asked for still waits to be handed to the engine.
  if (browser_->LoadHeld() || WithoutFragment(event.GetURL().utf8_string()) != WithoutFragment(expected_)) return;
  loaded_ = expected_;
  if (TakeAutomaticHighlight(state_, g_Settings.highlightWithIE != 0)) {
    btnHighlight_->SetValue(true);
    CallAfter([this] { OnArticleButton(kIdHighlight, true); });
  }
}

bool CNDescView::PageDrawn() const { return !cover_->IsShown(); }

void CNDescView::OnPageDrawn(bool drawn) {
  // While the page asked for is not drawn yet, a cover lies over the view and says that
  // it loads; the view stays shown beneath, so that the engine goes on drawing it.
  if (cover_->IsShown() == !drawn) {
    // Another page asked for under the cover: what the cover says may change with it.
    if (!drawn) {
      cover_->Refresh();
      cover_->Update();
    }
    return;
  }
  if (drawn) {
    cover_->Hide();
    return;
  }
  cover_->Show();
  cover_->Raise();
  // Drawn now, together with the header, not at the next idle time.
  cover_->Update();
}

void CNDescView::OnViewEnded(ArticleBrowser::ViewEnd why) {
  // The page is gone with the web process: the pane says so in its place, and shows no
  // article any more; the next article or page it opens starts a new process.
  const int reason = why == ArticleBrowser::ViewEnd::kOutOfMemory ? IDS_VIEW_OUT_OF_MEMORY
                     : why == ArticleBrowser::ViewEnd::kTooSlow   ? IDS_VIEW_TOO_SLOW
                                                                  : IDS_VIEW_FAILED;
  const std::string text = LoadResStringWith(IDS_VIEW_ENDED, {LoadResString(reason)});
  std::string page = "<html><body><p style=\"font:menu;margin:16px\">" + HtmlEscape(text) + "</p></body></html>";
  InsertPagePolicy(page, PageKind::kOther);
  state_.shownKind = PageKind::kOther;
  state_.attachmentUrl.clear();
  state_.reviewId = -1;
  ClearArticleFields(state_);
  expected_ = "about:blank";
  loaded_.clear();
  browser_->SetPage(FromCp(page));
  OnPageDrawn(true);
  ShowState();
}

void CNDescView::OnSetFocus(wxFocusEvent& event) {
  event.Skip();
  Browser()->SetFocus();
}

void CNDescView::OnCharHook(wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  if (code == WXK_ESCAPE) {
    host_->PostCommand(kPaneCmdStopBrowser);
    return;
  }
  const wxWindow* focus = FindFocus();
  bool inBrowser = false;
  for (const wxWindow* w = focus; w; w = w->GetParent()) {
    if (w == Browser()) {
      inBrowser = true;
      break;
    }
  }
  if (!inBrowser) {
    event.Skip();
    return;
  }
  // End and Home (with Ctrl too) reach here when the view got the focus from the pane
  // rather than from a click in the page, and its engine did not take the key: they
  // still take the page to its end and start (the browser's own key watch does it when
  // the engine has the key).
  const bool end = code == WXK_END || code == WXK_NUMPAD_END, home = code == WXK_HOME || code == WXK_NUMPAD_HOME;
  if ((end || home) && !event.ShiftDown() && !event.AltDown()) {
    const bool ctrl = event.RawControlDown() || event.ControlDown();
    browser_->ScrollToEdge(end, ctrl);
    if (!ctrl) event.Skip();
    return;
  }
  int key = 0;
  switch (code) {
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: key = kKeyPageUp; break;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: key = kKeyPageDown; break;
    case WXK_UP: case WXK_NUMPAD_UP: key = kKeyUp; break;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: key = kKeyDown; break;
    case WXK_DELETE: case WXK_NUMPAD_DELETE: key = kKeyDelete; break;
    case WXK_F6: key = kKeyF6; break;
    default: key = (code >= 'A' && code <= 'Z') ? code : (code >= 'a' && code <= 'z' ? code - 'a' + 'A' : 0);
  }
  const BrowserKey action = LookupBrowserKey(key, event.RawControlDown() || event.ControlDown(), event.ShiftDown());
  switch (action.action) {
    case BrowserKeyAction::kCommand: host_->PostCommand(action.command); return;
    case BrowserKeyAction::kDeleteArticles: host_->DeleteSelectedArticles(); return;
    case BrowserKeyAction::kNone: event.Skip(); return;
  }
}

void CNDescView::RunMarks(const std::string& op, const std::string& request,
                          std::function<void(const MarksResult&)> done) {
  ++pendingScripts_;
  browser_->RunMarks(op, request, [this, op, done = std::move(done)](const MarksResult& r) {
    --pendingScripts_;
    if (!r.ok) wxLogDebug("article pane script %s: %s", op, r.error);
    if (done) done(r);
  });
}

void CNDescView::OnArticleButton(int id, bool automatic) {
  if (state_.reviewId == -1) return;
  if (id == kIdConvert) {
    ConvertForEditor();
    return;
  }
  if (id != kIdFind && id != kIdHighlight) return;
  state_.changed = true;
  const bool browserMarks = g_Settings.highlightWithIE != 0;
  if (id == kIdFind && browserMarks) {
    FindNextInPage();
  } else if (id == kIdFind) {
    const bool keywordHighlight = state_.keywordHighlight;
    state_.keywordHighlight = false;
    state_.highlightCheck = 0;
    btnHighlight_->SetValue(false);
    ++g_nFindCounter;
    if (!host_->ShowFocusedRowAgain(false, &g_nFindCounter)) {
      --g_nFindCounter;
      state_.keywordHighlight = keywordHighlight;
    }
  } else if (browserMarks) {
    state_.highlightCheck = btnHighlight_->GetValue() ? 1 : 0;
    if (state_.highlightCheck) {
      HighlightKeywordsInPage();
      if (!automatic) state_.keywordHighlight = true;
    } else {
      RunMarks("removeKeywordMarks", "{}", nullptr);
      state_.keywordHighlight = false;
    }
  } else {
    state_.keywordHighlight = !state_.keywordHighlight;
    if (!host_->ShowFocusedRowAgain(state_.keywordHighlight, nullptr))
      state_.keywordHighlight = !state_.keywordHighlight;
    btnHighlight_->SetValue(state_.keywordHighlight);
  }
  Browser()->SetFocus();
}

void CNDescView::HighlightKeywordsInPage() {
  HighlightHost& colours = GetHighlightHost();
  const std::string request = "{\"terms\":" + JsonStringArray(ReviewTerms(state_.reviewId)) + ",\"style\":" +
                              JsonString(KeywordMarkStyle(colours.HighlightTextColour(), colours.HighlightBackColour())) +
                              "}";
  RunMarks("highlightKeywords", request, nullptr);
}

void CNDescView::FindNextInPage() {
  const std::string page = Browser()->GetCurrentURL().utf8_string();
  const std::string request = "{\"terms\":" + JsonStringArray(ReviewTerms(state_.reviewId)) +
                              ",\"bookmark\":" + std::to_string(g_FindBookmark.position) +
                              ",\"bookmarkPage\":" + JsonString(Utf8ToCp1252(g_FindBookmark.page)) +
                              ",\"page\":" + JsonString(Utf8ToCp1252(page)) + "}";
  RunMarks("findNext", request, [this](const MarksResult& r) {
    if (!r.ok) return;
    if (r.found) {
      g_FindBookmark.page = r.bookmarkPage;
      g_FindBookmark.position = r.bookmark;
    } else {
      g_FindBookmark.Clear();
    }
    if (r.beep) host_->Beep();
  });
}

void CNDescView::OnManualHighlight() {
  const bool remove = colourChoice_ == kRemoveMarkChoice;
  const std::string request = remove ? "{}" : "{\"colour\":" + JsonString(MarkColour(highlightColour_)) + "}";
  RunMarks(remove ? "removeManualMark" : "manualMark", request, [this](const MarksResult& r) {
    if (r.refused) {
      host_->Beep();
      return;
    }
    if (r.changed) state_.changed = true;
    if (state_.changed) SaveHighlights();
    Browser()->SetFocus();
  });
}

void CNDescView::SaveHighlights() {
  // Only the whole stored page of an article goes back into its record: a page cut
  // for the text-only display, or an attachment's wrapper, would replace the article.
  if (!state_.changed || state_.recNo == -1 || !state_.wholeStoredPage) return;
  const int32_t recNo = state_.recNo;
  const int32_t reviewId = state_.reviewId;
  const std::string url = state_.url;
  const std::string shown = expected_;
  RunMarks("savePage", "{}", [this, recNo, reviewId, url, shown](const MarksResult& r) {
    if (!r.ok || r.html.empty() || recNo != state_.recNo || shown != expected_) return;
    StoreArticlePage(recNo, reviewId, url, StoredPageFromView(r.html, state_.regionPattern));
  });
}

void CNDescView::ConvertForEditor() {
  // The editor's text replaces the whole article: from a page shown cut it would throw
  // away everything past the cut.
  if (state_.shownCut) {
    ThePaneHost().Notice("", LoadResString(IDS_EDIT_CUT_PAGE));
    return;
  }
  state_.changed = true;
  if (state_.recNo == -1) {
    FinishEditorCycle("", "");
    return;
  }
  RunMarks("editorSource", "{}", [this](const MarksResult& r) { FinishEditorCycle(r.selection, r.body); });
}

void CNDescView::FinishEditorCycle(const std::string& selectionUtf8, const std::string& bodyUtf8) {
  std::string rtf;
  if (state_.recNo != -1) {
    const bool duplicateTitle = ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "bDuplicateTitle", 0) != 0;
    const std::string html =
        EditorSourceHtml(Utf8ToCp1252(selectionUtf8), StoredPageFromView(bodyUtf8), duplicateTitle, state_.title,
                         state_.source, state_.date);
    if (!html.empty()) rtf = HtmlToRtf(html, host_->FontFaces());
  }
  ArticleEditor* editor = GetArticleEditor();
  if (!editor) return;
  // The edited text goes into the article's record from the editor, which stays open
  // with it (and says why) when the record cannot be written; the pane shows only a
  // text that is stored.
  const int32_t recNo = state_.recNo, reviewId = state_.reviewId;
  const std::string url = state_.url, title = state_.title;
  std::string page;
  const StoreEditedText store = [&](const std::string& html) -> std::string {
    page = EditorResultPage(title, html);
    std::string why;
    if (recNo == -1 || StoreArticlePage(recNo, reviewId, url, page, &why)) return "";
    return why.empty() ? std::string(" ") : why;
  };
  if (!editor->Edit(rtf, state_.title, state_.source, state_.review, store)) return;
  StopBrowser();
  const std::string path = host_->TempPagePath();
  if (!path.empty()) {
    std::string shown = page;
    InjectErrorHandlerScript(shown);
    InsertPagePolicy(shown, PageKind::kArticle, WebLoadsFromOptions(g_Settings.htmlOptions));
    if (WriteTempFile(path, shown)) {
      state_.wholeStoredPage = true;
      browser_->Reload();
    }
  }
  Browser()->SetFocus();
}

}  // namespace cv
