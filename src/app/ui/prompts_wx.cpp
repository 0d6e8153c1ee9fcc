/*
 * Shows the program's questions and wait windows with wxWidgets. A question goes to headless_ when
 * the program runs unattended; otherwise a modal dialog is built and run through RunOnUiThread, so
 * a worker thread may ask and is blocked until the answer is there. Wait windows are modeless:
 * OpenWait hands out a WxWait that forwards to a WaitDialog and removes it when destroyed. The
 * job's status and position are stored first and drawn later, by the dialog's timer or, when a
 * cancellable job occupies the user-interface thread, by ServeInput. PumpUntil keeps events served
 * while that thread waits for a condition.
 */
#include "app/ui/prompts_wx.h"

#include "platform/input_fence.h"

#include <wx/artprov.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/wx.h>

#include <chrono>
#include <future>

#include "net/ui/dialog_animation.h"
#include "platform/cp1252.h"
#include "platform/string_table.h"
#include "store/table_repair.h"

namespace cv {
namespace {

// A counter and not a flag, because an event served inside PumpUntil may start another PumpUntil.
// Pumping stays true until the outermost one is done.
std::atomic<int> g_pumpDepth{0};

wxString Utf8(const char* text) { return wxString::FromUTF8(text); }
// For text in the program's Windows-1252 strings, while Utf8 above is for literals in UTF-8.
// Mixing them up garbles accented letters: "è" is the single byte E8 in the first and the two
// bytes C3 A8 in the second.
wxString Core(const std::string& text) { return wxString::FromUTF8(Cp1252ToUtf8(text)); }

// Titles in the desktop's font, larger and bold; texts in the desktop's font.
wxFont TitleFont(wxWindow* w) { return w->GetFont().Bold().Scaled(1.3f); }

// The font is set before wrapping because Wrap measures the text in the current font. A wrap of 0
// leaves the text on its own lines.
wxStaticText* Text(wxWindow* parent, const wxString& text, int wrap, const wxFont* font = nullptr) {
  auto* label = new wxStaticText(parent, wxID_ANY, text);
  if (font) label->SetFont(*font);
  if (wrap > 0) label->Wrap(wrap);
  return label;
}

// There is no art for kNone, so it falls back to the information icon; DialogLayout does not ask
// for it and leaves the icon out.
wxArtID ArtOf(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::kInformation: return wxART_INFORMATION;
    case PromptIcon::kExclamation: return wxART_WARNING;
    case PromptIcon::kStop: return wxART_ERROR;
    case PromptIcon::kQuestion: return wxART_QUESTION;
    case PromptIcon::kNone: break;
  }
  return wxART_INFORMATION;
}

// Here kNone really gives no icon, unlike in ArtOf.
long StyleOf(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::kInformation: return wxICON_INFORMATION;
    case PromptIcon::kExclamation: return wxICON_WARNING;
    case PromptIcon::kStop: return wxICON_ERROR;
    case PromptIcon::kQuestion: return wxICON_QUESTION;
    case PromptIcon::kNone: break;
  }
  return wxICON_NONE;
}

