#include "panes/show_article.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "net/ascii.h"
#include "net/url.h"
#include "pages/page_helpers.h"
#include "reviews/html_text.h"
#include "panes/article_page.h"
#include "panes/pane_host.h"
#include "panes/panes_strings.h"
#include "platform/base64.h"
#include "platform/string_table.h"
#include "platform/text_file.h"
#include "platform/folders.h"
#include "reviews/text_tables.h"
#include "store/cb_data.h"
#include "store/registry_settings.h"

namespace cv {

int g_nFindCounter = 0;
FindBookmark g_FindBookmark;

namespace {

constexpr int kNameAttempts = 100;

std::string MakeExclusiveFile(const std::string& suffix) {
  const std::string folder = PrivateTempFolder();
  if (folder.empty()) return {};
  static std::minstd_rand numbers(std::random_device{}());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "CVT%05u", static_cast<unsigned>(numbers() % 100000));
    const std::string path = folder + name + suffix;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

void RemoveFile(std::string& path) {
  if (path.empty()) return;
  ::unlink(path.c_str());
  path.clear();
}

std::string DayMonthYear(time_t t) {
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  return buf;
}

// Marks the row read in the list and in its record (the TEXT memo left alone).
void MarkRead(ListRowRecord& row) {
  if (row.read != 0) return;
  row.read = 1;
  CCBData* db = ThePaneHost().Database();
  if (!db) return;
  CCBArticle& articles = db->articles;
  if (!articles.Open(0)) return;
  articles.skipText = true;
  int32_t recno = 0;
  if (GoToListRow(articles, row, &recno)) {
    row.recno = recno;
    articles.read = 1;
    articles.Update();
  }
  articles.skipText = false;
  articles.Close();
}

}  // namespace

namespace {

// Where the tag `opener` ("<name" or "</name", lower case) stands in `page`, letter case
// aside: the whole name (HtmlTagAt), or with `wholeName` false any name it begins.
std::vector<size_t> TagsNamed(std::string_view page, std::string_view opener, bool wholeName = true) {
  std::vector<size_t> found;
  for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    const bool named =
        wholeName ? HtmlTagAt(page, at, opener)
                  : at + opener.size() <= page.size() &&
                        std::equal(opener.begin(), opener.end(), page.begin() + static_cast<std::ptrdiff_t>(at),
                                   [](char want, char c) { return std::tolower(static_cast<unsigned char>(c)) == want; });
    if (named) found.push_back(at);
  }
  return found;
}

std::vector<size_t> TagsNamedPrefix(std::string_view page, std::string_view opener) {
  return TagsNamed(page, opener, false);
}

}  // namespace

std::string StillSvg(std::string svg) {
  // SMIL animations renamed to elements SVG does not know, which do nothing.
  for (size_t at : TagsNamedPrefix(svg, "<animate")) svg.replace(at + 1, 7, "cvstill");
  for (size_t at : TagsNamedPrefix(svg, "</animate")) svg.replace(at + 2, 7, "cvstill");
  for (size_t at : TagsNamed(svg, "<set")) svg.replace(at + 1, 3, "cvs");
  for (size_t at : TagsNamed(svg, "</set")) svg.replace(at + 2, 3, "cvs");
  // CSS animations and transitions stopped as in pages, by a style after the root's tag.
  const std::vector<size_t> roots = TagsNamed(svg, "<svg");
  if (!roots.empty()) {
    const size_t end = svg.find('>', roots.front());
    if (end != std::string::npos)
      svg.insert(end + 1, "<style>*{animation:none!important;transition:none!important}</style>");
  }
  return svg;
}

