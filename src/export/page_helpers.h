// Helpers shared by everything that writes, shows, prints, mails or publishes article
// pages: whole-file reading, the user-identity placeholders of page templates, the
// script that keeps a page's own timers and print calls quiet, and HTML escaping. (The
// search in HTML that passes over scripts and comments is FindTextInHtml of
// reviews/html_text.h.)
//
// Every function works on its own arguments (and reads the identity settings), so
// any thread may call it. Text is code page 1252.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// The whole file as bytes (a NUL byte included); empty when it cannot be read.
std::string ReadFileToString(const std::string& path);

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

// Inserts kErrorHandlerScript after the first HEAD tag (else after the DOCTYPE)
// unless the page already holds "errorHandler"; a page with neither stays as it is.
void InjectErrorHandlerScript(std::string& page);

// "&", "<" and ">" as entities, in that order. Attribute values use
// EscapeHtmlAttribute (reviews/html_text.h), which escapes the quotes too.
std::string HtmlEscape(std::string_view text);

// True for an address that pages may point at: http, https or file (scheme compared
// without regard to case), with nothing before the scheme.
bool IsPageLinkAddress(std::string_view address);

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
