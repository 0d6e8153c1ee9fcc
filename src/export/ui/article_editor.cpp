/*
 * Shows an article's text in a rich-text dialog and turns the edited field back into HTML. RTF
 * from the caller becomes an RtfDocument, which LoadDocument writes into the field; Document reads
 * the field back, and OnOK converts that to RTF and then HTML before storing it. The texts and the
 * store callback must be set before ShowModal, because OnInitDialog reads them once and takes the
 * baseline that Modified compares against. Toolbar and chooser actions go through the field, and
 * SyncWithSelection then copies the field's state back to the tools, so the field is the one
 * source of truth.
 */
#include "export/ui/article_editor.h"

#include <wx/artprov.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include "export/rtf_to_html.h"
#include "panes/ui/small_controls.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "platform/ui/dialog_text.h"
#include "platform/ui/help_keys.h"
#include "platform/ui/window_ids.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

constexpr int kIdField = ControlId(5067);
constexpr int kIdFonts = ControlId(5072);
constexpr int kIdSizes = ControlId(5073);
constexpr int kIdTitle = 1015;
constexpr int kIdSource = ControlId(5070);
constexpr int kIdReview = ControlId(5071);
constexpr int kIdSeparator = ControlId(5076);
constexpr int kToolSize = 16;
// "Le modifiche ... non sono state salvate: chiudere l'editor e perderle?"
constexpr int kTextLeaveUnsaved = 2107;

// A letter drawn as a tool image: the bold, italic and underline tools.
wxBitmap LetterImage(const wxString& letter, wxFontWeight weight, wxFontStyle style, bool underline) {
  wxBitmap bmp(kToolSize, kToolSize, 32);
  bmp.UseAlpha();
  wxMemoryDC dc(bmp);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  wxFont font(wxFontInfo(11).Family(wxFONTFAMILY_ROMAN).Style(style).Weight(weight).Underlined(underline));
  dc.SetFont(font);
  dc.SetTextForeground(*wxBLACK);
  // Centres the letter in the 16 pixel square: a 10 by 14 letter starts at x 3, y 1. A glyph
  // larger than the square gets a negative offset and loses some of its edge.
  const wxSize extent = dc.GetTextExtent(letter);
  dc.DrawText(letter, (kToolSize - extent.x) / 2, (kToolSize - extent.y) / 2);
  // The bitmap must be released from the DC before it is handed out, since a bitmap still selected
  // into a DC may not be used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bmp;
}

// Lines of text aligned left, centred or right: the alignment tools.
wxBitmap AlignImage(int toolId) {
  wxBitmap bmp(kToolSize, kToolSize, 32);
  wxMemoryDC dc(bmp);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(*wxBLACK_PEN);
  // Five strokes, long and short in turn, at y 2, 5, 8, 11 and 14. Left starts each at x 1, right
  // ends each at x 15, and centre splits the rest: a stroke of 9 starts at 1, 6 or 3 for left,
  // right and centre.
  const int widths[5] = {14, 9, 14, 9, 14};
  for (int i = 0; i < 5; ++i) {
    const int w = widths[i];
    const int x = toolId == CHTMLConvDlg::kIdLeft ? 1 : toolId == CHTMLConvDlg::kIdRight ? 15 - w : (16 - w) / 2;
    dc.DrawLine(x, 2 + 3 * i, x + w, 2 + 3 * i);
  }
  dc.SelectObject(wxNullBitmap);
  return bmp;
}

// The art provider may have no image for an id under the current theme; the plain letter then
// stands in, so the tool is never blank.
wxBitmap ArtImage(const wxArtID& id, const wxString& fallback) {
  wxBitmap bmp = wxArtProvider::GetBitmap(id, wxART_TOOLBAR, wxSize(kToolSize, kToolSize));
  return bmp.IsOk() ? bmp : LetterImage(fallback, wxFONTWEIGHT_NORMAL, wxFONTSTYLE_NORMAL, false);
}

