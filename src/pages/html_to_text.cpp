#include "pages/html_to_text.h"

#include <string_view>
#include <unordered_map>

#include "reviews/text_tables.h"

namespace cv {
namespace {

// The HTML 4.01 Latin-1 names in code order, 160 ("nbsp") to 255 ("yuml").
constexpr const char* kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Reference names with their ";" mapped to one character.
const std::unordered_map<std::string, char>& ReferenceTable() {
  static const std::unordered_map<std::string, char> table = [] {
    std::unordered_map<std::string, char> t;
    auto put = [&t](const std::string& name, int c) { t[name] = static_cast<char>(c); };
    for (int i = 0; i < 96; ++i) put(std::string(kLatin1Names[i]) + ";", 160 + i);
    put("nbsp;", ' ');
    put("quot;", '"');
    put("amp;", '&');
    put("lt;", '<');
    put("gt;", '>');
    put("bull;", 0x95);
    put("ndash;", 0x96);
    put("mdash;", 0x97);
    put("lsquo;", 0x91);
    put("rsquo;", 0x92);
    put("ldquo;", 0x93);
    put("rdquo;", 0x94);
    put("hellip;", 0x85);
    put("lsaquo;", 0x8B);
    put("rsaquo;", 0x9B);
    put("euro;", 0x80);
    for (int c : {32, 34, 38, 39, 60, 62}) put("#" + std::to_string(c) + ";", c);
    put("#039;", 39);
    for (int c = 161; c <= 255; ++c) put("#" + std::to_string(c) + ";", c);
    for (const char* n : {"#9;", "#09;", "#160;"}) put(n, ' ');
    for (const char* n : {"#133;", "#8230;"}) put(n, '.');
    for (const char* n : {"#145;", "#146;", "#8216;", "#8217;"}) put(n, '\'');
    for (const char* n : {"#147;", "#148;", "#8220;", "#8221;"}) put(n, '"');
    for (const char* n : {"#150;", "#8211;", "#8226;"}) put(n, '-');
    put("#8212;", 0x97);
    put("#149;", '*');
    return t;
  }();
  return table;
}

bool IsWhite(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

bool StartsFolded(const char* p, const char* end, std::string_view word) {
  if (static_cast<size_t>(end - p) < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (FoldChar(p[k]) != FoldChar(word[k])) return false;
  return true;
}

// Where a block that opened at `open` (its name `nameLength` long) ends: just past
// the ">" of the first closing tag whose name is one of `closers`; null when none.
const char* BlockEnd(const char* open, const char* end, size_t nameLength,
                     std::initializer_list<std::string_view> closers) {
  for (const char* q = open + 1 + nameLength; q + 1 < end; ++q) {
    if (q[0] != '<' || q[1] != '/') continue;
    for (std::string_view name : closers) {
      if (!StartsFolded(q + 2, end, name)) continue;
      const char* p = q + 2 + name.size();
      while (p < end && *p != '>') ++p;
      return p < end ? p + 1 : end;
    }
  }
  return nullptr;
}

}  // namespace

char DecodeHtmlChar(const char*& cursor, const char* end) {
  const char c = *cursor;
  const unsigned char u = Byte(c);
  const auto next = [&](int k) { return cursor + k < end ? Byte(cursor[k]) : 0; };
  if (u == 0xC2) {
    if (next(1) >= 0xA0 && next(1) <= 0xBF) return static_cast<char>(*++cursor);
    return c;
  }
  if (u == 0xC3) {
    if (next(1) >= 0x80 && next(1) <= 0xBF) {
      ++cursor;
      return static_cast<char>(Byte(*cursor) + 0x40);
    }
    return c;
  }
  if (u == 0xE2) {
    if (next(1) != 0x80) return c;
    static constexpr unsigned char kFrom[] = {0x93, 0x94, 0x98, 0x99, 0x9C, 0x9D, 0xA2, 0xBA};
    static constexpr unsigned char kTo[] = {0x96, 0x97, 0x91, 0x92, 0x93, 0x94, 0x95, 0x9B};
    for (size_t i = 0; i < sizeof kFrom; ++i) {
      if (next(2) == kFrom[i]) {
        cursor += 2;
        return static_cast<char>(kTo[i]);
      }
    }
    return c;
  }
  if (c != '&') return c;
  std::string name;
  for (int k = 1; k <= 7 && cursor + k < end; ++k) {
    name += cursor[k];
    if (cursor[k] == ';') {
      const auto& table = ReferenceTable();
      const auto it = table.find(name);
      if (it == table.end()) return c;
      cursor += k;
      return it->second;
    }
  }
  return c;
}

namespace {

// HtmlToTextNoScripts, and with `breakLines` the line breaking of HtmlToTextNoHead.
void ConvertBlocks(std::string& text, int& tagState, bool breakLines) {
  char* const base = text.data();
  const char* const end = base + text.size();
  const char* r = base;
  char* w = base;
  // The last written character is white space (nothing written counts as not).
  const auto lastIsWhite = [&] { return w > base && IsWhite(w[-1]); };
  // Characters of the current line and its last blank written (line breaking only).
  int lineCount = 0;
  char* lastBlank = nullptr;
  while (r < end && *r != '\0') {
    const char* start = r;
    const char c = DecodeHtmlChar(r, end);
    const bool decoded = r != start;
    if (tagState == 1) {
      if (c == '>' && !decoded) tagState = 0;
      ++r;
      continue;
    }
    if (Byte(c) == 0xC2) {
      ++r;
      continue;
    }
    if (c == '<' && !decoded) {
      if (end - r >= 4 && r[1] == '!' && r[2] == '-' && r[3] == '-') {
        const char* p = r + 4;
        while (p < end && !(p[0] == '>' && p > r + 4 && p[-1] == '-')) ++p;
        if (p >= end) {
          r = end;
          break;
        }
        r = p + 1;
        continue;
      }
      if (StartsFolded(r, end, "<BR") || StartsFolded(r, end, "</T") || StartsFolded(r, end, "</D") ||
          StartsFolded(r, end, "</P") || StartsFolded(r, end, "<T") || StartsFolded(r, end, "<D") ||
          StartsFolded(r, end, "<P")) {
        if (w != r && lastIsWhite()) w[-1] = '\n';
        else *w++ = '\n';
        lineCount = 0;
        lastBlank = nullptr;
        tagState = 1;
        ++r;
        continue;
      }
      const char* blockEnd = nullptr;
      if (StartsFolded(r + 1, end, "SCRIPT")) blockEnd = BlockEnd(r, end, 6, {"SCRIPT", "style"});
      else if (StartsFolded(r + 1, end, "style")) blockEnd = BlockEnd(r, end, 5, {"SCRIPT", "style"});
      else if (StartsFolded(r + 1, end, "HEAD")) blockEnd = BlockEnd(r, end, 4, {"HEAD"});
      if (blockEnd) {
        r = blockEnd;
        continue;
      }
      tagState = 1;
      ++r;
      continue;
    }
    if (IsWhite(c)) {
      // Until something was dropped or decoded, white space is copied one blank each.
      if (w == start || !lastIsWhite()) {
        lastBlank = w;
        *w++ = ' ';
        ++lineCount;
      }
      ++r;
      continue;
    }
    if (breakLines) {
      // A line past 250 characters breaks at its last blank, or here when it has none.
      // A line feed of its own needs a byte the conversion has dropped before (the
      // text never grows, nor passes the read cursor): without one the line goes on
      // and breaks at the first place that has room.
      if (lineCount > 250) {
        if (lastBlank) {
          *lastBlank = '\n';
          lineCount = static_cast<int>(w - lastBlank - 1);
          lastBlank = nullptr;
        } else if (w < r) {
          *w++ = '\n';
          lineCount = -1;
        }
      }
      ++lineCount;
    }
    *w++ = c;
    ++r;
  }
  text.resize(static_cast<size_t>(w - base));
}

}  // namespace

void HtmlToTextNoScripts(std::string& text, int& tagState) { ConvertBlocks(text, tagState, false); }

void HtmlToTextNoHead(std::string& text, int& tagState) { ConvertBlocks(text, tagState, true); }

void HtmlToText(std::string& text, int& tagState, bool fold) {
  char* const base = text.data();
  const char* const end = base + text.size();
  const char* r = base;
  char* w = base;
  while (r < end && *r != '\0') {
    const char* start = r;
    const char c = DecodeHtmlChar(r, end);
    const bool decoded = r != start;
    const bool collapses = w != start && w > base && IsWhite(w[-1]);
    if (tagState == 1) {
      if (c == '>' && !decoded) tagState = 0;
    } else if (Byte(c) == 0xC2) {
      // an unpaired lead byte of UTF-8 is dropped
    } else if (c == '<' && !decoded) {
      if (StartsFolded(r, end, "<BR") && !collapses) *w++ = ' ';
      tagState = 1;
    } else if (IsWhite(c)) {
      if (!collapses) *w++ = ' ';
    } else {
      *w++ = fold ? FoldChar(c) : c;
    }
    ++r;
  }
  text.resize(static_cast<size_t>(w - base));
}

}  // namespace cv
