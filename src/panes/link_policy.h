// The rules the article pane's browser keeps: which navigations a shown page may
// cause, which "app:" words become commands of the main window, the policy written
// into every page the pane shows, the Ctrl keys that reach the main window, and which
// context menu a right-click opens.
//
// Shown pages are untrusted: stored articles come from the web, and the home page is
// written by the version check. They run no script of their own (the view turns page
// JavaScript off), load nothing from the network (the page policy), and act on the
// program only through "app:" links that the user clicked, with the words allowed for
// the kind of page.
#pragma once
#include <string>
#include <string_view>

#include "pages/browser_pages.h"

namespace cv {

// Main-window commands that the pane's links and keys reach.
enum FrameCommand : int {
  kPaneCmdAbout = 40007,         // "app:info"
  kPaneCmdOptions = 32782,       // "app:options"
  kPaneCmdTodaysNews = 32783,    // "app:connect"
  kPaneCmdNewQuery = 32784,      // "app:query"
  kPaneCmdReload = 40081,        // "app:ricarica"
  kPaneCmdStopBrowser = 40000,   // Escape in the pane
  kPaneCmdPrevQuery = 32821,
  kPaneCmdNextQuery = 32820,
  kPaneCmdPrevArticle = 32819,
  kPaneCmdNextArticle = 32818,
  kPaneCmdBrowseWeb = 32810,
  kPaneCmdSendMail = 32807,
  kPaneCmdManageViews = 32817,
  kPaneCmdPrint = 57607,
  kPaneCmdManageQueries = 32816,
  kPaneCmdFindInArchive = 32835,
  kPaneCmdNextPane = 57680,
  kPaneCmdPrevPane = 57681,
};

// What the pane shows.
enum class PageKind {
  kArticle,     // a temporary article page ("CVT" + digits + ".HTML")
  kAttachment,  // the wrapper page of an article's stored file
  kHome,        // the program's home page
  kOther,       // anything else (about:blank, a page the user went to)
};

// The command of an "app:" word (compared with regard to case) on a page of that
// kind, or 0: article pages know only "ricarica"; the home page all five words.
int AppLinkCommand(std::string_view word, PageKind kind);

// True when the address starts with "app:" in any case.
bool IsAppLink(std::string_view address);

// True when the address names a temporary article page: it holds "CVT" and ".HTML".
bool IsArticlePageAddress(std::string_view address);

// The scheme of an address, lower-cased ("" when it has none).
std::string AddressScheme(std::string_view address);

// One navigation the browser asks about.
struct NavigationRequest {
  std::string address;
  bool userClick = false;   // a link or form the user activated (a user gesture)
  bool reload = false;      // the view reloads its document
  bool redirect = false;    // a server redirect of an allowed navigation
};

// What the pane knows when it decides.
struct NavigationContext {
  PageKind shownKind = PageKind::kOther;
  std::string pendingAddress;     // the address the pane itself is loading ("" when none)
  std::string currentAddress;     // the document shown
  std::string attachmentAddress;  // the stored file the wrapper page frames ("" when none)
};

struct NavigationDecision {
  bool allow = false;
  int command = 0;             // a main-window command to post (0: none)
  bool reopenCurrent = false;  // open the pane's own current address again
};

// "app:" links never load: a user's click posts the word's command (when the page
// kind allows it) and reopens the pane's address, anything else is ignored. The pane's
// own loads, reloads of the shown document and the framed attachment load; a user's
// click goes to http and https pages and to anchors of the shown document; redirects
// only to http and https. Everything else (a page's refresh, forms, javascript:, data:
// and file: addresses) is refused.
NavigationDecision DecideNavigation(const NavigationRequest& request, const NavigationContext& context);

// The content-security policy of a shown page: no script, nothing from the network;
// pictures, styles and fonts only from local files; frames only for the wrapper of
// an attachment.
std::string PagePolicy(PageKind kind);

// Id of the policy element, so that a saved page can leave it out.
inline constexpr const char* kPagePolicyId = "cv-page-policy";

// Writes the policy as the first element of the page's head (after the head tag,
// else after the document type, else at the very start).
void InsertPagePolicy(std::string& page, PageKind kind);

// Keys the pane's browser passes to the main window.
enum BrowserKeyCode : int {
  kKeyPageUp = 0x10001,
  kKeyPageDown,
  kKeyUp,
  kKeyDown,
  kKeyDelete,
  kKeyF6,
  // Letters are their upper-case ASCII code.
};

enum class BrowserKeyAction { kNone, kCommand, kDeleteArticles };

struct BrowserKey {
  BrowserKeyAction action = BrowserKeyAction::kNone;
  int command = 0;
};

// The main-window action of a key pressed in the pane's browser: Ctrl with Page Up,
// Page Down, Up, Down, Delete, B, M, N, P, Q or S, and F6 with or without Ctrl (Shift
// turns it backwards). Any other key stays with the browser.
BrowserKey LookupBrowserKey(int key, bool ctrl, bool shift);

// Where a right-click on the page lands: on a link, picture, media, selection or
// editable field the browser's own menu; on plain page the article list's menu.
struct HitTarget {
  bool link = false, image = false, media = false, selection = false, editable = false;
};
bool UseArticleListMenu(const HitTarget& target);

}  // namespace cv
