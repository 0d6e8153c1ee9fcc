/*
 * Answers the requests of an article site once the server has read their head. PreAuthorize must
 * run first: it takes the site name off url_ into base_, and the route table, the credential test
 * and the folder paths all work on that split. RouteOf then maps url_ to a route by its prefix,
 * and HandleRequest calls the handler or falls back to a static file or built-in page, while
 * uploads go through HandleUpload. Handlers that change published files tell site_->dayPages, so
 * that kept day pages are not reused after the change.
 */
#include "service/site_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "mail/published_page.h"
#include "platform/files.h"
#include "platform/string_table.h"
#include "service/path_rules.h"
#include "service/site_helpers.h"

namespace cv {
namespace {

// The pages of a 503: the service busy, and the searches all taken.
constexpr int kBusyPage = 485;
constexpr int kBusySearchesPage = 484;

// Only ASCII letters change, whatever the locale; the bytes of a UTF-8 character stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// "host:port" of an absolute http(s) address, lower case, ":80"/":443" dropped for
// their schemes; empty when the text is not such an address.
std::string AuthorityOf(const std::string& url) {
  // Scheme and host compare without regard to case, so the search runs on a lowered copy.
  const std::string lower = Lower(url);
  size_t from;
  std::string defaultPort;
  if (lower.compare(0, 7, "http://") == 0) {
    from = 7;
    defaultPort = ":80";
  } else if (lower.compare(0, 8, "https://") == 0) {
    from = 8;
    defaultPort = ":443";
  } else {
    return {};
  }
  // The authority ends at the first slash, question mark or hash: after the http scheme,
  // "Host:80/a" gives "host:80" here and "host" at the end.
  const size_t end = lower.find_first_of("/?#", from);
  std::string authority = lower.substr(from, end == std::string::npos ? std::string::npos : end - from);
  // What stands before the last '@' is user information, not the host; left in, it would make the
  // comparison of hosts meaningless.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (authority.size() > defaultPort.size() &&
      authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
    authority.resize(authority.size() - defaultPort.size());
  return authority;
}

// A Host header names no scheme, so only ":80" is dropped and ":443" stays. The size test keeps a
// bare ":80" from becoming empty, which the callers take as no host.
std::string HostAuthority(const std::string& host) {
  std::string h = Lower(Trim(host));
  if (h.size() > 3 && h.compare(h.size() - 3, 3, ":80") == 0) h.resize(h.size() - 3);
  return h;
}

std::string Today() {
  int year, month, day;
  LocalToday(year, month, day);
  return DayFolderName(year, month, day);
}

}  // namespace

// The context owns the web root's descriptor. Each server object shares the context, so the
// descriptor stays open until the last of them is gone.
SiteContext::~SiteContext() {
  if (webRootFd >= 0) ::close(webRootFd);
}

// The body reads site_, since the parameter has been moved from by then.
CCVServer::CCVServer(std::shared_ptr<const SiteContext> site, std::shared_ptr<const TemplateSet> templates)
    : site_(std::move(site)), templates_(std::move(templates)) {
  SetWebRoot(site_->webRoot, site_->webRootFd);
}

// Expects url_ without its site name, or the administration pages of a named site would not match.
// "/Admin" is tested without a closing slash, the same test RouteOf makes, so no route of the
// administration table gets past it.
bool CCVServer::NeedsToken() const {
  return EqualsNoCase(method_, "PUT") || StartsWithNoCase(url_, "/Admin") ||
         StartsWithNoCase(url_, "/ReloadTemplates");
}

// Returns 0 when the request may go on, else the status already sent. It works once per request: a
// second split could take a further part of the path for a site name.
int CCVServer::PreAuthorize() {
  if (prepared_) return 0;
  prepared_ = true;
  std::string base;
  url_ = SplitSiteBase(url_, base);
  if (IsDefaultSiteName(base)) base.clear();
  if (!base.empty() && !IsValidBaseName(base)) {
    SendNotFound();
    return 404;
  }
  // Set only after the name was checked, because SiteFolder puts it into paths on disk as it is.
  base_ = base;
  if (!NeedsToken()) return 0;
  if (!site_->credential) {
    // No credential configured: uploads and administration stay closed.
    SendStatus(403);
    return 403;
  }
  // Only the scheme is looked at here, which refuses a request without credentials before its body
  // is read; Authorize checks the credentials themselves.
  if (!StartsWithNoCase(authorization_, "Basic ")) {
    SendUnauthorized();
    return 401;
  }
  return 0;
}

bool CCVServer::Authorize() {
  // After a refusal prepared_ is set as well, and a second PreAuthorize would return 0, so the
  // reply already made is what remembers the refusal.
  if (!prepared_ && PreAuthorize() != 0) return false;
  if (HasReply()) return false;  // refused before the body was read
  if (!NeedsToken()) return true;
  return site_->credential && StartsWithNoCase(authorization_, "Basic ") &&
         site_->credential->Check(authorization_.substr(6));
}

// Gives the path of a referer on the request's own host, query included, or nothing when the
// referer is foreign or malformed. The result can end up as a redirect's location, so control
// characters are refused, and so are backslashes, which browsers read as slashes.
std::optional<std::string> CCVServer::SameHostPath(const std::string& referer, const std::string& host) {
  for (char c : referer)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return std::nullopt;
  // A plain path names no host and is taken as it is. "//name/a" does name one; it goes on to
  // AuthorityOf, which finds no scheme and so refuses it.
  if (referer.size() >= 1 && referer[0] == '/' && (referer.size() < 2 || referer[1] != '/')) return referer;
  const std::string authority = AuthorityOf(referer);
  if (authority.empty() || host.empty() || authority != HostAuthority(host)) return std::nullopt;
  // A non-empty authority means the text starts with a scheme, so "//" is certain to be found.
  const size_t schemeEnd = referer.find("//") + 2;
  const size_t pathStart = referer.find_first_of("/?#", schemeEnd);
  if (pathStart == std::string::npos) return std::string("/");
  std::string path = referer.substr(pathStart);
  // An address may go from the host straight to its query: "?a=1" becomes "/?a=1".
  if (path[0] != '/') path.insert(0, "/");
  return path;
}

// The query and fragment are cut off first, so that "/x?/Admin/" cannot count as an administration
// page. The path is then brought to its canonical form and loses its site name, as the request's
// own url_ does, before the prefix is compared.
bool CCVServer::IsAdminPagePath(const std::string& path) {
  std::string page = path.substr(0, path.find_first_of("?#"));
  CanonicalizePath(page);
  std::string base;
  page = SplitSiteBase(page, base);
  if (!base.empty() && !IsValidBaseName(base)) return false;
  return StartsWithNoCase(page, "/Admin/");
}

// Guards the handlers that change something. On false the 403 has been sent, so a caller must not
// reply again.
bool CCVServer::FromAdminPageOrRefuse() {
  bool ok;
  if (referer_.empty()) {
    // No Referer: only a program that is not a browser (the main program's
    // publishing). A browser marks its requests with Origin or Sec-Fetch-Site, and may
    // leave the Referer out at a page's asking.
    ok = head_.origin.empty() && head_.fetchSite.empty();
  } else {
    const auto path = SameHostPath(referer_, head_.host);
    ok = path && IsAdminPagePath(*path);
    const std::string host = HostAuthority(head_.host);
    // Both headers have to agree when Origin is present. An Origin of "null" has no authority and
    // fails, and the test for an empty host keeps two empty texts from counting as equal.
    if (ok && !head_.origin.empty()) ok = !host.empty() && AuthorityOf(head_.origin) == host;
    if (ok && (EqualsNoCase(head_.fetchSite, "cross-site") || EqualsNoCase(head_.fetchSite, "same-site"))) ok = false;
  }
  if (!ok) SendStatus(403);
  return ok;
}

std::string CCVServer::RedirectTarget() const {
  const auto path = SameHostPath(referer_, head_.host);
  // One '/' in front: "//name/..." would send the browser to the host "name".
  if (path && path->size() >= 1 && (*path)[0] == '/' && (path->size() < 2 || ((*path)[1] != '/' && (*path)[1] != '\\')))
    return *path;
  // Used when the referer is absent, foreign or could lead to another host.
  return SitePrefix() + kAdminPage;
}

std::string CCVServer::SiteFolder() const {
  return base_.empty() ? "/Articles" : "/Articles/" + base_;
}

// A query that is not a day name falls back to today, so the result is always one folder directly
// below the site's. OnNewReview relies on this when it empties the folder.
std::string CCVServer::AdminDayFolder() const {
  std::string day = QueryOf(url_);
  if (!IsDateFolderName(day)) day = Today();
  return SiteFolder() + "/" + day;
}

namespace {

// The rows of the route table, in the order they are tried.
enum class Route {
  kGoto, kReviews, kReload, kVersion, kFind, kShow, kGotoIndex, kStatic,
  kLastArticle, kNewReview, kAdminShow, kAdminGoto, kAdminNewGoto, kUpdate, kDelArticle, kStageReview,
  kCommitReview, kAdminOther,
};

// The first matching prefix wins, so a longer prefix would have to stand before a shorter one that
// it starts with. Rows ending in '?' match only with a query: "/Goto?" does not catch
// "/GotoIndex?", and a bare "/Goto" is treated as a static file.
Route RouteOf(std::string_view url) {
  struct Row {
    const char* prefix;
    Route route;
  };
  static const Row kPublic[] = {
      {"/Goto?", Route::kGoto},   {"/Reviews", Route::kReviews}, {"/ReloadTemplates", Route::kReload},
      {"/Version", Route::kVersion}, {"/Find?", Route::kFind},    {"/Show?", Route::kShow},
      {"/GotoIndex?", Route::kGotoIndex},
  };
  // "/Admin/LastAr": only 13 characters are compared.
  static const Row kAdmin[] = {
      {"/Admin/LastAr", Route::kLastArticle}, {"/Admin/NewReview", Route::kNewReview},
      {"/Admin/Show", Route::kAdminShow},     {"/Admin/Goto", Route::kAdminGoto},
      {"/Admin/NewGoto", Route::kAdminNewGoto}, {"/Admin/Update", Route::kUpdate},
      {"/Admin/DelArticle", Route::kDelArticle}, {"/Admin/StageReview", Route::kStageReview},
      {"/Admin/CommitReview", Route::kCommitReview},
  };
  for (const auto& row : kPublic)
    if (StartsWithNoCase(url, row.prefix)) return row.route;
  if (!StartsWithNoCase(url, "/Admin")) return Route::kStatic;
  for (const auto& row : kAdmin)
    if (StartsWithNoCase(url, row.prefix)) return row.route;
  return Route::kAdminOther;
}

}  // namespace

// Tells whether the reply needs no slow work. A day page found on the way is stored in
// keptDayPage_, so the page this answer rests on stays held even if the store drops it meanwhile.
bool CCVServer::RunsOnEventLoop() const {
  if (!EqualsNoCase(method_, "GET")) return false;
  // Files and built-in pages: no page to build, no folder to walk.
  const Route route = RouteOf(url_);
  if (route == Route::kStatic) return true;
  // A day page kept since the last publication: no page to build either.
  if (route != Route::kGoto) return false;
  DayPageState state;
  const std::string key = DayPageKey(state);
  // An empty key means that this request has no page to look up.
  if (!key.empty()) keptDayPage_ = site_->dayPages->Find(key, state);
  return keptDayPage_ != nullptr;
}

// OnFind can block in SearchSlot until another search ends; the other routes take no such turn.
bool CCVServer::WaitsForTurn() const { return RouteOf(url_) == Route::kFind; }

std::string CCVServer::BusyPage() const {
  return LoadResString(WaitsForTurn() ? kBusySearchesPage : kBusyPage);
}

// Returns 1 when the reply was made here, and 0 when the fallback leaves the request to the file
// serving that follows.
int CCVServer::HandleRequest() {
  const bool hasQuery = url_.find('?') != std::string::npos;
  switch (RouteOf(url_)) {
    case Route::kGoto: OnGoto(false, false); break;
    case Route::kReviews: OnReviews(); break;
    case Route::kReload:
      if (FromAdminPageOrRefuse()) {
        LoadTemplatesFrom(site_->webRoot);
        // Day pages kept from before were built with the old templates.
        site_->dayPages->Published();
        SendHtml("<p>Template ricaricati</p><p><a href='javascript:history.go(-1)'>Indietro</a></p>");
      }
      break;
    case Route::kVersion:
      SendHtml(FormatText("Version <b>%d.%d.%d.%d</B>", {CV_VERSION_MAJOR, CV_VERSION_MINOR, CV_VERSION_PATCH, CV_VERSION_TWEAK}));
      break;
    case Route::kFind: OnFind(); break;
    case Route::kShow: OnShow(false); break;
    case Route::kGotoIndex: OnGotoIndex(); break;
    case Route::kStatic: return ServeStaticFallback();
    case Route::kLastArticle: OnLastArticle(); break;
    case Route::kNewReview:
      if (FromAdminPageOrRefuse()) OnNewReview();
      break;
    case Route::kAdminShow: OnShow(true); break;
    case Route::kAdminGoto: OnGoto(true, false); break;
    case Route::kAdminNewGoto: OnGoto(true, true); break;
    case Route::kUpdate:
      if (!hasQuery) return ServeStaticFallback();
      if (FromAdminPageOrRefuse()) OnUpdate();
      break;
    case Route::kDelArticle:
      if (!hasQuery) return ServeStaticFallback();
      // The refusal has been sent, so the request ends here instead of reaching the fallback.
      if (!FromAdminPageOrRefuse()) return 1;
      // OnDelArticle returns false before sending anything, which leaves the fallback free to
      // reply.
      if (!OnDelArticle()) return ServeStaticFallback();
      break;
    case Route::kStageReview:
      if (FromAdminPageOrRefuse()) OnStageReview();
      break;
    case Route::kCommitReview:
      if (FromAdminPageOrRefuse()) OnCommitReview();
      break;
    case Route::kAdminOther: return ServeStaticFallback();
  }
  return 1;
}

void CCVServer::SendHtml(const std::string& body) {
  SetStatus(200);
  SendHead("text/html", static_cast<int64_t>(body.size()));
  Send(body);
}

// The location goes into the reply text twice, once as it is and once escaped for a quoted
// attribute. The unescaped one must hold no line break; SameHostPath sees to that for referers.
void CCVServer::SendRedirect(const std::string& location) {
  SetStatus(301);
  Send(FormatText(LoadResString(444), {HttpDate(std::time(nullptr)), location, HtmlEscapeQuoted(location)}));
}

// Resolves a name from a request to a plain file strictly inside the site's folder. IsAtOrBelow
// accepts the folder itself too, hence the separate comparison, and hidden parts are looked for
// only below that folder.
std::optional<std::string> CCVServer::SiteFile(const std::string& relative) const {
  const auto siteFolder = ResolveBelowRoot(site_->webRoot, SiteFolder(), true);
  if (!siteFolder) return std::nullopt;
  const auto path = ResolveBelowRoot(site_->webRoot, SiteFolder() + "/" + relative, true);
  if (!path || *path == *siteFolder || !IsAtOrBelow(*siteFolder, *path) ||
      HasHiddenPart(path->substr(siteFolder->size())) || !IsPlainFile(*path))
    return std::nullopt;
  return path;
}

int CCVServer::HighestArticleNumber(const std::string& folder) {
  int highest = 0;
  FileFinder finder;
  for (bool found = finder.FindFirst(folder + "/Art*.htm"); found; found = finder.FindNext())
    if (finder.Entry().isFile) highest = std::max(highest, ArticleNumberOfName(finder.Entry().name));
  return highest;
}

// A day without a folder or without articles answers 0. The buffer suffices: the longest int takes
// 11 characters, the rest of the text 4 and the end mark 1.
void CCVServer::OnLastArticle() {
  int highest = 0;
  if (const auto folder = ResolveBelowRoot(site_->webRoot, AdminDayFolder(), true)) highest = HighestArticleNumber(*folder);
  char body[32];
  std::snprintf(body, sizeof body, "%d\nOK\n", highest);
  SendHtml(body);
}

void CCVServer::OnNewReview() {
  // The day's folder is emptied only where it stands itself, a real folder directly in
  // the site's folder: a link in its place is never followed, wherever it leads (the
  // site's folder, another day, outside the web root), and it stays as it is.
  if (const auto site = ResolveBelowRoot(site_->webRoot, SiteFolder(), true)) {
    // Only the site's part is resolved. The day's name, such as "/20240102", is appended
    // unresolved, so lstat sees a link itself and not its target.
    const std::string day = *site + AdminDayFolder().substr(SiteFolder().size());
    struct stat st {};
    if (::lstat(day.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveFolderTree(day);
  }
  site_->dayPages->Published();
  // A request without a Referer comes from a program, which needs no page to go back to.
  if (referer_.empty()) SendOk();
  else SendRedirect(RedirectTarget());
}

// "delart" may be repeated, one file each. Names that SiteFile refuses or that cannot be removed
// are skipped, and the reply counts the files really deleted.
void CCVServer::OnUpdate() {
  std::string query = QueryOf(url_), name, value;
  int deleted = 0;
  while (NextQueryParameter(name, value, query)) {
    if (name != "delart") continue;
    if (const auto path = SiteFile(value); path && ::unlink(path->c_str()) == 0) ++deleted;
  }
  if (deleted > 0) site_->dayPages->Published();
  char body[32];
  std::snprintf(body, sizeof body, "%d\nOK\n", deleted);
  SendHtml(body);
}

// The whole query is the file's name, with no parameter name before it. False means that nothing
// was deleted or sent.
bool CCVServer::OnDelArticle() {
  const std::string value = QueryOf(url_);
  if (value.empty()) return false;
  const auto path = SiteFile(value);
  if (!path || ::unlink(path->c_str()) != 0) return false;
  site_->dayPages->Published();
  SendRedirect(referer_.empty() ? std::string() : RedirectTarget());
  return true;
}

// Day folders lie beside the folders of the named sites, so names of eight digits are left out.
void CCVServer::OnReviews() {
  const std::string folder = site_->webRoot + SiteFolder();
  std::vector<std::string> names;
  for (const auto& e : ListFolder(folder)) {
    if (!e.isFolder || e.name.size() < 3 || (e.name.size() == 8 && IsDigits(e.name)) || !IsValidBaseName(e.name))
      continue;
    // Inserting at the front turns the order of the listing round.
    names.insert(names.begin(), e.name);
  }
  SendStreamHead("text/html");
  Send(std::to_string(names.size()) + "\n");
  for (const auto& n : names) Send(n + "\n");
}

void CCVServer::OnGotoIndex() {
  const std::string query = QueryOf(url_);
  int year = 0, month = 0, day = 0;
  if (EqualsNoCase(query, "today")) {
    LocalToday(year, month, day);
  } else if (!(GetQueryParameterInt(query, "day", day) & GetQueryParameterInt(query, "month", month) &
               GetQueryParameterInt(query, "year", year))) {
    SendRedirect(url_);
    return;
  }
  // Two-digit years turn at 35: 34 becomes 2034, 35 becomes 1935 and 99 becomes 1999.
  if (year >= 0 && year < 35) year += 2000;
  else if (year >= 35 && year <= 99) year += 1900;
  char location[160];
  if (base_.empty()) std::snprintf(location, sizeof location, "/Articles/%04d%02d%02d/index.html", year, month, day);
  else std::snprintf(location, sizeof location, "/Articles/%s/%04d%02d%02d/index.html", base_.c_str(), year, month, day);
  SendRedirect(location);
}

// Returns 0 with the file held when one was found, 0 without one when there is nothing to serve,
// and 1 after sending a built-in page.
int CCVServer::ServeStaticFallback() {
  // 10 is the length of "/articles/": for the site "news", "/Articles/20240102/a.htm" becomes
  // "/Articles/news/20240102/a.htm".
  if (!base_.empty() && StartsWithNoCase(url_, "/articles/")) url_.insert(10, base_ + "/");
  struct stat st;
  bool outside = false;
  std::string opened;
  int fd = OpenBelowWebRoot(url_, st, &outside, &opened);
  if (outside) return 0;
  // A folder is answered with its index page. A hidden folder, like anything else that is no
  // regular file, has its descriptor closed further down.
  if (fd >= 0 && S_ISDIR(st.st_mode) && !HasHiddenPart(url_)) {
    ::close(fd);
    if (url_.empty() || url_.back() != '/') url_ += '/';
    url_ += "index.html";
    fd = OpenBelowWebRoot(url_, st, &outside, &opened);
    if (outside) return 0;
  }
  if (fd >= 0 && S_ISREG(st.st_mode)) {
    HoldFile(fd, st, std::move(opened));  // served by OnGet without opening it again
    return 0;
  }
  if (fd >= 0) ::close(fd);
  // Built-in pages are looked up in upper case and without the leading slash. When the web root
  // has no index page of its own, "/" has become "/index.html" and asks for "INDEX.HTML".
  const std::string name = Upper(url_.substr(1));
  const HtmlResource* page = FindHtmlResource(name);
  if (!page) return 0;
  const std::string type = GetMimeType(name);
  std::string body(reinterpret_cast<const char*>(page->data), page->size);
  // Only HTML gets the site's colours; other types go out byte for byte. The length is taken
  // afterwards, since the replacement may change it.
  if (type == "text/html") body = ReplaceColors(std::move(body), site_->settings.colors);
  SetStatus(200);
  SendHead(type, static_cast<int64_t>(body.size()));
  Send(body);
  return 1;
}

// Returns 200 once the page is stored, and 0 for another method or an upload that was not stored.
int CCVServer::HandleUpload() {
  if (!EqualsNoCase(method_, "PUT")) return 0;
  log_.elapsedMs = Elapsed();
  // Tested before the site's folder is put in front of url_, after which this prefix would no
  // longer match.
  if (StartsWithNoCase(url_, kStagedUploads)) return StoreStagedUpload();
  const std::string siteFolder = SiteFolder();
  url_ = siteFolder + url_;
  const auto path = ResolveBelowRoot(site_->webRoot, url_, false);
  const auto resolvedSite = ResolveBelowRoot(site_->webRoot, siteFolder, false);
  // The target must lie strictly inside the site's folder and have no hidden part, and a body that
  // did not arrive whole is not stored.
  if (!path || !resolvedSite || *path == *resolvedSite || !IsAtOrBelow(*resolvedSite, *path) ||
      HasHiddenPart(path->substr(site_->webRoot.size())) || contentLength_ < 0 || !body_.Complete())
    return 0;
  int error = 0;
  if (!StoreBody(*path, true, &error)) {
    RefuseUpload(*path, error);
    // A page of a day the full disk refused: a publication of that day staged beside
    // it cannot be completed either.
    const std::string day = path->substr(resolvedSite->size() + 1, 8);
    // Counted from the end of the site's path, "/20240102/Art1.htm" has its day at 1 to 8 and the
    // next slash at 9, so only files inside a day folder qualify.
    if ((error == ENOSPC || error == EDQUOT) && IsDateFolderName(day) &&
        path->size() > resolvedSite->size() + 9 && (*path)[resolvedSite->size() + 9] == '/')
      DropStagedDay(*resolvedSite, day);
    return 0;
  }
  site_->dayPages->Published();
  log_.elapsedMs = Elapsed();
  return 200;
}

bool CCVServer::StoreBody(const std::string& path, bool makeFolders, int* error) {
  // The page is written beside its final name and renamed over it once synced, so a
  // reader sees the old page or the new one, never half of either.
  const size_t slash = path.rfind('/');
  // The temporary file lies in the same folder because rename cannot cross file systems. Its
  // leading dot keeps it out of the "Art*.htm" listings while it is being written.
  std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".upload-XXXXXX";
  int fd = -1;
  // Cleared so that a step failing without setting errno is reported as EIO and not with a stale
  // code.
  errno = 0;
  std::vector<std::string> made;
  // Each step runs only if the one before succeeded, so errno belongs to the first failure.
  // mkostemp creates the file for its owner alone, hence the fchmod, and the sync comes before the
  // rename so that the final name never stands for unwritten data.
  bool ok = (!makeFolders || CreateFolderPath(site_->webRoot, path, &made)) &&
            (fd = ::mkostemp(temp.data(), O_CLOEXEC)) >= 0 && ::fchmod(fd, 0644) == 0 && body_.CopyTo(fd) &&
            ::fsync(fd) == 0;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  *error = ok ? 0 : (errno != 0 ? errno : EIO);
  // The error was taken before this point, because close, unlink and rmdir may overwrite errno.
  if (fd >= 0) ::close(fd);
  if (!ok && fd >= 0) ::unlink(temp.c_str());
  // The folders made for a page that was not stored go with it, innermost first; one
  // that another upload has put a file into meanwhile is not empty and stays.
  if (!ok)
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
  return ok;
}

// A full disk or an exhausted quota is the server's trouble, so it is reported as an event and
// answered 507; other failures only set 403. The path must start with the web root, which is cut
// off for the message.
void CCVServer::RefuseUpload(const std::string& what, int error) {
  if (error != ENOSPC && error != EDQUOT) {
    SetStatus(403);
    return;
  }
  ReportEvent(EventType::kError, 0xC000000A,
              "the upload " + what.substr(site_->webRoot.size()) + " cannot be stored: " + std::strerror(error));
  SendStatus(507);
}

void CCVServer::LogRequest(const LogRecord& record) {
  const std::string line = FormatLogLine(record, std::time(nullptr));
  // The event gets the line without its last two characters, while the log file gets it whole.
  if (g_logEvents) ReportEvent(EventType::kInformation, 0x4000000C, line.substr(0, line.size() - 2));
  AppendServerLog(line);
}

// Takes the path as seen from the web root. The slash in the second test keeps a neighbour such as
// "/ArticlesOld" out.
std::string CCVServer::FileReplyHeaders(const std::string& openedPath) const {
  // Published pages are outside content: they run sandboxed and keep their type. The
  // path is the one of the file opened, canonical and with its links resolved, so no
  // spelling of the URL ("//Articles/...", a link to the folder) gets around it.
  if (openedPath == "/Articles" || StartsWithNoCase(openedPath, "/Articles/"))
    return "Content-Security-Policy: sandbox allow-popups\r\nX-Content-Type-Options: nosniff\r\n";
  return {};
}

}  // namespace cv
