// The windows of the pages "Archiviazione automatica", "Classificazione automatica",
// "Rassegne" and "Connessione".
#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/wx.h>

#include "app/option_pages.h"
#include "app/ui/options_panels.h"
#include "platform/ui/control_label.h"
#include "platform/string_table.h"

namespace cv::optui {
namespace {

constexpr int kTextResetQuestion = 354;
constexpr int kTextReviewsPage = 356;
constexpr int kTextConnected = 248;
constexpr int kTextNotConnected = 249;
// This text goes through Tell as a std::string and not through Utf8 as the labels do, so its
// accented letter is the single byte \xE8, where the paragraphs below write the two bytes
// \xC3\xA8.
constexpr const char* kTableClosed =
    "L'archivio degli articoli non \xE8 accessibile: i dati dell'apprendimento non sono stati azzerati.";

// ---- "Archiviazione automatica" ----

class BackupPanel : public OptionPanel {
 public:
  // The cast is unchecked: MakeOptionPanel has to pass the model of the backup page. m_ is the
  // same object as Model(), seen as its own type.
  BackupPanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptBackup&>(model)) {
    const int gap = FromDIP(kGap);
    autoOn_ = Check(this, "Esegui l'archiviazione automatica ogni", "bAutoBackup");
    days_ = Edit(this, "nBackupDays", 0, 60);
    LabelFor(autoOn_, days_);
    auto* every = new wxBoxSizer(wxHORIZONTAL);
    every->Add(autoOn_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    every->Add(days_, 0, wxRIGHT, gap);
    every->Add(Label(this, "giorni"), 0, wxALIGN_CENTER_VERTICAL);

    auto* group = Group(this, "Impostazioni per l'archiviazione automatica");
    wxWindow* box = group->GetStaticBox();
    notify_ = Check(box, "Avvisa prima di archiviare automaticamente", "bNotifyBackup");
    // A text is the label (for its keys and for a screen reader) of the control that
    // follows it in the tab order. The words either side of the months field are both
    // made before it, and the first is put just before the field: it names the field,
    // and the second, after the field on the screen, names no control. Made after the
    // field, the second would name the radio button below, whose accessible then fails
    // the toolkit's check of its radio group.
    auto* ageBefore = Label(box, "Seleziona gli articoli di");
    auto* ageAfter = Label(box, "mese/i fa");
    months_ = Edit(box, "nBackupMonths", 0, 60);
    LabelFor(ageBefore, months_);
    auto* age = new wxBoxSizer(wxHORIZONTAL);
    age->Add(ageBefore, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    age->Add(months_, 0, wxRIGHT, gap);
    age->Add(ageAfter, 0, wxALIGN_CENTER_VERTICAL);
    // Opens the radio group that remove_, made below without the group flag, joins, so that
    // choosing one clears the other.
    toFolder_ = Radio(box, "Archivia gli elementi selezionati nella cartella:", "archiveToFolder", true);
    folder_ = Edit(box, "BackupPath");
    LabelFor(toFolder_, folder_);
    browse_ = Button(box, "Sfoglia...", "backupBrowse");
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    folderRow->Add(folder_, 1, wxRIGHT, gap);
    folderRow->Add(browse_);
    remove_ = Radio(box, "Elimina permanentemente gli articoli selezionati", "deleteArticles", false);
    now_ = Button(box, "Esegui l'archiviazione automatica ora", "archiveNow");
    group->Add(notify_, 0, wxALL, gap);
    group->Add(age, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
    group->Add(toFolder_, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
    group->Add(folderRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap * 4);
    group->Add(remove_, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
    group->Add(now_, 0, wxALL, gap);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(every, 0, wxBOTTOM, gap * 2);
    all->Add(group, 0, wxEXPAND);
    SetSizer(all);
    // The click is collected first because Rules asks the model, not the controls, what to enable.
    OnAnyChoice(this, [this] {
      FromControls();
      Rules();
    });
    browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // ToControls below refills all linked controls from the model, so what the user has typed is
      // stored first; without this, choosing a folder would throw away unsaved edits in the other
      // fields.
      FromControls();
      const std::string path = ChooseFolder(this, m_.folder);
      if (path.empty()) return;
      m_.folder = COptBackup::NormaliseFolder(path);
      ToControls();
    });
    now_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // The run starts at the click and does not wait for OK, so the model must first hold what
      // the page shows. A page that fails its check starts nothing.
      const std::string problem = Collect();
      if (!problem.empty()) {
        Tell(problem, PromptIcon::kExclamation);
        return;
      }
      m_.ArchiveNow();
    });
    Link(notify_, m_.notify);
    Link(autoOn_, m_.autoOn);
    // Days and months are linked as text, so a value that is no number reaches the model as typed
    // and is left for the page's check.
    Link(days_, m_.days);
    Link(months_, m_.months);
    Link(folder_, m_.folder);
    Link(toFolder_, remove_, m_.mode);  // 0 into the folder, 1 delete
  }
  void ToControls() override {
    PutLinked();
    Rules();
  }
  // The folder is put in its normal form after GetLinked, which has just overwritten it with the
  // typed text. The field itself goes on showing what was typed until ToControls runs again.
  void FromControls() override {
    GetLinked();
    m_.folder = COptBackup::NormaliseFolder(m_.folder);
  }

 private:
  // The model decides from its members, so they must be up to date before this is called. The main
  // check box and the days field are left alone here and can be edited whatever the other settings
  // are.
  void Rules() {
    const auto e = m_.Rules();
    for (wxWindow* w : {static_cast<wxWindow*>(notify_), static_cast<wxWindow*>(months_),
                        static_cast<wxWindow*>(toFolder_), static_cast<wxWindow*>(remove_)})
      w->Enable(e.notifyMonthsModes);
    folder_->Enable(e.folder);
    browse_->Enable(e.folder);
    now_->Enable(e.archiveNow);
  }

  COptBackup& m_;
  wxCheckBox *autoOn_, *notify_;
  wxTextCtrl *days_, *months_, *folder_;
  wxRadioButton *toFolder_, *remove_;
  wxButton *browse_, *now_;
};

// ---- "Classificazione automatica" ----

class ClassificationPanel : public OptionPanel {
 public:
  // Keeps a reference to the dialog because one of its buttons moves to another page; the other
  // pages here need only their model.
  ClassificationPanel(OptionsDialog& dialog, wxWindow* parent, COptDialog& model)
      : OptionPanel(parent, model), dialog_(dialog), m_(static_cast<COptClassification&>(model)) {
    const int gap = FromDIP(kGap);
    // In DIP, a little under the 560 the dialog reserves for a page, so the wrapped paragraphs do
    // not widen it.
    constexpr int kWidth = 540;
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(Paragraph(this,
                       "Clipdesk pu\xC3\xB2 analizzare quotidianamente il contenuto di tutte le notizie ricevute e "
                       "classificarle automaticamente in base alle Categorie specificate.",
                       kWidth),
             0, wxBOTTOM, gap);
    all->Add(Paragraph(this,
                       "Se viene abilitata questa funzione \xC3\xA8 necessario insegnare al software a catalogare "
                       "correttamente le notizie. Si dovr\xC3\xA0 assegnare a tutti i nuovi articoli una delle "
                       "Categorie specificate.",
                       kWidth),
             0, wxBOTTOM, gap);
    all->Add(Paragraph(this,
                       "Una volta raggiunto il livello di catalogazione automatica ottimale si consiglia di "
                       "disabilitare l'apprendimento.",
                       kWidth),
             0, wxBOTTOM, gap * 2);
    classOn_ = Check(this, "Abilita la classificazione automatica.", "classificationOn");
    learning_ = Check(this, "Abilita l'apprendimento.", "learningOn");
    all->Add(classOn_, 0, wxBOTTOM, gap);
    all->Add(learning_, 0, wxBOTTOM, gap * 2);
    all->Add(Paragraph(this,
                       "L'apprendimento e la classificazione possono essere attivati indipendentemente sulle singole "
                       "rassegne.",
                       kWidth),
             0, wxBOTTOM, gap);
    details_ = Button(this, "Visualizza dettaglio...", "showReviews");
    all->Add(details_, 0, wxBOTTOM, gap * 2);
    all->Add(Paragraph(this, "Azzerando i dati utilizzati per l'apprendimento si dovr\xC3\xA0 istruire nuovamente il software:",
                       kWidth),
             0, wxBOTTOM, gap);
    resetReview_ = Button(this, "Azzera Rassegna \xE2\x96\xBE", "resetReview");
    resetAll_ = Button(this, "Azzera Tutte", "resetAll");
    auto* resets = new wxBoxSizer(wxHORIZONTAL);
    resets->Add(resetReview_, 0, wxRIGHT, gap);
    resets->Add(resetAll_);
    all->Add(resets);
    SetSizer(all);

    // Bound to this one box, not through OnAnyChoice, because the model must be told of this
    // switch in particular. It is told after FromControls, so it already sees the new value, and
    // before Rules, so the buttons follow the state it leaves.
    classOn_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      FromControls();
      m_.ClassificationSwitched();
      Rules();
    });
    // This goes through the tree like a click, so the present page is collected and checked first
    // and may refuse to be left. The page is looked up by its title, so this string has to match
    // what the tree shows; if nothing matches, the page stays.
    details_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { dialog_.SelectPageByTitle(LoadResString(kTextReviewsPage)); });
    // The reset is carried out at the click and does not wait for OK, hence the question first.
    // Only a closed table is reported; other results pass without a message.
    resetAll_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      if (!AskYesNo(LoadResString(kTextResetQuestion))) return;
      if (m_.ResetAll() == COptClassification::Reset::kTableClosed) Tell(kTableClosed, PromptIcon::kStop);
    });
    resetReview_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseReviewToReset(); });
    Link(classOn_, m_.classOn);
    Link(learning_, m_.learningOn);
  }
  void ToControls() override {
    PutLinked();
    Rules();
  }
  void FromControls() override { GetLinked(); }

 private:
  // A disabled learning box keeps its tick, and FromControls still reads it, so the choice is not
  // lost while classification is off.
  void Rules() {
    const bool on = m_.classOn != 0;
    learning_->Enable(on);
    resetReview_->Enable(on);
    resetAll_->Enable(on);
  }
  // The reviews drop down below the button; the chosen one is reset by its id.
  void ChooseReviewToReset() {
    // The list is fetched once and kept until the end, so that the position chosen in the menu
    // still refers to the same review when its id is looked up.
    const auto reviews = COptClassification::Reviews();
    wxMenu menu;
    // Menu ids start just above the toolkit's own: the third review gets wxID_HIGHEST + 3, and
    // subtracting wxID_HIGHEST + 1 below gives index 2 again. Titles are escaped because a menu
    // would take an & in them as a shortcut mark.
    for (size_t i = 0; i < reviews.size(); ++i) menu.Append(wxID_HIGHEST + 1 + static_cast<int>(i), wxControl::EscapeMnemonics(Core(reviews[i].second)));
    // With no reviews a greyed line is shown instead of an empty menu; it cannot be chosen.
    if (reviews.empty()) menu.Append(wxID_ANY, "(nessuna rassegna)")->Enable(false);
    // The menu's place is relative to this panel, and so is the button's position, as the button
    // is a direct child of the panel; adding its height puts the menu just below it.
    const int chosen = GetPopupMenuSelectionFromUser(menu, resetReview_->GetPosition() +
                                                               wxPoint(0, resetReview_->GetSize().y));
    const int index = chosen - (wxID_HIGHEST + 1);
    // A menu closed without a choice gives wxID_NONE; the range check also keeps any other id from
    // being used as an index into the list.
    if (chosen == wxID_NONE || index < 0 || index >= static_cast<int>(reviews.size())) return;
    if (!AskYesNo(LoadResString(kTextResetQuestion))) return;
    if (m_.ResetReview(reviews[static_cast<size_t>(index)].first) == COptClassification::Reset::kTableClosed)
      Tell(kTableClosed, PromptIcon::kStop);
  }

  OptionsDialog& dialog_;
  COptClassification& m_;
  wxCheckBox *classOn_, *learning_;
  wxButton *details_, *resetReview_, *resetAll_;
};

