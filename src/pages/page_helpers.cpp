/*
 * Reads and writes whole files, makes temporary files and folders, and edits article pages as
 * plain strings. Template filling runs from the settings through the escaped placeholder list into
 * one left-to-right pass over the template. The page edits are hand-written scanners: small tag
 * helpers find where a tag or the document type ends, and script injection and attribute removal
 * build on them. The functions keep no state between calls, apart from the random generator behind
 * the unique names, which a mutex guards.
 */
#include "pages/page_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <cerrno>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text_file.h"
#include "reviews/html_text.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"
#include "store/locale_date.h"
#include "store/options_data.h"

namespace cv {

// The page's print function is kept in cv_print before print is set to null; in the other order it
// would be lost. Returning true tells the browser that an error was handled. The word errorHandler
// in this text is also what InjectErrorHandlerScript looks for, so a second injection does
// nothing.
const char* const kErrorHandlerScript =
    "<script  type='text/javascript'>\n"
    "<!--\n"
    "window.setTimeout = errorHandler;\n"
    "window.setInterval = errorHandler;\n"
    "cv_print=window.print;\n"
    "window.print=null;\n"
    "window.onerror=errorHandler;\n"
    "function errorHandler() {\n"
    "  return true;\n"
    "}\n"
    "-->\n"
    "</script>";

std::string ReadFileToString(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  // A file that cannot be read and an empty file give the same result, so a caller that must tell
  // them apart needs another check.
  return bytes ? std::move(*bytes) : std::string();
}

bool WriteBufferToFile(const std::string& path, const char* bytes, size_t length) {
  // A new file takes the user's umask, as files other programs make: exports are
  // written to be shared. The temporary pages lie in a private folder.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. An existing
  // file is already emptied here, so a write that fails later does not bring back its old content.
  if (fd < 0) return false;
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    // A signal that arrives before any byte is written is no failure, so the same piece is tried
    // again. Other errors, and a write of zero bytes, end the loop, which therefore cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The descriptor is closed even after a short write. The result of close counts too, since some
  // file systems report a delayed write error only there.
  const bool closed = ::close(fd) == 0;
  return done == length && closed;
}

bool WriteBufferToFile(const std::string& path, std::string_view bytes) {
  return WriteBufferToFile(path, bytes.data(), bytes.size());
}

std::string MakeTempFileName() {
  std::string path;
  const int fd = CreateExclusiveFile(PrivateTempFolder(), "CVT", ".TMP", path);
  if (fd < 0) return "";
  ::close(fd);
  // The empty file stays on disk to hold the name; removing it is left to the caller.
  return path;
}

std::string MakeTempFolder() {
  std::string pattern = PrivateTempFolder() + "CVTXXXXXX";
  // mkdtemp overwrites the six X characters in place, so the string must be writable and
  // afterwards holds the real path.
  if (!::mkdtemp(pattern.data())) return "";
  return pattern;
}

void RemoveTempFolder(const std::string& folder) {
  // MakeTempFolder returns an empty string on failure, so its result can be passed here unchecked.
  if (folder.empty()) return;
  std::error_code ignored;
  // The overload with an error code reports file system errors there instead of throwing, so a
  // failed clean-up passes silently.
  std::filesystem::remove_all(folder, ignored);
}

std::string MakeUniqueName() {
  static std::mt19937 numbers{std::random_device{}()};
  static std::mutex guard;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%y%m%d", &local);
  unsigned n;
  {
    // The generator changes its state at each draw and is shared by all threads, so the draw is
    // made under the lock.
    std::lock_guard<std::mutex> hold(guard);
    // The remainder runs from 0 to 60688, and adding 1 shifts it: a draw of 121380 leaves 2 and
    // gives 3. Nothing reserves the name, so two calls on one day may get the same.
    n = static_cast<unsigned>(numbers() % 60689) + 1;
  }
  return std::string(date) + "_" + std::to_string(n);
}

PageIdentity CurrentPageIdentity() {
  return {g_Options.logoFile, g_Options.company, g_Options.userName, g_Options.email, g_Options.department};
}

void CutMarkerPair(std::string& text, std::string_view marker) {
  const size_t first = text.find(marker);
  if (first == std::string::npos) return;
  const size_t second = text.find(marker, first + 1);
  if (second == std::string::npos) return;
  // With the marker "XX" in "aXXbXXc", first is 1 and second is 4, so 4 + 2 - 1 = 5 characters go
  // and "ac" remains.
  text.erase(first, second + marker.size() - first);
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  // An empty search text is found at every position, so the loop below could go on for ever.
  if (what.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    // The search goes on behind the inserted text, so a replacement that contains the search text
    // is not replaced again: "a" by "aa" turns "aba" into "aabaa".
    pos += with.size();
  }
}

bool IsPageLinkAddress(std::string_view address) {
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) c = FoldChar(c);
  // Everything before the first colon must equal a scheme, so a leading blank fails, and so does a
  // relative address without a colon.
  return scheme == "http" || scheme == "https" || scheme == "file";
}

