// The windows of the pages "Funzioni generali", "Impostazioni e-mail" and "Automazione".
#include <wx/fontenum.h>
#include <wx/gbsizer.h>
#include <wx/timectrl.h>
#include <wx/wx.h>

#include "app/option_pages.h"
#include "app/ui/options_panels.h"
#include "platform/ui/control_label.h"
#include "panes/ui/review_picker.h"
#include "app/appearance.h"
#include "panes/ui/font_faces.h"
#include "platform/string_table.h"

namespace cv::optui {
namespace {

// The sans-serif faces of the desktop that write text, which the family list offers
// after its four.
std::vector<std::string> ScreenSansSerifFaces() {
  // Collects each desktop face with a verdict on whether it looks sans-serif. No face is dropped
  // here, so a rejected one still reaches ExtraFamilies(), marked false.
  std::vector<std::pair<std::string, bool>> faces;
  // The core receives the name in Windows-1252, the encoding of the settings, while
  // LooksSansSerif() judges the face by its unconverted name and its other properties.
  for (const DesktopFace& f : DesktopFaces())
    faces.emplace_back(Utf8ToCp1252(f.name), LooksSansSerif({f.name, f.fixedPitch, f.writesText, f.alias}));
  return COptAppearence::ExtraFamilies(faces);
}

// A row of a label and a control (made before its label, which is linked to it).
void Row(wxFlexGridSizer* grid, wxWindow* parent, const char* label, wxWindow* control) {
  // Adds two cells, label then control. In a grid of four columns two calls therefore fill one
  // line, and the order of the calls decides which pairs stand side by side.
  wxStaticText* text = Label(parent, label);
  LabelFor(text, control);
  grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(Stretched(control), 1, wxEXPAND);
}

// ---- "Funzioni generali" ----

class AppearancePanel : public OptionPanel {
 public:
  // The cast is unchecked: the model must really be a COptAppearence. m_ refers to the same object
  // the base class receives, so linked fields and those moved by hand end up in one place.
  AppearancePanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptAppearence&>(model)) {
    const int gap = FromDIP(kGap);
    auto* questions = Group(this, "Nascondi finestra di conferma");
    auto* grid = new wxGridSizer(2, gap, gap * 3);
    save_ = Check(questions->GetStaticBox(), "Salva articolo", "hideSavePopup");
    delete_ = Check(questions->GetStaticBox(), "Elimina articolo", "hideDeletePopup");
    noNet_ = Check(questions->GetStaticBox(), "Rete inaccessibile", "hideNoNetPopup");
    duplicates_ = Check(questions->GetStaticBox(), "Elimina articoli duplicati", "hideDeleteDupPopup");
    // The grid has two columns and fills row by row: save and delete share the first line, network
    // and duplicates the second.
    for (wxWindow* w : {save_, delete_, noNet_, duplicates_}) grid->Add(w);
    questions->Add(grid, 0, wxALL, gap);

    auto* fonts = Group(this, "Carattere degli elenchi");
    auto* fontGrid = new wxFlexGridSizer(2, gap, gap * 2);
    fontGrid->AddGrowableCol(1);
    wxStaticText* familyLabel = Label(fonts->GetStaticBox(), "Tipo carattere:");
    family_ = DropDown(fonts->GetStaticBox(), "fontFamily", 220);
    for (const std::string& name : COptAppearence::FixedFamilies()) family_->Append(Core(name));
    // The main window's own font list is used only if that window exists and the hook is set.
    // Testing the hook here matters, because the loop below calls it without a further check.
    const bool fromMainWindow = m_.Host().HasMainWindow() && TheOptionsWindowHooks().mainWindowFonts;
    for (const std::string& name : fromMainWindow ? TheOptionsWindowHooks().mainWindowFonts() : ScreenSansSerifFaces())
      family_->Append(Core(name));
    wxStaticText* sizeLabel = Label(fonts->GetStaticBox(), "Dimensione:");
    size_ = DropDown(fonts->GetStaticBox(), "pointSize", 90);
    for (const std::string& size : COptAppearence::Sizes()) size_->Append(Core(size));
    fontGrid->Add(familyLabel, 0, wxALIGN_CENTER_VERTICAL);
    fontGrid->Add(Stretched(family_), 1, wxEXPAND);
    fontGrid->Add(sizeLabel, 0, wxALIGN_CENTER_VERTICAL);
    fontGrid->Add(size_, 0);
    LabelFor(familyLabel, family_);
    LabelFor(sizeLabel, size_);
    fonts->Add(fontGrid, 0, wxALL | wxEXPAND, gap);

    auto* look = Group(this, "Aspetto della finestra principale");
    office_ = Radio(look->GetStaticBox(), "Office 2003", "lookOffice2003", true);
    studio_ = Radio(look->GetStaticBox(), "Visual Studio 2005", "lookVisualStudio2005", false);
    auto* looks = new wxBoxSizer(wxHORIZONTAL);
    looks->Add(office_, 0, wxRIGHT, gap * 4);
    looks->Add(studio_);
    look->Add(looks, 0, wxALL, gap);

    doubles_ = Check(this, "Non scaricare gli articoli doppi su rassegne diverse", "bAutoDeleteDouble");
    copyTitle_ = Check(this, "Ricopia il titolo e il nome della fonte nel convertitore", "bDuplicateTitle");

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(questions, 0, wxEXPAND | wxBOTTOM, gap * 2);
    all->Add(fonts, 0, wxEXPAND | wxBOTTOM, gap * 2);
    all->Add(look, 0, wxEXPAND | wxBOTTOM, gap * 2);
    all->Add(doubles_, 0, wxBOTTOM, gap);
    all->Add(copyTitle_);
    SetSizer(all);
    // A link ties a control to its field in the model, and PutLinked() and GetLinked() then move
    // the values. Family and size are not linked: ToControls() and FromControls() convert them by
    // hand, and the family also has to pass the check for unknown faces.
    Link(save_, m_.hideSave);
    Link(delete_, m_.hideDelete);
    Link(noNet_, m_.hideNoNet);
    Link(duplicates_, m_.hideDeleteDup);
    Link(office_, studio_, m_.look);  // 0 Office 2003, 1 Visual Studio 2005
    Link(doubles_, m_.autoDeleteDouble);
    Link(copyTitle_, m_.duplicateTitle);
    // A name typed that is no font goes back to the face shown before, as the field is
    // left: the lists would otherwise be drawn in whatever face the desktop puts in
    // its place.
    family_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
      // A name picked from the list needs no check, so it becomes the text to go back to at once.
      // After picking "Verdana" and then typing a name that is no font, the field returns to
      // "Verdana", not to the face loaded at first.
      accepted_ = family_->GetValue();
      // Without Skip() the command event would stop here and not travel on to handlers of the
      // parent windows.
      e.Skip();
    });
    family_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      PutBackUnknownFace();
      // The native control needs the focus event for its own work, so it must be passed on.
      e.Skip();
    });
  }

  void ToControls() override {
    PutLinked();
    // A face of the settings that is not installed is not the one the lists are drawn
    // with: the page shows the face in use, and keeps the stored name unless the user
    // chooses another.
    shownInUse_.clear();
    // The settings keep the name in Windows-1252, while the font lookup takes UTF-8.
    const std::string stored = Cp1252ToUtf8(m_.family);
    if (!FaceInstalled(stored)) shownInUse_ = PaneFaceInUse();
    // An empty shownInUse_ means that the stored face is installed and can be shown as it is.
    // Otherwise the field shows the face in use, and FromControls() relies on this same string to
    // tell whether the user changed it.
    family_->SetValue(shownInUse_.empty() ? Core(m_.family) : shownInUse_);
    // Must follow SetValue(): the text just shown becomes the one to which an unknown name goes
    // back.
    accepted_ = family_->GetValue();
    size_->SetValue(Core(m_.size));
  }

  void FromControls() override {
    GetLinked();
    // The values may be read while the family field still has the focus, before its focus handler
    // has run. The check is therefore repeated here, and it must come before the field is read
    // below.
    PutBackUnknownFace();
    // Suppose the settings name a missing face "X" and the page shows "Arial" in its place. If the
    // field still says "Arial", "X" stays stored; if it says "Verdana", that is stored. With an
    // installed face shownInUse_ is empty and the field's text is taken each time.
    if (shownInUse_.empty() || family_->GetValue() != shownInUse_) m_.family = ToCore(family_->GetValue());
    m_.size = ToCore(size_->GetValue());
  }

 private:
  // The family field keeps a name of its list (written as the list writes it) or of an
  // installed font; any other text is replaced by the name it held before.
  void PutBackUnknownFace() {
    wxString typed = family_->GetValue();
    typed.Trim(true).Trim(false);
    if (typed == accepted_) return;
    // The search ignores case, so "arial" finds the entry "Arial" and the list's spelling is the
    // one kept. The list comes before the installed fonts because its entries are accepted even
    // when FaceInstalled() would not know them.
    const int listed = family_->FindString(typed, false);
    if (listed != wxNOT_FOUND) {
      accepted_ = family_->GetString(static_cast<unsigned>(listed));
    } else if (FaceInstalled(typed.utf8_string())) {
      // A font outside the list is kept as typed, without the spaces around it.
      accepted_ = typed;
    }
    // If neither test accepted the text, accepted_ still holds the former name, and this line puts
    // it back. If one did, it writes the accepted spelling.
    if (family_->GetValue() != accepted_) family_->SetValue(accepted_);
  }

  COptAppearence& m_;
  wxCheckBox *save_, *delete_, *noNet_, *duplicates_, *doubles_, *copyTitle_;
  wxComboBox *family_, *size_;
  wxRadioButton *office_, *studio_;
  // The face shown in place of a stored one that is not installed; empty when the stored face
  // itself is shown. ToControls() sets it anew each time.
  wxString shownInUse_;
  wxString accepted_;  // the family's text before the user typed into it
};