// An icon beside a column of texts, the buttons below: the layout of every question.
struct DialogLayout {
  // Lives just as long as the constructor of the dialog it fills. Texts and buttons are added
  // first and Finish comes last, since the sizers belong to nobody until Finish hands them to the
  // dialog.
  explicit DialogLayout(wxDialog* d, PromptIcon icon) : dialog(d) {
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    if (icon != PromptIcon::kNone)
      top->Add(new wxStaticBitmap(d, wxID_ANY, wxArtProvider::GetBitmap(ArtOf(icon), wxART_MESSAGE_BOX)), 0,
               wxALL, d->FromDIP(12));
    texts = new wxBoxSizer(wxVERTICAL);
    top->Add(texts, 1, wxALL | wxEXPAND, d->FromDIP(12));
    all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 1, wxEXPAND);
  }
  void Bullets(std::initializer_list<const char*> points, int wrap) {
    for (const char* p : points) {
      auto* row = new wxBoxSizer(wxHORIZONTAL);
      row->Add(Text(dialog, Utf8("\xE2\x80\xA2"), 0), 0, wxRIGHT, dialog->FromDIP(6));
      // The text wraps 20 units earlier than a full-width one, leaving room for the bullet and its
      // gap.
      row->Add(Text(dialog, Utf8(p), wrap - dialog->FromDIP(20)), 1);
      texts->Add(row, 0, wxBOTTOM, dialog->FromDIP(4));
    }
  }
  // Buttons right-aligned in the given order; the one of `focusedId` (the first when
  // 0) is the default and has the focus, so that Enter answers with it.
  void Buttons(std::initializer_list<std::pair<int, wxString>> buttons, int focusedId = 0) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    for (const auto& [id, label] : buttons) {
      auto* b = new wxButton(dialog, id, label);
      // The first match wins. If no button has the wanted id, focused stays null and Finish sets
      // neither default nor focus.
      if (!focused && (focusedId == 0 || focusedId == id)) focused = b;
      row->Add(b, 0, wxLEFT, dialog->FromDIP(6));
    }
    all->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, dialog->FromDIP(12));
  }
  void Finish() {
    // Fitting comes before centring, because the centre depends on the final size.
    dialog->SetSizerAndFit(all);
    dialog->CentreOnParent();
    if (!focused) return;
    focused->SetDefault();
    focused->SetFocus();
    // The toolkit gives a window shown the focus of its first control: the default
    // button takes it back once the box is on the screen.
    wxButton* button = focused;
    // Captures the button itself and not this layout, which is gone by the time the dialog is
    // shown. CallAfter puts the focus change behind the events the toolkit is still handling.
    dialog->Bind(wxEVT_SHOW, [button](wxShowEvent& e) {
      e.Skip();
      if (e.IsShown()) button->CallAfter([button] { button->SetFocus(); });
    });
  }
  wxDialog* dialog;
  wxBoxSizer* texts;
  wxBoxSizer* all;
  wxButton* focused = nullptr;
};

// Needs no handlers: wxDialog itself ends a modal run when a button with wxID_OK or wxID_CANCEL is
// pressed.
class SourcesDialog : public wxDialog {
 public:
  explicit SourcesDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, Utf8(PromptTexts::kAttention)) {
    DialogLayout l(this, PromptIcon::kExclamation);
    const int wrap = FromDIP(380);
    const wxFont title = TitleFont(this);
    l.texts->Add(Text(this, Utf8(PromptTexts::kSourcesTitle), wrap, &title), 0, wxBOTTOM, FromDIP(8));
    l.texts->Add(Text(this, Utf8(PromptTexts::kSourcesLead), wrap), 0, wxBOTTOM, FromDIP(8));
    l.Bullets({PromptTexts::kSourcesPoint1, PromptTexts::kSourcesPoint2, PromptTexts::kSourcesPoint3}, wrap);
    l.Buttons({{wxID_OK, Utf8(PromptTexts::kSourcesManager)}, {wxID_CANCEL, Utf8(PromptTexts::kCancel)}});
    l.Finish();
  }
};

// "Seleziona Rassegna": the review an imported article joins, chosen from the review
// list (the first name selected).
class ChooseReviewDialog : public wxDialog {
 public:
  ChooseReviewDialog(wxWindow* parent, const std::string& review, const std::string& title,
                     const std::string& source, const std::vector<std::string>& names)
      : wxDialog(parent, wxID_ANY, Utf8("Seleziona Rassegna")) {
    DialogLayout l(this, PromptIcon::kQuestion);
    const int wrap = FromDIP(380);
    l.texts->Add(Text(this, Utf8("Nessuna rassegna ha il nome di quella dell'articolo importato. "
                                 "Scegli la rassegna in cui importarlo."),
                      wrap),
                 0, wxBOTTOM, FromDIP(10));
    auto* grid = new wxFlexGridSizer(2, FromDIP(6), FromDIP(10));
    grid->AddGrowableCol(1);
    const wxFont bold = GetFont().Bold();
    // Naming the type of the first pair lets the other two be written as plain braces.
    for (const auto& [label, value] : {std::pair<const char*, std::string>{"Rassegna:", review},
                                       {"Titolo:", title}, {"Fonte:", source}}) {
      grid->Add(Text(this, Utf8(label), 0, &bold), 0, wxALIGN_TOP);
      // An empty value is shown as "(nessuna)", so that the row does not look broken off.
      grid->Add(Text(this, Core(value.empty() ? std::string("(nessuna)") : value), wrap - FromDIP(80)), 1);
    }
    l.texts->Add(grid, 0, wxEXPAND | wxBOTTOM, FromDIP(10));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(Text(this, Utf8("Importa nella rassegna:"), 0), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
    choice_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                           "review");
    for (const std::string& name : names) choice_->Append(Core(name));
    // With an empty list nothing is selected, and Chosen then returns wxNOT_FOUND, which is -1,
    // the value ChooseReview also returns for a cancelled box.
    if (!names.empty()) choice_->SetSelection(0);
    row->Add(choice_, 1);
    l.texts->Add(row, 0, wxEXPAND);
    l.Buttons({{wxID_OK, Utf8("OK")}, {wxID_CANCEL, Utf8(PromptTexts::kCancel)}});
    l.Finish();
  }
  // Read after ShowModal has returned, while the dialog object still exists. The entries were
  // appended in the order of the names, so this is an index into that vector.
  int Chosen() const { return choice_->GetSelection(); }