bool IsGif(std::string_view bytes) { return bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a"; }

std::string StillGif(std::string gif) {
  if (!IsGif(gif)) return gif;
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(gif[at]); };
  // The header and the logical screen, with its colour table when it has one.
  size_t at = 13;
  if (gif.size() < at) return gif;
  if (byte(10) & 0x80) at += 3u << ((byte(10) & 7) + 1);
  // Data sub-blocks, each its length and its bytes, end at an empty one: where that
  // one ends, or npos when the file ends first.
  const auto skipSubBlocks = [&](size_t from) {
    while (from < gif.size()) {
      const size_t length = byte(from);
      from += 1 + length;
      if (length == 0) return from;
    }
    return std::string::npos;
  };
  while (at < gif.size()) {
    const unsigned char introducer = byte(at);
    if (introducer == 0x21) {  // an extension: its label, then its sub-blocks
      at = at + 2 <= gif.size() ? skipSubBlocks(at + 2) : std::string::npos;
    } else if (introducer == 0x2C) {  // the first picture: its descriptor, colours, code size and data
      if (at + 10 > gif.size()) return gif;
      const unsigned char flags = byte(at + 9);
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      at = at + 1 <= gif.size() ? skipSubBlocks(at + 1) : std::string::npos;
      if (at == std::string::npos) return gif;
      // What follows the first picture (the others) goes: the file ends with it.
      gif.resize(at);
      gif += '\x3B';
      return gif;
    } else {
      // The trailer, or bytes a decoder takes for the end of the file.
      return gif;
    }
    if (at == std::string::npos) return gif;
  }
  return gif;
}

void StillPicturesOfPage(std::string& page) {
  // Every data: address is looked at: the engine shows a picture by what its bytes are,
  // whatever type the address names.
  static constexpr std::string_view kData = "data:";
  static constexpr std::string_view kSvgType = "image/svg+xml";
  const std::string lowered = net::ToLowerAscii(page);
  std::string out;
  size_t copied = 0;
  for (size_t at = lowered.find(kData); at != std::string::npos; at = lowered.find(kData, at + 1)) {
    if (at < copied) continue;
    // The address ends where its attribute's value or its CSS url() ends.
    const char quote = at > 0 && (page[at - 1] == '"' || page[at - 1] == '\'') ? page[at - 1] : '\0';
    size_t end = at;
    while (end < page.size() && (quote ? page[end] != quote
                                       : !(page[end] == ' ' || page[end] == '>' || page[end] == ')' ||
                                           page[end] == '\n' || page[end] == '\t' || page[end] == '\r')))
      ++end;
    const size_t comma = page.find(',', at);
    if (comma == std::string::npos || comma >= end) continue;
    const std::string_view params = std::string_view(lowered).substr(at + kData.size(), comma - at - kData.size());
    const std::string_view payload = std::string_view(page).substr(comma + 1, end - comma - 1);
    std::string bytes;
    if (params.find(";base64") != std::string_view::npos) {
      bytes = Base64Decode(payload);
    } else {
      bytes = payload;
      UrlDecode(bytes);
    }
    std::string type;
    if (IsGif(bytes)) {
      type = "image/gif";
      bytes = StillGif(std::move(bytes));
    } else if (params.substr(0, kSvgType.size()) == kSvgType) {
      type = kSvgType;
      bytes = StillSvg(std::move(bytes));
    } else {
      continue;
    }
    out.append(page, copied, at - copied);
    out += "data:" + type + ";base64," + Base64Encode(bytes);
    copied = end;
  }
  if (copied == 0) return;
  out.append(page, copied, std::string::npos);
  page = std::move(out);
}

bool ReadInACharsetThatHidesNoMarkup(std::string& page) {
  // Encodings whose escapes switch what the bytes mean: a tag name cut by an escape is
  // one name for the engine and two for a reading of the bytes, which the pane's own
  // rewrites of the page are.
  static constexpr std::string_view kHiding[] = {"iso-2022", "csiso2022", "utf-7", "csunicode11utf7",
                                                 "x-imap4-modified-utf7", "hz-gb"};
  bool changed = false;
  // From the last one back, so that a replaced name moves none still to be looked at.
  const std::vector<size_t> metas = TagsNamed(page, "<meta");
  for (auto it = metas.rbegin(); it != metas.rend(); ++it) {
    const size_t meta = *it, end = page.find('>', meta);
    if (end == std::string::npos) continue;
    std::string tag = page.substr(meta, end - meta);
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = tag.find("charset");
    if (at == std::string::npos) continue;
    size_t from = at + 7;
    while (from < tag.size() && (tag[from] == ' ' || tag[from] == '=' || tag[from] == '"' || tag[from] == '\''))
      ++from;
    size_t to = from;
    while (to < tag.size() && tag[to] != '"' && tag[to] != '\'' && tag[to] != ' ' && tag[to] != ';' && tag[to] != '/')
      ++to;
    const std::string_view label = std::string_view(tag).substr(from, to - from);
    bool hides = false;
    for (std::string_view prefix : kHiding) hides = hides || label.substr(0, prefix.size()) == prefix;
    if (!hides) continue;
    page.replace(meta + from, label.size(), "windows-1252");
    changed = true;
  }
  return changed;
}

