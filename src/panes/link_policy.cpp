#include "panes/link_policy.h"

#include "pages/page_helpers.h"
#include "reviews/text_tables.h"

namespace cv {
namespace {

struct AppWord {
  std::string_view word;
  int command;
  bool onArticles;
};

constexpr AppWord kAppWords[] = {
    {"info", kPaneCmdAbout, false},       {"options", kPaneCmdOptions, false}, {"connect", kPaneCmdTodaysNews, false},
    {"query", kPaneCmdNewQuery, false},   {"ricarica", kPaneCmdReload, true},
};

std::string_view WithoutFragment(std::string_view address) {
  const size_t hash = address.find('#');
  return hash == std::string_view::npos ? address : address.substr(0, hash);
}

bool StartsWithFolded(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (FoldChar(text[at + k]) != word[k]) return false;
  return true;
}

// Where the policy goes. Only the very start of a page is sure to be read as markup: a
// "<head" further on may sit inside an attribute, a title or a text area. So the policy
// goes after a document type that opens the page (behind an optional byte-order mark,
// white space and an XML declaration: the browser ends each of them at its first ">"),
// else at position 0, where the parser puts it into the head it opens itself.
size_t PolicyPosition(const std::string& page) {
  size_t start = page.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  size_t at = start;
  while (at < page.size() && IsHtmlSpace(page[at])) ++at;
  if (page.compare(at, 2, "<?") == 0) {
    const size_t gt = page.find('>', at);
    if (gt == std::string::npos) return start;
    at = gt + 1;
    while (at < page.size() && IsHtmlSpace(page[at])) ++at;
  }
  if (StartsWithFolded(page, at, "<!doctype")) {
    const size_t gt = page.find('>', at);
    if (gt != std::string::npos) return gt + 1;
  }
  return start;
}

void AddRule(std::string& rules, std::string_view filter, std::string_view type, std::string_view action) {
  if (rules.size() > 1) rules += ',';
  rules += "{\"trigger\":{\"url-filter\":\"";
  rules += filter;
  rules += '"';
  if (!type.empty()) {
    rules += ",\"resource-type\":[\"";
    rules += type;
    rules += "\"]";
  }
  rules += "},\"action\":{\"type\":\"";
  rules += action;
  rules += "\"}}";
}

}  // namespace

int AppLinkCommand(std::string_view word, PageKind kind) {
  if (kind != PageKind::kArticle && kind != PageKind::kHome) return 0;
  for (const AppWord& w : kAppWords)
    if (w.word == word && (kind == PageKind::kHome || w.onArticles)) return w.command;
  return 0;
}

bool IsAppLink(std::string_view address) { return AddressScheme(address) == "app"; }

bool IsArticlePageAddress(std::string_view address) {
  return address.find("CVT") != std::string_view::npos && address.find(".HTML") != std::string_view::npos;
}

std::string AddressScheme(std::string_view address) {
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) {
    if (!InTable(g_WordStartTable, c) && c != '+' && c != '-' && c != '.') return {};
    c = FoldChar(c);
  }
  return scheme;
}

NavigationDecision DecideNavigation(const NavigationRequest& request, const NavigationContext& context) {
  NavigationDecision decision;
  if (request.form) return decision;
  if (IsAppLink(request.address)) {
    if (request.userClick && !request.redirect) {
      decision.command = AppLinkCommand(std::string_view(request.address).substr(4), context.shownKind);
      decision.reopenCurrent = true;
    }
    return decision;
  }
  if (!context.pendingAddress.empty() && request.address == context.pendingAddress) {
    decision.allow = true;
  } else if (request.reload && request.address == context.currentAddress) {
    decision.allow = true;
  } else if (!context.attachmentAddress.empty() && request.address == context.attachmentAddress) {
    decision.allow = true;
  } else if (request.redirect) {
    decision.allow = IsWebAddress(request.address);
  } else if (request.userClick && IsWebAddress(request.address)) {
    decision.openInBrowser = true;
  } else if (request.userClick) {
    decision.allow = !context.currentAddress.empty() &&
                     WithoutFragment(request.address) == WithoutFragment(context.currentAddress);
  }
  return decision;
}