 private:
  wxChoice* choice_;
};

class CorruptDialog : public wxDialog {
 public:
  explicit CorruptDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, Core(LoadResString(kCorruptTextTitle))) {
    DialogLayout l(this, PromptIcon::kStop);
    const int wrap = FromDIP(400);
    const wxFont title = TitleFont(this);
    l.texts->Add(Text(this, Core(LoadResString(kCorruptTextHeading)), wrap, &title), 0, wxBOTTOM, FromDIP(8));
    l.texts->Add(Text(this, Core(LoadResString(kCorruptTextLead)), wrap), 0, wxBOTTOM, FromDIP(8));
    // Built by hand instead of with Bullets, because these texts come from the string table and
    // need Core, while Bullets takes UTF-8 literals.
    for (int id : {kCorruptTextPoint1, kCorruptTextPoint2, kCorruptTextPoint3}) {
      auto* row = new wxBoxSizer(wxHORIZONTAL);
      row->Add(Text(this, Utf8("\xE2\x80\xA2"), 0), 0, wxRIGHT, FromDIP(6));
      row->Add(Text(this, Core(LoadResString(id)), wrap - FromDIP(20)), 1);
      l.texts->Add(row, 0, wxBOTTOM, FromDIP(4));
    }
    l.Buttons({{wxID_OK, Core(LoadResString(kCorruptTextProceed))}, {wxID_CANCEL, Core(LoadResString(kCorruptTextExit))}});
    l.Finish();
  }
};

// Runs the conversion inside its own button handler, so the box stays open until the work is done.
// The three handlers bound below replace wxDialog's usual closing, which would end the box at
// once.
class UpgradeDialog : public wxDialog {
 public:
  UpgradeDialog(wxWindow* parent, const std::function<bool()>& upgrade)
      : wxDialog(parent, wxID_ANY, Utf8(PromptTexts::kAttention)), upgrade_(upgrade) {
    DialogLayout l(this, PromptIcon::kInformation);
    const int wrap = FromDIP(400);
    const wxFont title = TitleFont(this);
    l.texts->Add(Text(this, Utf8(PromptTexts::kUpgradeTitle), wrap, &title), 0, wxBOTTOM, FromDIP(8));
    l.texts->Add(Text(this, Utf8(PromptTexts::kUpgradeLead), wrap), 0, wxBOTTOM, FromDIP(8));
    l.texts->Add(Text(this, Utf8(PromptTexts::kUpgradeNote), wrap), 0, wxBOTTOM, FromDIP(4));
    l.Buttons({{wxID_OK, Utf8(PromptTexts::kUpgradeNow)}, {wxID_CANCEL, Utf8(PromptTexts::kUpgradeLater)}});
    l.Finish();
    Bind(wxEVT_BUTTON, &UpgradeDialog::OnUpgrade, this, wxID_OK);
    Bind(wxEVT_BUTTON, &UpgradeDialog::OnLater, this, wxID_CANCEL);
    // The frame's close request is refused during the conversion, since ending the modal run would
    // take the dialog away under the running handler.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      if (running_) {
        e.Veto();
        return;
      }
      EndModal(wxID_CANCEL);
    });
  }

 private:
  void OnUpgrade(wxCommandEvent&) {
    // The flag and the disabled buttons both guard against events served while upgrade_ runs: the
    // buttons prevent a second start, and the flag stops Escape and the close box.
    running_ = true;
    FindWindow(wxID_OK)->Disable();
    FindWindow(wxID_CANCEL)->Disable();
    const bool ok = upgrade_();
    FindWindow(wxID_OK)->Enable();
    FindWindow(wxID_CANCEL)->Enable();
    running_ = false;
    // A failed conversion ends the box just like "later", so the caller cannot tell the two apart
    // from the result.
    EndModal(ok ? wxID_OK : wxID_CANCEL);
  }
  // Escape and "Più tardi" do nothing while the conversion runs.
  void OnLater(wxCommandEvent&) {
    if (!running_) EndModal(wxID_CANCEL);
  }
  std::function<bool()> upgrade_;
  bool running_ = false;
};

