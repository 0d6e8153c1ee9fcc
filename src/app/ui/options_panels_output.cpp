// The windows of the pages "Opzioni HTML", "Dati personali", "Personalizzazione",
// "Stampa" and "Pubblicazione".
#include <wx/dcbuffer.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/wx.h>

#include "app/option_pages.h"
#include "app/ui/options_panels.h"
#include "platform/ui/control_label.h"
#include "platform/string_table.h"

namespace cv::optui {
namespace {

// Where the CHM compiler the exports use comes from.
constexpr const char* kCompilerPage = "https://packages.debian.org/stable/fp-utils";

// Puts one row of three cells into the grid: label, control, and either the extra window or a
// spacer. The grid must have three columns, because wxFlexGridSizer fills its cells strictly in
// the order of the Add calls.
void Row(wxFlexGridSizer* grid, wxWindow* parent, const char* label, wxWindow* control, wxWindow* extra = nullptr) {
  wxStaticText* text = Label(parent, label);
  LabelFor(text, control);
  grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(Stretched(control), 1, wxEXPAND);
  // The third cell is filled in either case. Without the spacer, the label of the next row would
  // land in this row's last column and shift the rows after it.
  if (extra) grid->Add(extra, 0);
  else grid->AddSpacer(0);
}

// ---- "Opzioni HTML" ----

class HtmlPanel : public OptionPanel {
 public:
  // The cast is unchecked, so the model handed in must really be a COptHtml. m_ refers to the same
  // object the base class receives, which therefore has to outlive the panel.
  HtmlPanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptHtml&>(model)) {
    const int gap = FromDIP(kGap);
    auto* shown = Group(this, "Visualizzazione degli articoli");
    // Two columns, filled left to right: the seven boxes take four rows, with the last one alone
    // in its row.
    auto* grid = new wxGridSizer(2, gap, gap * 3);
    // The order matters: labels, names, boxes_ and the model's boxes share one index, and the loop
    // below disables boxes by position, from index 3 on. Moving an entry means moving it in all
    // four places.
    const char* labels[7] = {"Visualizza immagini", "Visualizza filmati", "Esegui suoni", "Esegui script",
                             "Esegui java", "Esegui controlli ActiveX", "Scarica controlli ActiveX"};
    const char* names[7] = {"images", "videos", "sounds", "scripts", "java", "runActiveX", "downloadActiveX"};
    for (size_t i = 0; i < boxes_.size(); ++i) {
      boxes_[i] = Check(shown->GetStaticBox(), labels[i], names[i]);
      grid->Add(boxes_[i]);
      // The article pane shows every page as untrusted: it never runs a page's scripts,
      // Java or ActiveX controls. Those boxes keep what is stored and say why they are
      // off; pictures, films and sounds follow their boxes.
      if (i >= 3) {
        boxes_[i]->Disable();
        boxes_[i]->SetToolTip(Utf8("Gli articoli sono mostrati come pagine non fidate: script, Java e controlli "
                                   "ActiveX non vengono mai eseguiti."));
      }
    }
    shown->Add(grid, 0, wxALL, gap);
    removeScripts_ = Check(this, "Elimina fisicamente gli script dagli articoli.", "removeScripts");
    deleteHeader_ = Check(this, "Non caricare i fogli di stile durante la visualizzazione solo testo.", "deleteHeader");
    highlight_ = Check(this, "Utilizza Internet Explorer per evidenziare le parole", "highlightWithIE");
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(shown, 0, wxEXPAND | wxBOTTOM, gap * 2);
    for (wxWindow* w : {removeScripts_, deleteHeader_, highlight_}) all->Add(w, 0, wxBOTTOM, gap);
    SetSizer(all);
    // Links pair a control with a model field, so ToControls and FromControls need no code per
    // field. The disabled boxes are linked as well, which is how their stored values pass through
    // the page.
    for (size_t i = 0; i < boxes_.size(); ++i) Link(boxes_[i], m_.boxes[i]);
    Link(removeScripts_, m_.removeScripts);
    Link(deleteHeader_, m_.deleteHeader);
    Link(highlight_, m_.highlightWithIE);
  }
  void ToControls() override { PutLinked(); }
  void FromControls() override { GetLinked(); }

