/*
 * Shows the options window, moves between its pages and hands the edits over to be saved. A choice
 * in the tree first has the page being left collected and checked, which may veto the move; then
 * the new page's window is made over its model, or brought back if it was made before. The pages
 * write into models reached through the controller, so the controller has to outlive the dialog,
 * and saving starts once the dialog is gone. A current_ of -1 means that no page is shown and
 * there is nothing to check.
 */
#include "app/ui/options_dlg.h"

#include <wx/fontenum.h>
#include <wx/statline.h>
#include <wx/wx.h>

#include "app/options_host.h"
#include "app/ui/dialog_parts.h"
#include "app/ui/prompts_wx.h"
#include "app/ui/splash_wx.h"
#include "panes/ui/small_controls.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "platform/ui/help_keys.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// Serves both as the strip's window id and as the string id of its first text, which ShowPage
// replaces.
constexpr int kTitleStripId = 231;

// Hangs a page number on a tree item; the tree owns the object and deletes it with the item.
class PageData : public wxTreeItemData {
 public:
  explicit PageData(int page) : page_(page) {}
  int Page() const { return page_; }

 private:
  int page_;
};

// The tree as FindTreeItemByText walks it.
struct TreeItem {
  wxTreeItemId id;
  explicit operator bool() const { return id.IsOk(); }
};

struct TreeWalk {
  wxTreeCtrl* tree;
  // The cookie is dropped because the walk goes on through NextSibling, not through the tree's own
  // GetNextChild.
  TreeItem FirstChild(TreeItem item) const {
    wxTreeItemIdValue cookie;
    return {tree->GetFirstChild(item.id, cookie)};
  }
  TreeItem NextSibling(TreeItem item) const { return {tree->GetNextSibling(item.id)}; }
  std::string Text(TreeItem item) const { return ToCore(tree->GetItemText(item.id)); }
};

// The list font of the settings; the desktop's face at 8.5 points when the named face
// is not installed.
wxFont TreeFont(const wxFont& desktop) {
  // pointSize counts tenths of a point: 100 gives 10.0, while 0 or less falls back to 85, which
  // gives 8.5.
  const double points = (g_Settings.pointSize > 0 ? g_Settings.pointSize : 85) / 10.0;
  const wxString face = Core(g_Settings.fontFamily);
  if (wxFontEnumerator::IsValidFacename(face)) return wxFont(wxFontInfo(points).FaceName(face));
  wxFont font = desktop;
  font.SetFractionalPointSize(8.5);
  return font;
}

}  // namespace

// One set of hooks for the process, made at the first call and returned by reference, so that what
// another part sets here is what the pages find.
OptionsWindowHooks& TheOptionsWindowHooks() {
  static OptionsWindowHooks hooks;
  return hooks;
}

