/*
 * Turns article HTML into RTF in one pass from left to right, and holds the steps around it:
 * picking the HTML to edit, wrapping the edited HTML in a page and writing that page to the
 * article table. Convert hands a plain "<" to OpenTag, drops the bytes up to the ">" and hands
 * that to CloseTag; what remains is text. The three share the output, the last character put out,
 * the size index, the skipped blocks and the faces met. The font table is written last, once the
 * faces are known.
 */
#include "panes/rtf_convert.h"

#include <cstdio>
#include <cstdlib>

#include "pages/html_to_text.h"
#include "pages/page_helpers.h"
#include "panes/article_page.h"
#include "panes/pane_host.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"
#include "store/cb_data.h"
#include "panes/panes_strings.h"
#include "platform/files.h"
#include "platform/string_table.h"

namespace cv {
namespace {

// Half-points of the size indexes 0 to 7.
constexpr int kSizeTable[8] = {14, 16, 20, 24, 28, 36, 48, 72};
constexpr int kStartSize = 2;
constexpr int kCloseFontSize = 3;

// One bit for each kind of block whose text is dropped. A style block inside a select ends without
// clearing the select's bit.
enum SkipBits : int { kSkipScript = 1, kSkipStyle = 2, kSkipSelect = 4 };

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameChar(char c) { return InTable(g_LetterTable, c) || InTable(g_DigitTable, c); }

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

// The text after "<" begins with `word` over its length, without regard to case.
bool NameIs(std::string_view after, std::string_view word) {
  return after.size() >= word.size() && EqualsFolded(after.substr(0, word.size()), word);
}

std::string RtfText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '{' || c == '}') out += '\\';
    out += c;
  }
  return out;
}

class RtfWriter {
 public:
  explicit RtfWriter(const std::vector<std::string>& installed) : installed_(installed) {
    out_.reserve(512);
  }

  std::string Convert(std::string_view html);

 private:
  // Leaves last_ alone: control words are not text, so the next blank or paragraph is still judged
  // by the character before them.
  void Put(std::string_view s) { out_ += s; }
  // Indexes up to 7 go through the table and larger ones are doubled: 4 gives \fs28, 12 gives
  // \fs24.
  void PutSize() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\fs%d ", size_ >= 0 && size_ <= 7 ? kSizeTable[size_] : 2 * size_);
    out_ += buf;
  }
  void Blank() {
    if (last_ != ' ' && last_ != '\n') {
      out_ += ' ';
      last_ = ' ';
    }
  }
  // Block tags in a row make one paragraph end: after "</p>" last_ is '\n', so a "<p>" right
  // behind it adds nothing.
  void Paragraph() {
    if (last_ != '\n') {
      out_ += "\\par ";
      last_ = '\n';
    }
  }
  // A tag that opens at html[lt]; returns where the scan goes on (the tag's ">" for
  // the tags that pass over their rest themselves, else just behind the name tested).
  size_t OpenTag(std::string_view html, size_t lt);
  // The attributes of a font tag; returns the position of its ">" in `after`.
  size_t Font(std::string_view after);
  void CloseTag(std::string_view html, size_t gt);

  const std::vector<std::string>& installed_;
  std::string out_;
  std::vector<std::string> faces_{"Arial"};
  char last_ = '\n';
  int size_ = kStartSize;
  // Size steps made by big and small tags and not yet undone, so that an end tag takes back only a
  // step that was made. At index 6, two nested big tags reach 7 and count once; the first end tag
  // returns to 6, the second does nothing.
  int big_ = 0, small_ = 0;
  int skip_ = 0;
  bool inTag_ = false;
};

