#include "panes/article_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "pages/page_helpers.h"
#include "platform/cp1252.h"
#include "platform/text_file.h"
#include "reviews/html_text.h"
#include "panes/pane_host.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "retrieval/article_job.h"
#include "retrieval/page_prepare.h"
#include "reviews/highlight.h"
#include "reviews/query_cache.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"
#include "store/cb_data.h"
#include "store/locale_date.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {

const char* const kSiteWithoutStyleSheets = "www.ilsole24ore.com";
const char* const kSiteWithoutXhtmlDoctype = "www.repubblica.it";
const char* const kXhtml11Doctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">";

namespace {

constexpr int kMsgMissingTemplate = 490;


// The header from the template. Every value is escaped for text and attributes alike
// (a template may put any of them in either), and the address only kept when it is
// one a page may link to.
std::string BuildHeader(const ListRowRecord& row, const std::string& author, int number, bool* templateMissing) {
  std::string header = LoadArticleTemplate();
  if (header.empty()) {
    *templateMissing = true;
    return {};
  }
  if (g_Options.hideIdentity > 0) CutMarkerPair(header, "<!-- #hideuser -->");
  CutMarkerPair(header, "<!-- #hidead -->");
  const std::string url = RowText(row.url);
  std::vector<Placeholder> fields = {
      {"#Paper", EscapeHtmlAttribute(RowText(row.paper))},
      {"#Url", IsPageLinkAddress(url) ? EscapeHtmlAttribute(url) : std::string()},
      {"#Date", EscapeHtmlAttribute(LocalShortDate(row.date))},
      {"#Title", EscapeHtmlAttribute(RowText(row.title))},
      {"#Author", EscapeHtmlAttribute(author)},
      {"#Query", EscapeHtmlAttribute(RowText(row.reviewName))},
      {"#View", ""},
      {"#Categ", ""},
      {"#sez", EscapeHtmlAttribute(RowText(row.section))},
      {"#Progr", number > 0 ? "# " + std::to_string(number) : std::string()},
  };
  for (Placeholder& p : IdentityPlaceholders(CurrentPageIdentity())) fields.push_back(std::move(p));
  return FillPlaceholders(header, fields);
}

// Lazily loaded pictures: the address of "data-original" becomes the picture's source.
// The search runs on a folded twin of the page and goes on at the replaced picture: the
// replacement is a whole tag without "data-original", so neither it nor a tag before it
// can match afterwards when none did before.
void UnwrapLazyPictures(std::string& page) {
  std::string folded = page;
  FoldCaseInPlace(folded);
  CRegMatcher lazy("<img [^>]*data-original=\"([^\"]+)\"[^>]*>", false);
  size_t from = 0;
  while (lazy.Search(folded, from)) {
    const size_t at = static_cast<size_t>(lazy.GroupOffset(0));
    const size_t length = static_cast<size_t>(lazy.GroupLength(0));
    const std::string address =
        page.substr(static_cast<size_t>(lazy.GroupOffset(1)), static_cast<size_t>(lazy.GroupLength(1)));
    std::string replacement = "<img src=\"" + address + "\">";
    page.replace(at, length, replacement);
    FoldCaseInPlace(replacement);
    folded.replace(at, length, replacement);
    from = at + replacement.size();
  }
}

std::string JsStringText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '<': out += "\\x3C"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ReviewKeywords(int32_t reviewId) {
  CQuery review;
  GetQueryCopy(review, reviewId);
  return review.keywords;
}

// Opens the article table for reading and loads the row's record; false when either
// fails (the table is closed again then).
bool LoadRecord(CCBArticle& articles, const ListRowRecord& row) {
  if (!articles.Open(1)) return false;
  articles.skipText = false;
  if (GoToListRow(articles, row)) return true;
  articles.Close();
  return false;
}

}  // namespace

void PlaceArticleHeader(std::string& page, const std::string& head, const std::string& header) {
  const int p = FindTextInHtml(page, "<BODY");
  if (p >= 0) {
    const size_t from = static_cast<size_t>(p) + 4;
    if (from > page.size()) return;
    const size_t q = page.find('>', from);
    if (q == std::string::npos) return;
    page.insert(q + 1, header);
    return;
  }
  if (page.empty()) return;
  // A page in UTF-8 behind its mark keeps the mark first, where the engine reads it.
  static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  const size_t mark = page.compare(0, kUtf8Mark.size(), kUtf8Mark) == 0 ? kUtf8Mark.size() : 0;
  page = page.substr(0, mark) + head + header + page.substr(mark) + "</body></html>";
}