void CloseWhatTheCutLeftOpen(std::string& page) {
  // Nothing closes a <plaintext>: what follows it is text to the end. Shown as <xmp>,
  // which looks the same and which the closers below end.
  for (size_t at : TagsNamed(page, "<plaintext")) page.replace(at, 10, "<xmp      ");
  std::string closers;
  const size_t comment = page.rfind("<!--"), commentEnd = page.rfind("-->");
  if (comment != std::string::npos && (commentEnd == std::string::npos || commentEnd < comment + 4)) closers += "-->";
  // Inside an element whose content is raw text only its own end tag counts and the
  // others show as text: the one the cut fell in is closed first.
  static constexpr std::string_view kRawText[] = {"script", "style",    "textarea", "title",  "xmp",
                                                  "noembed", "noframes", "noscript", "iframe"};
  size_t openAt = 0;
  std::string_view open;
  for (std::string_view name : kRawText) {
    const std::vector<size_t> starts = TagsNamed(page, "<" + std::string(name));
    const std::vector<size_t> ends = TagsNamed(page, "</" + std::string(name));
    if (!starts.empty() && (ends.empty() || ends.back() < starts.back()) && starts.back() >= openAt) {
      openAt = starts.back();
      open = name;
    }
  }
  if (!open.empty()) closers += "</" + std::string(open) + ">";
  // A template's content is never drawn: each one still open is closed.
  const size_t opened = TagsNamed(page, "<template").size(), closed = TagsNamed(page, "</template").size();
  for (size_t n = opened > closed ? opened - closed : 0; n > 0; --n) closers += "</template>";
  page += closers;
}

std::string CutNoticeText(size_t shownBytes, CutNoticeUse use) {
  // Under a kilobyte (a cut that fell early, before a tag that runs past the limit) the
  // figure is in bytes: "0 KB" would say nothing is shown.
  const bool bytes = shownBytes < 1024;
  const bool printed = use == CutNoticeUse::kPrinted;
  std::string text = LoadResString(bytes ? (printed ? IDS_PRINT_CUT_BYTES : IDS_PAGE_CUT_BYTES)
                                         : (printed ? IDS_PRINT_CUT : IDS_PAGE_CUT));
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(bytes ? shownBytes : shownBytes / 1024));
  return text;
}

std::string PageCutNoticeText(size_t shownBytes) { return CutNoticeText(shownBytes, CutNoticeUse::kShown); }

std::string MakeTempPageName() { return MakeExclusiveFile(".HTML"); }

std::string MakeTempFileNameWithExt(const std::string& extension) {
  return MakeExclusiveFile("." + SafeFileExtension(extension));
}

namespace {

std::string LocalAddress(const char* scheme, const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = std::string(scheme) + "://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string FileAddress(const std::string& path) { return LocalAddress("file", path); }

std::string PageAddress(const std::string& path) { return LocalAddress(kPageScheme, path); }

void DisableInlineFrames(std::string& page) {
  for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    if (HtmlTagAt(page, at, "<iframe")) page[at + 1] = 'n';
    else if (HtmlTagAt(page, at, "</iframe")) page[at + 2] = 'n';
  }
}

void DisableShadowRoots(std::string& page) {
  static constexpr std::string_view kMode = "shadowrootmode";
  const auto modeAt = [&](size_t at) {
    if (at + kMode.size() > page.size()) return false;
    for (size_t i = 0; i < kMode.size(); ++i)
      if ((page[at + i] >= 'A' && page[at + i] <= 'Z' ? page[at + i] + 32 : page[at + i]) != kMode[i]) return false;
    return true;
  };
  for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    if (!HtmlTagAt(page, at, "<template")) continue;
    const size_t end = page.find('>', at);
    for (size_t i = at + 9; i < (end == std::string::npos ? page.size() : end); ++i) {
      if (modeAt(i)) {
        page[at + 1] = 'x';
        break;
      }
    }
  }
  for (size_t at = 0; at + kMode.size() <= page.size(); ++at)
    if (modeAt(at)) page[at + 10] = 'n';
}