 private:
  COptHtml& m_;
  std::array<wxCheckBox*, 7> boxes_{};
  // The windows belong to their wx parent, which deletes them; these pointers just refer to them.
  wxCheckBox *removeScripts_, *deleteHeader_, *highlight_;
};

// ---- "Dati personali" ----

// The logo on white, drawn at its size or squeezed into the frame, each direction on
// its own.
class LogoPreview : public wxPanel {
 public:
  // The size is scaled with the parent's FromDIP, because this window does not exist yet while the
  // arguments of the base constructor are worked out.
  explicit LogoPreview(wxWindow* parent) : wxPanel(parent, wxID_ANY, wxDefaultPosition, parent->FromDIP(wxSize(152, 77)),
                                                   wxBORDER_THEME) {
    SetName("logoPreview");
    // wxAutoBufferedPaintDC requires this style. The system then leaves the background alone and
    // OnPaint has to fill the whole area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &LogoPreview::OnPaint, this);
  }
  // False (and no picture) when the file cannot be read as an image.
  bool Load(const std::string& path) {
    // The old picture is dropped before anything can fail, so after a false result HasPicture is
    // false and the frame is painted plain white.
    picture_ = wxBitmap();
    // The JPEG handler stands for the whole set: if it is missing, the image handlers have not
    // been registered yet and are now. Later calls find it and skip this step.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxInitAllImageHandlers();
    wxLogNull quiet;  // an unreadable file leaves the frame white, without a message
    wxImage image;
    if (path.empty() || !image.LoadFile(Core(path))) return false;
    picture_ = wxBitmap(image);
    return true;
  }
  bool HasPicture() const { return picture_.IsOk(); }
  // Works from the client area, which leaves out the border. Without a picture the size is 0 by 0,
  // which OnPaint takes as nothing to draw.
  wxSize DrawnSize() const {
    if (!picture_.IsOk()) return {0, 0};
    const wxSize frame = GetClientSize();
    const auto [w, h] = COptIdentity::PreviewSize(frame.x, frame.y, picture_.GetWidth(), picture_.GetHeight());
    return {w, h};
  }

 private:
  void OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxSize size = DrawnSize();
    // Covers both a missing picture and one squeezed to nothing in one direction; wxImage cannot
    // be scaled to a width or height of zero.
    if (size.x <= 0 || size.y <= 0) return;
    // Scales from the full-size picture at each paint and keeps picture_ untouched, so quality is
    // not lost step by step.
    const wxImage scaled = picture_.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH);
    dc.DrawBitmap(wxBitmap(scaled), 2, 2, true);
  }
  wxBitmap picture_;
};