size_t RtfWriter::Font(std::string_view after) {
  std::vector<std::string> names, values;
  const size_t end = ParseTagAttributes(after, names, values);
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    std::string name = names[i];
    for (char& c : name) c = FoldChar(c);
    const std::string& value = values[i];
    if (name == "size") {
      int n = 0;
      // Only a leading "+" counts from the current index, with 7 as the cap: "+2" turns 2 into 4
      // and 6 into 7. A negative result is passed over, and a value without a number reads as 0.
      if (!value.empty() && value[0] == '+') n = std::min(std::atoi(value.c_str() + 1) + size_, 7);
      else n = std::atoi(value.c_str());
      if (n < 0) continue;
      size_ = n;
      PutSize();
    } else if (name == "face") {
      const std::string face = ChooseFontFace(value, installed_);
      // A face keeps the index of its first use, and Convert numbers the font table by the same
      // index, so faces_ may only grow at its end.
      size_t at = 0;
      while (at < faces_.size() && !EqualsFolded(faces_[at], face)) ++at;
      if (at == faces_.size()) faces_.push_back(face);
      char buf[24];
      std::snprintf(buf, sizeof buf, "\\f%zu ", at);
      out_ += buf;
    }
  }
  return end;
}

size_t RtfWriter::OpenTag(std::string_view html, size_t lt) {
  const std::string_view after = html.substr(lt + 1);
  inTag_ = true;
  // The comment is passed over whole, its ">" included, so inTag_ must be cleared here; one
  // without an end runs to the end of the page.
  if (after.substr(0, 3) == "!--") {
    inTag_ = false;
    const size_t end = html.find("->", lt + 4);
    return end == std::string_view::npos ? html.size() : end + 2;
  }
  if (NameIs(after, "BODY")) return lt + 1;
  if (NameIs(after, "style")) {
    skip_ |= kSkipStyle;
    return lt + 1;
  }
  if (NameIs(after, "script")) {
    skip_ |= kSkipScript;
    return lt + 1;
  }
  if (NameIs(after, "select")) {
    skip_ |= kSkipSelect;
    return lt + 1;
  }
  if (skip_) return lt + 1;
  const size_t gt = html.find('>', lt);
  const size_t tagEnd = gt == std::string_view::npos ? html.size() : gt;
  // The words are prefixes: "d" takes div and dd, "t" takes table and td, "h" takes html as well
  // as h1, so bold also asks for a digit. The position returned is that of the ">", which Convert
  // must still meet to end the tag.
  for (std::string_view block : {"br", "p", "/p", "d", "h", "/h", "t", "/t"}) {
    if (!NameIs(after, block)) continue;
    Paragraph();
    if (after.size() > 1 && (after[0] == 'h' || after[0] == 'H') && InTable(g_DigitTable, after[1])) Put("\\b ");
    if (after.size() > 2 && after[0] == '/' && (after[1] == 'h' || after[1] == 'H') &&
        InTable(g_DigitTable, after[2]))
      Put("\\b0 ");
    return tagEnd;
  }
  for (std::string_view list : {"ul", "li", "/ul", "/li", "/select", "option", "/option"}) {
    if (!NameIs(after, list)) continue;
    Blank();
    return tagEnd;
  }
  if (NameIs(after, "/div")) {
    Put("\\pard ");
  } else if (NameIs(after, "font")) {
    return lt + 1 + Font(after);
  } else if (NameIs(after, "/font")) {
    size_ = kCloseFontSize;
    PutSize();
  } else if (NameIs(after, "big>")) {
    if (size_ < 7) {
      ++size_;
      ++big_;
      PutSize();
    }
  } else if (NameIs(after, "/big>")) {
    if (big_ > 0 && size_ > 0) {
      --size_;
      --big_;
      PutSize();
    }
  } else if (NameIs(after, "smal")) {
    if (size_ > 0) {
      --size_;
      ++small_;
      PutSize();
    }
  } else if (NameIs(after, "/smal")) {
    if (small_ > 0 && size_ < 7) {
      ++size_;
      --small_;
      PutSize();
    }
  } else if (NameIs(after, "strong>") || NameIs(after, "b>")) {
    Put("\\b ");
  } else if (NameIs(after, "u>")) {
    Put("\\ul ");
  } else if (NameIs(after, "i>")) {
    Put("\\i ");
  } else if (NameIs(after, "/strong>") || NameIs(after, "/b>")) {
    Put("\\b0 ");
  } else if (NameIs(after, "/u>")) {
    Put("\\ulnone ");
  } else if (NameIs(after, "/i>")) {
    Put("\\i0 ");
  }
  return lt + 1;
}

