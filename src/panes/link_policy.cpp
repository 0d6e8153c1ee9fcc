#include "panes/link_policy.h"

#include "pages/page_helpers.h"
#include "reviews/html_text.h"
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

// Where the head's first element goes: after "<head" + attributes + ">", else after
// the document type, else 0.
size_t PolicyPosition(const std::string& page) {
  int at = 0;
  size_t from = 0;
  while ((at = FindTextInHtml(std::string_view(page).substr(from), "<HEAD")) >= 0) {
    const size_t p = from + static_cast<size_t>(at);
    const char next = p + 5 < page.size() ? page[p + 5] : '\0';
    if (next == '>' || InTable(g_SpaceTable, next) || next == '/') {
      const size_t gt = page.find('>', p);
      if (gt != std::string::npos) return gt + 1;
      break;
    }
    from = p + 5;  // "<header" and the like are not the head
  }
  const int doctype = FindTextInHtml(page, "<!DOCTYPE");
  if (doctype >= 0) {
    const size_t gt = page.find('>', static_cast<size_t>(doctype));
    if (gt != std::string::npos) return gt + 1;
  }
  return 0;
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
  } else if (request.userClick) {
    decision.allow = IsWebAddress(request.address) ||
                     (!context.currentAddress.empty() &&
                      WithoutFragment(request.address) == WithoutFragment(context.currentAddress));
  }
  return decision;
}

std::string PagePolicy(PageKind kind) {
  std::string policy =
      "default-src 'none'; script-src 'none'; object-src 'none'; form-action 'none'; "
      "img-src file: data:; style-src 'unsafe-inline' file:; font-src file: data:; media-src file:; ";
  policy += kind == PageKind::kAttachment ? "frame-src file:; child-src file:" : "frame-src 'none'; child-src 'none'";
  return policy;
}

void InsertPagePolicy(std::string& page, PageKind kind) {
  const std::string meta = std::string("<meta id=\"") + kPagePolicyId +
                           "\" http-equiv=\"Content-Security-Policy\" content=\"" + PagePolicy(kind) + "\">";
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