// ---- "Impostazioni e-mail" ----

class MailPanel : public OptionPanel {
 public:
  // The model must be a COptAdvMail, as the cast is not checked. Controls that switch others on
  // and off need no handlers of their own: one handler for the whole page brings the model up to
  // date and applies the rules again.
  MailPanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptAdvMail&>(model)) {
    const int gap = FromDIP(kGap);
    auto* client = Group(this, "Programma di posta del desktop");
    wxWindow* box = client->GetStaticBox();
    noMapi_ = Check(box, "Non usare MAPI, invia sempre tramite il server Clipvane", "noMapi");
    defaultProfile_ = Radio(box, "Usa il profilo MAPI predefinito", "defaultProfile", true);
    namedProfile_ = Radio(box, "Usa il seguente profilo MAPI:", "namedProfile", false);
    profile_ = Edit(box, "mapiProfile", 0, 180);
    mapiPassword_ = Edit(box, "mapiPassword", wxTE_PASSWORD, 180);
    mapiPasswordLabel_ = Label(box, "Password:");
    client->Add(noMapi_, 0, wxALL, gap);
    client->Add(defaultProfile_, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
    auto* named = new wxFlexGridSizer(2, gap, gap * 2);
    named->Add(namedProfile_, 0, wxALIGN_CENTER_VERTICAL);
    named->Add(profile_);
    named->Add(mapiPasswordLabel_, 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT);
    named->Add(mapiPassword_);
    // The radio button itself serves as the label of the profile field, so no separate text is
    // made.
    LabelFor(namedProfile_, profile_);
    LabelFor(mapiPasswordLabel_, mapiPassword_);
    client->Add(named, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);

    auto* smtpGroup = Group(this, "Server SMTP");
    // From here on box is the second group's frame. The controls below must be created after this
    // change, or they would become children of the first group.
    box = smtpGroup->GetStaticBox();
    smtp_ = Check(box, "Invia tramite server SMTP", "bSmtp");
    smtpGroup->Add(smtp_, 0, wxALL, gap);
    auto* grid = new wxFlexGridSizer(4, gap, gap * 2);
    // Columns 1 and 3 hold the fields and share the spare width; columns 0 and 2 hold the labels
    // and keep their size.
    grid->AddGrowableCol(1);
    grid->AddGrowableCol(3);
    name_ = Edit(box, "Name");
    email_ = Edit(box, "Email");
    server_ = Edit(box, "Server");
    port_ = Edit(box, "Port", 0, 70);
    ssl_ = Check(box, "SSL", "bSSL");
    login_ = DropList(box, "Authorization");
    // The position in this list is the value kept in m_.login: 0 is "Nessuna", 2 is "AUTH LOGIN".
    // Reordering the entries or inserting one in the middle would change the meaning of settings
    // already stored.
    for (const char* method : {"Nessuna", "CRAM MD5", "AUTH LOGIN", "AUTH PLAIN", "NTLM"}) login_->Append(Utf8(method));
    user_ = Edit(box, "Username");
    password_ = Edit(box, "Password", wxTE_PASSWORD);
    Row(grid, box, "Nome", name_);
    Row(grid, box, "Indirizzo email", email_);
    Row(grid, box, "Server SMTP", server_);
    // Port and SSL share one cell, so that the line still counts four cells.
    auto* portRow = new wxBoxSizer(wxHORIZONTAL);
    portRow->Add(port_, 0, wxRIGHT, gap * 2);
    portRow->Add(ssl_, 0, wxALIGN_CENTER_VERTICAL);
    wxStaticText* portLabel = Label(box, "Porta");
    LabelFor(portLabel, port_);
    grid->Add(portLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(portRow);
    wxStaticText* loginLabel = Label(box, "Autenticazione");
    LabelFor(loginLabel, login_);
    grid->Add(loginLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(login_, 0, wxEXPAND);
    // The two empty cells fill columns 2 and 3 of the authentication line. Without them "Utente"
    // would move up beside the login method, and the password would start the next line.
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    Row(grid, box, "Utente", user_);
    Row(grid, box, "Password", password_);
    smtpGroup->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(client, 0, wxEXPAND | wxBOTTOM, gap * 2);
    all->Add(smtpGroup, 0, wxEXPAND);
    SetSizer(all);
    // The order matters: Rules() asks the model, not the controls, so the choice just made has to
    // be in the model first. The other way round, the page would be enabled according to the
    // previous choice.
    OnAnyChoice(this, [this] {
      FromControls();
      Rules();
    });
    Link(mapiPassword_, m_.mapiPassword);
    Link(profile_, m_.mapiProfile);
    Link(defaultProfile_, namedProfile_, m_.profileIndex);
    Link(noMapi_, m_.noMapi);
    Link(smtp_, m_.smtp);
    Link(ssl_, m_.ssl);
    Link(name_, m_.senderName);
    Link(server_, m_.server);
    Link(email_, m_.senderEmail);
    Link(port_, m_.port);
    Link(user_, m_.user);
    Link(password_, m_.password);
  }

  void ToControls() override {
    PutLinked();
    // The login list is not linked, so its index is set by hand here and read by hand in
    // FromControls().
    login_->SetSelection(m_.login);
    Rules();
  }

  void FromControls() override {
    GetLinked();
    // GetSelection() gives -1 when nothing is chosen; that is stored as 0, "Nessuna", so the model
    // never receives a negative index from here.
    m_.login = std::max(0, login_->GetSelection());
  }

 private:
  void Rules() {
    // Which fields are usable is decided by the model; this method only carries the answer to the
    // controls. A new condition belongs in UpdateControls().
    const auto e = m_.UpdateControls();
    noMapi_->Enable(e.noMapi);
    defaultProfile_->Enable(e.profileChoice);
    namedProfile_->Enable(e.profileChoice);
    // The casts are needed because a braced list in a loop must have one element type, and text
    // fields are mixed here with a static text. The label is greyed together with its field.
    for (wxWindow* w : {static_cast<wxWindow*>(profile_), static_cast<wxWindow*>(mapiPassword_),
                        static_cast<wxWindow*>(mapiPasswordLabel_)})
      w->Enable(e.profileFields);
    for (wxWindow* w : {static_cast<wxWindow*>(name_), static_cast<wxWindow*>(email_), static_cast<wxWindow*>(server_),
                        static_cast<wxWindow*>(port_), static_cast<wxWindow*>(ssl_), static_cast<wxWindow*>(login_)})
      w->Enable(e.smtpFields);
    user_->Enable(e.smtpLogin);
    password_->Enable(e.smtpLogin);
  }

  COptAdvMail& m_;
  wxCheckBox *noMapi_, *smtp_, *ssl_;
  wxRadioButton *defaultProfile_, *namedProfile_;
  wxTextCtrl *profile_, *mapiPassword_, *name_, *email_, *server_, *port_, *user_, *password_;
  wxStaticText* mapiPasswordLabel_;
  wxChoice* login_;
};

// ---- "Automazione" ----

class AutomationPanel : public OptionPanel {
 public:
  // The model must be a COptAutomation, as the cast is not checked. Most controls are linked to
  // fields; the two times, the print choice and the category are moved by hand in ToControls() and
  // FromControls().
  AutomationPanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptAutomation&>(model)) {
    const int gap = FromDIP(kGap);
    autoRuns_ = Check(this, "&Attiva Clipvane", "autoDownload");

    auto* schedule = Group(this, "Aggiornamento automatico");
    wxWindow* box = schedule->GetStaticBox();
    atTimes_ = Check(box, "Alle ore", "atTimes");
    second_ = Check(box, "e alle ore", "secondTimeOn");
    // Each time with what a run at that time does after the download, side by side.
    auto* times = new wxBoxSizer(wxHORIZONTAL);
    // Slot 0 is the first time and slot 1 the second, here and in the model's slot arrays. The two
    // columns differ only in names and in the check box that heads them.
    for (int slot = 0; slot < 2; ++slot) {
      time_[slot] = new wxTimePickerCtrl(box, wxID_ANY);
      time_[slot]->SetName(slot == 0 ? "firstTime" : "secondTime");
      search_[slot] = Check(box, "Aggiorna", slot == 0 ? "bAggiorna1" : "bAggiorna2");
      print_[slot] = Check(box, "Stampa", slot == 0 ? "bStampa1" : "bStampa2");
      mail_[slot] = Check(box, "Invia", slot == 0 ? "bInvia1" : "bInvia2");
      publish_[slot] = Check(box, "Pubblica", slot == 0 ? "bPubblica1" : "bPubblica2");
      auto* column = new wxBoxSizer(wxVERTICAL);
      auto* head = new wxBoxSizer(wxHORIZONTAL);
      head->Add(slot == 0 ? atTimes_ : second_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
      head->Add(time_[slot], 0, wxALIGN_CENTER_VERTICAL);
      // The check box that switches the time on also acts as the label of its picker.
      LabelFor(slot == 0 ? atTimes_ : second_, time_[slot]);
      column->Add(head, 0, wxBOTTOM, gap);
      auto* actions = new wxGridSizer(2, gap, gap * 2);
      for (wxWindow* w : {search_[slot], print_[slot], mail_[slot], publish_[slot]}) actions->Add(w);
      column->Add(actions, 0, wxLEFT, gap * 4);
      times->Add(column, 1, wxRIGHT, gap * 3);
    }
    schedule->Add(times, 0, wxALL, gap);
    auto* days = new wxBoxSizer(wxHORIZONTAL);
    // The week starts on Sunday, and the position is also the index into m_.weekdays: "dom" is 0,
    // "gio" is 4. The order must stay in step with the model.
    const char* names[7] = {"dom", "lun", "mar", "mer", "gio", "ven", "sab"};
    for (int d = 0; d < 7; ++d) {
      day_[d] = Check(box, names[d], names[d]);
      days->Add(day_[d], 0, wxRIGHT, gap * 2);
    }
    schedule->Add(days, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);

    auto* after = Group(this, "Dopo l'aggiornamento automatico");
    box = after->GetStaticBox();
    auto* grid = new wxGridBagSizer(gap, gap * 2);
    printAfter_ = Check(box, "&Stampa", "printAfterRun");
    printChoice_ = new CComboBoxFolder(box, wxID_ANY);
    printChoice_->SetName("printChoice");
    mailAfter_ = Check(box, "&Invia", "mailAfterRun");
    mailDetails_ = Button(box, "&Dettagli...", "mailDetails");
    publishAfter_ = Check(box, "&Pubblica", "bPublish");
    publishDetails_ = Button(box, "D&ettagli...", "publishDetails");
    withErrors_ = Check(box, "con errori", "withErrors");
    noDuplicates_ = Check(box, "doppi", "bNoDupPublish");
    noSameTitle_ = Check(box, "con stesso titolo.", "bNoSameTitPublish");
    flag_ = Check(box, "Contrassegna gli articoli come", "bAutoFlag");
    category_ = DropList(box, "autoFlag");
    sound_ = Check(box, "Esegui il suono", "bAutoSound");
    soundFile_ = Edit(box, "autoSound");
    browse_ = Button(box, "Sfoglia...", "soundBrowse");
    LabelFor(flag_, category_);
    LabelFor(sound_, soundFile_);
    const int middle = wxALIGN_CENTER_VERTICAL;
    // The first pair is row and column, the second the number of rows and columns covered. The
    // print choice, for example, starts in column 1 and covers columns 1 and 2, while the sound
    // line uses them separately for the file and its button.
    grid->Add(printAfter_, {0, 0}, {1, 1}, middle);
    grid->Add(printChoice_, {0, 1}, {1, 2}, wxEXPAND);
    grid->Add(mailAfter_, {1, 0}, {1, 1}, middle);
    grid->Add(mailDetails_, {1, 1});
    grid->Add(publishAfter_, {2, 0}, {1, 1}, middle);
    grid->Add(publishDetails_, {2, 1});
    auto* hide = new wxBoxSizer(wxHORIZONTAL);
    hide->Add(Label(box, "Nascondi articoli:"), 0, middle | wxRIGHT, gap);
    for (wxWindow* w : {withErrors_, noDuplicates_, noSameTitle_}) hide->Add(w, 0, middle | wxRIGHT, gap);
    grid->Add(hide, {3, 0}, {1, 3}, wxLEFT, gap * 4);
    grid->Add(flag_, {4, 0}, {1, 1}, middle);
    grid->Add(category_, {4, 1}, {1, 2});
    grid->Add(sound_, {5, 0}, {1, 1}, middle);
    grid->Add(soundFile_, {5, 1}, {1, 1}, wxEXPAND);
    grid->Add(browse_, {5, 2});
    grid->AddGrowableCol(1);
    after->Add(grid, 0, wxEXPAND | wxALL, gap);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(autoRuns_, 0, wxBOTTOM, gap * 2);
    all->Add(schedule, 0, wxEXPAND | wxBOTTOM, gap * 2);
    all->Add(after, 0, wxEXPAND);
    SetSizer(all);

    // The model is filled before the rules are asked, since they look at the model and not at the
    // controls.
    OnAnyChoice(this, [this] {
      FromControls();
      Rules();
    });
    // The hook is called without a test because Rules() keeps this button disabled while the hook
    // is empty. The same holds for the publications button below.
    mailDetails_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TheOptionsWindowHooks().editMailAutomation(this); });
    publishDetails_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TheOptionsWindowHooks().editPublications(this); });
    browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // ToControls() below rewrites the whole page from the model, so what the user has entered
      // must be saved there first; otherwise choosing a sound would undo, say, a time just
      // changed.
      FromControls();
      const std::string path = ChooseFile(this, LoadResString(764), LoadResString(726), m_.soundFile);
      // An empty path means no file was chosen: the sound file stays as it was and the page need
      // not be filled again.
      if (path.empty()) return;
      m_.soundFile = path;
      ToControls();
    });
    Link(autoRuns_, m_.autoRuns);
    Link(atTimes_, m_.atTimes);
    Link(second_, m_.secondOn);
    for (size_t d = 0; d < 7; ++d) Link(day_[d], m_.weekdays[d]);
    for (size_t slot = 0; slot < 2; ++slot) {
      Link(search_[slot], m_.searchSlot[slot]);
      Link(print_[slot], m_.printSlot[slot]);
      Link(mail_[slot], m_.mailSlot[slot]);
      Link(publish_[slot], m_.publishSlot[slot]);
    }
    Link(printAfter_, m_.printAfterRun);
    Link(mailAfter_, m_.mailAfterRun);
    Link(publishAfter_, m_.publishAfterRun);
    Link(withErrors_, m_.withErrors);
    Link(noDuplicates_, m_.noDuplicates);
    Link(noSameTitle_, m_.noSameTitle);
    Link(flag_, m_.flagOn);
    Link(sound_, m_.soundOn);
    Link(soundFile_, m_.soundFile);
  }

  void ToControls() override {
    // The picker reads the filters and their reviews itself; a choice it does not
    // hold leaves its first entry chosen.
    if (!printChoice_->DropTree()) printChoice_->CreateDropTree();
    printChoice_->SelectItemData(m_.printFilter, m_.printReview);
    // This method can run more than once, for instance after a sound is chosen, so the old entries
    // go first or each category would appear twice. The selection can be set only after the list
    // is filled.
    category_->Clear();
    for (const auto& [id, name] : m_.categories) category_->Append(Core(name));
    category_->SetSelection(m_.categoryIndex);
    // Times are kept as minutes from midnight: 870 gives 870 / 60 = 14 hours and 870 % 60 = 30
    // minutes. The % 24 brings 1440 back to 0:00, because the picker takes no hour 24.
    time_[0]->SetTime(m_.firstTime / 60 % 24, m_.firstTime % 60, 0);
    time_[1]->SetTime(m_.secondTime / 60 % 24, m_.secondTime % 60, 0);
    PutLinked();
    // Comes last, when the fields have their values and the lists are filled.
    Rules();
  }

  void FromControls() override {
    GetLinked();
    int h = 0, min = 0, s = 0;
    // The reverse of ToControls(): 14:30 becomes 14 * 60 + 30 = 870, and seconds are dropped. If
    // the picker gives no time, the model keeps its former value.
    if (time_[0]->GetTime(&h, &min, &s)) m_.firstTime = h * 60 + min;
    if (time_[1]->GetTime(&h, &min, &s)) m_.secondTime = h * 60 + min;
    m_.printFilter = printChoice_->ChosenFilterId();
    m_.printReview = printChoice_->ChosenReviewId();
    // With no category chosen, as when the list is empty, the selection is -1 and the stored index
    // is left alone. The login method of the mail page instead falls back to 0.
    if (category_->GetSelection() >= 0) m_.categoryIndex = category_->GetSelection();
  }

 private:
  void Rules() {
    // The conditions come from the model's own Rules(); the page adds only the test that a hook
    // exists for each details button.
    const auto e = m_.Rules();
    printChoice_->Enable(e.printChoice);
    mailDetails_->Enable(e.mail && TheOptionsWindowHooks().editMailAutomation);
    publishDetails_->Enable(e.publish && TheOptionsWindowHooks().editPublications);
    // The actions of both times follow the same flags as the matching controls for after the run:
    // the print boxes, for instance, are enabled together with the print choice.
    for (size_t slot = 0; slot < 2; ++slot) {
      print_[slot]->Enable(e.printChoice);
      mail_[slot]->Enable(e.mail);
      publish_[slot]->Enable(e.publish);
    }
    // The first time's flag also governs the weekdays and the box that turns on the second time.
    // The second time's flag reaches only its own picker and its "Aggiorna" box.
    time_[0]->Enable(e.firstTime);
    search_[0]->Enable(e.firstTime);
    second_->Enable(e.firstTime);
    for (wxCheckBox* day : day_) day->Enable(e.firstTime);
    time_[1]->Enable(e.secondTime);
    search_[1]->Enable(e.secondTime);
    // The box and its category list have separate flags, so the list can be disabled while the box
    // stays usable.
    flag_->Enable(e.flag);
    category_->Enable(e.flagCategory);
    soundFile_->Enable(e.sound);
    browse_->Enable(e.sound);
  }

  COptAutomation& m_;
  wxCheckBox *autoRuns_, *atTimes_, *second_;
  // Index 0 is the first time and 1 the second, as in the arrays of check boxes below; day_
  // instead runs from Sunday to Saturday.
  wxTimePickerCtrl* time_[2];
  wxCheckBox *search_[2], *print_[2], *mail_[2], *publish_[2], *day_[7];
  wxCheckBox *printAfter_, *mailAfter_, *publishAfter_, *withErrors_, *noDuplicates_, *noSameTitle_, *flag_, *sound_;
  CComboBoxFolder* printChoice_;
  wxChoice* category_;
  wxButton *mailDetails_, *publishDetails_, *browse_;
  wxTextCtrl* soundFile_;
};

}  // namespace

// The panel classes are local to this source, so other code creates them through these three
// functions. Each must be given the model class of its own page, because the constructors cast it
// without a check.
OptionPanel* MakeAppearancePanel(wxWindow* parent, COptDialog& model) { return new AppearancePanel(parent, model); }
OptionPanel* MakeMailPanel(wxWindow* parent, COptDialog& model) { return new MailPanel(parent, model); }
OptionPanel* MakeAutomationPanel(wxWindow* parent, COptDialog& model) { return new AutomationPanel(parent, model); }

}  // namespace cv::optui
