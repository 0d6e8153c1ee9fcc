/*
 * Turns page templates into finished HTML and supplies the small text tools this needs. The
 * identity settings become a list of placeholders with markup-ready values, and one scan of the
 * template swaps them in. Escaping happens while the list is built, so the scan copies values as
 * they are. The script insertion works separately, on a page that is already built.
 */
#include "export/page_helpers.h"

#include "platform/files.h"
#include "reviews/html_text.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"
#include "store/options_data.h"

namespace cv {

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

// An unreadable file and an empty one look the same to the caller.
std::string ReadFileToString(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  return bytes ? std::move(*bytes) : std::string();
}

PageIdentity CurrentPageIdentity() {
  return {g_Options.logoFile, g_Options.company, g_Options.userName, g_Options.email, g_Options.department};
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    // Resuming behind the inserted text keeps a `with` that contains `what` from being replaced
    // again without end. An empty `what` would match everywhere, hence the early return.
    pos += with.size();
  }
}

bool IsPageLinkAddress(std::string_view address) {
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  // Everything before the first colon counts as the scheme, so "C:\logo.gif" gives "c" and is
  // refused, as is an address with a leading blank.
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) c = FoldChar(c);
  return scheme == "http" || scheme == "https" || scheme == "file";
}

std::string FillPlaceholders(std::string_view pageTemplate, const std::vector<Placeholder>& placeholders) {
  std::string out;
  out.reserve(pageTemplate.size());
  size_t i = 0;
  while (i < pageTemplate.size()) {
    const Placeholder* hit = nullptr;
    for (const Placeholder& p : placeholders) {
      // An empty name would match at every position without moving `i` forward, so it is skipped.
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

// The names are views of string literals, so they stay valid after the return. Values go into the
// page unescaped later, so each must be ready as HTML here; the brand text is markup already.
std::vector<Placeholder> IdentityPlaceholders(const PageIdentity& identity) {
  static constexpr const char* kBrand = "Clip<em><strong>vane</strong></em>";
  std::string logo = kBrand;
  if (!identity.logo.empty() && IsPageLinkAddress(identity.logo))
    logo = "<img src=\"" + EscapeHtmlAttribute(identity.logo) + "\" alt=\"" +
           EscapeHtmlAttribute(identity.company) + "\">";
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

void InjectErrorHandlerScript(std::string& page) {
  // The script itself contains this word, so a second call leaves the page unchanged.
  if (page.find("errorHandler") != std::string::npos) return;
  for (const char* pattern : {"<HEAD[^>]*>", "<!DOCTYPE[^>]*>"}) {
    CRegMatcher matcher(pattern, true);
    if (matcher.Search(page)) {
      page.insert(static_cast<size_t>(matcher.GroupOffset(0) + matcher.GroupLength(0)), kErrorHandlerScript);
      return;
    }
  }
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Going character by character keeps the "&" of an entity just written from being escaped again:
  // "a<b&c" gives "a&lt;b&amp;c".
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

}  // namespace cv