OptionsDialog::OptionsDialog(wxWindow* parent, OptionsController& controller, int startPage)
    : wxDialog(parent, wxID_ANY, "Opzioni", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      controller_(controller),
      panels_(kPageCount, nullptr),
      items_(kPageCount) {
  SetIcons(ProgramIcons());
  tree_ = new wxTreeCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(210, -1)),
                         wxTR_HIDE_ROOT | wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_FULL_ROW_HIGHLIGHT | wxTR_SINGLE |
                             wxBORDER_THEME);
  tree_->SetName("pages");
  tree_->SetFont(TreeFont(tree_->GetFont()));
  const wxTreeItemId root = tree_->AddRoot("");
  // A child can hang only under an item that exists already, so a parent page needs a lower index
  // than its children; otherwise the child lands at the top level.
  for (int i = 0; i < kPageCount; ++i) {
    const int parentPage = PageInfo(i).parent;
    const wxTreeItemId under = parentPage >= 0 && items_[static_cast<size_t>(parentPage)].IsOk()
                                   ? items_[static_cast<size_t>(parentPage)]
                                   : root;
    items_[static_cast<size_t>(i)] = tree_->AppendItem(under, Core(controller_.PageTitle(i)), -1, -1, new PageData(i));
  }
  tree_->ExpandAll();

  // The page's title on the gradient strip, in white.
  title_ = new CNetButton(this, kTitleStripId, Core(LoadResString(kTitleStripId)));
  title_->SetColours(kTitleStripStart, kTitleStripEnd, kTitleStripText);
  title_->SetTitleFont(title_->GetFont().Bold().Scaled(1.25f));
  title_->SetMinSize(wxSize(-1, title_->GetBestSize().y));
  area_ = new wxPanel(this);
  area_->SetSizer(new wxBoxSizer(wxVERTICAL));
  // Room for the largest page, so that the dialog keeps its size from page to page.
  area_->SetMinSize(FromDIP(wxSize(560, 470)));

  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(title_, 0, wxEXPAND | wxBOTTOM, FromDIP(8));
  page->Add(area_, 1, wxEXPAND);
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  body->Add(tree_, 0, wxEXPAND | wxRIGHT, FromDIP(12));
  body->Add(page, 1, wxEXPAND);

  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(body, 1, wxEXPAND | wxALL, FromDIP(12));
  all->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  all->Add(OkCancelButtons(this, "&OK", true), 0, wxEXPAND | wxALL, FromDIP(12));
  SetSizer(all);

  tree_->Bind(wxEVT_TREE_SEL_CHANGING, &OptionsDialog::OnSelChanging, this);
  tree_->Bind(wxEVT_TREE_SEL_CHANGED, &OptionsDialog::OnSelChanged, this);
  // OnOk does not skip the event, so the toolkit's own handling of OK, which would close the
  // dialog, does not run and a failed check can keep it open.
  Bind(wxEVT_BUTTON, &OptionsDialog::OnOk, this, wxID_OK);
  // F1 and "&Guida": the topic of the page shown.
  BindHelpKeys(this, [this] { return HelpContext(); });

  // The first page is shown before Fit so that its size counts; the fitted size then becomes the
  // smallest the user can drag to.
  SelectPage(StartPageIndex(startPage));
  Fit();
  SetMinSize(GetSize());
  CentreOnParent();
}

// Gives -1 for an invalid item and for one without page data, such as the hidden root; SelectPage
// turns -1 down.
int OptionsDialog::PageOf(const wxTreeItemId& item) const {
  if (!item.IsOk()) return -1;
  auto* data = dynamic_cast<PageData*>(tree_->GetItemData(item));
  return data ? data->Page() : -1;
}

// SelectItem runs both selection handlers before it returns. After a veto the old item is still
// selected and current_ is unchanged, so comparing current_ with the index tells whether the move
// happened.
bool OptionsDialog::SelectPage(int index) {
  if (index < 0 || index >= kPageCount) return false;
  const wxTreeItemId item = items_[static_cast<size_t>(index)];
  tree_->SelectItem(item);
  // An item that was selected already sends no change: the page is shown here then.
  if (tree_->GetSelection() == item && current_ != index) ShowPage(index);
  return current_ == index;
}

bool OptionsDialog::SelectPageByTitle(const std::string& title) {
  const TreeItem found = FindTreeItemByText(TreeWalk{tree_}, TreeItem{tree_->GetRootItem()}, title);
  if (!found) return false;
  return SelectPage(PageOf(found.id));
}

int OptionsDialog::HelpContext() const { return current_ >= 0 ? PageInfo(current_).helpContext : kHelpOptions; }

wxString OptionsDialog::TitleText() const { return title_->GetLabel(); }

void OptionsDialog::Refuse(const std::string& message) {
  MessageRequest box;
  box.text = message;
  box.icon = PromptIcon::kExclamation;
  ThePrompts().Message(box);
}

// Collect has already written the controls into the model when a problem is found, so the refused
// values stay there until the user corrects them. With current_ at -1 there is no page to check
// and the move goes through.
void OptionsDialog::OnSelChanging(wxTreeEvent& e) {
  const int next = PageOf(e.GetItem());
  if (next < 0 || current_ < 0 || next == current_) return;
  const std::string problem = panels_[static_cast<size_t>(current_)]->Collect();
  if (problem.empty()) return;
  e.Veto();
  Refuse(problem);
}

void OptionsDialog::OnSelChanged(wxTreeEvent& e) {
  const int next = PageOf(e.GetItem());
  if (next >= 0 && next != current_) ShowPage(next);
}

