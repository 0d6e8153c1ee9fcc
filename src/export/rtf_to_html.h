// The RTF-to-HTML converter of the article editor: reads the RTF the editor writes and
// produces a small HTML fragment (the text with line breaks, bold, italic and
// underline, font faces and sizes, paragraph alignment). The fragment becomes a stored
// page, so the text and the face names in it are HTML-escaped (&, <, > and ").
//
// Tags follow the property changes as they come, with no bookkeeping of what is open
// beyond the font tags and the alignment div: a group's end restores the properties
// but writes no closing tag, as the editor's RTF never needs one.
#pragma once
#include <string>
#include <string_view>

#include "export/rtf_scanner.h"

namespace cv {

class CRtf2Html : public RtfScanner<CRtf2Html> {
 public:
  CRtf2Html() = default;
  virtual ~CRtf2Html() = default;

  // Writes the HTML of a property change; kRtfBadTable for a property it does not know.
  int ApplyPropChange(RtfProp prop, int value);
  // Writes one character of the text (a line feed as "<br>", a carriage return not).
  int WriteChar(char c);

  const std::string& Output() const { return out_; }

 private:
  enum class Tag { kNone, kFace, kSize };
  void OpenFace();
  void OpenSize();
  void Open(Tag tag);

  std::string out_;
  Tag outer_ = Tag::kNone;
  Tag inner_ = Tag::kNone;
  int font_ = -1;
  int size_ = -1;
  bool div_ = false;
};

// The HTML size of a size in half points.
int HtmlFontSize(int halfPoints);

// Converts the whole text; the HTML written, whatever the result (stored in `result`
// when given).
std::string RtfToHtml(std::string_view rtf, int* result = nullptr);

}  // namespace cv