// ---- "Rassegne" ----

class ClassQueryPanel : public OptionPanel {
 public:
  ClassQueryPanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptClassQuery&>(model)) {
    const int gap = FromDIP(kGap);
    list_ = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxDV_ROW_LINES | wxDV_HORIZ_RULES | wxDV_VERT_RULES | wxDV_SINGLE);
    list_->SetName("reviewFlags");
    // A title longer than its column ends in "…", as the program's other lists show it
    // (GTK itself cuts it short without a mark).
    list_->AppendTextColumn("Rassegna", wxDATAVIEW_CELL_INERT, FromDIP(240))->GetRenderer()->EnableEllipsize(wxELLIPSIZE_END);
    // The order of the columns is fixed: 0 is the title, 1 classification and 2 learning. The
    // handler passes these numbers to the model's Toggle, and ShowRow writes to the same ones.
    list_->AppendToggleColumn("Classificazione", wxDATAVIEW_CELL_ACTIVATABLE, FromDIP(140), wxALIGN_CENTER);
    list_->AppendToggleColumn("Apprendimento", wxDATAVIEW_CELL_ACTIVATABLE, FromDIP(140), wxALIGN_CENTER);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(Paragraph(this,
                       "La classificazione automatica pu\xC3\xB2 essere attivata indipendentemente per ogni singola "
                       "rassegna.",
                       540),
             0, wxBOTTOM, gap);
    all->Add(list_, 1, wxEXPAND);
    SetSizer(all);
    list_->Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, [this](wxDataViewEvent& e) {
      const int row = list_->ItemToRow(e.GetItem());
      const int column = e.GetColumn();
      // Column 0 holds the title, which has nothing to toggle, and a negative number stands for no
      // row or no column.
      if (row < 0 || column < 1) return;
      // The model makes the change and ShowRow then copies both flags of the row back, so the
      // ticks show what the model holds, whatever it made of the click.
      m_.Toggle(static_cast<size_t>(row), column);
      ShowRow(static_cast<size_t>(row));
    });
    list_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& e) {
      const int row = list_->ItemToRow(e.GetItem());
      // Without the hook a double click or Enter on a row does nothing.
      if (row < 0 || !TheOptionsWindowHooks().showPriors) return;
      // Row n of the list is entry n of m_.rows, because Shown adds them in that order and the
      // columns are not made sortable. Allowing the list to be sorted would break this and the
      // toggling above.
      TheOptionsWindowHooks().showPriors(this, m_.rows[static_cast<size_t>(row)].reviewId);
      // Back from the priors, Enter is the window's own again: the focus goes to its
      // default button instead of staying on the row, where Enter opens the priors.
      if (wxWindow* ok = wxGetTopLevelParent(this)->FindWindow(wxID_OK)) ok->SetFocus();
    });
  }
  // When the page is first made this runs before the model's OnShown; ShowPage then calls Shown
  // again after it, so the list ends up with the refilled rows.
  void ToControls() override { Shown(); }
  // There is nothing to collect: each tick goes to the model at the moment it is clicked.
  void FromControls() override {}
  // The model has refilled its rows: the list follows.
  void Shown() override {
    list_->DeleteAllItems();
    for (const auto& row : m_.rows) {
      // AppendItem needs one value per column, in column order. The comparisons with 0 turn the
      // flags into bool, the type a toggle column takes.
      wxVector<wxVariant> values;
      values.push_back(wxVariant(Core(row.title)));
      values.push_back(wxVariant(row.classOn != 0));
      values.push_back(wxVariant(row.learningOn != 0));
      list_->AppendItem(values);
    }
    list_->Enable(m_.ListEnabled());
  }

 private:
  void ShowRow(size_t row) {
    list_->SetToggleValue(m_.rows[row].classOn != 0, static_cast<unsigned>(row), 1);
    list_->SetToggleValue(m_.rows[row].learningOn != 0, static_cast<unsigned>(row), 2);
  }

  COptClassQuery& m_;
  wxDataViewListCtrl* list_;
};