// Looks back from the ">" because the tag's start may be misleading: in a script the "<" of "a <
// b" already sets inTag_, and the end tag is still known by the text before its ">".
void RtfWriter::CloseTag(std::string_view html, size_t gt) {
  const auto before = [&](std::string_view word) {
    return gt >= word.size() && EqualsFolded(html.substr(gt - word.size(), word.size()), word);
  };
  if ((skip_ & kSkipStyle) && before("/style")) skip_ &= ~kSkipStyle;
  else if ((skip_ & kSkipScript) && before("/script")) skip_ &= ~kSkipScript;
  else if ((skip_ & kSkipSelect) && before("/select")) skip_ &= ~kSkipSelect;
  inTag_ = false;
}

std::string RtfWriter::Convert(std::string_view html) {
  const char* const base = html.data();
  const char* const end = base + html.size();
  size_t i = 0;
  while (i < html.size() && html[i] != '\0') {
    // The cursor moves when a character reference is decoded and is taken to rest on its last
    // byte, so the scan goes on one behind it. An unmoved cursor means a plain byte, and only a
    // plain "<" or ">" counts as markup.
    const char* cursor = base + i;
    char c = DecodeHtmlChar(cursor, end);
    const bool decoded = cursor != base + i;
    const size_t next = static_cast<size_t>(cursor - base) + 1;
    if (Byte(c) == 0x96 || Byte(c) == 0x95) c = '-';
    if (inTag_) {
      if (c == '>' && !decoded) CloseTag(html, i);
      i = next;
      continue;
    }
    if (c == '<' && !decoded) {
      i = OpenTag(html, i);
      continue;
    }
    if (skip_) {
      i = next;
      continue;
    }
    if (IsWhite(c)) {
      if (last_ != ' ' && last_ != '\n') {
        out_ += ' ';
        last_ = c == '\n' ? '\n' : ' ';
      }
    } else if (Byte(c) >= 0x01 && Byte(c) <= 0x1F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\'%02X", Byte(c));
      out_ += buf;
      last_ = c;
    } else {
      if (c == '\\' || c == '{' || c == '}') out_ += '\\';
      out_ += c;
      last_ = c;
    }
    i = next;
  }
  // The loop starts at 1 because the header below writes entry 0 itself.
  std::string table;
  for (size_t f = 1; f < faces_.size(); ++f)
    table += "{\\f" + std::to_string(f) + "\\fnil\\fcharset0 " + RtfText(faces_[f]) + ";}";
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Times New Roman;}" + table +
         "}\\viewkind4\\uc1\\pard\\fs24 " + out_ + "\\par }";
}

}  // namespace

std::string HtmlToRtf(std::string_view html, const std::vector<std::string>& installedFaces) {
  return RtfWriter(installedFaces).Convert(html);
}

std::string ChooseFontFace(std::string_view faceList, const std::vector<std::string>& installedFaces) {
  size_t start = 0;
  bool first = true;
  // With "<=" an empty list still gets one round; after the last item start lies past the end and
  // the loop stops.
  while (start <= faceList.size()) {
    size_t comma = faceList.find(',', start);
    if (comma == std::string_view::npos) comma = faceList.size();
    std::string_view item = faceList.substr(start, comma - start);
    if (!first)
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    for (const std::string& face : installedFaces)
      if (EqualsFolded(item, face)) return std::string(item);
    first = false;
    start = comma + 1;
  }
  return "Times New Roman";
}

