/*
 * Reads RTF byte by byte and writes HTML as it goes. RtfDisplayHtml keeps a stack of group states,
 * whose top says how the next character looks and whether it is shown at all, and passes shown
 * characters with their format to HtmlBuilder. The builder collects one paragraph at a time and
 * opens or closes tags only when the format changes. Control words change the top state, end
 * paragraphs or stand for a character; unknown ones are ignored.
 */
#include "panes/rtf_display.h"

#include <cstdlib>
#include <vector>

#include "platform/cp1252.h"

namespace cv {
namespace {

struct CharFormat {
  bool bold = false, italic = false, underline = false;
  int halfPoints = 24;
  bool operator==(const CharFormat&) const = default;
};

// Copied at "{" and dropped at "}": a format set in a group ends with it, and a group inside a
// skipped one is skipped too.
struct GroupState {
  CharFormat format;
  bool skip = false;
  int unicodeSkip = 1;  // \ucN: fallback characters after each \u
};

// Destinations whose text is not part of the document.
bool IsHiddenDestination(std::string_view word) {
  static constexpr std::string_view kHidden[] = {
      "fonttbl", "colortbl", "stylesheet", "info",     "pict",     "header",   "footer",     "headerl",
      "headerr", "footerl",  "footerr",    "listtable", "listoverridetable", "generator", "themedata",
      "datastore", "latentstyles", "xmlnstbl", "rsidtbl", "mmathPr", "object", "fldinst", "filetbl", "revtbl"};
  for (std::string_view h : kHidden)
    if (word == h) return true;
  return false;
}

// Each limit is the largest size of its step: 24 gives 3, 25 gives 4, and 49 or more gives 7.
int HtmlFontSize(int halfPoints) {
  static constexpr int kLimits[] = {16, 20, 24, 28, 36, 48};
  for (int i = 0; i < 6; ++i)
    if (halfPoints <= kLimits[i]) return i + 1;
  return 7;
}

class HtmlBuilder {
 public:
  void Text(char c, const CharFormat& f) {
    if (!runOpen_ || !(f == run_)) {
      CloseRun();
      OpenRun(f);
    }
    switch (c) {
      case '&': para_ += "&amp;"; break;
      case '<': para_ += "&lt;"; break;
      case '>': para_ += "&gt;"; break;
      default: para_ += c;
    }
    empty_ = false;
  }
  // For finished references such as "&#1046;", whose "&" Text would escape.
  void Raw(const std::string& s, const CharFormat& f) {
    if (!runOpen_ || !(f == run_)) {
      CloseRun();
      OpenRun(f);
    }
    para_ += s;
    empty_ = false;
  }
  void LineBreak() {
    CloseRun();
    para_ += "<br>";
  }
  void EndParagraph() {
    CloseRun();
    // A paragraph without content gets a "&nbsp;" so that the blank line keeps its height.
    html_ += "<p align=\"" + align_ + "\">" + (empty_ && para_.empty() ? "&nbsp;" : para_) + "</p>";
    para_.clear();
    empty_ = true;
  }
  // Takes effect when the paragraph ends, for the whole of it, and stays for later ones until
  // changed; the end of a group does not restore it.
  void Align(const char* align) { align_ = align; }
  std::string Finish() {
    if (!para_.empty()) EndParagraph();
    return "<html><body>" + html_ + "</body></html>";
  }

 private:
  void OpenRun(const CharFormat& f) {
    run_ = f;
    runOpen_ = true;
    para_ += "<font size=\"" + std::to_string(HtmlFontSize(f.halfPoints)) + "\">";
    if (f.bold) para_ += "<b>";
    if (f.italic) para_ += "<i>";
    if (f.underline) para_ += "<u>";
  }
  // Closes by run_, the format the tags were opened with, in reverse order, so it has to run
  // before OpenRun replaces run_.
  void CloseRun() {
    if (!runOpen_) return;
    if (run_.underline) para_ += "</u>";
    if (run_.italic) para_ += "</i>";
    if (run_.bold) para_ += "</b>";
    para_ += "</font>";
    runOpen_ = false;
  }

