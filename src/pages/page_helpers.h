// Helpers shared by everything that writes, shows, prints, mails or publishes article
// pages: whole-file reading, the user-identity placeholders of page templates, the
// script that keeps a page's own timers and print calls quiet, and HTML escaping. (The
// search in HTML that passes over scripts and comments is FindTextInHtml of
// reviews/html_text.h.)
//
// Every function works on its own arguments (and reads the identity settings), so
// any thread may call it. Text is code page 1252.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/locale_date.h"

namespace cv {

// The whole file as bytes (a NUL byte included); empty when it cannot be read.
std::string ReadFileToString(const std::string& path);

// Creates (or truncates) the file and writes the bytes; false when the file cannot be
// created or written whole. Callers report the failure. A new file's mode is 0666
// less the user's umask.
bool WriteBufferToFile(const std::string& path, const char* bytes, size_t length);
bool WriteBufferToFile(const std::string& path, std::string_view bytes);

// A new empty file "CVT%05d.TMP" made exclusively (O_EXCL) in the private temporary
// folder; its path, or "" when none could be made. Nothing is only named: a name
// handed out is taken.
std::string MakeTempFileName();
// A new folder "CVT" + six random characters made exclusively (mkdtemp, mode 0700) in
// the private temporary folder, without a trailing slash; "" when it cannot be made.
// The exports write their pages into it.
std::string MakeTempFolder();
// Removes the folder and everything in it (no link is followed); the export folders'
// clean-up.
void RemoveTempFolder(const std::string& folder);

// A stored page in UTF-16 (PageInUtf16), which the web engine would show as a mark and
// a letter or two, turned into UTF-8 behind the UTF-8 mark, as the article pane shows
// it, so that the engine and every rewrite of the page read the same tags. True when it
// was turned.
bool StoredUtf16ToUtf8(std::string& page);

// The extension a stored file is written with: its own when it is 1 to 10 ASCII
// letters and digits, else "bin".
std::string SafeFileExtension(const std::string& extension);
// The extension a stored file is written with beside its article's page, which is named
// alike with the extension `pageExtension` ("htm" or "html"): SafeFileExtension, except
// that a file of the page's own extension, in any letter case, takes the other of the
// two ("html" beside an "htm" page), so that it never takes the page's name, nor its
// place where letter case is not told apart (a compiled help file, a MIME message, a
// FAT disk, the web service's lists of pages).
std::string StoredFileExtensionBeside(const std::string& extension, std::string_view pageExtension);

// LocalShortDate (a time as the user's short local date) is in store/locale_date.h.

// The base name of one export's files: the local date "%y%m%d", "_" and a number from
// 1 to 60689.
std::string MakeUniqueName();

// The identity the page templates show, as the settings hold it.
struct PageIdentity {
  std::string logo;        // a picture address, may be empty
  std::string company;
  std::string userName;
  std::string email;
  std::string department;
};
// The identity of the running settings (g_Options).
PageIdentity CurrentPageIdentity();

// The template with "#logo", "#CompanyName", "#UserName", "#UserMail",
// "#UserDivision" and "#AdSpace" replaced, every occurrence, in one pass. The
// user's values are HTML-escaped (the logo address as an attribute, and only when it
// is an http, https or file address; otherwise the brand text stands in). "#AdSpace"
// becomes nothing: pages shown, printed and exported load nothing from the network.
std::string FillIdentityPlaceholders(std::string_view pageTemplate, const PageIdentity& identity);
std::string FillIdentityPlaceholders(std::string_view pageTemplate);

// The script that turns a page's timers, print call and script errors into no-ops
// (string 290 of the original table, kept here as the program's own text).
extern const char* const kErrorHandlerScript;

// Where an element put first into a page is sure to be read as markup: right after a
// document type that opens the page (behind an optional byte-order mark, white space
// and an XML declaration, each of which the browser ends at its first ">"), else at
// the very start (behind a byte-order mark), where the parser takes it into the head
// it opens itself. A "<head" further on may sit inside an attribute, a title or a
// text area, where an element put behind it would show as text.
size_t PageStartPosition(std::string_view page);

// One of the five characters HTML reads as white space: space, tab, line feed, form
// feed, carriage return.
inline bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// True when the tag `lowerName` (with its "<", in lower case) opens at `at`, in any
// case: its name ends, as the browser reads it, at white space, "/" or ">".
bool HtmlTagAt(std::string_view page, size_t at, std::string_view lowerName);

// Inserts kErrorHandlerScript unless the page already holds "errorHandler": right
// after the page's head tag when the page opens with it (after a document type,
// comments and the html tag; quoted ">" inside the tags skipped), else, when the page
// holds a HEAD tag or a DOCTYPE anywhere, at PageStartPosition; a page with neither
// stays as it is.
void InjectErrorHandlerScript(std::string& page);

// Removes from every tag of the page its event attributes (names beginning with "on",
// any case) and every attribute whose value is a "javascript:" or "vbscript:" address
// (blanks and control characters before or inside the scheme ignored). Script
// elements themselves are cut by the callers.
void RemoveScriptAttributes(std::string& page);

// "&", "<" and ">" as entities, in that order. Attribute values use
// EscapeHtmlAttribute (reviews/html_text.h), which escapes the quotes too.
std::string HtmlEscape(std::string_view text);

// True for an address that pages may point at: http, https or file (scheme compared
// without regard to case), with nothing before the scheme.
bool IsPageLinkAddress(std::string_view address);

// Cuts the first pair of `marker` (the second searched from the character after the
// first's start) with everything between them; nothing without a second marker. The
// "<!-- #hideuser -->" and "<!-- #hidead -->" blocks of the page templates.
void CutMarkerPair(std::string& text, std::string_view marker);

// Replaces every occurrence of `what` in `text` by `with` (plain, case-sensitive).
void ReplaceAll(std::string& text, std::string_view what, std::string_view with);

// One placeholder of a template and the text that replaces it.
struct Placeholder {
  std::string_view name;
  std::string value;
};
// The template with every placeholder replaced in one pass (case-sensitive; at a
// position the first name of the list that matches wins), so that a value holding a
// placeholder's name is never replaced again.
std::string FillPlaceholders(std::string_view pageTemplate, const std::vector<Placeholder>& placeholders);

// The identity placeholders of FillIdentityPlaceholders with their escaped values.
std::vector<Placeholder> IdentityPlaceholders(const PageIdentity& identity);

}  // namespace cv