// The text fields travel through links, while the logo also has a picture that must be reloaded by
// hand. ShowLogo does that, and it reads the path from the model, so the model has to be up to
// date before it is called.
class IdentityPanel : public OptionPanel {
 public:
  IdentityPanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptIdentity&>(model)) {
    const int gap = FromDIP(kGap);
    auto* grid = new wxFlexGridSizer(3, gap, gap * 2);
    grid->AddGrowableCol(1);
    userName_ = Edit(this, "userName");
    company_ = Edit(this, "company");
    department_ = Edit(this, "department");
    email_ = Edit(this, "email");
    logo_ = Edit(this, "logoFile");
    browse_ = Button(this, "Sfoglia...", "logoBrowse");
    Row(grid, this, "Nome utente:", userName_);
    Row(grid, this, "Azienda:", company_);
    Row(grid, this, "Dipartimento:", department_);
    Row(grid, this, "E-mail:", email_);
    Row(grid, this, "Logo:", logo_, browse_);
    // Five rows of three cells are full here. This spacer takes the label column of the sixth, so
    // that the preview stands under the edit fields.
    grid->AddSpacer(0);
    preview_ = new LogoPreview(this);
    grid->Add(preview_, 0);
    hide_ = Check(this, "Non mostrare i dati nell'intestazione.", "hideIdentity");
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(grid, 0, wxEXPAND | wxBOTTOM, gap * 2);
    all->Add(hide_);
    SetSizer(all);
    browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // Takes over what has been typed in the other fields first. ToControls below writes the
      // whole model back, and would otherwise undo edits not yet stored.
      FromControls();
      const std::string path = ChooseFile(this, "Logo", "Image Files (*.BMP;*.GIF;*.JPG)|*.BMP;*.GIF;*.JPG||",
                                          m_.logo);
      // An empty path means that no file was chosen: the logo and its picture stay as they are.
      if (path.empty()) return;
      m_.logo = path;
      ToControls();
      // ToControls loads the picture on its first call alone, so a newly chosen file has to be
      // shown explicitly.
      ShowLogo();
    });
    // A path typed by hand is shown once the field is left; an emptied one keeps the
    // last picture.
    logo_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      FromControls();
      if (!m_.logo.empty()) ShowLogo();
      // wx needs the focus event passed on, or the text control would miss its own handling of
      // losing the focus.
      e.Skip();
    });
    Link(hide_, m_.hideIdentity);
    Link(department_, m_.department);
    Link(email_, m_.email);
    Link(logo_, m_.logo);
    Link(company_, m_.company);
    Link(userName_, m_.userName);
  }
  void ToControls() override {
    PutLinked();
    // ToControls runs again after a choice with the browse button. The flag limits this load to
    // the first filling of the page, so that the image file is not read again for each refresh.
    if (!shownOnce_) {
      shownOnce_ = true;
      if (!m_.logo.empty()) ShowLogo();
    }
  }
  void FromControls() override { GetLinked(); }

 private:
  void ShowLogo() {
    std::string path = m_.logo;
    // Blanks and tabs around the path are ignored for loading, but the model keeps the text as
    // typed. For "  a.jpg " the first other character is at 2 and the last at 6, so 6 - 2 + 1 = 5
    // characters are taken. A path of blanks alone becomes empty, and Load then clears the
    // picture.
    const size_t b = path.find_first_not_of(" \t");
    path = b == std::string::npos ? std::string() : path.substr(b, path.find_last_not_of(" \t") - b + 1);
    preview_->Load(path);
    preview_->Refresh();
    // Repaints at once instead of waiting for the next paint event.
    preview_->Update();
  }

  COptIdentity& m_;
  wxTextCtrl *userName_, *company_, *department_, *email_, *logo_;
  wxButton* browse_;
  LogoPreview* preview_;
  wxCheckBox* hide_;
  bool shownOnce_ = false;
};

// ---- "Personalizzazione" ----

