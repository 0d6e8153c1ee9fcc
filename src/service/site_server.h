// The publishing site's connection class `CCVServer`: picks the site ("base") out of
// the URL, guards uploads and administration with the credential, routes the URL to
// the generated pages, the plain-text answers for the main program's publishing (a
// day's new pages staged aside and switched in whole) and the administrative actions,
// stores uploads, and logs each request. URLs no route
// takes fall back to the site's folders and to the built-in pages.
//
// Safe forms kept throughout: uploads, "/Admin" and "/ReloadTemplates" are refused
// (403) while no credential is configured; a state-changing GET is taken only from an
// administration page of this site (a Referer of this host below "/Admin/") or, with
// no Referer, from a program that is not a browser; anything else is refused before
// it changes anything; base names must match [A-Za-z0-9_-]{1,64}; every path built
// from a request is resolved and must stay below the web root (for uploads and
// deletions below the site's "Articles" folder); redirects go only to a path of this
// host that begins with a single '/'; files below "/Articles/" go out sandboxed.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/published_page.h"
#include "service/day_page_cache.h"
#include "service/server_core.h"
#include "service/server_settings.h"
#include "service/site_helpers.h"
#include "service/site_search.h"
#include "service/templates.h"

namespace cv {

// What every connection of one run of the server shares; never changed once built.
struct SiteContext {
  SiteContext() = default;
  ~SiteContext();
  SiteContext(const SiteContext&) = delete;
  SiteContext& operator=(const SiteContext&) = delete;

  ServerSettings settings;
  std::string webRoot;  // resolved, no trailing '/'
  int webRootFd = -1;   // the web root folder, open for the lookups below it
  std::shared_ptr<CredentialChecker> credential;  // null: none configured
  SearchLimits search;
  // The day pages built so far, kept until a publication lands.
  std::shared_ptr<DayPageCache> dayPages = std::make_shared<DayPageCache>();
};

// The newest day of the site folder `siteFolder` when `query` begins with "last" (any
// case): the greatest folder name of eight digits that makes a valid date, or today
// when there is none. False, and nothing set, for any other query.
bool FindLatestDayFolder(const std::string& siteFolder, std::string_view query, int& year, int& month, int& day);

class CCVServer : public CServer {
 public:
  CCVServer(std::shared_ptr<const SiteContext> site, std::shared_ptr<const TemplateSet> templates);

  int PreAuthorize() override;
  bool RunsOnEventLoop() const override;
  bool WaitsForTurn() const override;
  std::string BusyPage() const override;
  bool Authorize() override;
  int HandleRequest() override;
  int HandleUpload() override;
  void LogRequest(const LogRecord& record) override;
  std::string FileReplyHeaders(const std::string& openedPath) const override;

  int ServeStaticFallback();
  void OnReviews();
  void OnGotoIndex();
  void SendHtml(const std::string& body);
  void SendRedirect(const std::string& location);
  // The day page (plain, administrative, or the administrative form with check
  // boxes), the list of published days and the search.
  void OnGoto(bool admin, bool form);
  void OnShow(bool admin);
  void OnFind();
  // 503 to a search that found no turn: Retry-After and a page that says so.
  void SendSearchesBusy();

  const std::string& Base() const { return base_; }
  const SiteContext& Site() const { return *site_; }
  const TemplateSet& Templates() const { return *templates_; }

  // The path part of a Referer to redirect to: the Referer's own path when it names
  // `host` (or is a path), without control characters; nullopt otherwise.
  static std::optional<std::string> SameHostPath(const std::string& referer, const std::string& host);
  // True when the path of a page (query allowed) is, made canonical, an administration
  // page: "/Admin/..." or "/_<base>/Admin/..." (any case).
  static bool IsAdminPagePath(const std::string& path);

  // Where the administration pages send the browser back to when the Referer gives no
  // path of this host to return to.
  static constexpr const char* kAdminPage = "/Admin/Show?30";
  // Where the uploads of a staged publication go: kStagedUploads + name + "/" + file.
  static constexpr std::string_view kStagedUploads = "/Admin/Staged/";