bool StillPseudoElementsOfPage(std::string& page) {
  const std::string lowered = net::ToLowerAscii(page);
  // What a style may name a pseudo-element by: its name, or an escape or a character
  // reference (read in an SVG style) that spells it.
  const auto mayName = [](std::string_view style) {
    return style.find("before") != std::string_view::npos || style.find("after") != std::string_view::npos ||
           style.find('\\') != std::string_view::npos || style.find('&') != std::string_view::npos;
  };
  bool reached = lowered.find("<?xml-stylesheet") != std::string::npos;
  for (size_t at = lowered.find("<style"); !reached && at != std::string::npos; at = lowered.find("<style", at + 1)) {
    if (!HtmlTagAt(lowered, at, "<style")) continue;
    const size_t end = lowered.find("</style", at);
    reached = mayName(std::string_view(lowered).substr(at, end == std::string::npos ? end : end - at)) ||
              lowered.find("@import", at) < end;
  }
  // A style sheet of the program's own files, the only ones a page may link.
  for (size_t at = lowered.find("<link"); !reached && at != std::string::npos; at = lowered.find("<link", at + 1)) {
    const std::string_view tag = std::string_view(lowered).substr(at, lowered.find('>', at) - at);
    reached = HtmlTagAt(lowered, at, "<link") && (tag.find("style") != std::string_view::npos ||
                                                  tag.find('&') != std::string_view::npos);
  }
  if (!reached) return false;
  page.insert(PageStartPosition(page),
              "<style>@layer cv-still{*::before,*::after{animation:none!important;transition:none!important}}</style>");
  return true;
}

void RewriteShownPage(std::string& page, bool cut) {
  DisableInlineFrames(page);
  DisableShadowRoots(page);
  InjectErrorHandlerScript(page);
  ReadInACharsetThatHidesNoMarkup(page);
  StillPicturesOfPage(page);
  if (cut) CloseWhatTheCutLeftOpen(page);
  StillPseudoElementsOfPage(page);
  InsertPagePolicy(page, PageKind::kArticle, WebLoadsFromOptions(g_Settings.htmlOptions));
}

std::string ShownHtmlFile(std::string bytes, bool* cut, size_t* shownBytes) {
  // The engine reads a file that begins with a byte-order mark in that encoding, which
  // a reading of its bytes would not: UTF-16 becomes UTF-8, and the mark of UTF-8 stays
  // in front, so that the engine reads the same tags as the rewrites.
  StoredUtf16ToUtf8(bytes);
  const ShownCut shown = CutPageToShow(bytes, kMaxShownPage, false, kMaxShownElements);
  if (cut) *cut = shown.cut;
  if (shownBytes) *shownBytes = shown.cut ? shown.shownBytes : bytes.size();
  RewriteShownPage(bytes, shown.cut);
  return bytes;
}

bool WriteTempFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0;
}

ArticleShowing::~ArticleShowing() {
  RemoveFile(tempPage);
  RemoveFile(tempAttachment);
}