class OutputPanel : public OptionPanel {
 public:
  // Builds three groups: the grouping keys, the four HTML templates and the help compiler.
  // Templates and compiler are linked to the model, while the key lists are carried by hand in
  // ToControls and FromControls because they are of two different kinds.
  OutputPanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptOutput&>(model)) {
    const int gap = FromDIP(kGap);
    auto* grouping = Group(this, "Mostra / Raggruppa articoli per:");
    auto* keys = new wxBoxSizer(wxHORIZONTAL);
    for (int i = 0; i < 4; ++i) {
      const std::string name = "g_optGroupBy" + std::to_string(i + 1);
      // The first two keys are chosen from the list, the last two may also be typed.
      wxControlWithItems* list = i < 2 ? static_cast<wxControlWithItems*>(DropList(grouping->GetStaticBox(), name.c_str()))
                                       : static_cast<wxControlWithItems*>(DropDown(grouping->GetStaticBox(), name.c_str(), 110));
      // The same five names, for keys 0 to 4, go into all four lists.
      for (int key = 0; key <= 4; ++key) list->Append(Core(COptOutput::KeyName(key)));
      keys_[i] = list;
      LabelFor(grouping->GetStaticBox(), list);
      keys->Add(list, 1, wxRIGHT, gap);
      // The two kinds of list report a selection with different events. Text typed into a combo
      // box does not come through here; FromControls picks it up later.
      list->Bind(i < 2 ? wxEVT_CHOICE : wxEVT_COMBOBOX, [this, i](wxCommandEvent&) {
        // The model gets the present state of all lists first, then the choice, and is finally
        // shown again, so that whatever ChooseKey leaves in the other keys appears too.
        FromControls();
        m_.ChooseKey(i, ToCore(keys_[i]->GetStringSelection()));
        ToControls();
      });
    }
    grouping->Add(keys, 0, wxEXPAND | wxALL, gap);

    auto* templates = Group(this, "Modelli HTML");
    // Controls inside a static box sizer are created as children of its static box, not of the
    // panel. The variable is pointed at the next group's box further down.
    wxWindow* box = templates->GetStaticBox();
    auto* grid = new wxFlexGridSizer(3, gap, gap * 2);
    grid->AddGrowableCol(1);
    // One entry per template row. The pointer to member lets one loop build the rows and one
    // handler body serve the four model fields.
    const struct {
      const char* label;
      const char* name;
      std::string COptOutput::*field;
      const char* defaultName;
      int titleId;
    } fields[4] = {{"Intestazione:", "outHead", &COptOutput::head, "head.html", 723},
                   {"Corpo:", "outBody", &COptOutput::body, "body.html", 727},
                   {"Pi\xC3\xA8 di pagina:", "outFoot", &COptOutput::foot, "footer.html", 728},
                   {"Intestazione articolo:", "article.html", &COptOutput::article, "article.html", 759}};
    for (int i = 0; i < 4; ++i) {
      const auto& f = fields[i];
      files_[i] = Edit(box, f.name);
      auto* browse = Button(box, "Sfoglia...", (std::string(f.name) + "Browse").c_str());
      Row(grid, box, f.label, files_[i], browse);
      // The entry is captured by value: the table is local to the constructor and is gone when the
      // button is pressed.
      browse->Bind(wxEVT_BUTTON, [this, f](wxCommandEvent&) {
        FromControls();
        const std::string path = ChooseFile(this, LoadResString(f.titleId), LoadResString(725), m_.*f.field, f.defaultName);
        if (path.empty()) return;
        // The dot binds tighter than the pointer-to-member operator, so this is the model field
        // that f.field points to.
        m_.*f.field = path;
        ToControls();
      });
    }
    templates->Add(grid, 0, wxEXPAND | wxALL, gap);

    auto* help = Group(this, "Compilatore della guida HTML (CHM)");
    box = help->GetStaticBox();
    auto* compilerRow = new wxFlexGridSizer(3, gap, gap * 2);
    compilerRow->AddGrowableCol(1);
    compiler_ = Edit(box, "HHCEXE");
    auto* browse = Button(box, "Sfoglia...", "compilerBrowse");
    Row(compilerRow, box, "Compilatore", compiler_, browse);
    help->Add(compilerRow, 0, wxEXPAND | wxALL, gap);
    auto* link = new wxHyperlinkCtrl(box, wxID_ANY, "chmcmd (fp-utils)", kCompilerPage);
    link->SetName("compilerLink");
    help->Add(link, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // As for the templates, pending edits are stored before the dialog opens, so that the
      // refresh at the end does not lose them.
      FromControls();
      const std::string path = ChooseFile(this, LoadResString(720), LoadResString(722), m_.compiler, LoadResString(721));
      if (path.empty()) return;
      m_.compiler = path;
      ToControls();
    });

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(grouping, 0, wxEXPAND | wxBOTTOM, gap * 2);
    all->Add(templates, 0, wxEXPAND | wxBOTTOM, gap * 2);
    all->Add(help, 0, wxEXPAND);
    SetSizer(all);
    for (int i = 0; i < 4; ++i) Link(files_[i], m_.*fields[i].field);
    Link(compiler_, m_.compiler);
  }
  void ToControls() override {
    for (int i = 0; i < 4; ++i) {
      const wxString name = Core(m_.keys[static_cast<size_t>(i)]);
      // The cast tells the two kinds apart. A combo box may show a name that is not in its list,
      // whereas a plain list can only select one of its own entries.
      if (auto* combo = dynamic_cast<wxComboBox*>(keys_[i])) combo->SetValue(name);
      else keys_[i]->SetStringSelection(name);
    }
    PutLinked();
  }
  void FromControls() override {
    for (int i = 0; i < 4; ++i) {
      auto* combo = dynamic_cast<wxComboBox*>(keys_[i]);
      // For a combo box this is the text in the field, typed or chosen. A plain list with nothing
      // selected gives an empty string.
      m_.keys[static_cast<size_t>(i)] = ToCore(combo ? combo->GetValue() : keys_[i]->GetStringSelection());
    }
    GetLinked();
  }

 private:
  COptOutput& m_;
  // Held by their common base class, since the first two are plain lists and the last two editable
  // ones.
  wxControlWithItems* keys_[4];
  wxTextCtrl* files_[4];
  wxTextCtrl* compiler_;
};