// The active event loop; before the main loop runs (the start-up) there is none, and
// one is made for as long as this object lives.
class ActiveLoop {
 public:
  ActiveLoop() {
    // An active loop is used as it is; both members then stay empty and the destructor changes
    // nothing.
    if (wxEventLoopBase::GetActive()) return;
    own_ = std::make_unique<wxGUIEventLoop>();
    activate_ = std::make_unique<wxEventLoopActivator>(own_.get());
  }
  wxEventLoopBase* Get() const { return wxEventLoopBase::GetActive(); }

 private:
  // The order of these members matters. They are destroyed in reverse, so the activator restores
  // the previous loop before the loop it activated is deleted.
  std::unique_ptr<wxGUIEventLoop> own_;
  std::unique_ptr<wxEventLoopActivator> activate_;
};

// The caller's handle on a wait window: its life is the life of the window. The setters are
// forwarded on the calling thread without a switch, because the dialog stores the values and draws
// them later.
class WxWait : public WaitWindow {
 public:
  explicit WxWait(WaitDialog* dialog) : dialog_(dialog) {}
  // Windows may be touched on the user-interface thread alone, so the end is carried out there.
  // The destructor returns after the window has been hidden and given up for deletion.
  ~WxWait() override {
    WaitDialog* d = dialog_;
    RunOnUiThread([d] {
      d->EndWait();
      d->Destroy();
    });
  }
  void SetStatus(const std::string& text) override { dialog_->SetStatus(text); }
  void ShowProgress() override { dialog_->ShowProgress(); }
  void SetRange(long low, long high) override { dialog_->SetRange(low, high); }
  void SetPosition(long position) override { dialog_->SetPosition(position); }
  bool CancelRequested() const override { return dialog_->CancelRequested(); }

 private:
  WaitDialog* dialog_;
};

}  // namespace

