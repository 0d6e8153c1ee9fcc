/*
 * Decides what the article pane may load, where a click leads and which local files it can read.
 * DecideNavigation judges each navigation against the addresses the pane expects. For the loads
 * inside a page, ContentRules and PagePolicy express the same WebLoads choices, once as engine
 * rules and once as a Content-Security-Policy. Local files take a path of their own:
 * LocalPageFileOf turns an address into a folder and checked steps, and OpenLocalPageFile walks
 * those steps to a descriptor. The remaining functions map keys, app words and menu targets.
 */
#include "panes/link_policy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>

#include "pages/page_helpers.h"
#include "panes/article_pane.h"
#include "panes/show_article.h"
#include "platform/folders.h"
#include "reviews/text_tables.h"

namespace cv {
namespace {

// A word behind "app:" and the command it runs. The home page accepts all of these words, an
// article page only those marked onArticles.
struct AppWord {
  std::string_view word;
  int command;
  bool onArticles;
};

constexpr AppWord kAppWords[] = {
    {"info", kPaneCmdAbout, false},       {"options", kPaneCmdOptions, false}, {"connect", kPaneCmdTodaysNews, false},
    {"query", kPaneCmdNewQuery, false},   {"ricarica", kPaneCmdReload, true},
};

// A literal text as a pattern of the engine's rules, written into JSON: the pattern's
// special characters behind a backslash, then backslashes and quotes escaped for JSON.
std::string LiteralPattern(std::string_view text) {
  // Two layers of escaping, in this order: "a.b" becomes the pattern a\.b and then the JSON text
  // a\\.b. Swapping them would leave the pattern's own backslashes unescaped in the JSON.
  std::string pattern;
  for (char c : text) {
    if (std::string_view("\\.*+?()[]{}|^$").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  std::string json;
  for (char c : pattern) {
    if (c == '\\' || c == '"') json += '\\';
    json += c;
  }
  return json;
}

void AddRule(std::string& rules, std::string_view filter, std::string_view type, std::string_view action,
             bool caseSensitive = false) {
  // The list starts as "[", so a size above 1 means that a rule is already there and a comma is
  // due. The filter is inserted unchanged and must arrive escaped for JSON.
  if (rules.size() > 1) rules += ',';
  rules += "{\"trigger\":{\"url-filter\":\"";
  rules += filter;
  rules += '"';
  if (caseSensitive) rules += ",\"url-filter-is-case-sensitive\":true";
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

// The result is a view into the argument and lives no longer than the text behind it.
std::string_view WithoutFragment(std::string_view address) {
  const size_t hash = address.find('#');
  return hash == std::string_view::npos ? address : address.substr(0, hash);
}

int AppLinkCommand(std::string_view word, PageKind kind) {
  if (kind != PageKind::kArticle && kind != PageKind::kHome) return 0;
  for (const AppWord& w : kAppWords)
    if (w.word == word && (kind == PageKind::kHome || w.onArticles)) return w.command;
  return 0;
}

bool IsAppLink(std::string_view address) { return AddressScheme(address) == "app"; }

// A plain substring test, sensitive to case, that looks at neither the position nor the order of
// the two parts.
bool IsArticlePageAddress(std::string_view address) {
  return address.find("CVT") != std::string_view::npos && address.find(".HTML") != std::string_view::npos;
}

// The text before the first colon, each character folded; empty when there is no colon, nothing
// before it, or a character there that a scheme cannot have.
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

// The order of the cases matters. App links are settled first and never load as pages; the
// addresses the pane itself expects come next, so that they still pass when they arrive as a
// redirect or a click. Only then do the general rules for redirects and clicks apply.
NavigationDecision DecideNavigation(const NavigationRequest& request, const NavigationContext& context) {
  NavigationDecision decision;
  if (request.form) return decision;
  if (IsAppLink(request.address)) {
    // Only a direct click runs a command, so a page cannot trigger one by redirecting or by
    // navigating on its own. substr(4) drops "app:".
    if (request.userClick && !request.redirect) {
      decision.command = AppLinkCommand(std::string_view(request.address).substr(4), context.shownKind);
      decision.reopenCurrent = true;
    }
    return decision;
  }
  // The test for an empty expected address keeps a request with an empty address from matching
  // when nothing is pending.
  if (!context.pendingAddress.empty() && request.address == context.pendingAddress) {
    decision.allow = true;
  } else if (request.reload && request.address == context.currentAddress) {
    decision.allow = true;
  } else if (!context.attachmentAddress.empty() && request.address == context.attachmentAddress) {
    decision.allow = true;
  } else if (request.redirect) {
    decision.allow = IsWebAddress(request.address);
  } else if (request.userClick && IsWebAddress(request.address)) {
    // A clicked web address goes to the desktop's browser and does not replace the article; one
    // over the limit is only reported as too long.
    decision.tooLong = request.address.size() > kMaxWebAddressLength;
    decision.openInBrowser = !decision.tooLong;
  } else if (request.userClick) {
    // What remains of the clicks may only move within the shown page: from "page.html" to
    // "page.html#top", but not to another file.
    decision.allow = !context.currentAddress.empty() &&
                     WithoutFragment(request.address) == WithoutFragment(context.currentAddress);
  }
  return decision;
}

WebLoads WebLoadsFromOptions(int htmlOptions) {
  WebLoads loads;
  loads.pictures = (htmlOptions & kHtmlShowPictures) != 0;
  // Sound and video share the single resource type "media", so both options must be on before
  // either is let through.
  loads.media = (htmlOptions & kHtmlPlayVideos) != 0 && (htmlOptions & kHtmlPlaySounds) != 0;
  return loads;
}

LocalFileAreas ProgramFileAreas() {
  LocalFileAreas areas;
  areas.tempFolder = PrivateTempFolder();
  const std::string home = HomePageFile();
  // Keeps the trailing slash, because file names are matched directly behind the folder's address.
  // Without any slash, npos + 1 wraps to 0 and the folder is empty, which the later functions take
  // as no home area.
  areas.homeFolder = home.substr(0, home.rfind('/') + 1);
  return areas;
}

std::string ContentRules(const WebLoads& loads, const LocalFileAreas& areas) {
  // Later rules win: block everything, then let the local schemes, the program's own
  // files and the allowed kinds from the web through. The engine's patterns know no
  // alternatives and no counted repeats, hence a rule per place and the spelled-out
  // digits. File names are matched up to the end of the address and without "%": an
  // escaped "/" would lead out of the folder once the engine turns the address into a
  // path.
  std::string rules = "[";
  AddRule(rules, ".*", "", "block");
  for (std::string_view local : {"^data:", "^about:"}) AddRule(rules, local, "", "ignore-previous-rules");
  constexpr const char* kName = "[A-Za-z0-9_.-][A-Za-z0-9_.-]*";
  // The engine matches the document's own address with its fragment ("#cvfind").
  constexpr const char* kEnd = "(#.*)?$";
  if (!areas.tempFolder.empty()) {
    const std::string temp = "^" + LiteralPattern(PageAddress(areas.tempFolder));
    // Pages such as CVT00042.html: exactly five digits, then an extension of letters and digits.
    // The four backslashes become two in the JSON and one in the pattern, making the dot literal.
    AddRule(rules, temp + "CVT[0-9][0-9][0-9][0-9][0-9]\\\\.[A-Za-z0-9][A-Za-z0-9]*" + kEnd, "", "ignore-previous-rules", true);
    // Files exactly one level down, in a folder whose name is CVT plus letters or digits, such as
    // CVTab12/pic.png.
    AddRule(rules, temp + "CVT[A-Za-z0-9][A-Za-z0-9]*/" + kName + kEnd, "", "ignore-previous-rules", true);
  }
  if (!areas.homeFolder.empty()) {
    // The home folder may be nested to any depth, hence the repeated group of name and slash.
    AddRule(rules, "^" + LiteralPattern(PageAddress(areas.homeFolder)) + "(" + kName + "/)*" + kName + kEnd, "",
            "ignore-previous-rules", true);
  }
  if (loads.pictures) AddRule(rules, "^https?://", "image", "ignore-previous-rules");
  if (loads.media) AddRule(rules, "^https?://", "media", "ignore-previous-rules");
  rules += ']';
  return rules;
}

// The name varies with the same inputs as the rules, so a changed option or folder does not reuse
// the name of another set. The line break between the folders keeps "ab" + "c" apart from "a" +
// "bc".
std::string ContentRulesName(const WebLoads& loads, const LocalFileAreas& areas) {
  std::string name = std::string("article-pane-") + (loads.pictures ? "pictures" : "nopictures") + "-" +
                     (loads.media ? "media" : "nomedia");
  if (!areas.tempFolder.empty() || !areas.homeFolder.empty())
    name += "-" + std::to_string(std::hash<std::string>{}(areas.tempFolder + '\n' + areas.homeFolder));
  return name;
}

// Maps an address to a file below one of the two folders, or to nothing. The result holds the
// folder and the single steps, not a joined path, so that OpenLocalPageFile can check each step as
// it descends.
std::optional<LocalPageFile> LocalPageFileOf(std::string_view address, const LocalFileAreas& areas) {
  address = WithoutFragment(address);
  const auto isName = [](std::string_view name) {
    // Refusing "." and ".." keeps the steps from climbing out of the folder; the empty name
    // excludes doubled and trailing slashes.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-'))
        return false;
    return true;
  };
  const auto below = [&](const std::string& folder) -> std::optional<std::string_view> {
    if (folder.empty()) return std::nullopt;
    const std::string prefix = PageAddress(folder);
    if (address.size() <= prefix.size() || address.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string_view rest = address.substr(prefix.size());
    // The steps are used literally, without decoding, so an address with an escape or a query is
    // refused here.
    if (rest.find_first_of("%?") != std::string_view::npos) return std::nullopt;
    return rest;
  };
  // Always returns at least one step, which makes steps[0] valid below. "a//b" gives "a", "" and
  // "b", and the empty step then fails isName.
  const auto split = [](std::string_view rest) {
    std::vector<std::string> steps;
    for (size_t from = 0;;) {
      const size_t slash = rest.find('/', from);
      steps.emplace_back(rest.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
      if (slash == std::string_view::npos) return steps;
      from = slash + 1;
    }
  };
  const auto alnum = [](std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
  };
  if (const auto rest = below(areas.tempFolder)) {
    std::vector<std::string> steps = split(*rest);
    const std::string& first = steps[0];
    // Counting from position 3, the first character that is no digit must be at 8, which means
    // exactly five digits: CVT00042.html passes, while CVT0042.html has its dot at 7 and fails.
    const bool page = steps.size() == 1 && first.size() > 9 && first.compare(0, 3, "CVT") == 0 &&
                      first.find_first_not_of("0123456789", 3) == 8 && first[8] == '.' &&
                      alnum(std::string_view(first).substr(9));
    const bool inFolder = steps.size() == 2 && first.size() > 3 && first.compare(0, 3, "CVT") == 0 &&
                          alnum(std::string_view(first).substr(3)) && isName(steps[1]);
    if (page || inFolder) return LocalPageFile{areas.tempFolder, std::move(steps)};
  }
  if (const auto rest = below(areas.homeFolder)) {
    std::vector<std::string> steps = split(*rest);
    for (const std::string& step : steps)
      if (!isName(step)) return std::nullopt;
    return LocalPageFile{areas.homeFolder, std::move(steps)};
  }
  return std::nullopt;
}

bool IsPageExtension(std::string_view extension) {
  std::string lower(extension);
  // The cast is needed because tolower is undefined for negative values, which a plain char can
  // hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "htm" || lower == "html";
}

// The page limit applies only to a lone CVT name with a page extension. CVTab12/x.html has two
// steps and gets the limit for other files.
uint64_t LocalPageFileLimit(const LocalPageFile& file) {
  if (file.steps.empty()) return 0;
  // A page the pane writes: a "CVT" name of its own, directly in its folder.
  const std::string& name = file.steps.back();
  const size_t dot = name.rfind('.');
  const bool page = file.steps.size() == 1 && name.compare(0, 3, "CVT") == 0 && dot != std::string::npos &&
                    IsPageExtension(std::string_view(name).substr(dot + 1));
  return page ? kMaxLocalPageBytes : kMaxLocalFileBytes;
}

// Returns a descriptor that the caller must close, or -1. Every intermediate descriptor is closed
// on the way, on failure too.
int OpenLocalPageFile(const LocalPageFile& file) {
  if (file.steps.empty()) return -1;
  int at = ::open(file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; at >= 0 && i + 1 < file.steps.size(); ++i) {
    // Opening each folder relative to the previous one with O_NOFOLLOW refuses symbolic links at
    // every step. A failure puts -1 into `at`, which ends the loop.
    const int next = ::openat(at, file.steps[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY);
    ::close(at);
    at = next;
  }
  if (at < 0) return -1;
  // The last step is only located (O_PATH opens nothing: a FIFO's writer is not let in,
  // a device's driver is not called), and opened for reading only when it is a regular
  // file of at most its kind's size, through the descriptor that located it, so that
  // nothing can be put in its place in between.
  const int located = ::openat(at, file.steps.back().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  ::close(at);
  if (located < 0) return -1;
  struct stat about {};
  int fd = -1;
  // With O_PATH and O_NOFOLLOW a symbolic link is located as the link itself, so the test for a
  // regular file turns it away.
  if (::fstat(located, &about) == 0 && S_ISREG(about.st_mode) &&
      static_cast<uint64_t>(about.st_size) <= LocalPageFileLimit(file)) {
    // Opening through /proc/self/fd reaches the file already located without looking its name up
    // again.
    const std::string self = "/proc/self/fd/" + std::to_string(located);
    fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }
  ::close(located);
  struct stat opened {};
  // Confirms by inode and device that the opened file is the one examined above.
  if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != about.st_ino ||
                  opened.st_dev != about.st_dev)) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// Starts from "nothing is allowed" and opens one kind at a time. Scripts, objects and forms stay
// shut for every page, web addresses appear only for the kinds the options permit, and frames
// exist only on attachment pages.
std::string PagePolicy(PageKind kind, const WebLoads& loads) {
  // The program's own files come under the page scheme.
  const std::string own = std::string(kPageScheme) + ":";
  std::string policy = "default-src 'none'; script-src 'none'; object-src 'none'; form-action 'none'; ";
  policy += "img-src " + own + (loads.pictures ? " data: http: https:; " : " data:; ");
  policy += "style-src 'unsafe-inline' " + own + "; font-src " + own + " data:; ";
  policy += "media-src " + own + (loads.media ? " http: https:; " : "; ");
  policy += kind == PageKind::kAttachment ? "frame-src " + own + "; child-src " + own
                                          : std::string("frame-src 'none'; child-src 'none'");
  return policy;
}

void InsertPagePolicy(std::string& page, PageKind kind, const WebLoads& loads) {
  const std::string meta = std::string("<meta id=\"") + kPagePolicyId +
                           "\" http-equiv=\"Content-Security-Policy\" content=\"" + PagePolicy(kind, loads) + "\">";
  // A policy in a meta element governs only what follows it, hence the place at the page's start.
  // The policy text uses single quotes, so it cannot end the double-quoted attribute.
  page.insert(PageStartPosition(page), meta);
}

BrowserKey LookupBrowserKey(int key, bool ctrl, bool shift) {
  // F6 is tested before the Ctrl check and works with or without it. Every other key needs Ctrl
  // and ignores Shift, and an unlisted key gives an empty result.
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

// The article list's menu appears only where the page has nothing of its own under the pointer;
// one matching flag is enough to rule it out.
bool UseArticleListMenu(const HitTarget& target) {
  return !(target.link || target.image || target.media || target.selection || target.editable);
}

}  // namespace cv