std::string FillPlaceholders(std::string_view pageTemplate, const std::vector<Placeholder>& placeholders) {
  std::string out;
  out.reserve(pageTemplate.size());
  size_t i = 0;
  while (i < pageTemplate.size()) {
    const Placeholder* hit = nullptr;
    for (const Placeholder& p : placeholders) {
      // An empty name would match everywhere without moving i, and the loop would never end. Since
      // the first match wins, a name that begins another name must stand after the longer one in
      // the list.
      if (!p.name.empty() && pageTemplate.compare(i, p.name.size(), p.name) == 0) {
        hit = &p;
        break;
      }
    }
    if (hit) {
      out += hit->value;
      i += hit->name.size();
    } else {
      out += pageTemplate[i++];
    }
  }
  return out;
}

std::vector<Placeholder> IdentityPlaceholders(const PageIdentity& identity) {
  static constexpr const char* kBrand = "Clip<em><strong>vane</strong></em>";
  std::string logo = kBrand;
  if (!identity.logo.empty() && IsPageLinkAddress(identity.logo))
    logo = "<img src=\"" + EscapeHtmlAttribute(identity.logo) + "\" alt=\"" +
           EscapeHtmlAttribute(identity.company) + "\">";
  // The names are views of string literals and so outlive the list, while the values are owned by
  // it. The brand text goes in unescaped because it is markup itself.
  return {{"#logo", std::move(logo)},
          {"#CompanyName", identity.company.empty() ? std::string("Do you want your ") + kBrand + "?"
                                                    : HtmlEscape(identity.company)},
          {"#UserName", HtmlEscape(identity.userName)},
          {"#UserMail", HtmlEscape(identity.email)},
          {"#UserDivision", HtmlEscape(identity.department)},
          {"#AdSpace", ""}};
}

std::string FillIdentityPlaceholders(std::string_view pageTemplate, const PageIdentity& identity) {
  return FillPlaceholders(pageTemplate, IdentityPlaceholders(identity));
}

std::string FillIdentityPlaceholders(std::string_view pageTemplate) {
  return FillIdentityPlaceholders(pageTemplate, CurrentPageIdentity());
}