void RunOnUiThread(const std::function<void()>& fn) {
  // On the user-interface thread the function runs directly. Queuing it and waiting would block
  // the very thread that has to run it.
  if (wxIsMainThread()) {
    fn();
    return;
  }
  std::promise<void> done;
  // Capturing by reference works because the caller waits below until the function has run. The
  // user-interface thread must keep serving events meanwhile: if it blocks waiting for this
  // worker, neither goes on.
  wxTheApp->CallAfter([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

// Call it on the user-interface thread, just before the box is made, because the answer depends on
// the window active at that moment. It may be null at start-up, and the dialog then has no parent.
wxWindow* WxPrompts::Parent() {
  wxWindow* active = wxGetActiveWindow();
  if (active) {
    wxWindow* top = wxGetTopLevelParent(active);
    // The print's progress window goes when the print ends, whatever is open over it:
    // a box asked meanwhile belongs to the window under it.
    if (top && top == PrintProgressWindow() && top->GetParent()) return top->GetParent();
    return top;
  }
  return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// Counts the waits on the user-interface thread; a worker that polls in PumpUntil does not show
// here.
bool WxPrompts::Pumping() { return g_pumpDepth.load() > 0; }

// ---- message box ----

AutoCloseMessageBox::AutoCloseMessageBox(wxWindow* parent, const MessageRequest& request)
    : wxDialog(parent, wxID_ANY, request.caption.empty() ? Utf8(PromptTexts::kAttention) : Core(request.caption)),
      timer_(this, kTimerId) {
  // This box always has an icon: a request without one gets the information icon.
  DialogLayout l(this, request.icon == PromptIcon::kNone ? PromptIcon::kInformation : request.icon);
  l.texts->Add(Text(this, Core(request.text), FromDIP(380)), 0);
  const int focused = FocusedAnswerOf(request);
  if (request.buttons == PromptButtons::kYesNo)
    l.Buttons({{wxID_YES, Utf8(PromptTexts::kYes)}, {wxID_NO, Utf8(PromptTexts::kNo)}},
              focused == kAnswerYes ? wxID_YES : wxID_NO);
  else if (request.buttons == PromptButtons::kOkCancel)
    l.Buttons({{wxID_OK, "OK"}, {wxID_CANCEL, Utf8(PromptTexts::kCancel)}},
              focused == kAnswerCancel ? wxID_CANCEL : wxID_OK);
  else
    l.Buttons({{wxID_OK, "OK"}});
  l.Finish();
  SetEscapeId(wxID_CANCEL);
  // wxDialog does not close by itself on Yes or No, so any button ends the box with its own id.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { EndModal(e.GetId()); });
  // Some of these boxes have no Cancel button for the escape id to press, so the key is caught
  // here and ends the box directly.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) {
      EndModal(wxID_CANCEL);
      return;
    }
    e.Skip();
  });
  Bind(wxEVT_TIMER, &AutoCloseMessageBox::OnTimer, this, kTimerId);
  // With a time of 0 the timer is not started and the box waits for the user.
  if (request.autoCloseMs > 0) timer_.StartOnce(request.autoCloseMs);
}

void AutoCloseMessageBox::OnTimer(wxTimerEvent&) { EndModal(wxID_OK); }

// Timed boxes and yes/no questions use AutoCloseMessageBox, the others the native message box.
// Whichever is shown, its wx id is turned into one of the kAnswer values before returning.
int WxPrompts::Message(const MessageRequest& request) {
  if (Unattended()) return headless_.Message(request);
  int answer = kAnswerCancel;
  RunOnUiThread([&] {
    // Questions are the program's own box: the toolkit's native one gives the focus to
    // its first button and lets Tab select its text.
    if (request.autoCloseMs > 0 || request.buttons == PromptButtons::kYesNo) {
      // A copy, because the request is const and the caption may have to be filled in. A timed box
      // without a caption is left as it is and gets its heading from the constructor.
      MessageRequest shown = request;
      if (request.autoCloseMs == 0 && shown.caption.empty()) shown.caption = PromptTexts::kTitle;
      AutoCloseMessageBox box(Parent(), shown);
      const int r = box.ShowModal();
      answer = r == wxID_YES ? kAnswerYes : r == wxID_NO ? kAnswerNo : r == wxID_OK ? kAnswerOk : kAnswerCancel;
      // Escape or closing a yes/no box by its frame answers No.
      if (request.buttons == PromptButtons::kYesNo && answer == kAnswerCancel) answer = kAnswerNo;
      return;
    }
    long style = StyleOf(request.icon);
    if (request.buttons == PromptButtons::kOkCancel) style |= wxOK | wxCANCEL;
    else style |= wxOK;
    wxMessageDialog box(Parent(), Core(request.text),
                        request.caption.empty() ? Utf8(PromptTexts::kTitle) : Core(request.caption), style);
    if (request.buttons == PromptButtons::kOkCancel) box.SetOKCancelLabels("OK", Utf8(PromptTexts::kCancel));
    const int r = box.ShowModal();
    // Closing the native box in some way other than OK counts as Cancel.
    answer = r == wxID_OK ? kAnswerOk : kAnswerCancel;
  });
  return answer;
}

// Asks with Yes and No but answers in OK and Cancel: Yes becomes kAnswerOk, and No, Escape and the
// close box become kAnswerCancel.
int WxPrompts::ConfirmDelete(const std::string& text) {
  if (Unattended()) return headless_.ConfirmDelete(text);
  int answer = kAnswerCancel;
  RunOnUiThread([&] {
    MessageRequest question;
    question.text = text;
    // Captions in a request are Windows-1252 and go through Core later, so the UTF-8 literal is
    // converted first.
    question.caption = Utf8ToCp1252(PromptTexts::kConfirm);
    question.icon = PromptIcon::kQuestion;
    question.buttons = PromptButtons::kYesNo;
    AutoCloseMessageBox box(Parent(), question);
    answer = box.ShowModal() == wxID_YES ? kAnswerOk : kAnswerCancel;
  });
  return answer;
}

// ---- do not show again ----

DontShowAgainDialog::DontShowAgainDialog(wxWindow* parent, const wxString& text, const wxString& boxLabel,
                                         bool yesNoIds, bool focusNo)
    : wxDialog(parent, wxID_ANY, Utf8(PromptTexts::kAttention)) {
  DialogLayout l(this, PromptIcon::kQuestion);
  l.texts->Add(Text(this, text, FromDIP(380)), 0, wxBOTTOM, FromDIP(12));
  box_ = new wxCheckBox(this, wxID_ANY, boxLabel);
  l.texts->Add(box_, 0);
  // The Yes button looks the same in both cases and just its id differs: AskYesNoRemembered
  // expects wxID_YES, AskDontShowAgain wxID_OK.
  const int yes = yesNoIds ? wxID_YES : wxID_OK;
  l.Buttons({{yes, Utf8(PromptTexts::kYes)}, {wxID_NO, Utf8(PromptTexts::kNo)}}, focusNo ? wxID_NO : yes);
  l.Finish();
  // The dialog has no Cancel button for the toolkit to press on Escape: the key ends
  // it with Cancel itself (the safe answer, as "No").
  SetEscapeId(wxID_NONE);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE && e.GetModifiers() == wxMOD_NONE) {
      EndModal(wxID_CANCEL);
      return;
    }
    e.Skip();
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { EndModal(e.GetId()); });
}

