// The rules the article pane's browser keeps: which navigations a shown page may
// cause, which "app:" words become commands of the main window, the policy written
// into every page the pane shows, the Ctrl keys that reach the main window, and which
// context menu a right-click opens.
//
// Shown pages are untrusted: stored articles come from the web, and the home page is
// written by the version check. They run no script of their own (the view turns page
// JavaScript off) and load nothing from the network but the pictures, videos and
// sounds the user's HTML options let in: the web engine enforces that for every page
// (content rules), and each page the pane writes carries the same rules as its policy,
// placed where hostile markup cannot move it out of the head. They act on the program
// only through "app:" links that the user clicked, with the words allowed for the kind
// of page; a clicked web link goes to the desktop's browser.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The address without its fragment (from the first '#').
std::string_view WithoutFragment(std::string_view address);

// The scheme of an address, lower-cased ("" when it has none).
std::string AddressScheme(std::string_view address);

// One navigation the browser asks about.
struct NavigationRequest {
  std::string address;
  bool userClick = false;   // a link the user activated (a user gesture)
  bool reload = false;      // the view reloads its document
  bool redirect = false;    // a server redirect of an allowed navigation
  bool form = false;        // a form sent (by a click or not)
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
  bool openInBrowser = false;  // hand the address to the desktop's browser
  bool tooLong = false;        // a web link the user clicked, too long to hand on
};

// Forms are never sent. "app:" links never load: a user's click posts the word's
// command (when the page kind allows it) and reopens the pane's address, anything else
// is ignored. The pane's own loads, reloads of the shown document and the framed
// attachment load; a user's click on an http or https link opens it in the desktop's
// browser (the pane itself never shows a web page) unless it is longer than
// kMaxWebAddressLength (then refused, and said so), on an anchor of the shown document
// moves there; redirects go only to http and https. Everything else (a page's
// refresh, javascript:, data: and file: addresses) is refused.
NavigationDecision DecideNavigation(const NavigationRequest& request, const NavigationContext& context);

// Bits of the user's "htmlOptions" that let the web in.
inline constexpr int kHtmlShowPictures = 0x10;  // "Visualizza immagini"
inline constexpr int kHtmlPlayVideos = 0x20;    // "Visualizza filmati"
inline constexpr int kHtmlPlaySounds = 0x40;    // "Esegui suoni"

// What a shown page may load from the web (http and https): pictures, and media
// (video and audio elements and their sources). The engine cannot tell a film from a
// sound, and films have sound, so media load only when both boxes let them in.
struct WebLoads {
  bool pictures = false;
  bool media = false;
  bool operator==(const WebLoads&) const = default;
};
WebLoads WebLoadsFromOptions(int htmlOptions);

// Where shown pages may load local files from: the program's private temporary folder
// (only the names the program gives its pages and stored files there, "CVT" + five
// digits + "." + an extension, and the files of its "CVT" folders of pages) and the
// folder of the program's home page (its files and subfolders). Names are the
// folders' paths with a trailing "/"; an empty one allows nothing.
struct LocalFileAreas {
  std::string tempFolder;
  std::string homeFolder;
  bool operator==(const LocalFileAreas&) const = default;
};
// The areas of this process: PrivateTempFolder() and the folder of HomePageFile().
LocalFileAreas ProgramFileAreas();

// The web engine's content rules (WebKit content-blocker rules, JSON) for `loads`:
// every load is blocked but those of data: and about: addresses, of the program's
// local files in `areas` under the page scheme (kPageScheme; no file: address at all,
// no other folder: a page-scheme address anywhere else, or with an escaped character
// in the part after the area's folder, is blocked before any file is opened), and,
// from http and https, pictures and media when `loads` lets them in. The rules apply
// to the pane's own pages too: nothing the pane shows comes from the network.
std::string ContentRules(const WebLoads& loads, const LocalFileAreas& areas = {});
// A name for the rule set, the same for the same rules.
std::string ContentRulesName(const WebLoads& loads, const LocalFileAreas& areas = {});

// A local file of the program's that a page-scheme address names: the area's folder
// and the names below it, one step each. Only what the content rules let through: in
// the temporary folder a "CVT" name of five digits and an extension, or a file of a
// "CVT" folder; in the home page's folder its files and those of its subfolders. No
// escaped character, no query, no "." or ".." step; a fragment is left out.
struct LocalPageFile {
  std::string folder;
  std::vector<std::string> steps;
};
std::optional<LocalPageFile> LocalPageFileOf(std::string_view address, const LocalFileAreas& areas);
// The largest local file a page may use: a page the pane writes (a "CVT" page of the
// temporary folder) is cut to its own size (kMaxShownPage) and a little it adds; any
// other file (an attachment and what it shows, a picture, style sheet or font, the home
// page's files) is at most the size of an attachment the program takes in. Larger
// files are refused as missing.
inline constexpr uint64_t kMaxLocalPageBytes = 4u << 20;
inline constexpr uint64_t kMaxLocalFileBytes = 10u << 20;
// True for the extensions of HTML pages, "htm" and "html" in any case (no dot).
bool IsPageExtension(std::string_view extension);
// The limit for the file's kind: pages (".htm", ".html") and every other file.
uint64_t LocalPageFileLimit(const LocalPageFile& file);
// Opens the file for reading, its area's folder first and then each step below it
// without following a symbolic link; the last step's type and size are looked at before
// it is opened at all: the descriptor of a regular file within its limit, else -1 and
// nothing is left open (a FIFO or a device is never opened).
int OpenLocalPageFile(const LocalPageFile& file);

// The content-security policy of a shown page: no script, nothing from the network
// but what `loads` lets in; pictures, styles and fonts from local files; frames only
// for the wrapper of an attachment.
std::string PagePolicy(PageKind kind, const WebLoads& loads = {});

// Id of the policy element, so that a saved page can leave it out.
inline constexpr const char* kPagePolicyId = "cv-page-policy";

// Writes the policy as the page's first element: right after a document type that
// opens the page, else at the very start, where the browser always takes it into the
// head whatever the rest of the page holds.
void InsertPagePolicy(std::string& page, PageKind kind, const WebLoads& loads = {});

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