// Reads just the attributes that are set and leaves the rest of DocStyle at its defaults, so a run
// without its own face or size stays without one. Sizes double on the way, 12 points becoming 24
// half points.
DocStyle StyleOf(const wxRichTextAttr& a) {
  DocStyle s;
  s.bold = a.HasFontWeight() && a.GetFontWeight() >= wxFONTWEIGHT_BOLD;
  s.italic = a.HasFontItalic() && a.GetFontStyle() == wxFONTSTYLE_ITALIC;
  s.underline = a.HasFontUnderlined() && a.GetFontUnderlined();
  if (a.HasFontFaceName()) s.face = ToCore(a.GetFontFaceName());
  if (a.HasFontPointSize() && a.GetFontSize() > 0) s.halfPoints = a.GetFontSize() * 2;
  return s;
}

// The reverse of StyleOf. Weight, slant and underline are set even when off, so a plain run states
// that it is plain; an empty face or a size of 0 is left unset and falls to the field's basic
// style.
wxRichTextAttr AttrOf(const DocStyle& s) {
  wxRichTextAttr a;
  a.SetFontWeight(s.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
  a.SetFontStyle(s.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
  a.SetFontUnderlined(s.underline);
  if (!s.face.empty()) a.SetFontFaceName(Core(s.face));
  // Half points the toolkit cannot show round up to whole points.
  if (s.halfPoints > 0) a.SetFontPointSize((s.halfPoints + 1) / 2);
  return a;
}

}  // namespace

CHTMLConvDlg::CHTMLConvDlg(wxWindow* parent, ConfirmReplace confirm)
    : wxDialog(parent, wxID_ANY, "Convertitore HTML", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      confirm_(std::move(confirm)) {
  // Only the controls are made here. Their contents wait for OnInitDialog, because the setters
  // that supply them run after construction.
  Build();
}

void CHTMLConvDlg::Build() {
  const int gap = FromDIP(8);
  auto* all = new wxBoxSizer(wxVERTICAL);

  titleLabel_ = new wxStaticText(this, kIdTitle, wxEmptyString);
  titleLabel_->SetFont(GetFont().Bold());
  sourceLabel_ = new wxStaticText(this, kIdSource, wxEmptyString);
  reviewLabel_ = new wxStaticText(this, kIdReview, wxEmptyString);
  all->Add(titleLabel_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
  auto* names = new wxBoxSizer(wxHORIZONTAL);
  names->Add(sourceLabel_, 1, wxALIGN_CENTER_VERTICAL);
  names->Add(reviewLabel_, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  all->Add(names, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

  auto* bar = new wxBoxSizer(wxHORIZONTAL);
  tools_ = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_FLAT | wxTB_HORIZONTAL | wxTB_NODIVIDER);
  tools_->SetToolBitmapSize(wxSize(kToolSize, kToolSize));
  tools_->AddTool(wxID_CUT, "Taglia", ArtImage(wxART_CUT, "X"), "Taglia");
  tools_->AddTool(wxID_COPY, "Copia", ArtImage(wxART_COPY, "C"), "Copia");
  tools_->AddTool(wxID_PASTE, "Incolla", ArtImage(wxART_PASTE, "V"), "Incolla");
  tools_->AddSeparator();
  tools_->AddCheckTool(kIdBold, "Grassetto", LetterImage("G", wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL, false),
                       wxNullBitmap, "Grassetto");
  tools_->AddCheckTool(kIdItalic, "Corsivo", LetterImage("C", wxFONTWEIGHT_NORMAL, wxFONTSTYLE_ITALIC, false),
                       wxNullBitmap, "Corsivo");
  tools_->AddSeparator();
  tools_->AddCheckTool(kIdUnderline, "Sottolineato",
                       LetterImage("S", wxFONTWEIGHT_NORMAL, wxFONTSTYLE_NORMAL, true), wxNullBitmap, "Sottolineato");
  tools_->AddSeparator();
  tools_->AddCheckTool(kIdLeft, "Allinea a sinistra", AlignImage(kIdLeft), wxNullBitmap, "Allinea a sinistra");
  tools_->AddCheckTool(kIdCenter, "Centra", AlignImage(kIdCenter), wxNullBitmap, "Centra");
  tools_->AddCheckTool(kIdRight, "Allinea a destra", AlignImage(kIdRight), wxNullBitmap, "Allinea a destra");
  tools_->Realize();
  bar->Add(tools_, 0, wxALIGN_CENTER_VERTICAL);
  bar->AddStretchSpacer();
  fonts_ = new CCustComboBox(this, kIdFonts);
  fonts_->SetMinSize(wxSize(FromDIP(200), -1));
  bar->Add(fonts_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  wxArrayString sizes;
  // The list shows the positions 0 to 7 themselves, not points; ChooseSize and SyncWithSelection
  // use them as indexes into kSizePoints, so the count here must match that table.
  for (int i = 0; i < 8; ++i) sizes.Add(wxString::Format("%d", i));
  sizes_ = new wxChoice(this, kIdSizes, wxDefaultPosition, wxDefaultSize, sizes);
  bar->Add(sizes_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  all->Add(bar, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);

  field_ = new wxRichTextCtrl(this, kIdField, wxEmptyString, wxDefaultPosition, FromDIP(wxSize(620, 380)),
                              wxRE_MULTILINE | wxBORDER_THEME);
  all->Add(field_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
  all->Add(new wxStaticLine(this, kIdSeparator), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(MakeHelpButton(this), 0, wxALIGN_CENTER_VERTICAL);
  buttons->AddStretchSpacer();
  buttons->Add(OkCancelButtons(this, "Salva"), 0, wxALIGN_CENTER_VERTICAL);
  all->Add(buttons, 0, wxEXPAND | wxALL, gap);
  SetSizerAndFit(all);
  BindHelpKeys(this, kHelpArticleEditor);

  // Cutting and pasting change the text and the caret, so the tools are brought up to date at
  // once; copying changes neither.
  tools_->Bind(wxEVT_TOOL, [this](wxCommandEvent&) { field_->Cut(); SyncWithSelection(); }, wxID_CUT);
  tools_->Bind(wxEVT_TOOL, [this](wxCommandEvent&) { field_->Copy(); }, wxID_COPY);
  tools_->Bind(wxEVT_TOOL, [this](wxCommandEvent&) { field_->Paste(); SyncWithSelection(); }, wxID_PASTE);
  for (int id : {kIdBold, kIdItalic, kIdUnderline})
    tools_->Bind(wxEVT_TOOL, [this, id](wxCommandEvent&) { ToggleEffect(id); }, id);
  for (int id : {kIdLeft, kIdCenter, kIdRight})
    tools_->Bind(wxEVT_TOOL, [this, id](wxCommandEvent&) { SetAlignment(id); }, id);
  fonts_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { ChooseFace(fonts_->SelectedFace()); });
  sizes_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ChooseSize(sizes_->GetSelection()); });
  // Skipping the event lets the control's own handling go on as well.
  field_->Bind(wxEVT_RICHTEXT_SELECTION_CHANGED, [this](wxRichTextEvent& e) {
    e.Skip();
    SyncWithSelection();
  });
  // The caret also moves without a selection: the tools follow it.
  auto follow = [this](wxEvent& e) {
    e.Skip();
    // Put off until the current event is over, so that the caret is read where the control has
    // left it and not where it was before the key or click took effect.
    CallAfter([this] { SyncWithSelection(); });
  };
  field_->Bind(wxEVT_KEY_UP, follow);
  field_->Bind(wxEVT_LEFT_UP, follow);
  // The event is not skipped, so the dialog's default OK handling does not run as well. That
  // matters because OnOK may decide to keep the window open after a failed store.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  // "Annulla" and Escape (which presses it) ask before edits are thrown away, as the
  // window's own close does.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (MayLeave() && IsModal()) EndModal(wxID_CANCEL);
  }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // A close that cannot be vetoed goes ahead without the question, as a "no" could not be
    // honoured.
    if (e.CanVeto() && !MayLeave()) {
      e.Veto();
      return;
    }
    if (IsModal()) EndModal(wxID_CANCEL);
    else e.Skip();
  });
}

void CHTMLConvDlg::OnInitDialog() {
  initialised_ = true;
  // SetLabelText shows an ampersand in a title as it is, where SetLabel would take it for a
  // mnemonic mark.
  titleLabel_->SetLabelText(Core(title_));
  sourceLabel_->SetLabelText(Core(source_));
  reviewLabel_->SetLabelText(Core(review_));
  fonts_->FillFonts();
  LoadDocument(RtfToDocument(text_));
  // The baseline is the field read back, not the RTF that came in. The round trip can change the
  // text without an edit, as when 23 half points are shown as 12 points and return as 24;
  // comparing with the incoming RTF would then report changes the user never made.
  openedRtf_ = DocumentToRtf(Document());
  Layout();
  CentreOnParent();
  field_->SetFocus();
  SyncWithSelection();
  // The picker lists its faces again once it exists; the face shown follows then.
  CallAfter([this] { SyncWithSelection(); });
}

int CHTMLConvDlg::ShowModal() {
  // Filled at most once: showing the dialog again keeps what the field holds, and a caller that
  // ran OnInitDialog itself does not lose its edits here.
  if (!initialised_) OnInitDialog();
  return wxDialog::ShowModal();
}

void CHTMLConvDlg::LoadDocument(const RtfDocument& doc) {
  defaultFace_ = doc.defaultFace.empty() ? std::string("Times New Roman") : doc.defaultFace;
  // Freeze and the undo suppression span the whole rebuild and are paired with the calls at the
  // end. Without the second, Undo could take the freshly loaded text apart.
  field_->Freeze();
  field_->BeginSuppressUndo();
  field_->Clear();
  wxRichTextAttr basic;
  basic.SetFontFaceName(Core(defaultFace_));
  basic.SetFontPointSize(12);
  basic.SetFontWeight(wxFONTWEIGHT_NORMAL);
  basic.SetFontStyle(wxFONTSTYLE_NORMAL);
  basic.SetFontUnderlined(false);
  basic.SetTextColour(*wxBLACK);
  // The basic style covers whatever a run leaves unset: the document's face, at 12 points.
  // Emptying the default style next keeps a style chosen for typing earlier from leaking into the
  // loaded text.
  field_->SetBasicStyle(basic);
  field_->SetDefaultStyle(wxRichTextAttr());
  // Alignments are collected first and set after all the text is in, because Newline can pass the
  // current paragraph's attributes on to the next one.
  std::vector<std::pair<long, DocAlign>> aligned;
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    const DocParagraph& p = doc.paragraphs[i];
    if (i > 0) field_->Newline();
    // The position where this paragraph begins, counting each paragraph end as one: after a first
    // paragraph "Uno", the second starts at 4.
    const long start = field_->GetInsertionPoint();
    for (const DocRun& run : p.runs) {
      field_->BeginStyle(AttrOf(run.style));
      field_->WriteText(Core(run.text));
      field_->EndStyle();
    }
    if (p.align != DocAlign::kNone) aligned.emplace_back(start, p.align);
  }
  for (const auto& [start, align] : aligned) {
    wxRichTextAttr a;
    a.SetAlignment(align == DocAlign::kLeft     ? wxTEXT_ALIGNMENT_LEFT
                   : align == DocAlign::kCenter ? wxTEXT_ALIGNMENT_CENTRE
                                                : wxTEXT_ALIGNMENT_RIGHT);
    field_->SetStyleEx(wxRichTextRange(start, start), a, wxRICHTEXT_SETSTYLE_PARAGRAPHS_ONLY);
  }
  field_->EndSuppressUndo();
  field_->SetInsertionPoint(0);
  field_->DiscardEdits();
  field_->Thaw();
}

// Rebuilds the model from the buffer's paragraphs and their text objects. The field is not
// changed, so Modified can call this at any time after loading.
RtfDocument CHTMLConvDlg::Document() const {
  RtfDocument doc;
  doc.defaultFace = defaultFace_;
  doc.paragraphs.clear();
  const wxRichTextBuffer& buffer = field_->GetBuffer();
  for (wxRichTextObjectList::compatibility_iterator node = buffer.GetChildren().GetFirst(); node;
       node = node->GetNext()) {
    auto* para = wxDynamicCast(node->GetData(), wxRichTextParagraph);
    if (!para) continue;
    DocAlign align = DocAlign::kNone;
    const wxRichTextAttr& pa = para->GetAttributes();
    if (pa.HasAlignment()) {
      switch (pa.GetAlignment()) {
        case wxTEXT_ALIGNMENT_LEFT: align = DocAlign::kLeft; break;
        case wxTEXT_ALIGNMENT_CENTRE: align = DocAlign::kCenter; break;
        case wxTEXT_ALIGNMENT_RIGHT: align = DocAlign::kRight; break;
        // Other alignments, justified for instance, have no case here and stay kNone.
        default: break;
      }
    }
    doc.paragraphs.emplace_back();
    doc.paragraphs.back().align = align;
    for (wxRichTextObjectList::compatibility_iterator c = para->GetChildren().GetFirst(); c; c = c->GetNext()) {
      auto* text = wxDynamicCast(c->GetData(), wxRichTextPlainText);
      // Objects that are not plain text, such as a picture, have no place in the model and are
      // left out.
      if (!text) continue;
      const DocStyle style = StyleOf(text->GetAttributes());
      // A line break inside a paragraph ends a paragraph of the HTML too.
      wxString rest = text->GetText();
      // Cuts the text at each line break: "a", break, "b" gives a run "a" in the current paragraph
      // and "b" in a new one with the same alignment. A text ending in a break leaves an empty
      // paragraph after it, and one without a break passes through once.
      for (;;) {
        const int cut = rest.Find(wxRichTextLineBreakChar);
        AppendRun(doc.paragraphs.back(), ToCore(cut == wxNOT_FOUND ? rest : rest.Left(cut)), style);
        if (cut == wxNOT_FOUND) break;
        doc.paragraphs.back().mark = style;
        doc.paragraphs.emplace_back();
        doc.paragraphs.back().align = align;
        rest = rest.Mid(cut + 1);
      }
      // Overwritten by each text object in turn, so the paragraph's mark ends up with the style of
      // its last one.
      doc.paragraphs.back().mark = style;
    }
  }
  // The result has at least one paragraph, even when the buffer yielded none.
  if (doc.paragraphs.empty()) doc.paragraphs.emplace_back();
  return doc;
}

// For a selection this gives the attributes its whole range shares, so half bold text does not
// count as bold. Without one, the style at the caret is overlaid with the pending typing style;
// otherwise a tool pressed before typing would not show as pressed.
wxRichTextAttr CHTMLConvDlg::SelectionStyle() const {
  wxRichTextAttr attr;
  if (field_->HasSelection()) {
    field_->GetStyleForRange(field_->GetSelectionRange(), attr);
    return attr;
  }
  field_->GetStyle(field_->GetAdjustedCaretPosition(field_->GetCaretPosition()), attr);
  attr.Apply(field_->GetDefaultStyleEx());
  return attr;
}

void CHTMLConvDlg::ApplyToSelection(const wxRichTextAttr& attr) {
  if (field_->HasSelection()) {
    // Limited to character attributes, so paragraph alignment is untouched, and recorded as one
    // the user can undo.
    field_->SetStyleEx(field_->GetSelectionRange(), attr,
                       wxRICHTEXT_SETSTYLE_WITH_UNDO | wxRICHTEXT_SETSTYLE_OPTIMIZE |
                           wxRICHTEXT_SETSTYLE_CHARACTERS_ONLY);
  } else {
    // With no selection the style is the one the next typed text takes.
    wxRichTextAttr current = field_->GetDefaultStyleEx();
    // Merged over the pending style instead of replacing it: pressing bold and then italic gives
    // text that is both.
    current.Apply(attr);
    field_->SetAndShowDefaultStyle(current);
  }
}

// Switches one effect according to the field's state, not the tool's. A partly bold selection
// reads as not bold, so the first press makes all of it bold and the second makes it all normal.
// The change holds a single attribute, leaving face, size and the other effects alone.
void CHTMLConvDlg::ToggleEffect(int toolId) {
  const wxRichTextAttr now = SelectionStyle();
  wxRichTextAttr change;
  switch (toolId) {
    case kIdBold: {
      const bool set = now.HasFontWeight() && now.GetFontWeight() >= wxFONTWEIGHT_BOLD;
      change.SetFontWeight(set ? wxFONTWEIGHT_NORMAL : wxFONTWEIGHT_BOLD);
      break;
    }
    case kIdItalic: {
      const bool set = now.HasFontItalic() && now.GetFontStyle() == wxFONTSTYLE_ITALIC;
      change.SetFontStyle(set ? wxFONTSTYLE_NORMAL : wxFONTSTYLE_ITALIC);
      break;
    }
    case kIdUnderline: {
      const bool set = now.HasFontUnderlined() && now.GetFontUnderlined();
      change.SetFontUnderlined(!set);
      break;
    }
    default:
      return;
  }
  ApplyToSelection(change);
  // The click has already flipped the check tool by itself; this sets it to what the field really
  // holds.
  SyncWithSelection();
  field_->SetFocus();
}

void CHTMLConvDlg::SetAlignment(int toolId) {
  field_->ApplyAlignmentToSelection(toolId == kIdLeft     ? wxTEXT_ALIGNMENT_LEFT
                                    : toolId == kIdCenter ? wxTEXT_ALIGNMENT_CENTRE
                                                          : wxTEXT_ALIGNMENT_RIGHT);
  // These are independent check tools, so they are made to act as a group here. Clicking the one
  // already pressed keeps it pressed.
  for (int id : {kIdLeft, kIdCenter, kIdRight}) tools_->ToggleTool(id, id == toolId);
  field_->SetFocus();
}

void CHTMLConvDlg::ChooseFace(const wxString& face) {
  if (face.empty()) return;
  wxRichTextAttr change;
  change.SetFontFaceName(face);
  ApplyToSelection(change);
  field_->SetFocus();
}

void CHTMLConvDlg::ChooseSize(int position) {
  // A list with nothing chosen reports -1, which is dropped here before it can index the table.
  // Position 5 gives 18 points, while 0 and 3 both give 12.
  if (position < 0 || position > 7) return;
  wxRichTextAttr change;
  change.SetFontPointSize(kSizePoints[position]);
  ApplyToSelection(change);
  field_->SetFocus();
}

// Copies state one way, from the field to the tools. Toggling a tool or setting the choice from
// code raises no command event, so this does not set off the actions above.
void CHTMLConvDlg::SyncWithSelection() {
  const wxRichTextAttr attr = SelectionStyle();
  // The alignment the selected paragraphs share, if they share one.
  auto alignAt = [this](long pos) {
    const wxRichTextParagraph* para = field_->GetBuffer().GetParagraphAtPosition(pos);
    return para && para->GetAttributes().HasAlignment() ? static_cast<int>(para->GetAttributes().GetAlignment()) : -1;
  };
  long from = field_->GetAdjustedCaretPosition(field_->GetCaretPosition()), to = from;
  if (field_->HasSelection()) {
    from = field_->GetSelectionRange().GetStart();
    to = field_->GetSelectionRange().GetEnd();
  }
  // Ends that differ, or have no alignment, give -1, which matches none of the three tools and
  // leaves them all released.
  const int align = alignAt(from) == alignAt(to) ? alignAt(from) : -1;
  tools_->ToggleTool(kIdLeft, align == wxTEXT_ALIGNMENT_LEFT);
  tools_->ToggleTool(kIdCenter, align == wxTEXT_ALIGNMENT_CENTRE);
  tools_->ToggleTool(kIdRight, align == wxTEXT_ALIGNMENT_RIGHT);
  tools_->ToggleTool(kIdBold, attr.HasFontWeight() && attr.GetFontWeight() >= wxFONTWEIGHT_BOLD);
  tools_->ToggleTool(kIdItalic, attr.HasFontItalic() && attr.GetFontStyle() == wxFONTSTYLE_ITALIC);
  tools_->ToggleTool(kIdUnderline, attr.HasFontUnderlined() && attr.GetFontUnderlined());
  if (attr.HasFontFaceName()) fonts_->SelectFace(attr.GetFontFaceName());
  if (attr.HasFontPointSize()) {
    // Position 0 repeats the default size: the first match from position 1 on.
    for (int i = 1; i < 8; ++i) {
      // 12 points selects position 3. A size outside the table, such as 11, or a selection of
      // mixed sizes leaves the chooser as it was.
      if (kSizePoints[i] == attr.GetFontSize()) {
        sizes_->SetSelection(i);
        break;
      }
    }
  }
  const bool selected = field_->HasSelection();
  tools_->EnableTool(wxID_CUT, selected);
  tools_->EnableTool(wxID_COPY, selected);
  tools_->EnableTool(wxID_PASTE, true);
  if (!firstSelectionSeen_) {
    // Set before the selection is dropped, since SelectNone may raise a selection event that comes
    // back into this method. The first call alone moves the caret to the start.
    firstSelectionSeen_ = true;
    field_->SelectNone();
    field_->SetInsertionPoint(0);
  }
}

int CHTMLConvDlg::OnOK() {
  // A refusal ends the dialog as cancelled, with text_ still holding the RTF it was given. With no
  // confirm callback the save goes straight on.
  if (!g_Settings.hideSavePopup && confirm_ && !confirm_()) {
    if (IsModal()) EndModal(wxID_CANCEL);
    return wxID_CANCEL;
  }
  // One snapshot serves both the HTML and the new baseline, so the two cannot differ.
  const std::string rtf = DocumentToRtf(Document());
  const std::string html = RtfToHtml(rtf);
  if (store_) {
    // An empty answer means stored; anything else is the reason for the failure. Returning before
    // the assignments below leaves text_ and the baseline alone, so the edits still count as
    // unsaved.
    const std::string why = store_(html);
    if (!why.empty()) {
      // Not stored: the user is told why and keeps the text to try again.
      ShowMessage(why, PromptIcon::kExclamation);
      return wxID_NONE;
    }
  }
  // From here text_ holds HTML instead of RTF, which is why Text is for use after OK.
  text_ = html;
  openedRtf_ = rtf;
  if (IsModal()) EndModal(wxID_OK);
  return wxID_OK;
}

// Converts the whole field at each call and compares text, so an edit that is typed and then
// undone counts as no change. Before loading there is no baseline, hence the check of
// initialised_.
bool CHTMLConvDlg::Modified() const { return initialised_ && DocumentToRtf(Document()) != openedRtf_; }

bool CHTMLConvDlg::MayLeave() {
  if (!Modified()) return true;
  // Anything but an explicit yes keeps the editor open.
  return ShowMessageId(kTextLeaveUnsaved, PromptIcon::kQuestion, PromptButtons::kYesNo) == kAnswerYes;
}

std::optional<std::string> ArticleEditorWindow::Edit(const std::string& rtf, const std::string& title,
                                                     const std::string& source, const std::string& review,
                                                     const StoreEditedText& store) {
  CHTMLConvDlg dialog(parent_ ? parent_() : nullptr, confirm_);
  dialog.SetText(rtf);
  dialog.SetStore(store);
  dialog.SetTitleText(title);
  dialog.SetSourceText(source);
  dialog.SetReviewText(review);
  // Every ending other than OK gives no value, which the caller can tell from an article saved as
  // empty text. The HTML is copied into the result before the dialog goes out of scope.
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.Text();
}

}  // namespace cv
