/*
 * Converts between RTF text and a model of paragraphs made of styled runs, in both directions. For
 * reading, DocumentBuilder receives the scanner's property changes and characters during Parse,
 * gathers them into runs, and Finish then closes the last paragraph. For writing, RtfWriter first
 * collects the font table, then walks the paragraphs and emits a control word only where the
 * wanted style differs from the one in force. In both directions an empty face stands for font 0,
 * the default.
 */
#include "export/rtf_document.h"

#include <cstdio>

#include "export/rtf_scanner.h"

namespace cv {
namespace {

// Sizes the HTML cannot tell from the default become the default (12 points).
constexpr int kDefaultHalfPoints = 24;
constexpr int kMaxHalfPoints = 3276;

class DocumentBuilder : public RtfScanner<DocumentBuilder> {
 public:
  explicit DocumentBuilder(RtfDocument& doc) : doc_(doc) {}

  int ApplyPropChange(RtfProp, int) {
    last_ = Props();
    return kRtfOk;
  }
  int WriteChar(char c) {
    last_ = Props();
    // The '\r' is dropped and '\n' alone ends a paragraph, so "\r\n" gives one break, not two.
    if (c == '\r' || c == '\0') return kRtfOk;
    DocParagraph& current = doc_.paragraphs.back();
    if (c == '\n') {
      // Must come before emplace_back, which can move the paragraphs and leave `current` dangling.
      EndParagraph(current);
      doc_.paragraphs.emplace_back();
      return kRtfOk;
    }
    AppendRun(current, std::string_view(&c, 1), Style(last_));
    return kRtfOk;
  }
  // The last paragraph ends with the properties last in force inside the text, not
  // with those the closing of the outermost group brings back.
  void Finish() {
    EndParagraph(doc_.paragraphs.back());
    // With no font table the document keeps the default face it already had.
    if (!FontNames().empty()) doc_.defaultFace = FontNames()[0];
  }

 private:
  void EndParagraph(DocParagraph& p) {
    p.mark = Style(last_);
    const int a = last_.align;
    p.align = a == kRtfAlignLeft     ? DocAlign::kLeft
              : a == kRtfAlignCenter ? DocAlign::kCenter
              : a == kRtfAlignRight  ? DocAlign::kRight
                                     : DocAlign::kNone;
  }
  DocStyle Style(const RtfProps& p) const {
    DocStyle s;
    s.bold = p.bold != 0;
    s.italic = p.italic != 0;
    s.underline = p.underline != 0;
    // Font 0 and numbers outside the table leave the face empty, which the writer maps back to
    // font 0.
    if (p.font > 0 && static_cast<size_t>(p.font) < FontNames().size()) s.face = FontNames()[p.font];
    // A size of -1 means none was given and is not copied; 20 stays 20, while 0 or 4000 becomes
    // 24.
    if (p.fontSize != -1) s.halfPoints = p.fontSize > 0 && p.fontSize <= kMaxHalfPoints ? p.fontSize : kDefaultHalfPoints;
    return s;
  }

