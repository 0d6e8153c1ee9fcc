#include "net/ui/notice_window.h"

#include <wx/artprov.h>
#include <wx/fontenum.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

namespace cv {

wxStaticText* NoticeLabel(wxWindow* parent, int id, const wxString& text, const wxFont& font, int wrap) {
  auto* label = new wxStaticText(parent, id, text);
  label->SetFont(font);
  if (wrap > 0) label->Wrap(wrap);
  return label;
}

wxFont NoticeFont(double points, bool bold) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  for (const char* face : {"Tahoma", "Arial"}) {
    if (wxFontEnumerator::IsValidFacename(face)) {
      font.SetFaceName(face);
      break;
    }
  }
  font.SetFractionalPointSize(points);
  font.SetWeight(bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
  return font;
}

int NoticeWrapWidth(const wxWindow* parent) { return parent->FromDIP(420); }

wxSizer* NoticeBody(wxWindow* parent, const wxString& art, int titleId, const wxString& title, int messageId,
                    const wxString& message, const std::vector<NoticePoint>& points, int firstBulletId) {
  const int wrap = NoticeWrapWidth(parent);
  const wxFont small = NoticeFont(8.5, false);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticBitmap(parent, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0, wxALL,
           parent->FromDIP(10));
  auto* texts = new wxBoxSizer(wxVERTICAL);
  texts->Add(NoticeLabel(parent, titleId, title, NoticeFont(12, true), wrap), 0, wxBOTTOM, parent->FromDIP(6));
  texts->Add(NoticeLabel(parent, messageId, message, NoticeFont(10, false), wrap), 0, wxBOTTOM, parent->FromDIP(8));
  int bullet = firstBulletId;
  for (const NoticePoint& p : points) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(NoticeLabel(parent, bullet++, wxString::FromUTF8("\xE2\x80\xA2"), small, 0), 0, wxRIGHT,
              parent->FromDIP(6));
    if (p.row) line->Add(p.row, 1);
    else line->Add(NoticeLabel(parent, p.id, p.text, small, wrap - parent->FromDIP(20)), 1);
    texts->Add(line, 0, wxBOTTOM, parent->FromDIP(4));
  }
  top->Add(texts, 1, wxALL, parent->FromDIP(10));
  return top;
}

}  // namespace cv