// ToControls runs only when the window is made, so a page shown again keeps what was typed in it.
// The model's OnShown comes before the panel's Shown, because a panel may redraw from what the
// model has just refilled.
void OptionsDialog::ShowPage(int index) {
  OptionPanel*& panel = panels_[static_cast<size_t>(index)];
  if (!panel) {
    COptDialog& model = controller_.Page(index);
    model.Visit();
    panel = MakeOptionPanel(index, *this, area_, model);
    panel->Hide();
    area_->GetSizer()->Add(panel, 1, wxEXPAND);
    panel->ToControls();
  }
  if (current_ >= 0) panels_[static_cast<size_t>(current_)]->Hide();
  current_ = index;
  title_->SetLabel("  " + Core(controller_.PageTitle(index)));
  panel->Model().OnShown();
  panel->Shown();
  panel->Show();
  // A page larger than the room so far makes the dialog grow, never shrink.
  const wxSize best = panel->GetBestSize();
  // Each direction grows by itself: with room for 560 x 470, a page that needs 600 x 400 makes it
  // 600 x 470.
  const wxSize room = area_->GetMinSize();
  if (best.x > room.x || best.y > room.y) area_->SetMinSize(wxSize(std::max(best.x, room.x), std::max(best.y, room.y)));
  const wxSize need = GetSizer()->CalcMin();
  const wxSize have = GetClientSize();
  if (need.x > have.x || need.y > have.y) SetClientSize(wxSize(std::max(need.x, have.x), std::max(need.y, have.y)));
  Layout();
  // The area has a sizer of its own, and its size may not have changed, so the new page is laid
  // out explicitly.
  area_->Layout();
}

void OptionsDialog::OnOk(wxCommandEvent&) {
  // The page on screen has not been left yet, so its latest edits reach the model only here; pages
  // never shown have no window and are passed over.
  for (OptionPanel* panel : panels_)
    if (panel) panel->FromControls();
  if (const auto invalid = controller_.FirstInvalidPage()) {
    // The page with the problem is shown and keeps its values; nothing is saved.
    if (invalid->page != current_) {
      // The page is hidden by hand and current_ cleared so that OnSelChanging does not check the
      // page being left: a second problem there would veto the move to the page reported. ShowPage
      // hides the old page only when current_ is not -1.
      panels_[static_cast<size_t>(current_)]->Hide();
      current_ = -1;
      tree_->SelectItem(items_[static_cast<size_t>(invalid->page)]);
    }
    Refuse(invalid->message);
    return;
  }
  EndModal(wxID_OK);
}

int ShowOptionsDialog(int startPage, wxWindow* parent, OptionsHost& host) {
  // Declared before the dialog, whose panels hold references into the models; the inner block
  // destroys the dialog before anything is saved or reported.
  OptionsController controller(host);
  int result = 0;
  {
    OptionsDialog dialog(parent, controller, startPage);
    if (dialog.ShowModal() != wxID_OK) return 0;
  }
  result = controller.SaveAll(startPage);
  // Failures are reported but leave the result as it is, so the caller still gets the refresh
  // bits.
  if (!controller.SaveFailures().empty()) {
    std::string text = "Alcune impostazioni non sono state salvate:";
    for (const std::string& failure : controller.SaveFailures()) text += "\n" + failure;
    MessageRequest box;
    box.text = text;
    box.icon = PromptIcon::kStop;
    ThePrompts().Message(box);
  }
  // Told where the password was typed, once: it went to a file, not to the desktop's
  // Secret Service.
  if (!controller.SecretFileNotice().empty()) {
    MessageRequest box;
    box.text = controller.SecretFileNotice();
    box.icon = PromptIcon::kInformation;
    ThePrompts().Message(box);
  }
  return result;
}

int ShowOptionsDialog(int startPage, wxWindow* parent) {
  OptionsHost* host = TheOptionsHost();
  // Without a host the answer is 0, the same as for a cancelled dialog, so callers need no extra
  // case.
  if (!host) {
    LogLine("the options cannot be shown before the program has started");
    return 0;
  }
  return ShowOptionsDialog(startPage, parent, *host);
}

}  // namespace cv