void RemoveAllMatches(std::string& text, const std::string& pattern, bool ignoreCase) {
  CRegMatcher matcher(pattern, ignoreCase);
  while (matcher.Search(text)) {
    const int length = matcher.GroupLength(0);
    if (length <= 0) break;  // an empty match would never end
    text.erase(static_cast<size_t>(matcher.GroupOffset(0)), static_cast<size_t>(length));
  }
}

std::string ElementPattern(std::string_view name) {
  const std::string n(name);
  return "<" + n + "(\\s[^>]*)?>.*</" + n + "\\s*>";
}

void RemoveFoldedMatches(std::string& text, std::string& folded, const std::string& pattern, size_t opening) {
  CRegMatcher matcher(pattern, false);
  size_t from = 0;
  while (matcher.Search(folded, from)) {
    const int at = matcher.GroupOffset(0), length = matcher.GroupLength(0);
    if (length <= 0) break;
    text.erase(static_cast<size_t>(at), static_cast<size_t>(length));
    folded.erase(static_cast<size_t>(at), static_cast<size_t>(length));
    from = static_cast<size_t>(at) > opening ? static_cast<size_t>(at) - opening : 0;
  }
}

void RemoveElements(std::string& text, std::string_view name) {
  std::string folded = text;
  FoldCaseInPlace(folded);
  RemoveFoldedMatches(text, folded, ElementPattern(name), 1 + name.size());
}

std::string ArticleTemplatePath() {
  std::string path = ReadRegistryString(RegRoot::CurrentUser, kProductKey, "article.html");
  if (path.empty() || !FileExists(path)) path = DataFolder() + "article.html";
  return path;
}

std::string LoadArticleTemplate() { return ReadFileToString(ArticleTemplatePath()); }

bool GetAttachmentExtension(const ListRowRecord& row, std::string& extension) {
  CCBData* db = ThePaneHost().Database();
  if (!db) return false;
  CCBArticle& articles = db->articles;
  if (!LoadRecord(articles, row)) return false;
  const bool has = !articles.blob.empty();
  if (has) extension = articles.attachmentExt;
  articles.Close();
  return has;
}

namespace {

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether a page read only up to its end, which ends in `lead` (a byte that begins a
// character of UTF-8 whose other bytes are missing, at `at`), is in UTF-8, so that the
// byte is half a character and goes. The page says so by its mark or by the text before
// the end (4 KiB of it, enough to tell its encoding), when that holds characters of
// UTF-8 or bytes that are no UTF-8; a page whose text before is plain ASCII by the
// charset it declares. Where nothing tells, the end decides: a lead byte followed by
// bytes that continue it, or the lead byte of two (a capital in code page 1252, rare at
// a word's end), is half a character; a small letter of code page 1252 alone at the end
// (the lead byte of three or four in UTF-8: "\xE9" of "perch\xE9") stays.
bool EndReadsAsUtf8(std::string_view page, size_t at, unsigned char lead) {
  static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (page.substr(0, kUtf8Mark.size()) == kUtf8Mark) return true;
  constexpr size_t kLookBack = 4096;
  const size_t start = at > kLookBack ? at - kLookBack : 0;
  std::string_view text = page.substr(start, at - start);
  // The look back may begin inside a character.
  while (!text.empty() && IsUtf8Continuation(text.front())) text.remove_prefix(1);
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return IsValidUtf8(text);
  constexpr size_t kHeadRead = 64 * 1024;  // where a page declares its charset
  const std::string declared = ReadMetaContentType(std::string(page.substr(0, std::min(at, kHeadRead))));
  if (declared.find("utf-8") != std::string::npos || declared.find("utf8") != std::string::npos) return true;
  if (declared.find("charset=") != std::string::npos) return false;
  return lead < 0xE0 || page.size() - at > 1;
}

// Where text that runs on past `end` may be cut: at `end`, moved back (never before
// `from`) so that no character of UTF-8 and no character reference is cut in two. At
// the end of the page (a page read only up to the limit ends wherever the limit fell)
// what follows is not known: a lead byte there whose sequence is not whole is the
// start of a character cut in two when the page is in UTF-8 (EndReadsAsUtf8); in text
// of code page 1252 (whose letters with accents look like lead bytes) it is a letter.
size_t TextCutAt(std::string_view page, size_t from, size_t end) {
  size_t cut = end;
  // A UTF-8 sequence whose lead byte lies before the cut and whose last byte after it,
  // or, at the page's end, whose last bytes are missing.
  const bool inside = cut < page.size() ? IsUtf8Continuation(page[cut])
                                        : cut > from && static_cast<unsigned char>(page[cut - 1]) >= 0x80;
  if (inside) {
    for (size_t back = 1; back <= 3 && cut >= from + back; ++back) {
      const auto byte = static_cast<unsigned char>(page[cut - back]);
      if ((byte & 0xC0) == 0x80) continue;
      const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length > back && (cut < page.size() || EndReadsAsUtf8(page, cut - back, byte))) cut -= back;
      break;
    }
  }
  // A character reference ("&amp;", "&#233;") not ended before the cut.
  constexpr size_t kLongestReference = 32;
  for (size_t at = cut; at > from && cut - at < kLongestReference;) {
    const char c = page[--at];
    if (c == '&') {
      cut = at;
      break;
    }
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '#') break;
  }
  return cut;
}

}  // namespace