WebLoads WebLoadsFromOptions(int htmlOptions) {
  WebLoads loads;
  loads.pictures = (htmlOptions & kHtmlShowPictures) != 0;
  loads.media = (htmlOptions & kHtmlPlayVideos) != 0 && (htmlOptions & kHtmlPlaySounds) != 0;
  return loads;
}

std::string ContentRules(const WebLoads& loads) {
  // Later rules win: block everything, then let the local schemes and the allowed
  // kinds from the web through. The engine's patterns know no alternatives, hence a
  // rule per scheme.
  std::string rules = "[";
  AddRule(rules, ".*", "", "block");
  for (std::string_view local : {"^file:", "^data:", "^about:"}) AddRule(rules, local, "", "ignore-previous-rules");
  if (loads.pictures) AddRule(rules, "^https?://", "image", "ignore-previous-rules");
  if (loads.media) AddRule(rules, "^https?://", "media", "ignore-previous-rules");
  rules += ']';
  return rules;
}

std::string ContentRulesName(const WebLoads& loads) {
  return std::string("article-pane-") + (loads.pictures ? "pictures" : "nopictures") + "-" +
         (loads.media ? "media" : "nomedia");
}

std::string PagePolicy(PageKind kind, const WebLoads& loads) {
  std::string policy = "default-src 'none'; script-src 'none'; object-src 'none'; form-action 'none'; ";
  policy += loads.pictures ? "img-src file: data: http: https:; " : "img-src file: data:; ";
  policy += "style-src 'unsafe-inline' file:; font-src file: data:; ";
  policy += loads.media ? "media-src file: http: https:; " : "media-src file:; ";
  policy += kind == PageKind::kAttachment ? "frame-src file:; child-src file:" : "frame-src 'none'; child-src 'none'";
  return policy;
}

void InsertPagePolicy(std::string& page, PageKind kind, const WebLoads& loads) {
  const std::string meta = std::string("<meta id=\"") + kPagePolicyId +
                           "\" http-equiv=\"Content-Security-Policy\" content=\"" + PagePolicy(kind, loads) + "\">";
  page.insert(PolicyPosition(page), meta);
}

BrowserKey LookupBrowserKey(int key, bool ctrl, bool shift) {
  if (key == kKeyF6) return {BrowserKeyAction::kCommand, shift ? kPaneCmdPrevPane : kPaneCmdNextPane};
  if (!ctrl) return {};
  switch (key) {
    case kKeyPageUp: return {BrowserKeyAction::kCommand, kPaneCmdPrevQuery};
    case kKeyPageDown: return {BrowserKeyAction::kCommand, kPaneCmdNextQuery};
    case kKeyUp: return {BrowserKeyAction::kCommand, kPaneCmdPrevArticle};
    case kKeyDown: return {BrowserKeyAction::kCommand, kPaneCmdNextArticle};
    case kKeyDelete: return {BrowserKeyAction::kDeleteArticles, 0};
    case 'B': return {BrowserKeyAction::kCommand, kPaneCmdBrowseWeb};
    case 'M': return {BrowserKeyAction::kCommand, kPaneCmdSendMail};
    case 'N': return {BrowserKeyAction::kCommand, kPaneCmdManageViews};
    case 'P': return {BrowserKeyAction::kCommand, kPaneCmdPrint};
    case 'Q': return {BrowserKeyAction::kCommand, kPaneCmdManageQueries};
    case 'S': return {BrowserKeyAction::kCommand, kPaneCmdFindInArchive};
    default: return {};
  }
}

bool UseArticleListMenu(const HitTarget& target) {
  return !(target.link || target.image || target.media || target.selection || target.editable);
}

}  // namespace cv