  std::string html_, para_;
  std::string align_ = "left";
  CharFormat run_;
  bool runOpen_ = false;
  bool empty_ = true;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string RtfDisplayHtml(std::string_view rtf) {
  HtmlBuilder out;
  std::vector<GroupState> stack{GroupState{}};
  int pendingSkip = 0;  // fallback characters still to drop after a \u
  size_t i = 0;
  const auto top = [&]() -> GroupState& { return stack.back(); };
  const auto text = [&](char c) {
    if (pendingSkip > 0) {
      --pendingSkip;
      return;
    }
    if (!top().skip) out.Text(c, top().format);
  };
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      GroupState inner = top();
      stack.push_back(inner);
      ++i;
      // "\*" marks a destination that a reader may ignore if it does not know it; here the whole
      // group is skipped.
      if (rtf.substr(i, 2) == "\\*") {
        top().skip = true;
        i += 2;
      }
      continue;
    }
    if (c == '}') {
      // The bottom state stays even with surplus braces, since top() needs one.
      if (stack.size() > 1) stack.pop_back();
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      text(c);
      ++i;
      continue;
    }
    // A control symbol or word.
    ++i;
    if (i >= rtf.size()) break;
    const char s = rtf[i];
    if (s == '\\' || s == '{' || s == '}') {
      text(s);
      ++i;
      continue;
    }
    if (s == '~') {
      text(' ');
      ++i;
      continue;
    }
    if (s == '\'') {
      const int hi = i + 1 < rtf.size() ? HexValue(rtf[i + 1]) : -1;
      const int lo = i + 2 < rtf.size() ? HexValue(rtf[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        text(static_cast<char>(hi * 16 + lo));
        i += 3;
      } else {
        i += hi >= 0 ? 2 : 1;  // a broken escape shows nothing
      }
      continue;
    }
    if (s == '\r' || s == '\n') {  // "\" before a line end is a paragraph
      if (!top().skip) out.EndParagraph();
      ++i;
      continue;
    }
    if (!((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z'))) {
      ++i;  // other symbols (\-, \_, \|, \:) show nothing here
      continue;
    }
    size_t w = i;
    while (w < rtf.size() && ((rtf[w] >= 'a' && rtf[w] <= 'z') || (rtf[w] >= 'A' && rtf[w] <= 'Z'))) ++w;
    const std::string_view word = rtf.substr(i, w - i);
    bool hasParam = false;
    long param = 0;
    size_t p = w;
    if (p < rtf.size() && (rtf[p] == '-' || (rtf[p] >= '0' && rtf[p] <= '9'))) {
      size_t q = p + 1;
      while (q < rtf.size() && q - p < 10 && rtf[q] >= '0' && rtf[q] <= '9') ++q;
      param = std::strtol(std::string(rtf.substr(p, q - p)).c_str(), nullptr, 10);
      hasParam = true;
      p = q;
    }
    // One space ends a control word and is no text; a second one is shown.
    if (p < rtf.size() && rtf[p] == ' ') ++p;
    i = p;
    GroupState& g = top();
    const bool on = !hasParam || param != 0;
    if (IsHiddenDestination(word)) {
      g.skip = true;
    } else if (word == "par") {
      if (!g.skip) out.EndParagraph();
    } else if (word == "line") {
      if (!g.skip) out.LineBreak();
    } else if (word == "tab") {
      text(' ');
    } else if (word == "pard") {
      out.Align("left");
    } else if (word == "qc") {
      out.Align("center");
    } else if (word == "qr") {
      out.Align("right");
    } else if (word == "ql" || word == "qj") {
      out.Align("left");
    } else if (word == "plain") {
      g.format = CharFormat{};
    } else if (word == "b") {
      g.format.bold = on;
    } else if (word == "i") {
      g.format.italic = on;
    } else if (word == "ul") {
      g.format.underline = on;
    } else if (word == "ulnone") {
      g.format.underline = false;
    } else if (word == "fs" && hasParam && param > 0 && param < 2000) {
      g.format.halfPoints = static_cast<int>(param);
    } else if (word == "uc" && hasParam && param >= 0 && param < 10) {
      g.unicodeSkip = static_cast<int>(param);
    } else if (word == "u" && hasParam) {
      // The parameter is a signed 16-bit number, so upper code points come as negatives: -3913
      // means 61623.
      const char32_t cp = static_cast<char32_t>(param < 0 ? param + 65536 : param);
      const int byte = CodePointToCp1252(cp);
      if (!g.skip) {
        if (byte > 0 && byte != '&' && byte != '<' && byte != '>') out.Text(static_cast<char>(byte), g.format);
        else out.Raw("&#" + std::to_string(static_cast<unsigned long>(cp)) + ";", g.format);
      }
      pendingSkip = g.unicodeSkip;
    } else if (word == "emdash") {
      // These words give their code page 1252 byte through text(), so they too can be dropped as a
      // fallback.
      text('\x97');
    } else if (word == "endash") {
      text('\x96');
    } else if (word == "bullet") {
      text('\x95');
    } else if (word == "lquote") {
      text('\x91');
    } else if (word == "rquote") {
      text('\x92');
    } else if (word == "ldblquote") {
      text('\x93');
    } else if (word == "rdblquote") {
      text('\x94');
    }
  }
  return out.Finish();
}

}  // namespace cv