size_t CutPointWithin(std::string_view page, size_t limit, size_t maxElements, bool* capped) {
  const size_t end = std::min(limit, page.size());
  size_t elements = 0;
  size_t textFrom = 0;  // where the text that the cut may fall in begins
  if (capped) *capped = false;
  for (size_t at = page.find('<');; at = page.find('<', at)) {
    // Text runs on to the limit: the cut falls inside it.
    if (at == std::string_view::npos || at >= end) return TextCutAt(page, textFrom, end);
    if (page.compare(at, 4, "<!--") == 0) {
      const size_t close = page.find("-->", at + 4);
      if (close == std::string_view::npos || close + 3 > end) return at;
      at = textFrom = close + 3;
      continue;
    }
    const char next = at + 1 < page.size() ? page[at + 1] : '\0';
    const bool opensTag = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' ||
                          next == '!' || next == '?';
    if (!opensTag) {
      ++at;
      continue;
    }
    if (next != '/' && next != '!' && next != '?' && ++elements > maxElements) {
      if (capped) *capped = true;
      return at;
    }
    // The tag ends at the first ">" outside a quoted attribute value; a quote opens a
    // value only right after its "=". A tag that does not end within the limit is left
    // out whole.
    char quote = 0;
    char before = '\0';
    size_t i = at + 1;
    for (; i < end; ++i) {
      const char c = page[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if ((c == '"' || c == '\'') && before == '=') {
        quote = c;
      } else if (c == '>') {
        break;
      }
      if (!IsHtmlSpace(c)) before = c;
    }
    if (i >= end) return at;
    at = textFrom = i + 1;
  }
}

bool CutPageAt(std::string& page, size_t limit, bool readInPart, size_t maxElements) {
  bool capped = false;
  const size_t cut = CutPointWithin(page, limit, maxElements, &capped);
  if (!readInPart && page.size() <= limit && !capped) return false;
  page.resize(cut);
  return true;
}

namespace {

// The elements whose content is never drawn: nothing in them is text the page shows.
constexpr std::string_view kUnshownContent[] = {"script", "style", "template", "title", "noscript"};

struct UnshownPart {
  size_t at, length;
};

// Where the first character of text the page shows stands (npos: nowhere), and, when
// asked for, the parts before it that show nothing: comments, the content of the
// elements never drawn and the values of attributes. Tags end as CutPointWithin ends
// them.
struct ShownTextStart {
  size_t at = std::string_view::npos;
  std::vector<UnshownPart> parts;
};

ShownTextStart FindShownTextStart(std::string_view page, bool withParts) {
  static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  ShownTextStart start;
  const auto unshown = [&](size_t from, size_t to) {
    if (withParts && to > from) start.parts.push_back({from, to - from});
  };
  size_t at = page.substr(0, kUtf8Mark.size()) == kUtf8Mark ? kUtf8Mark.size() : 0;
  while (at < page.size()) {
    if (page[at] != '<') {
      if (!IsHtmlSpace(page[at])) {
        start.at = at;
        return start;
      }
      ++at;
      continue;
    }
    if (page.compare(at, 4, "<!--") == 0) {
      const size_t close = page.find("-->", at + 4);
      if (close == std::string_view::npos) return start;
      unshown(at, close + 3);
      at = close + 3;
      continue;
    }
    const char next = at + 1 < page.size() ? page[at + 1] : '\0';
    const bool opensTag = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' ||
                          next == '!' || next == '?';
    if (!opensTag) {
      start.at = at;  // a "<" that opens no tag is text
      return start;
    }
    char quote = 0, before = '\0';
    bool unquoted = false;
    size_t value = 0;
    size_t i = at + 1;
    for (; i < page.size(); ++i) {
      const char c = page[i];
      if (quote) {
        if (c == quote) {
          quote = 0;
          unshown(value, i);
        }
      } else if (unquoted) {
        if (IsHtmlSpace(c) || c == '>') {
          unquoted = false;
          unshown(value, i);
          if (c == '>') break;
        }
      } else if ((c == '"' || c == '\'') && before == '=') {
        quote = c;
        value = i + 1;
      } else if (c == '>') {
        break;
      } else if (before == '=' && !IsHtmlSpace(c)) {
        unquoted = true;
        value = i;
      }
      if (!IsHtmlSpace(c)) before = c;
    }
    if (i >= page.size()) return start;  // a tag that never ends: nothing after it shows
    const size_t tag = at;
    at = i + 1;
    // An element whose content is never drawn: its content, to its end tag, shows
    // nothing; without an end tag nothing after it shows.
    for (std::string_view name : kUnshownContent) {
      if (!HtmlTagAt(page, tag, "<" + std::string(name))) continue;
      const std::string closer = "</" + std::string(name);
      size_t end = page.find("</", at);
      while (end != std::string_view::npos && !HtmlTagAt(page, end, closer)) end = page.find("</", end + 2);
      if (end == std::string_view::npos) return start;
      unshown(at, end);
      at = end;
      break;
    }
  }
  return start;
}

}  // namespace

ShownCut CutPageToShow(std::string& page, size_t limit, bool readInPart, size_t maxElements) {
  ShownCut shown;
  bool capped = false;
  const size_t cut = CutPointWithin(page, limit, maxElements, &capped);
  if (!readInPart && page.size() <= limit && !capped) {
    shown.shownBytes = page.size();
    return shown;
  }
  shown.cut = true;
  if (FindShownTextStart(std::string_view(page).substr(0, cut), false).at != std::string_view::npos) {
    page.resize(cut);
    shown.shownBytes = cut;
    return shown;
  }
  // The cut leaves none of the page's text: what shows nothing before the text (a head
  // of megabytes of style, an attribute value that runs on) goes, the heaviest part
  // first, until the text begins within the first half of what is shown.
  const ShownTextStart start = FindShownTextStart(page, true);
  if (start.at == std::string_view::npos) {
    page.resize(cut);
    return shown;
  }
  std::vector<size_t> heaviest(start.parts.size());
  for (size_t i = 0; i < heaviest.size(); ++i) heaviest[i] = i;
  std::stable_sort(heaviest.begin(), heaviest.end(),
                   [&](size_t a, size_t b) { return start.parts[a].length > start.parts[b].length; });
  std::vector<bool> dropped(start.parts.size(), false);
  size_t textAt = start.at;
  for (size_t i : heaviest) {
    if (textAt <= limit / 2) break;
    dropped[i] = true;
    textAt -= start.parts[i].length;
  }
  std::string lighter;
  lighter.reserve(page.size() - (start.at - textAt));
  size_t copied = 0;
  for (size_t i = 0; i < start.parts.size(); ++i) {
    if (!dropped[i]) continue;
    lighter.append(page, copied, start.parts[i].at - copied);
    copied = start.parts[i].at + start.parts[i].length;
  }
  lighter.append(page, copied, std::string::npos);
  page = std::move(lighter);
  const size_t lighterCut = CutPointWithin(page, limit, maxElements, &capped);
  if (readInPart || page.size() > limit || capped) page.resize(lighterCut);
  // The figure counts what is shown: nothing, when even so none of the text is.
  shown.shownBytes = FindShownTextStart(page, false).at != std::string_view::npos ? page.size() : 0;
  return shown;
}

ArticlePageResult BuildArticlePageDetailed(const ListRowRecord& row, bool withHeader, bool highlight,
                                           bool wantAttachment, int* findCounter, int number, size_t maxPage) {
  ArticlePageResult result;
  std::string& page = result.page;
  std::string author;
  bool utf8Page = false;
  if (CCBData* db = ThePaneHost().Database()) {
    CCBArticle& articles = db->articles;
    // A page over the limit is read no further than the limit.
    articles.textLimit = maxPage;
    const bool found = LoadRecord(articles, row);
    if (found && articles.textCut && PageInUtf16(articles.text) != Utf16Page::kNone) {
      // The limit counts the page as it is shown, in UTF-8, where each unit of UTF-16
      // takes one byte or more of its two: twice the limit (and the mark) of it is read,
      // so that the cut below falls before the end read (where half of a character may
      // have been left).
      articles.textLimit = 2 * maxPage + 2;
      GoToListRow(articles, row);
    }
    articles.textLimit = 0;
    if (!found) {
      result.tableBusy = articles.last_error() == kErrTableBusy;
    } else {
      result.loaded = true;
      page = articles.text;
      // A page stored in UTF-16 is shown in UTF-8.
      utf8Page = StoredUtf16ToUtf8(page);
      author = articles.author;
      result.title = articles.title;
      result.artDate = articles.artDate;
      if (wantAttachment && !articles.blob.empty()) {
        result.attachment = {true, articles.blob, articles.attachmentExt};
        page = AttachmentPageTemplate(articles.attachmentExt);
      }
      ShownCut shown;
      if (maxPage && !result.attachment.present) {
        shown = CutPageToShow(page, maxPage, articles.textCut, kMaxShownElements);
        // None of the text lies in what was read: more of the page is read (a head of
        // megabytes of style, a picture of megabytes written into the page before its
        // text), and what shows nothing before the text goes.
        if (shown.cut && shown.shownBytes == 0 && articles.textCut) {
          articles.textLimit = utf8Page ? 2 * kMaxReadToShow + 2 : kMaxReadToShow;
          if (GoToListRow(articles, row)) {
            page = articles.text;
            StoredUtf16ToUtf8(page);
            shown = CutPageToShow(page, maxPage, articles.textCut, kMaxShownElements);
          }
          articles.textLimit = 0;
        }
      }
      articles.Close();
      result.cut = shown.cut;
      result.shownBytes = shown.cut ? shown.shownBytes : page.size();
    }
  }

  std::string head;
  // The preparation fills the head only when it cuts the page for the text-only display.
  result.regionPattern = PrepareArticlePage(page, head, false);
  const std::string& regionPattern = result.regionPattern;
  result.reduced = !head.empty() || result.cut;
  if (!head.empty()) RemoveElements(head, "script");

  const std::string source = RowText(row.paper);
  if (source == kSiteWithoutStyleSheets) RemoveAllMatches(page, "<link\\s[^>]*type=\"text/css\"[^>]*>", true);
  if (source == kSiteWithoutXhtmlDoctype) ReplaceAll(page, kXhtml11Doctype, "");
  if (g_Options.removeScripts) RemoveElements(page, "script");
  RemoveElements(page, "noscript");
  UnwrapLazyPictures(page);

  std::string header;
  if (withHeader) {
    bool missing = false;
    header = BuildHeader(row, author, number, &missing);
    result.header = header;
    if (utf8Page) header = Cp1252ToUtf8(header);
    if (missing) {
      ThePaneHost().Notice("", LoadResString(kMsgMissingTemplate));
      result.page.clear();
      return result;
    }
  }
  PlaceArticleHeader(page, head, header);

  if (findCounter) {
    HighlightArticleKeywords(page, row.reviewId, findCounter, regionPattern);
  } else if (highlight && page.find("CVHighlight") == std::string::npos &&
             page.find("CVManual") == std::string::npos) {
    InjectHighlightScript(page, row.reviewId, nullptr, regionPattern.c_str());
  }
  return result;
}

std::string BuildArticlePage(const ListRowRecord& row, bool withHeader, bool highlight,
                             ArticleAttachment* attachment, int* findCounter) {
  ArticlePageResult result = BuildArticlePageDetailed(row, withHeader, highlight, attachment != nullptr, findCounter);
  if (attachment) *attachment = std::move(result.attachment);
  return std::move(result.page);
}

void HighlightArticleKeywords(std::string& page, int32_t reviewId, int* findCounter,
                              const std::string& regionPattern) {
  if (page.size() >= kMaxHighlightPage) return;
  const std::string keywords = ReviewKeywords(reviewId);
  if (keywords.empty()) return;
  page = HighlightKeywords(page, keywords, findCounter, regionPattern);
}

std::string BuildHighlightScript(const std::vector<std::string>& terms, uint32_t background, uint32_t text) {
  char head[1024];
  std::snprintf(head, sizeof head,
                "<SCRIPT FOR=window EVENT=onLoad LANGUAGE=\"JScript\">\n"
                "<!--\n"
                "function qmmagic(qmwhat, how) {\n"
                "\tvar newText = document.body.createTextRange( );\n"
                "\tvar where = 0;\twhile (newText.findText(qmwhat, where, how) ) {\n"
                "\t\twhere = newText.offsetTop + newText.htmlText.length;\t\taa = newText.htmlText;\n"
                "\t\tnewText.pasteHTML(aa.replace(newText.text, '<span style=\"background-color: rgb(%d,%d,%d); "
                "color: rgb(%d,%d,%d)\">'+newText.text+'</span>'));\n"
                "\t}\n"
                "}\n",
                (background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF, (text >> 16) & 0xFF,
                (text >> 8) & 0xFF, text & 0xFF);
  std::string script = head;
  for (const std::string& term : terms) {
    std::string what = term;
    int flag = 2;
    if (what.find('*') != std::string::npos) {
      std::erase(what, '*');
      flag = 0;
    }
    script += "qmmagic(\"" + JsStringText(what) + "\", " + std::to_string(flag) + ");\n";
  }
  script += "//-->\n</script>\n";
  return script;
}

void InjectHighlightScript(std::string& page, int32_t reviewId, const char* fallbackKeywords,
                           const char* regionPattern) {
  if (page.size() >= kMaxHighlightPage) return;
  std::string keywords = ReviewKeywords(reviewId);
  if (keywords.empty() && fallbackKeywords) keywords = fallbackKeywords;
  if (keywords.empty()) return;
  if (g_Settings.highlightWithIE == 0) {
    page = HighlightKeywords(page, keywords, nullptr, regionPattern ? regionPattern : "");
    return;
  }
  const std::vector<std::string> terms = SplitKeywordTerms(keywords);
  if (terms.empty()) return;
  HighlightHost& host = GetHighlightHost();
  const std::string script = BuildHighlightScript(terms, host.HighlightBackColour(), host.HighlightTextColour());
  const int body = FindTextInHtml(page, "<BODY");
  page.insert(body >= 0 ? static_cast<size_t>(body) : 0, script);
}

std::vector<std::string> SplitKeywordTerms(std::string_view keywords) {
  std::vector<std::string> terms;
  std::string word;
  const auto finish = [&] {
    if (word.empty()) return;
    FoldCaseInPlace(word);
    if (word.find('*') != std::string::npos) {
      std::erase(word, '*');
      word.insert(word.begin(), '*');
    }
    terms.push_back(std::move(word));
    word.clear();
  };
  for (size_t i = 0; i < keywords.size(); ++i) {
    const char c = keywords[i];
    if (c == '\0') break;
    if (c == '+' || c == '(' || c == ')') continue;
    if (c == '"') {
      const size_t close = keywords.find('"', i + 1);
      if (close != std::string_view::npos) {
        finish();
        std::string phrase(keywords.substr(i + 1, close - i - 1));
        if (!phrase.empty()) {
          FoldCaseInPlace(phrase);
          terms.push_back(std::move(phrase));
        }
        i = close;
        continue;
      }
    }
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
      finish();
      continue;
    }
    word += c;
  }
  finish();
  return terms;
}

}  // namespace cv