// Goes through three states: name, "=" or none, value. In `font size=+1`, the "s" found where "="
// could stand gives font an empty value, and size then gets +1. Both vectors are appended to, so
// they must come in equally long for names and values to pair up.
size_t ParseTagAttributes(std::string_view tag, std::vector<std::string>& names, std::vector<std::string>& values) {
  enum { kName, kEquals, kValue } state = kName;
  size_t i = 0;
  const auto at = [&](size_t k) { return k < tag.size() ? tag[k] : '\0'; };
  const auto stop = [&] { return i >= tag.size() || tag[i] == '>' || tag[i] == '\0'; };
  while (!stop()) {
    if (state == kName) {
      while (!stop() && !IsNameChar(tag[i])) ++i;
      if (stop()) break;
      std::string name;
      while (!stop() && IsNameChar(tag[i])) name += tag[i++];
      names.push_back(std::move(name));
      state = kEquals;
    } else if (state == kEquals) {
      while (!stop() && !IsNameChar(tag[i]) && tag[i] != '=') ++i;
      if (!stop() && tag[i] == '=') {
        ++i;
        state = kValue;
      } else {
        values.emplace_back();
        state = kName;
      }
    } else {
      while (!stop() && IsWhite(tag[i])) ++i;
      if (stop()) break;
      std::string value;
      const char quote = at(i);
      if (quote == '"' || quote == '\'') {
        // Inside quotes a ">" belongs to the value; only the same quote, a NUL or the end of the
        // text stops it.
        ++i;
        while (i < tag.size() && tag[i] != quote && tag[i] != '\0') value += tag[i++];
        if (i < tag.size() && tag[i] == quote) ++i;
      } else {
        while (!stop() && !IsWhite(tag[i])) value += tag[i++];
      }
      values.push_back(std::move(value));
      state = kName;
    }
  }
  // The text may end behind a name or its "=", which leaves names one ahead.
  if (names.size() > values.size()) values.emplace_back();
  return std::min(i, tag.size());
}

std::string EditorSourceHtml(const std::string& selectionHtml, const std::string& bodyOuterHtml, bool duplicateTitle,
                             const std::string& title, const std::string& source, const std::string& date) {
  std::string html = selectionHtml;
  if (html.empty()) {
    html = bodyOuterHtml;
    if (duplicateTitle)
      html = "<p><b>" + HtmlEscape(title) + "</b><br />" + HtmlEscape(source) + "<br />" + HtmlEscape(date) +
             "</p>" + html;
  }
  CRegMatcher head("<head[^>]*>(.*)=head=</head[^>]*>", true);
  if (head.Search(html)) html = head.GroupText(head.GroupNumber("head"));
  RemoveAllMatches(html, ElementPattern("style"), true);
  RemoveAllMatches(html, ElementPattern("script"), true);
  RemoveAllMatches(html, "<!--.*-->", false);
  return html;
}

std::string EditorResultPage(const std::string& title, const std::string& editorHtml) {
  return "<html><head><basefont face='Times New Roman'><title>" + HtmlEscape(title) + "</title></head><body>" +
         editorHtml + "</body></html>";
}

bool StoreArticlePage(int32_t recNo, int32_t reviewId, const std::string& url, const std::string& page,
                      std::string* why) {
  auto fail = [why](int text) {
    if (why) *why = LoadResString(text);
    return false;
  };
  PaneHost& host = ThePaneHost();
  if (host.FindInArchiveRunning()) host.StopFindInArchive();
  CCBData* db = host.Database();
  if (!db) return fail(IDS_SAVE_WRITE_FAILED);
  CCBArticle& articles = db->articles;
  if (!articles.Open(0))
    return fail(articles.last_error() == kErrTableBusy || articles.last_error() == kErrTableLock
                    ? IDS_SAVE_TABLE_BUSY
                    : IDS_SAVE_WRITE_FAILED);
  // The page is written to the text field, so it must take part; MarkRead in show_article.cpp sets
  // the flag to leave that field alone.
  articles.skipText = false;
  // Holds the message to give, 0 once the page is stored; the first value stands when the row is
  // not found.
  int text = IDS_SAVE_ARTICLE_GONE;
  int refusal = 0;
  if (GoToListRow(articles, ListRowKey(recNo, reviewId, url))) {
    articles.text = page;
    text = articles.Update() ? 0 : IDS_SAVE_WRITE_FAILED;
    if (text != 0) refusal = articles.system_error();
  }
  articles.Close();
  // Every refused save names its cause (the disk is full...), not only the first one
  // that the program's notice tells.
  if (text != 0 && refusal != 0) {
    if (why) *why = LoadResStringWith(IDS_SAVE_WRITE_FAILED_WHY, {WriteFailureText(refusal)});
    return false;
  }
  return text == 0 || fail(text);
}

namespace {
// Not owned: nothing here deletes it, so an installed editor must live until another one or null
// replaces it.
ArticleEditor* g_editor = nullptr;
}  // namespace

void SetArticleEditor(ArticleEditor* editor) { g_editor = editor; }
ArticleEditor* GetArticleEditor() { return g_editor; }

}  // namespace cv