bool ArticleShowing::Show(int index, bool highlight, int* findCounter, ArticleListSide& list,
                          ArticlePaneSide* pane, CategorySelection* categories, bool haveFrame) {
  const int count = list.RowCount();
  if (count <= 0 || static_cast<unsigned>(index) >= static_cast<unsigned>(count)) return true;
  if (!findCounter) g_nFindCounter = 0;
  // The row shown last is not built again, unless the pane no longer shows it (the Home
  // page, or the page display ended with its web process).
  if (!haveFrame || !pane || (index == list.ShownRow() && pane->State().reviewId != -1)) {
    list.SetShownRow(index);
    return true;
  }
  ListRowRecord& row = list.RowAt(index);
  MarkRead(row);
  if (categories) categories->SelectCategory(row.category);
  list.TakeFocus();
  pane->StopBrowser();

  RemoveFile(tempPage);
  tempPage = MakeTempPageName();
  if (tempPage.empty()) {
    list.SetShownRow(index);
    return true;
  }

  ArticlePaneState& state = pane->State();
  const bool browserMarks = g_Settings.highlightWithIE != 0;
  const bool marks = highlight || (!browserMarks && state.keywordHighlight);
  ArticlePageResult built = BuildArticlePageDetailed(row, false, marks, true, findCounter, 0, kMaxShownPage);
  std::string page = std::move(built.page);
  // The user gave up waiting for the table: the pane says so in place of the article.
  if (built.tableBusy)
    page = "<html><body><p>" + EscapeHtmlAttribute(LoadResString(IDS_ARTICLE_TABLE_BUSY)) + "</p></body></html>";
  g_FindBookmark.Clear();

  PageKind kind = PageKind::kArticle;
  std::string attachmentUrl;
  if (built.attachment.present) {
    RemoveFile(tempAttachment);
    tempAttachment = MakeTempFileNameWithExt(built.attachment.extension);
    // A stored HTML file is shown as a page is; any other file as it is stored.
    const std::string& stored = built.attachment.bytes;
    const bool html = IsPageExtension(SafeFileExtension(built.attachment.extension));
    if (!tempAttachment.empty() &&
        WriteTempFile(tempAttachment, html ? ShownHtmlFile(stored, &built.cut, &built.shownBytes) : stored)) {
      attachmentUrl = PageAddress(tempAttachment);
      page = AttachmentPageTemplate(built.attachment.extension);
      ReplaceAll(page, "%url%", EscapeHtmlAttribute(attachmentUrl));
      kind = PageKind::kAttachment;
      InsertPagePolicy(page, kind, WebLoadsFromOptions(g_Settings.htmlOptions));
    } else {
      page.clear();
    }
  } else {
    RewriteShownPage(page, built.cut);
  }
  if (!WriteTempFile(tempPage, page)) return false;

  if (browserMarks) {
    state.highlightAtShow = state.highlightCheck;
    state.highlightCheck = page.find("mCVHighlight") != std::string::npos ? 1 : 0;
  }
  std::string address = PageAddress(tempPage);
  if (findCounter && *findCounter != 0) address += "#cvfind";
  state.shownKind = kind;
  state.attachmentUrl = attachmentUrl;
  pane->OpenArticlePage(address);

  state.changed = false;
  state.recNo = row.recno;
  state.url = RowText(row.url);
  state.source = RowText(row.paper);
  state.title = built.loaded ? built.title : RowText(row.title);
  state.date = DayMonthYear(built.loaded ? built.artDate : static_cast<time_t>(row.artDate));
  state.review = RowText(row.reviewName);
  state.reviewId = row.reviewId;
  state.wholeStoredPage = built.loaded && !built.reduced && !built.attachment.present;
  state.shownCut = built.cut;
  state.shownBytes = built.shownBytes;
  state.regionPattern = built.regionPattern;
  pane->ShowState();
  list.EnsureVisible(index);
  list.SetShownRow(index);
  return true;
}

int ListPaneSide::RowCount() const { return list_.Cache().Rows() ? list_.Cache().RowCount() : 0; }
ListRowRecord& ListPaneSide::RowAt(int index) { return list_.Cache().Rows()[index]; }
int ListPaneSide::ShownRow() const { return list_.ShownRow(); }
void ListPaneSide::SetShownRow(int row) { list_.SetShownRow(row); }
void ListPaneSide::TakeFocus() { list_.Port().TakeFocus(); }
void ListPaneSide::EnsureVisible(int index) { list_.Port().EnsureVisible(index); }

}  // namespace cv