// Still valid after ShowModal, because the callers keep the dialog on the stack until they have
// read it.
bool DontShowAgainDialog::Ticked() const { return box_->IsChecked(); }

TickedAnswer WxPrompts::AskDontShowAgain(const std::string& text, int safeAnswer) {
  if (Unattended()) return headless_.AskDontShowAgain(text, safeAnswer);
  TickedAnswer a;
  RunOnUiThread([&] {
    // The focus starts on No unless OK is the safe answer, so that a hasty Enter gives the safe
    // one.
    DontShowAgainDialog d(Parent(), Core(text), Utf8(PromptTexts::kDontShowMessage), false, safeAnswer != kAnswerOk);
    const int r = d.ShowModal();
    a.answer = r == wxID_OK ? kAnswerOk : r == wxID_NO ? kAnswerNo : kAnswerCancel;
    // The tick is reported whatever the answer was, Escape included; the caller decides whether it
    // counts.
    a.dontShowAgain = d.Ticked();
  });
  return a;
}

int WxPrompts::AskYesNoRemembered(const std::string& text, bool rememberedYes, bool& remembered) {
  if (Unattended()) return headless_.AskYesNoRemembered(text, rememberedYes, remembered);
  // Once the user has asked not to see the box, the stored answer is returned without showing it.
  if (remembered) return rememberedYes ? kAnswerYes : kAnswerNo;
  int answer = kAnswerNo;
  RunOnUiThread([&] {
    DontShowAgainDialog d(Parent(), Core(text), Utf8(PromptTexts::kDontShowWindow), true, false);
    // Anything but Yes, Escape included, is a No.
    answer = d.ShowModal() == wxID_YES ? kAnswerYes : kAnswerNo;
    // Only the tick is handed back through this parameter. The answer that goes with it is the
    // return value, which the caller has to keep and pass as rememberedYes next time.
    remembered = d.Ticked();
  });
  return answer;
}

namespace {

// Runs dialog D modally on the user-interface thread: `ok` when it ends with OK,
// else `other`.
template <typename D, typename... Args>
int ModalAnswer(int ok, int other, const Args&... args) {
  int answer = other;
  RunOnUiThread([&] {
    // Parent and dialog are both made on the user-interface thread. The arguments may stay
    // references, because the calling thread waits until the dialog has ended.
    D dialog(WxPrompts::Parent(), args...);
    answer = dialog.ShowModal() == wxID_OK ? ok : other;
  });
  return answer;
}

}  // namespace

int WxPrompts::ReviewsWithoutSources() {
  if (Unattended()) return headless_.ReviewsWithoutSources();
  return ModalAnswer<SourcesDialog>(kAnswerOk, kAnswerCancel);
}

// Returns the position of the chosen review in names, or -1 when the box is cancelled. ModalAnswer
// does not fit here, since the selection has to be read before the dialog is destroyed.
int WxPrompts::ChooseReview(const std::string& review, const std::string& title, const std::string& source,
                            const std::vector<std::string>& names) {
  if (Unattended()) return headless_.ChooseReview(review, title, source, names);
  int chosen = -1;
  RunOnUiThread([&] {
    ChooseReviewDialog dialog(WxPrompts::Parent(), review, title, source, names);
    if (dialog.ShowModal() == wxID_OK) chosen = dialog.Chosen();
  });
  return chosen;
}

int WxPrompts::CorruptTable() {
  if (Unattended()) return headless_.CorruptTable();
  // Escape and the close box count as Cancel, so they lead to kCorruptExit and not to going on.
  return ModalAnswer<CorruptDialog>(kCorruptProceed, kCorruptExit);
}

int WxPrompts::OfferUpgrade(const std::function<bool()>& upgrade) {
  if (Unattended()) return headless_.OfferUpgrade(upgrade);
  // The answer is OK only if the user started the conversion and it returned true; the dialog
  // itself runs it.
  return ModalAnswer<UpgradeDialog>(kAnswerOk, kAnswerCancel, upgrade);
}