 private:
  bool NeedsToken() const;
  // True for a state-changing request from an administration page of this site: a
  // Referer of this host whose path is an administration page, no Origin of another
  // host, no Sec-Fetch-Site of another site; or, without a Referer, a client that is
  // not a browser (neither Origin nor Sec-Fetch-Site). Otherwise false, with a 403.
  bool FromAdminPageOrRefuse();
  // The Referer's path when it is a path of this host beginning with a single '/',
  // else the site's administration page.
  std::string RedirectTarget() const;
  // "/Articles" or "/Articles/<base>" below the web root.
  std::string SiteFolder() const;
  // The resolved folder of the site's days; nullopt when it does not exist.
  std::optional<std::string> SiteDaysFolder() const;
  // "/_<base>" on a named base, "" on the default site.
  std::string SitePrefix() const;
  // The link to `page` of the page this request shows.
  std::string PagingLink(int64_t page) const;
  // The pieces of the day pages and the search result: a template with the colours
  // replaced; a head with its date, "#args#" and "#cmd#"; an article block (an
  // article without a date of its own shows its day's date, and on the day page
  // also the day folder); the foot with the paging links ("" for none).
  std::string FillColors(const std::string& tmpl) const { return FillPage(tmpl, {}); }
  // The template with the colours and `values` replaced in one pass.
  std::string FillPage(const std::string& tmpl, std::vector<Placeholder> values) const;
  std::string FillHead(const std::string& tmpl, std::string_view dateKey, int64_t date, std::string_view cmd) const;
  std::string FillArticle(const std::string& tmpl, const PublishedHeaderInfo& header, int count,
                          const std::string& dayName, bool folderInDate, const std::string& fileName,
                          const std::string& delurl) const;
  std::string FillFoot(const std::string& tmpl, const std::string& lprev, const std::string& lnext) const;
  // The day a day page's query names: "today", "day", "month" and "year", or, with
  // `latest`, "last..." (the newest day folder). 0 with `dayTime` (its local midnight)
  // and `dayName` (its folder) set; 404 when it names none, 400 for an impossible date.
  int GotoDay(const std::string& query, bool latest, int64_t& dayTime, std::string& dayName) const;
  // The key of the public day page of this request, and the state of its folder;
  // empty for a page that is not kept (one whose day needs a folder listing).
  std::string DayPageKey(DayPageState& state) const;
  // Sends a kept day page after the head; false for none.
  bool SendKeptPage(const std::shared_ptr<const KeptPage>& page);
  // The body of the day page after its head.
  void BuildDayPage(const std::string& dayName, int64_t dayTime, bool admin, bool form);
  // The day folder of an administration request ("?YYYYMMDD", else today).
  std::string AdminDayFolder() const;
  void OnLastArticle();
  void OnNewReview();
  // A publication in two steps: "/Admin/StageReview?YYYYMMDD" (or "...&keep") makes a
  // hidden staging folder for the day and answers "<last number>\n<name>\nOK\n";
  // "PUT /Admin/Staged/<name>/<file>" stores into it; "/Admin/CommitReview?<name>"
  // switches it in for the day at once. Until then the day is served as it was.
  void OnStageReview();
  void OnCommitReview();
  int StoreStagedUpload();
  // The request body written to `path` (a temporary file renamed over it once synced);
  // with `makeFolders` the folders up to it are made first. On failure `*error` is the
  // system's reason, and neither the temporary file nor a folder made for it is left.
  bool StoreBody(const std::string& path, bool makeFolders, int* error);
  // Answers an upload that could not be stored: 507 when the disk is full (with its
  // reason reported), 403 otherwise.
  void RefuseUpload(const std::string& what, int error);
  // A publication of the day `day` (a day folder's name) of the resolved site folder
  // `site` that the full disk refused cannot be completed: the day's staging folders
  // go at once, so the space they held is free again and no stage waits for an upload
  // that will not come. The removal is reported as an event.
  void DropStagedDay(const std::string& site, const std::string& day);
  // The highest article number among the "Art*.htm" files of a folder, 0 for none.
  static int HighestArticleNumber(const std::string& folder);
  void OnUpdate();
  bool OnDelArticle();
  // The resolved path of a file named relative to the site's folder, when it is a
  // plain file below that folder.
  std::optional<std::string> SiteFile(const std::string& relative) const;

  std::shared_ptr<const SiteContext> site_;
  std::shared_ptr<const TemplateSet> templates_;
  std::string base_;
  bool prepared_ = false;
  // The kept day page RunsOnEventLoop found for this request.
  mutable std::shared_ptr<const KeptPage> keptDayPage_;
};

}  // namespace cv
