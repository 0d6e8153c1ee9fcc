/*
 * Builds the HTML by appending to one string while the scanner reads the RTF. RtfToHtml runs Parse
 * on a fresh converter, and Parse calls back WriteChar for text and ApplyPropChange for
 * properties. Face and size both close with the same tag, so outer_ and inner_ remember which of
 * them was opened first, while font_ and size_ keep the values needed to open one again after both
 * were closed.
 */
#include "export/rtf_to_html.h"

#include <cstdio>

#include "pages/page_helpers.h"
#include "reviews/html_text.h"

namespace cv {

// Only exact sizes match: 28 half points (14 points) give 4, while 24, 27 or -1 fall to the
// default 3.
int HtmlFontSize(int halfPoints) {
  switch (halfPoints) {
    case 16: return 1;
    case 20: return 2;
    case 28: return 4;
    case 36: return 5;
    case 48: return 6;
    case 72: return 7;
    default: return 3;
  }
}

std::string RtfToHtml(std::string_view rtf, int* result) {
  CRtf2Html converter;
  const int r = converter.Parse(rtf);
  if (result) *result = r;
  return converter.Output();
}

int CRtf2Html::WriteChar(char c) {
  // The line feed comes from \par or from a backslash before a line break; plain line breaks in
  // the RTF are dropped by the scanner, except inside a binary run.
  if (c == '\n') out_ += "<br>";
  else if (c == '"') out_ += "&quot;";
  else if (c == '&' || c == '<' || c == '>') out_ += HtmlEscape(std::string_view(&c, 1));
  else if (c != '\r' && c != '\0') out_ += c;
  return kRtfOk;
}

// ApplyPropChange first closes an open tag of the same kind, so at most one slot is taken here and
// inner_ is free.
void CRtf2Html::Open(Tag tag) {
  if (outer_ == Tag::kNone) outer_ = tag;
  else inner_ = tag;
}

void CRtf2Html::OpenFace() {
  out_ += "<font face=\"";
  if (font_ > 0 && static_cast<size_t>(font_) < FontNames().size()) out_ += EscapeHtmlAttribute(FontNames()[font_]);
  out_ += "\">";
}

void CRtf2Html::OpenSize() {
  char buf[24];
  std::snprintf(buf, sizeof buf, "<font size=%d>", HtmlFontSize(size_));
  out_ += buf;
}

int CRtf2Html::ApplyPropChange(RtfProp prop, int value) {
  switch (prop) {
    case RtfProp::kBold: out_ += value ? "<b>" : "</b>"; break;
    case RtfProp::kItalic: out_ += value ? "<i>" : "</i>"; break;
    case RtfProp::kUnderline: out_ += value ? "<u>" : "</u>"; break;
    case RtfProp::kFont:
      // With \f1 \fs28 open as face then size, \f2 writes two closing tags, <font size=4>, then
      // the new face inside it. With \f0 the size stays open alone.
      if (inner_ == Tag::kSize) {
        // The face sits outside the size: both close, the size opens again alone.
        out_ += "</font></font>";
        OpenSize();
        outer_ = Tag::kSize;
        inner_ = Tag::kNone;
        font_ = -1;
      } else if (outer_ == Tag::kFace || inner_ == Tag::kFace) {
        out_ += "</font>";
        if (inner_ == Tag::kFace) inner_ = Tag::kNone;
        else outer_ = inner_, inner_ = Tag::kNone;
        font_ = -1;
      }
      // Font 0, and a font the table does not name, write no face.
      if (value > 0 && static_cast<size_t>(value) < FontNames().size()) {
        font_ = value;
        OpenFace();
        Open(Tag::kFace);
      }
      break;
    case RtfProp::kFontSize:
      // The mirror case: OpenFace repeats the face from font_, which still holds the open one.
      if (inner_ == Tag::kFace) {
        out_ += "</font></font>";
        OpenFace();
        outer_ = Tag::kFace;
        inner_ = Tag::kNone;
        size_ = -1;
      } else if (outer_ == Tag::kSize || inner_ == Tag::kSize) {
        out_ += "</font>";
        if (inner_ == Tag::kSize) inner_ = Tag::kNone;
        else outer_ = inner_, inner_ = Tag::kNone;
        size_ = -1;
      }
      // Set before OpenSize, which reads it.
      size_ = value;
      OpenSize();
      Open(Tag::kSize);
      break;
    case RtfProp::kAlign:
      // The open div is closed first, so alignments follow one another and do not nest.
      if (value == kRtfAlignLeft || value == kRtfAlignRight || value == kRtfAlignCenter) {
        if (div_) out_ += "</div>";
        out_ += value == kRtfAlignLeft ? "<div align=left>" : value == kRtfAlignRight ? "<div align=right>"
                                                                                     : "<div align=center>";
        div_ = true;
      } else if (value == kRtfParagraphEnd) {
        if (div_) out_ += "</div>";
        div_ = false;
      }
      break;
    case RtfProp::kAccepted:
      break;
    default:
      return kRtfBadTable;
  }
  return kRtfOk;
}

}  // namespace cv