// ---- wait windows ----

WaitDialog::WaitDialog(wxWindow* parent, WaitKind kind, const wxString& text)
    : wxDialog(parent, wxID_ANY, kind == WaitKind::kBusy ? wxString() : Utf8(PromptTexts::kTitle), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | (kind == WaitKind::kBusy ? wxBORDER_RAISED : 0)),
      kind_(kind),
      tick_(this) {
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  const int wrap = FromDIP(320);
  auto* texts = new wxBoxSizer(wxVERTICAL);
  // The busy window has an animation and no gauge, so gauge_ stays null and ShowNow skips the bar.
  // The other kinds have a gauge, and one of them a cancel button as well.
  if (kind == WaitKind::kBusy) {
    // The animation is laid over this placeholder.
    auto* placeholder = new wxPanel(this, kAnimationPlaceholderId, wxDefaultPosition, FromDIP(wxSize(64, 32)));
    top->Add(placeholder, 0, wxALL, FromDIP(12));
    const wxFont title = TitleFont(this);
    texts->Add(Text(this, Utf8(PromptTexts::kBusy1), wrap, &title), 0, wxBOTTOM, FromDIP(4));
    status_ = Text(this, text.empty() ? Utf8(PromptTexts::kBusy2) : text, wrap);
    texts->Add(status_, 0);
  } else {
    top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)), 0,
             wxALL, FromDIP(12));
    wxString shown = text;
    if (shown.empty())
      shown = Utf8(kind == WaitKind::kRepair        ? PromptTexts::kRepair
                   : kind == WaitKind::kCancellable ? PromptTexts::kBusy2
                                                    : PromptTexts::kClosing);
    // The width is fixed, so that status texts of different lengths do not change the width of the
    // window.
    status_ = new wxStaticText(this, wxID_ANY, shown, wxDefaultPosition, wxSize(wrap, -1));
    status_->Wrap(wrap);
    texts->Add(status_, 0, wxEXPAND | wxBOTTOM, FromDIP(8));
    gauge_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(wrap, FromDIP(16)));
    texts->Add(gauge_, 0, wxEXPAND);
  }
  top->Add(texts, 1, wxALL | wxEXPAND, FromDIP(12));
  all->Add(top, 1, wxEXPAND);
  if (kind == WaitKind::kCancellable) {
    cancel_ = new wxButton(this, wxID_CANCEL, Utf8("Annulla"));
    all->Add(cancel_, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
    cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressCancel(); });
  }
  SetSizerAndFit(all);
  // The closing window shows its bar only when the close has progress to show.
  if (gauge_ && kind != WaitKind::kRepair && kind != WaitKind::kCancellable) gauge_->Hide();
  // Comes after the fit, when the placeholder has its place and size.
  if (kind == WaitKind::kBusy) ShowDialogAnimation(this, wxID_ANY, 301);
  // Enter and the close box do nothing: the job ends the window. Escape does nothing
  // either, except in the cancellable window, where it is "Annulla".
  Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) { e.Veto(); });
  // A key that is not passed on with Skip goes no further. That is how Enter is swallowed, and
  // Escape too once the cancel button is disabled.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE && cancel_ && cancel_->IsEnabled()) {
      PressCancel();
      return;
    }
    if (e.GetKeyCode() != WXK_ESCAPE && e.GetKeyCode() != WXK_RETURN) e.Skip();
  });
  Bind(wxEVT_TIMER, &WaitDialog::OnTick, this);
  // Ten times a second the timer draws what the job has stored. This works while the
  // user-interface thread is free, that is, with a job on another thread.
  tick_.Start(100);
  CentreOnParent();
}

// Stores the text and leaves the label alone, since the call may come from a worker. A text
// replaced before the next drawing is not shown.
void WaitDialog::SetStatus(const std::string& text) {
  std::lock_guard lock(mutex_);
  pendingStatus_ = text;
  statusChanged_ = true;
}

void WaitDialog::ShowProgress() { progressShown_ = true; }

void WaitDialog::SetRange(long low, long high) {
  low_ = low;
  high_ = high;
}

void WaitDialog::SetPosition(long position) {
  position_ = position;
  // A cancellable job that reports its progress thereby keeps the window alive. Events can
  // therefore be handled inside this call when it is made on the user-interface thread.
  if (kind_ == WaitKind::kCancellable) ServeInput();
}