  // Properties at the latest change or character; paragraph marks and alignment are taken from
  // here.
  RtfProps last_;
  RtfDocument& doc_;
};

// A face name as the font table can carry it: the reader ends a name at ";" and "}",
// and a backslash or "{" would start a word or a group.
std::string TableFace(const std::string& face) {
  std::string out;
  for (char c : face)
    if (c != ';' && c != '{' && c != '}' && c != '\\' && c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

// Serves a single Write, since the faces and the current style build up in its members.
class RtfWriter {
 public:
  explicit RtfWriter(const RtfDocument& doc) : doc_(doc) {}

  std::string Write() {
    CollectFaces();
    out_ = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    for (size_t i = 0; i < faces_.size(); ++i) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "{\\f%zu\\fcharset0 ", i);
      out_ += buf;
      out_ += faces_[i];
      out_ += ";}";
    }
    // The text starts at the default size, as the article pane's RTF does.
    out_ += "}\\pard\\fs24 ";
    cur_.halfPoints = kDefaultHalfPoints;
    DocAlign align = DocAlign::kNone;
    for (size_t p = 0; p < doc_.paragraphs.size(); ++p) {
      const DocParagraph& para = doc_.paragraphs[p];
      // No alignment is in force at the start. Going back to none takes "\pard", which resets
      // paragraph properties but not character ones, so cur_ stays valid.
      if (para.align != align) {
        align = para.align;
        out_ += align == DocAlign::kLeft     ? "\\ql "
                : align == DocAlign::kCenter ? "\\qc "
                : align == DocAlign::kRight  ? "\\qr "
                                             : "\\pard ";
      }
      for (const DocRun& run : para.runs) {
        Switch(run.style);
        Text(run.text);
      }
      if (p + 1 < doc_.paragraphs.size()) {
        // The paragraph mark has its own style, which can differ from that of the last run.
        Switch(para.mark);
        out_ += "\\par ";
      } else {
        // The effects still on at the end are switched off, so their tags close.
        DocStyle end = para.mark;
        end.bold = end.italic = end.underline = false;
        Switch(end);
      }
    }
    out_ += "}";
    return out_;
  }

 private:
  void CollectFaces() {
    faces_.push_back(TableFace(doc_.defaultFace.empty() ? std::string("Times New Roman") : doc_.defaultFace));
    auto add = [this](const DocStyle& s) {
      // Faces beyond the table's limit are left out, and FaceIndex then gives them font 0.
      if (s.face.empty() || faces_.size() >= kRtfMaxFonts) return;
      const std::string face = TableFace(s.face);
      // Starts at 1 so that a face named like the default still gets its own entry: with default
      // Arial, a run in Arial is written as "\f1" and reads back with its name, not as an empty
      // face.
      for (size_t i = 1; i < faces_.size(); ++i)
        if (faces_[i] == face) return;
      faces_.push_back(face);
    };
    for (const DocParagraph& p : doc_.paragraphs) {
      for (const DocRun& r : p.runs) add(r.style);
      add(p.mark);
    }
  }
  size_t FaceIndex(const std::string& face) const {
    if (face.empty()) return 0;
    const std::string f = TableFace(face);
    for (size_t i = 1; i < faces_.size(); ++i)
      if (faces_[i] == f) return i;
    return 0;
  }
  void Switch(const DocStyle& s) {
    // Effects close in the reverse order of their opening, so the tags nest.
    if (cur_.underline && !s.underline) out_ += "\\ulnone ";
    if (cur_.italic && !s.italic) out_ += "\\i0 ";
    if (cur_.bold && !s.bold) out_ += "\\b0 ";
    if (!cur_.bold && s.bold) out_ += "\\b ";
    if (!cur_.italic && s.italic) out_ += "\\i ";
    if (!cur_.underline && s.underline) out_ += "\\ul ";
    char buf[32];
    const size_t face = FaceIndex(s.face);
    // Compares table positions, not names, so two faces that both fall back to font 0 cause no
    // switch.
    if (face != FaceIndex(cur_.face)) {
      std::snprintf(buf, sizeof buf, "\\f%zu ", face);
      out_ += buf;
    }
    // An unset size after a real one must return to the default: after 28, a style with -1 writes
    // "\fs24", and a second one writes nothing.
    const int size = s.halfPoints == -1 && cur_.halfPoints != -1 ? kDefaultHalfPoints : s.halfPoints;
    if (size != cur_.halfPoints && size != -1) {
      std::snprintf(buf, sizeof buf, "\\fs%d ", size);
      out_ += buf;
    }
    cur_ = s;
    // Stores the size really in force instead of -1, so an explicit 24 that follows is not written
    // again.
    cur_.halfPoints = size;
  }
  void Text(const std::string& text) {
    for (char c : text) {
      // Without the unsigned value, a byte such as 0xE8 could be negative and miss the escape
      // "\'e8".
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '\\' || c == '{' || c == '}') {
        out_ += '\\';
        out_ += c;
      } else if (c == '\t') {
        out_ += "\\tab ";
      } else if (u >= 0x80 || u < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\'%02x", u);
        out_ += buf;
      } else {
        out_ += c;
      }
    }
  }

  const RtfDocument& doc_;
  std::vector<std::string> faces_;
  DocStyle cur_;
  std::string out_;
};

}  // namespace

// Neighbouring runs differ in style because equal ones are merged, which lets the reader add one
// character at a time.
void AppendRun(DocParagraph& paragraph, std::string_view text, const DocStyle& style) {
  if (text.empty()) return;
  if (paragraph.runs.empty() || !(paragraph.runs.back().style == style)) paragraph.runs.push_back({"", style});
  paragraph.runs.back().text += text;
}

// The document is returned whatever the parse result, with the text read so far; `result` may be
// null.
RtfDocument RtfToDocument(std::string_view rtf, int* result) {
  RtfDocument doc;
  DocumentBuilder builder(doc);
  const int r = builder.Parse(rtf);
  builder.Finish();
  if (result) *result = r;
  return doc;
}

std::string DocumentToRtf(const RtfDocument& doc) { return RtfWriter(doc).Write(); }

}  // namespace cv