namespace {

// Only the page's text is folded, so the word passed in must already be in lower case.
bool StartsWithFolded(std::string_view text, size_t at, std::string_view lowerWord) {
  if (at + lowerWord.size() > text.size()) return false;
  for (size_t k = 0; k < lowerWord.size(); ++k)
    if (FoldChar(text[at + k]) != lowerWord[k]) return false;
  return true;
}

// The position after the ">" that ends the tag opened at `at`, quoted values passed
// over as the browser reads them; npos when the tag does not end.
size_t TagEnd(std::string_view page, size_t at) {
  char quote = 0;
  for (size_t i = at + 1; i < page.size(); ++i) {
    const char c = page[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // A quote opens a value only after "=" (and white space).
      size_t k = i;
      while (k > at && IsHtmlSpace(page[k - 1])) --k;
      if (k > at && page[k - 1] == '=') quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The position right after the head tag when the page opens with one (only white
// space, comments and an html tag before it, from PageStartPosition on); npos
// otherwise.
size_t OpeningHeadEnd(std::string_view page) {
  size_t at = PageStartPosition(page);
  // A second html tag before the head is not accepted; it ends the search with npos.
  bool htmlSeen = false;
  while (at < page.size()) {
    if (IsHtmlSpace(page[at])) {
      ++at;
    } else if (page.compare(at, 4, "<!--") == 0) {
      const size_t end = page.find("-->", at + 4);
      if (end == std::string_view::npos) return std::string_view::npos;
      at = end + 3;
    } else if (!htmlSeen && HtmlTagAt(page, at, "<html")) {
      at = TagEnd(page, at);
      if (at == std::string_view::npos) return at;
      htmlSeen = true;
    } else if (HtmlTagAt(page, at, "<head")) {
      return TagEnd(page, at);
    } else {
      // Text or another element comes before any head tag, so the caller must fall back to
      // PageStartPosition.
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

}  // namespace

size_t PageStartPosition(std::string_view page) {
  const size_t start = page.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  size_t at = start;
  while (at < page.size() && IsHtmlSpace(page[at])) ++at;
  if (page.compare(at, 2, "<?") == 0) {
    const size_t gt = page.find('>', at);
    if (gt == std::string_view::npos) return start;
    at = gt + 1;
    while (at < page.size() && IsHtmlSpace(page[at])) ++at;
  }
  if (StartsWithFolded(page, at, "<!doctype")) {
    const size_t gt = page.find('>', at);
    if (gt != std::string_view::npos) return gt + 1;
  }
  // The white space and XML declaration passed over above count only when a complete document type
  // follows; otherwise the result is 0, or 3 behind a byte-order mark. With the mark and a
  // document type of 15 bytes right after it, the result is 18.
  return start;
}

void InjectErrorHandlerScript(std::string& page) {
  if (page.find("errorHandler") != std::string::npos) return;
  const size_t head = OpeningHeadEnd(page);
  if (head != std::string_view::npos) {
    page.insert(head, kErrorHandlerScript);
    return;
  }
  // A head tag further on may stand in text (an attribute, a text area): the script
  // goes where the parser surely reads it as an element of the head.
  for (const char* pattern : {"<HEAD[^>]*>", "<!DOCTYPE[^>]*>"}) {
    CRegMatcher matcher(pattern, true);
    if (matcher.Search(page)) {
      // The match only decides whether the script is inserted; its position is not used.
      page.insert(PageStartPosition(page), kErrorHandlerScript);
      return;
    }
  }
}

namespace {

// The slash counts as a separator because browsers also end a tag or attribute name at it.
bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '/'; }

// True for a value that a browser would run as script.
bool IsScriptAddress(std::string_view value) {
  std::string scheme;
  for (char c : value) {
    if (static_cast<unsigned char>(c) <= ' ') continue;
    if (c == ':') break;
    scheme += FoldChar(c);
    // The longer of the two schemes has ten letters, so an eleventh rules out both and long values
    // are given up early.
    if (scheme.size() > 10) return false;
  }
  return scheme == "javascript" || scheme == "vbscript";
}

// Copies one tag from `at` (its "<") to `out` without the script attributes; returns
// the position after the tag.
size_t CopyTagWithoutScripts(std::string_view page, size_t at, std::string& out) {
  size_t i = at + 1;
  while (i < page.size() && !IsTagSpace(page[i]) && page[i] != '>') ++i;
  out.append(page.substr(at, i - at));
  while (i < page.size() && page[i] != '>') {
    // The start lies before the separators, so a dropped attribute takes the blanks in front of it
    // along.
    const size_t start = i;
    while (i < page.size() && IsTagSpace(page[i])) ++i;
    const size_t nameStart = i;
    while (i < page.size() && !IsTagSpace(page[i]) && page[i] != '>' && page[i] != '=') ++i;
    const std::string_view name = page.substr(nameStart, i - nameStart);
    // j only looks ahead for an equals sign. Without one, i stays at the end of the name, and the
    // blanks are left to lead the next attribute.
    size_t j = i;
    while (j < page.size() && IsTagSpace(page[j]) && page[j] != '/') ++j;
    std::string_view value;
    if (j < page.size() && page[j] == '=') {
      ++j;
      while (j < page.size() && IsTagSpace(page[j]) && page[j] != '/') ++j;
      if (j < page.size() && (page[j] == '"' || page[j] == '\'')) {
        const char quote = page[j];
        const size_t close = page.find(quote, j + 1);
        // A quote that is never closed makes the rest of the page the value, which ends both this
        // loop and the caller's.
        const size_t end = close == std::string_view::npos ? page.size() : close + 1;
        value = page.substr(j + 1, (close == std::string_view::npos ? page.size() : close) - j - 1);
        j = end;
      } else {
        const size_t valueStart = j;
        while (j < page.size() && !IsTagSpace(page[j]) && page[j] != '>') ++j;
        value = page.substr(valueStart, j - valueStart);
      }
      i = j;
    }
    if (i == start) {  // nothing consumed: a stray character
      out += page[i++];
      continue;
    }
    // A name must be longer than "on" itself. In a tag with href="x" onclick="f()", the first
    // attribute is copied and the second, with its leading blank, is not.
    const bool event = name.size() > 2 && FoldChar(name[0]) == 'o' && FoldChar(name[1]) == 'n';
    if (!event && !IsScriptAddress(value)) out.append(page.substr(start, i - start));
  }
  if (i < page.size()) out += page[i++];
  return i;
}

}  // namespace

void RemoveScriptAttributes(std::string& page) {
  std::string out;
  out.reserve(page.size());
  size_t i = 0;
  while (i < page.size()) {
    const size_t lt = page.find('<', i);
    if (lt == std::string::npos || lt + 1 >= page.size()) {
      out.append(page, i, std::string::npos);
      break;
    }
    out.append(page, i, lt - i);
    const char next = page[lt + 1];
    const bool tag = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
    // End tags, comments and document types are copied as they stand. Only the "<" is consumed
    // here, so a tag written inside a comment is still found and filtered.
    if (!tag) {
      out += '<';
      i = lt + 1;
      continue;
    }
    i = CopyTagWithoutScripts(page, lt, out);
  }
  page = std::move(out);
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Each character is looked at once, so the "&" of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool HtmlTagAt(std::string_view page, size_t at, std::string_view lowerName) {
  if (!StartsWithFolded(page, at, lowerName)) return false;
  const size_t after = at + lowerName.size();
  // The check of the next character keeps "<head" from matching a header tag. A name cut off by
  // the end of the page does not match.
  return after < page.size() && (IsHtmlSpace(page[after]) || page[after] == '/' || page[after] == '>');
}

bool StoredUtf16ToUtf8(std::string& page) {
  static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  // The kind is determined before the conversion, because the page is rewritten in place and the
  // byte order is needed when MarkedUtf16ToUtf8 returns false.
  const Utf16Page utf16 = PageInUtf16(page);
  if (utf16 == Utf16Page::kNone) return false;
  if (!MarkedUtf16ToUtf8(page)) Utf16ToUtf8(page, utf16 == Utf16Page::kBigEndian);
  // A NUL character at the end (the stored end of a text, read as half a character).
  while (!page.empty() && page.back() == '\0') page.pop_back();
  if (page.compare(0, kUtf8Mark.size(), kUtf8Mark) != 0) page.insert(0, kUtf8Mark);
  return true;
}

std::string SafeFileExtension(const std::string& extension) {
  if (extension.empty() || extension.size() > 10) return "bin";
  // One bad character rejects the whole extension instead of being dropped: "tar.gz" becomes
  // "bin", while "PDF" keeps its capitals. This keeps dots and slashes out of the file name.
  for (char c : extension)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return "bin";
  return extension;
}

std::string StoredFileExtensionBeside(const std::string& extension, std::string_view pageExtension) {
  const std::string safe = SafeFileExtension(extension);
  const auto sameLetters = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             // The casts are needed because tolower is undefined for negative values, which a
             // plain char above 127 may have.
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  if (!sameLetters(safe, pageExtension)) return safe;
  // Beside an "htm" page "HTM" becomes "html", and beside an "html" page "Html" becomes "htm";
  // "pdf" has already been returned unchanged.
  return sameLetters(pageExtension, "html") ? "htm" : "html";
}

}  // namespace cv
