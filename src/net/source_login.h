// Logins to the sources that deliver articles only to subscribers. CHTTPAuth is the
// login session of one source (a CHTTP_Chooser with the source's login data);
// CHTTPManager keeps one session per source for one download run or reload and
// hands each job of a source the session's cookies and credentials.
//
// The catalogue lives above the network layer, so the caller fills a
// LoginDirectory with what the logins need of it. Each source has its own lock:
// its login and the 200 ms pause between its jobs hold up only that source's jobs.
// Credentials go into a login request form-encoded, by literal replacement of the
// template's "%s" places (a template with more places than values is refused), and
// never over plain http unless the catalogue's login address is itself http, and
// then only to that host.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_chooser.h"

namespace cv {

// What a login needs of one catalogue source.
struct LoginSource {
  int id = 0;
  int loginType = 0;  // catalogue type: 0 none, 1 POST, 2 GET, 4 GET and 5 POST after fetching the site
  std::string loginUrl;  // GET: the address; POST: address "|" form data; "%s" places, "%%ip"
  std::string referer;
  std::string user;
  std::string password;
  std::string logoutUrl;
};

// Steps that belong to the login pages of particular sites. Addresses may be
// relative: they are resolved against the login request's address.
struct SiteLoginSteps {
  bool scrapeFormAction = false;  // the POST address is the action of the login page's form
  std::string formPage;           // fetched before the login request
  std::string firstPage;          // fetched first instead of the site's home page (no fetch of the login address)
  bool scriptCookies = false;     // the answer sets its cookies from scripts
  std::string checkUrl;           // a login-check GET whose result replaces the login's
  bool alwaysLoggedIn = false;    // counts as logged in even when the requests failed
};

// A login check of the sites of one newspaper group, chosen by the login request's
// host. With `takesSegment`, "{segment}" in the address becomes the path segment that
// follows `folder` in the request address, and there is no check without one.
struct GroupLoginCheck {
  std::string host;  // the host or a parent domain of it
  std::string folder;
  std::string checkUrl;
  bool takesSegment = false;
};

struct SiteLoginTable {
  std::map<int, SiteLoginSteps> bySource;
  std::vector<GroupLoginCheck> groupChecks;
  // The steps this program knows of.
  static SiteLoginTable Defaults();
};

// The login data of one run, filled by the caller from the catalogue.
struct LoginDirectory {
  std::map<int, LoginSource> sources;
  std::set<int> serviceSupplied;  // the central service supplies the access itself
  std::string clientAddress;      // the version check's text for "%%ip"
  SiteLoginTable sites = SiteLoginTable::Defaults();
};

// Fills the "%s" places of a login template, left to right, with the values, each
// form-encoded (a blank becomes "%20"); "%%" stands for "%". Nothing when the
// template has more places than values.
std::optional<std::string> FillLoginTemplate(std::string_view tpl, const std::vector<std::string>& values);
// Percent-encoding of a credential for a form body or a query: everything but
// letters, digits and "-._~" is escaped.
std::string EncodeLoginValue(std::string_view value);
// The action address of the first form of the page posted with method "POST"
// ('<form ... method="POST" action="...">'), or nothing.
std::optional<std::string> FindPostFormAction(std::string_view page);
// The name=value text of each 'document.cookie = "..."' assignment of a page.
std::vector<std::string> FindScriptCookies(std::string_view page);

class CHTTPAuth : public CHTTP_Chooser {
 public:
  CHTTPAuth(const LoginSource& source, bool serviceSupplied, std::string clientAddress, SiteLoginSteps steps,
            std::vector<GroupLoginCheck> groupChecks);

  // 1 logged in, 0 failed (the steps of the source's site were given at construction).
  int Login(int sourceId);
  // Requests the logout address when logged in; 1 unless that request failed.
  int Logout();

  bool LoggedIn() const { return loggedIn_; }
  void SetLoggedIn(bool on) { loggedIn_ = on; }
  int LoginType() const { return loginType_; }
  bool FetchFirst() const { return fetchFirst_; }
  const std::string& LoginUrl() const { return loginUrl_; }
  const std::string& LogoutUrl() const { return logoutUrl_; }

 private:
  bool RunLogin();
  bool Fetch(const std::string& url, const char* postData, std::string& out);
  bool CredentialsAllowed(const std::string& url) const;
  bool RunChecks(const std::string& requestUrl, bool result);

  bool loggedIn_ = false;
  int loginType_ = 0;
  bool fetchFirst_ = false;
  std::string loginUrl_;
  std::string catalogueLoginUrl_;
  std::string logoutUrl_;
  std::string clientAddress_;
  SiteLoginSteps steps_;
  std::vector<GroupLoginCheck> groupChecks_;
};

class CHTTPManager {
 public:
  explicit CHTTPManager(LoginDirectory directory);
  // Logs every session out.
  ~CHTTPManager();
  CHTTPManager(const CHTTPManager&) = delete;
  CHTTPManager& operator=(const CHTTPManager&) = delete;

  // The session of a source, made on first use from its directory entry; null for a
  // source the directory does not hold.
  CHTTPAuth* GetSession(int sourceId);
  // Makes the sessions of every source with a login that the service does not supply.
  void CreateSessions();
  // Logs the source in (once) or waits 200 ms when it is logged in already, then
  // hands its cookies, challenge and credentials to the job's chooser. False makes
  // the job fail.
  bool PrepareSession(int sourceId, CHTTP_Chooser& job);
  bool FindServicePaper(int sourceId) const;

  static constexpr int kPauseMs = 200;

 private:
  struct Entry {
    std::mutex lock;  // this source's login and pause
    std::unique_ptr<CHTTPAuth> session;
  };
  Entry* FindEntry(int sourceId);

  LoginDirectory directory_;
  mutable std::mutex mapMutex_;
  std::map<int, std::unique_ptr<Entry>> sessions_;
};

}  // namespace cv