// ---- "Stampa" ----

class PrintingPanel : public OptionPanel {
 public:
  PrintingPanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptPrinting&>(model)) {
    const int gap = FromDIP(kGap);
    indexOnly_ = Check(this, "Stampando un Filtro, stampa soltanto l'indice", "printIndexOnly");
    offline_ = Check(this, "Stampa sempre off-line", "alwaysPrintOffline");
    noHighlight_ = Check(this, "Non evidenziare le parole automaticamente.", "bNoHighPrint");
    auto* all = new wxBoxSizer(wxVERTICAL);
    for (wxWindow* w : {indexOnly_, offline_, noHighlight_}) all->Add(w, 0, wxBOTTOM, gap);
    SetSizer(all);
    // The three boxes need nothing beyond their links, so this page has no handlers of its own.
    Link(indexOnly_, m_.indexOnly);
    Link(offline_, m_.alwaysOffline);
    Link(noHighlight_, m_.noHighlight);
  }
  void ToControls() override { PutLinked(); }
  void FromControls() override { GetLinked(); }

 private:
  COptPrinting& m_;
  wxCheckBox *indexOnly_, *offline_, *noHighlight_;
};

// ---- "Pubblicazione" ----

class PublishPanel : public OptionPanel {
 public:
  // Two destinations share the page: a folder or a server. The radio pair decides which group of
  // fields is enabled, and UpdateControls applies what the model answers.
  PublishPanel(wxWindow* parent, COptDialog& model) : OptionPanel(parent, model), m_(static_cast<COptPublish&>(model)) {
    const int gap = FromDIP(kGap);
    auto* where = Group(this, "Destinazione della pubblicazione");
    wxWindow* box = where->GetStaticBox();
    toFolder_ = Radio(box, "Archiviala nella seguente cartella:", "toFolder", true);
    folder_ = Edit(box, "WebFolder");
    browse_ = Button(box, "Sfoglia...", "folderBrowse");
    subFolder_ = Check(box, "Crea una sottocartella per ogni pubblicazione", "bUseSubFolder");
    toServer_ = Radio(box, "Inviala al seguente server Clipvane:", "toServer", false);
    server_ = Edit(box, "ClipvaneServer");
    user_ = Edit(box, "publishUser");
    password_ = Edit(box, "publishPassword", wxTE_PASSWORD);
    // Each radio button doubles as the label of the field that belongs to it, so these two fields
    // get no separate text.
    LabelFor(toFolder_, folder_);
    LabelFor(toServer_, server_);
    where->Add(toFolder_, 0, wxALL, gap);
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    folderRow->Add(folder_, 1, wxRIGHT, gap);
    folderRow->Add(browse_);
    where->Add(folderRow, 0, wxEXPAND | wxLEFT | wxRIGHT, gap * 4);
    where->Add(subFolder_, 0, wxLEFT | wxTOP, gap * 4);
    where->Add(toServer_, 0, wxALL, gap);
    auto* login = new wxFlexGridSizer(2, gap, gap * 2);
    login->AddGrowableCol(1);
    // Fills the label cell of the first row, because the radio button above already names the
    // server field.
    login->AddSpacer(0);
    login->Add(server_, 1, wxEXPAND);
    wxStaticText* userLabel = Label(box, "Utente:");
    LabelFor(userLabel, user_);
    login->Add(userLabel, 0, wxALIGN_CENTER_VERTICAL);
    login->Add(user_, 1, wxEXPAND);
    wxStaticText* passwordLabel = Label(box, "Password:");
    LabelFor(passwordLabel, password_);
    login->Add(passwordLabel, 0, wxALIGN_CENTER_VERTICAL);
    login->Add(password_, 1, wxEXPAND);
    where->Add(login, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap * 4);

    noHighlight_ = Check(this, "Non evidenziare le parole automaticamente", "bNoHigh");
    noAbstract_ = Check(this, "Non generare l'abstract dell'articolo", "bNoAbstract");
    incremental_ = Check(this, "Pubblica solo gli articoli non pubblicati", "bIncrementalPublish");
    abstract_ = Edit(this, "nAbstractChars", 0, 70);
    auto* abstractRow = new wxBoxSizer(wxHORIZONTAL);
    wxStaticText* abstractLabel = Label(this, "Numero di caratteri nell'abstract (200-600):");
    LabelFor(abstractLabel, abstract_);
    abstractRow->Add(abstractLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    abstractRow->Add(abstract_);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(where, 0, wxEXPAND | wxBOTTOM, gap * 2);
    for (wxWindow* w : {noHighlight_, noAbstract_, incremental_}) all->Add(w, 0, wxBOTTOM, gap);
    all->Add(abstractRow, 0, wxTOP, gap);
    SetSizer(all);
    // The order counts: UpdateControls asks the model which fields are enabled, so the new choice
    // has to be stored there first.
    OnAnyChoice(this, [this] {
      FromControls();
      UpdateControls();
    });
    browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      FromControls();
      const std::string path = ChooseFolder(this, m_.folder);
      if (path.empty()) return;
      // The folder goes in through the model's own method instead of a plain assignment.
      // ToControls then shows the result and refreshes the enabled state as well.
      m_.ChooseFolder(path);
      ToControls();
    });
    Link(abstract_, m_.abstractChars);
    Link(folder_, m_.folder);
    Link(server_, m_.server);
    // Both radio buttons are linked together to the single destination field.
    Link(toFolder_, toServer_, m_.destination);
    Link(user_, m_.user);
    Link(password_, m_.password);
    Link(noHighlight_, m_.noHighlight);
    Link(noAbstract_, m_.noAbstract);
    Link(subFolder_, m_.subFolder);
    Link(incremental_, m_.incremental);
  }
  void ToControls() override {
    PutLinked();
    // Setting a radio button from code sends no event to the handler above, so the enabled state
    // is brought in line here.
    UpdateControls();
  }
  void FromControls() override { GetLinked(); }

 private:
  void UpdateControls() {
    const auto e = m_.UpdateControls();
    // The casts are needed because a braced list in a range-for must have one element type, and
    // these are three different control classes. The three fields below share one class and need
    // none.
    for (wxWindow* w : {static_cast<wxWindow*>(folder_), static_cast<wxWindow*>(browse_), static_cast<wxWindow*>(subFolder_)})
      w->Enable(e.folder);
    for (wxWindow* w : {server_, user_, password_}) w->Enable(e.server);
  }

  COptPublish& m_;
  wxRadioButton *toFolder_, *toServer_;
  wxTextCtrl *folder_, *server_, *user_, *password_, *abstract_;
  wxButton* browse_;
  wxCheckBox *subFolder_, *noHighlight_, *noAbstract_, *incremental_;
};

}  // namespace

// The parent window owns the new panel and deletes it. In each of these five functions the model
// has to be of the class the panel casts it to, and must live as long as the panel.
OptionPanel* MakeHtmlPanel(wxWindow* parent, COptDialog& model) { return new HtmlPanel(parent, model); }
OptionPanel* MakeIdentityPanel(wxWindow* parent, COptDialog& model) { return new IdentityPanel(parent, model); }
OptionPanel* MakeOutputPanel(wxWindow* parent, COptDialog& model) { return new OutputPanel(parent, model); }
OptionPanel* MakePrintingPanel(wxWindow* parent, COptDialog& model) { return new PrintingPanel(parent, model); }
OptionPanel* MakePublishPanel(wxWindow* parent, COptDialog& model) { return new PublishPanel(parent, model); }

}  // namespace cv::optui