// ---- "Connessione" ----

class ConnectionPanel : public OptionPanel {
 public:
  // Builds three groups in turn and reuses `box` for the static box of the current one, so a
  // control has to be made after the line that sets `box` to its own group.
  ConnectionPanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptConnection&>(model)) {
    const int gap = FromDIP(kGap);
    auto* serverGroup = Group(this, "Indirizzo Web del server Clipvane");
    wxWindow* box = serverGroup->GetStaticBox();
    server_ = Edit(box, "serverHost");
    // This field has no text of its own beside it, so the title of the group serves as its label.
    LabelFor(box, server_);
    test_ = Button(box, "Verifica", "testConnection");
    status_ = new wxStaticText(box, wxID_ANY, "");
    status_->SetName("connectionStatus");
    auto* serverRow = new wxBoxSizer(wxHORIZONTAL);
    serverRow->Add(server_, 1, wxRIGHT, gap);
    serverRow->Add(test_);
    serverGroup->Add(serverRow, 0, wxEXPAND | wxALL, gap);
    serverGroup->Add(status_, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);

    auto* proxyGroup = Group(this, "Configurazione Proxy");
    box = proxyGroup->GetStaticBox();
    useProxy_ = Check(box, "Proxy HTTP:", "useProxy");
    host_ = Edit(box, "proxyHost");
    port_ = Edit(box, "proxyPort", 0, 70);
    auth_ = Check(box, "Autenticazione:", "bUseProxyAuth");
    user_ = Edit(box, "proxyUName");
    password_ = Edit(box, "proxyPwd", wxTE_PASSWORD);
    publish_ = Check(box, "Utilizza il server proxy anche per la pubblicazione.", "bProxyPublish");
    // Cells fill row by row, four to a row: label, field, label, field. Columns 1 and 3 hold the
    // fields and take the spare width.
    auto* grid = new wxFlexGridSizer(4, gap, gap * 2);
    grid->AddGrowableCol(1);
    grid->AddGrowableCol(3);
    grid->Add(useProxy_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(host_, 1, wxEXPAND);
    LabelFor(useProxy_, host_);
    wxStaticText* portLabel = Label(box, "Porta:");
    LabelFor(portLabel, port_);
    grid->Add(portLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(port_);
    grid->Add(auth_, 0, wxALIGN_CENTER_VERTICAL);
    // Three empty cells complete the row of the single check box; without them the name label
    // would move up beside it and shift all the cells after it.
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    grid->AddSpacer(0);
    wxStaticText* userLabel = Label(box, "Nome:");
    LabelFor(userLabel, user_);
    grid->Add(userLabel, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap * 3);
    grid->Add(user_, 1, wxEXPAND);
    wxStaticText* passwordLabel = Label(box, "Password:");
    LabelFor(passwordLabel, password_);
    grid->Add(passwordLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(password_, 1, wxEXPAND);
    proxyGroup->Add(grid, 0, wxEXPAND | wxALL, gap);
    proxyGroup->Add(publish_, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);

    library_ = Check(this, "Non utilizzare le librerie Winsock", "DontUseWinsock");

    auto* dialGroup = Group(this, "Connessione automatica:");
    box = dialGroup->GetStaticBox();
    useDialUp_ = Check(box, "Usa questa connessione:", "useDialUp");
    entries_ = DropList(box, "dialUpEntry");
    LabelFor(useDialUp_, entries_);
    auto* dialRow = new wxBoxSizer(wxHORIZONTAL);
    dialRow->Add(useDialUp_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    dialRow->Add(entries_, 1);
    dialGroup->Add(dialRow, 0, wxEXPAND | wxALL, gap);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(serverGroup, 0, wxEXPAND | wxBOTTOM, gap * 2);
    all->Add(proxyGroup, 0, wxEXPAND | wxBOTTOM, gap * 2);
    all->Add(library_, 0, wxBOTTOM, gap * 2);
    all->Add(dialGroup, 0, wxEXPAND);
    SetSizer(all);

    OnAnyChoice(this, [this] {
      FromControls();
      Rules();
    });
    // Runs at each change of the address. The text is collected first, so that StripScheme works
    // on what has just been typed or pasted, and it edits the model's copy in place.
    server_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      status_->SetLabel("");
      FromControls();
      if (COptConnection::StripScheme(m_.server)) {
        // ChangeValue sends no text event, so this handler does not call itself. Replacing the
        // text moves the cursor, so it is put back at the end for typing to go on.
        server_->ChangeValue(Core(m_.server));
        server_->SetInsertionPointEnd();
      }
    });
    test_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Test(); });
    // The list of dial-up entries is not linked, as there is no Link for a drop list; ToControls
    // and FromControls handle it themselves.
    Link(server_, m_.server);
    Link(host_, m_.proxyHost);
    Link(port_, m_.proxyPort);
    Link(password_, m_.proxyPassword);
    Link(user_, m_.proxyUser);
    Link(useDialUp_, m_.useDialUp);
    Link(useProxy_, m_.useProxy);
    Link(auth_, m_.proxyAuth);
    Link(publish_, m_.proxyPublish);
    Link(library_, m_.dontUseWinsock);
  }
  // The entries are rebuilt at each call, so repeated calls do not add them twice. A stored index
  // outside the list selects the first entry: with 3 entries, an index of 5 becomes 0, and the
  // next FromControls writes that 0 to the model.
  void ToControls() override {
    status_->SetLabel("");
    entries_->Clear();
    for (const std::string& entry : m_.dialEntries) entries_->Append(Core(entry));
    if (!m_.dialEntries.empty())
      entries_->SetSelection(m_.dialEntry >= 0 && m_.dialEntry < static_cast<int>(m_.dialEntries.size()) ? m_.dialEntry : 0);
    PutLinked();
    Rules();
  }
  void FromControls() override {
    GetLinked();
    // An empty list has no selection and reports a negative index; the stored one is then left as
    // it was.
    if (entries_->GetSelection() >= 0) m_.dialEntry = entries_->GetSelection();
  }

 private:
  // The name and password follow a rule of their own, apart from the other proxy fields. The
  // server address, the proxy switch and the library box are not touched here and stay available.
  void Rules() {
    const auto e = m_.Rules();
    useDialUp_->Enable(e.dialUp);
    entries_->Enable(e.dialEntry);
    for (wxWindow* w : {static_cast<wxWindow*>(host_), static_cast<wxWindow*>(port_), static_cast<wxWindow*>(auth_),
                        static_cast<wxWindow*>(publish_)})
      w->Enable(e.proxyFields);
    user_->Enable(e.proxyLogin);
    password_->Enable(e.proxyLogin);
  }
  // The test of what the page shows, on a worker while a busy window is up.
  void Test() {
    // All reading of controls happens here, on the window's own thread. The worker below uses only
    // the model, as the toolkit's controls must not be touched from another thread.
    const std::string problem = Collect();
    if (!problem.empty()) {
      Tell(problem, PromptIcon::kExclamation);
      return;
    }
    bool ok = false;
    // The worker writes its result into a local variable by reference, so RunWithWait must not
    // return before the work has ended; `ok` is read straight afterwards. It starts as false, so a
    // test that sets nothing is reported as not connected.
    RunWithWait(ThePrompts(), WaitKind::kBusy, "", [&](WaitWindow&) { ok = m_.TestConnection(); });
    Tell(LoadResString(ok ? kTextConnected : kTextNotConnected), PromptIcon::kInformation);
  }

  COptConnection& m_;
  wxTextCtrl *server_, *host_, *port_, *user_, *password_;
  wxButton* test_;
  wxStaticText* status_;
  wxCheckBox *useProxy_, *auth_, *publish_, *library_, *useDialUp_;
  wxChoice* entries_;
};

}  // namespace

// The page classes are private to this place, so these makers are the way to reach them. Each
// panel belongs to `parent`, which destroys it together with its controls; the caller must not
// delete it.
OptionPanel* MakeBackupPanel(wxWindow* parent, COptDialog& model) { return new BackupPanel(parent, model); }
OptionPanel* MakeClassificationPanel(OptionsDialog& dialog, wxWindow* parent, COptDialog& model) {
  return new ClassificationPanel(dialog, parent, model);
}
OptionPanel* MakeClassQueryPanel(wxWindow* parent, COptDialog& model) { return new ClassQueryPanel(parent, model); }
OptionPanel* MakeConnectionPanel(wxWindow* parent, COptDialog& model) { return new ConnectionPanel(parent, model); }

}  // namespace cv::optui