void WaitDialog::PressCancel() {
  // Leaves just a note for the job, which goes on until it next asks CancelRequested. The window
  // stays open, and the disabled button shows that the press was taken.
  cancelled_ = true;
  cancel_->Disable();
}

void WaitDialog::EndWait() {
  // The other windows are enabled again before this one is hidden. The other way round, the system
  // would find no enabled window of the program to activate and could bring another program to the
  // front.
  others_.reset();
  Hide();
}

bool WaitDialog::CancelRequested() {
  if (kind_ != WaitKind::kCancellable) return false;
  // Input is served before the flag is read, so that a click still waiting in the queue can count
  // at once.
  ServeInput();
  return cancelled_.load();
}

// The job runs on the user-interface thread, so the window's timer never gets its
// turn: about twenty times a second the texts and the bar are brought up to date and
// the user's input is served. Only this window takes input meanwhile, so no command
// of the main window can start in the middle of the job.
void WaitDialog::ServeInput() {
  // From a worker there is nothing to serve: the user-interface thread is free and the timer does
  // the drawing.
  if (!wxIsMainThread()) return;
  const auto now = std::chrono::steady_clock::now();
  // Keeps frequent calls cheap: after a turn at 0 ms, a call at 30 ms returns here and one at 60
  // ms is served.
  if (now - served_ < std::chrono::milliseconds(50)) return;
  served_ = now;
  // Made on the first turn and kept until EndWait, so the other windows do not flicker between
  // enabled and disabled.
  if (!others_) others_ = std::make_unique<wxWindowDisabler>(this);
  ShowNow();
  ActiveLoop loop;
  // Serves painting and user input and leaves events of other kinds, such as timers, in the queue.
  // ActiveLoop provides a loop when the job runs before the main loop does.
  loop.Get()->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
}

void WaitDialog::OnTick(wxTimerEvent&) { ShowNow(); }

void WaitDialog::ShowNow() {
  {
    std::lock_guard lock(mutex_);
    if (statusChanged_ && status_) {
      // SetLabelText shows an ampersand in the text as it is instead of taking it as a shortcut
      // mark. The new text has to be wrapped again, because Wrap works by putting line breaks into
      // the label.
      status_->SetLabelText(Core(pendingStatus_));
      status_->Wrap(FromDIP(320));
      statusChanged_ = false;
    }
  }
  if (!gauge_) return;
  // Reveals the bar that the constructor hid, once, and then makes the window larger to hold it.
  if (progressShown_ && !gauge_->IsShown()) {
    gauge_->Show();
    Layout();
    Fit();
  }
  // At least 1, so that an empty or reversed range does not divide by zero.
  const long span = std::max(1L, high_ - low_);
  gauge_->SetRange(1000);
  // The bar counts in thousandths. With a range of 200 to 600, position 300 gives 100 * 1000 / 400
  // = 250, a quarter of the bar; positions outside the range stop at its ends.
  gauge_->SetValue(static_cast<int>(std::clamp((position_ - low_) * 1000 / span, 0L, 1000L)));
}

std::unique_ptr<WaitWindow> WxPrompts::OpenWait(WaitKind kind, const std::string& text) {
  WaitDialog* dialog = nullptr;
  RunOnUiThread([&] {
    dialog = new WaitDialog(Parent(), kind, Core(text));
    dialog->Show();
    // Paints at once, because the job may start right away and keep the event loop from doing it.
    dialog->Update();
  });
  // From here on the returned object decides when the window goes: the caller keeps it for the
  // length of the job.
  return std::make_unique<WxWait>(dialog);
}

void WxPrompts::PumpUntil(const std::function<bool()>& done) {
  if (!wxIsMainThread()) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A worker has no events to serve and just tests the condition every 10 ms.
    return;
  }
  ++g_pumpDepth;
  // Also lets the wait work at start-up, before the main loop exists.
  ActiveLoop active;
  wxEventLoopBase* loop = active.Get();
  while (!done()) {
    // Waits up to 100 ms for an event, serves what is waiting, then tests again.
    loop->DispatchTimeout(100);
    while (loop->Pending() && !done()) loop->Dispatch();
    // Runs functions queued with CallAfter, which is how a worker in RunOnUiThread gets its turn
    // while this thread waits for it.
    wxTheApp->ProcessPendingEvents();
    // Idle work includes the deletion of windows given up with Destroy, such as finished wait
    // windows.
    loop->ProcessIdle();
  }
  --g_pumpDepth;
}

}  // namespace cv
