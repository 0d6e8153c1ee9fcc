// Source logins against fixture login pages: each login type, the site-specific
// steps, the refused templates and targets, and the manager's hand-over to jobs.
#include "net/source_login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net_test_support.h"

namespace cv {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::FixtureServer;

TEST(LoginTemplate, Table) {
  struct Row {
    const char* name;
    const char* tpl;
    const char* expected;  // null: refused
  };
  const std::vector<std::string> values = {"mario rossi", "p&w%=+"};
  const Row rows[] = {
      {"two_places_user_then_password", "u=%s&p=%s", "u=mario%20rossi&p=p%26w%25%3D%2B"},
      {"one_place", "u=%s", "u=mario%20rossi"},
      {"double_percent_is_percent", "u=%s&x=100%%", "u=mario%20rossi&x=100%"},
      {"escapes_of_the_template_stay", "go=Entra%20ora&u=%s", "go=Entra%20ora&u=mario%20rossi"},
      {"no_places", "plain=1", "plain=1"},
      {"more_places_than_values", "%s%s%s", nullptr},
      {"printf_directives_are_text", "a=%d&b=%n&u=%s", "a=%d&b=%n&u=mario%20rossi"},
  };
  for (const Row& r : rows) {
    const auto got = FillLoginTemplate(r.tpl, values);
    if (r.expected)
      EXPECT_EQ(got.value_or("<refused>"), r.expected) << r.name;
    else
      EXPECT_FALSE(got) << r.name;
  }
  EXPECT_EQ(EncodeLoginValue("aZ09-._~ \xE9/"), "aZ09-._~%20%E9%2F");  // cp1252 bytes
}

TEST(LoginPageScraping, FormActionTable) {
  const std::pair<const char*, const char*> rows[] = {
      {"<form name=\"f\" method=\"POST\" action=\"/do/login\">", "/do/login"},
      {"<FORM id=x METHOD=\"post\" ACTION=\"https://h.example/l?a=1\">", "https://h.example/l?a=1"},
      {"<form method=\"POST\" action=\"/x\">", nullptr},  // nothing between the tag name and the method
      {"<form a method=\"GET\" action=\"/x\">", nullptr},
      {"<form a method=\"POST\" action=\"", nullptr},
      {"no form here", nullptr},
  };
  for (const auto& [page, action] : rows) {
    const auto got = FindPostFormAction(page);
    if (action)
      EXPECT_EQ(got.value_or("<none>"), action) << page;
    else
      EXPECT_FALSE(got) << page;
  }
}

TEST(LoginPageScraping, ScriptCookies) {
  const std::string page =
      "<script>document.cookie = \"sid=\" + 'abc' + \"; path=/; domain=.x.it\";\n"
      "document.cookie = \"  lang=it\r\n; domain=x\";"
      "document.cookie = \"bad";
  const auto got = FindScriptCookies(page);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "sid=abc");
  EXPECT_EQ(got[1], " lang=it; ");
}

// A site with a login page, a member area and a logout, on the fixture server.
class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Handle("/", [](const FixtureRequest&) {
      FixtureResponse r = FixtureResponse::Text("home");
      r.headers.emplace_back("Set-Cookie", "visit=1; Path=/");
      return r;
    });
    server.Handle("/login", [this](const FixtureRequest& r) {
      ++logins;
      if (loginDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(loginDelayMs));
      if (r.method == "GET" && r.query.empty()) return FixtureResponse::Text("the login form");
      const std::string got = r.method == "POST" ? r.body : r.query;
      if (got.find("user=mario%20rossi") == std::string::npos || got.find("pwd=s%3Dcret") == std::string::npos) {
        FixtureResponse f = FixtureResponse::Text("denied");
        f.status = 403;
        return f;
      }
      FixtureResponse ok = FixtureResponse::Text("welcome");
      if (setCookie) ok.headers.emplace_back("Set-Cookie", "member=" + std::to_string(logins.load()) + "; Path=/");
      return ok;
    });
    server.Handle("/form", [this](const FixtureRequest&) {
      return FixtureResponse::Text("<html><form name=\"login\" method=\"POST\" action=\"" + formAction +
                                   "\"><input name=user></form>");
    });
    server.Handle("/scripted", [](const FixtureRequest&) {
      return FixtureResponse::Text("<script>document.cookie = \"token=\" + 'T1' + \"; path=/; domain=.example\";"
                                   "</script>");
    });
    server.Handle("/check", [this](const FixtureRequest& r) {
      checks.push_back(r.target);
      FixtureResponse f = FixtureResponse::Text("checked");
      if (!checkPasses) f.status = 403;
      return f;
    });
    server.Handle("/logout", [](const FixtureRequest&) { return FixtureResponse::Text("bye"); });
  }

  LoginSource Source(int id, int type, const std::string& loginUrl) {
    LoginSource s;
    s.id = id;
    s.loginType = type;
    s.loginUrl = loginUrl;
    s.user = "mario rossi";
    s.password = "s=cret";
    s.logoutUrl = server.Url("/logout");
    return s;
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const FixtureRequest& r : server.Requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  std::string U(const std::string& path) { return server.Url(path); }

  testing::NetStateGuard guard;
  FixtureServer server;
  std::atomic<int> logins{0};
  int loginDelayMs = 0;
  bool setCookie = true;
  bool checkPasses = true;
  std::string formAction = "/login";
  std::vector<std::string> checks;
};

TEST_F(LoginTest, EachLoginType) {
  struct Row {
    const char* name;
    int type;
    const char* tail;  // after the server address
    std::vector<std::string> requests;
    bool ok;
  };
  const Row rows[] = {
      {"post", 1, "/login|user=%s&pwd=%s&go=Entra ora", {"POST /login"}, true},
      {"get", 2, "/login?user=%s&pwd=%s", {"GET /login?user=mario%20rossi&pwd=s%3Dcret"}, true},
      {"get_after_fetching_the_site",
       4,
       "/login?user=%s&pwd=%s",
       {"GET /", "GET /login?user=mario%20rossi&pwd=s%3Dcret", "GET /login?user=mario%20rossi&pwd=s%3Dcret"},
       true},
      {"post_after_fetching_the_site", 5, "/login|user=%s&pwd=%s", {"GET /", "GET /login", "POST /login"}, true},
      {"post_without_bar_fails_without_request", 1, "/login", {}, false},
      {"post_with_empty_data_fails", 1, "/login|", {}, false},
      {"template_with_three_places_is_refused", 1, "/login|user=%s&pwd=%s&x=%s", {}, false},
      {"wrong_answer_fails", 2, "/login?user=%s", {"GET /login?user=mario%20rossi"}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    server.ClearRequests();
    CHTTPAuth auth(Source(7, r.type, U(r.tail)), false, "", {}, {});
    EXPECT_EQ(auth.Login(7), r.ok ? 1 : 0);
    EXPECT_EQ(Paths(), r.requests);
    if (r.type == 1 && r.ok) {
      EXPECT_EQ(server.Requests().back().body, "user=mario%20rossi&pwd=s%3Dcret&go=Entra%20ora");
    }
    EXPECT_EQ(auth.Cookies().Find("member").has_value(), r.ok);
  }
}

TEST_F(LoginTest, CredentialChecksAndTypesWithoutThem) {
  LoginSource s = Source(7, 2, U("/login?user=%s&pwd=%s"));
  s.password.clear();
  CHTTPAuth noPassword(s, false, "", {}, {});
  EXPECT_EQ(noPassword.Login(7), 0);
  EXPECT_TRUE(server.Requests().empty());
  // Any other type logs in like a GET without the check.
  s.loginType = 3;
  s.loginUrl = U("/");
  CHTTPAuth anonymous(s, false, "", {}, {});
  EXPECT_EQ(anonymous.Login(7), 1);
  // The service supplies the access: no login at all.
  s.loginType = 1;
  CHTTPAuth supplied(s, true, "", {}, {});
  EXPECT_EQ(supplied.LoginType(), 0);
  EXPECT_EQ(supplied.Login(7), 1);
}

TEST_F(LoginTest, ClientAddressReplacesIpPlaceholder) {
  CHTTPAuth auth(Source(7, 2, U("/login?user=%s&pwd=%s&ip=%%ip")), false, "10.1.2.3", {}, {});
  EXPECT_EQ(auth.Login(7), 1);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /login?user=mario%20rossi&pwd=s%3Dcret&ip=10.1.2.3"}));
}

// The text comes from the central server: whatever it holds stays one value of the
// address or of the form, and cannot take the credentials' places.
TEST_F(LoginTest, ClientAddressFromTheServerStaysOneValue) {
  const std::string hostile = "1.2.3.4&pwd=%s&x=y z";
  struct Row {
    int type;
    const char* tail;
    const char* sent;  // the query (GET) or the body (POST) that reaches the site
  } rows[] = {
      {2, "/login?user=%s&pwd=%s&ip=%%ip", "user=mario%20rossi&pwd=s%3Dcret&ip=1.2.3.4%26pwd%3D%25s%26x%3Dy%20z"},
      {1, "/login|ip=%%ip&user=%s&pwd=%s", "ip=1.2.3.4%26pwd%3D%25s%26x%3Dy%20z&user=mario%20rossi&pwd=s%3Dcret"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tail);
    server.ClearRequests();
    CHTTPAuth auth(Source(7, r.type, U(r.tail)), false, hostile, {}, {});
    EXPECT_EQ(auth.Login(7), 1);
    ASSERT_EQ(server.Requests().size(), 1u);
    const FixtureRequest sent = server.Requests().back();
    EXPECT_EQ(r.type == 1 ? sent.body : sent.query, r.sent);
  }
}

TEST_F(LoginTest, FormActionTakenFromTheLoginPage) {
  SiteLoginSteps steps;
  steps.scrapeFormAction = true;
  formAction = "/login?from=form";
  CHTTPAuth auth(Source(25, 1, U("/form|user=%s&pwd=%s")), false, "", steps, {});
  EXPECT_EQ(auth.Login(25), 1);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /form", "POST /login?from=form"}));
  // A page without such a form fails the login.
  formAction.clear();
  server.Handle("/form", [](const FixtureRequest&) { return FixtureResponse::Text("<p>closed</p>"); });
  server.ClearRequests();
  CHTTPAuth closed(Source(25, 1, U("/form|user=%s&pwd=%s")), false, "", steps, {});
  EXPECT_EQ(closed.Login(25), 0);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /form"}));
}

TEST_F(LoginTest, CredentialsNeverGoOverPlainHttpToAnotherHost) {
  SiteLoginSteps steps;
  steps.scrapeFormAction = true;
  // The page sends the form to another host over plain http: refused.
  formAction = std::string("http://") + testing::kFixtureHostName + ":" + std::to_string(server.Port()) + "/login";
  CHTTPAuth auth(Source(25, 1, U("/form|user=%s&pwd=%s")), false, "", steps, {});
  EXPECT_EQ(auth.Login(25), 0);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /form"}));
  // A catalogue address over https allows no plain http login, not even on its host.
  FixtureServer secure(&testing::SharedPki().Server());
  const std::string action = U("/login");
  secure.Handle("/form", [action](const FixtureRequest&) {
    return FixtureResponse::Text("<form name=\"f\" method=\"POST\" action=\"" + action + "\">");
  });
  server.ClearRequests();
  CHTTPAuth downgraded(Source(25, 1, secure.Url("/form") + "|user=%s&pwd=%s"), false, "", steps, {});
  EXPECT_EQ(downgraded.Login(25), 0);
  EXPECT_EQ(secure.Requests().size(), 1u);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(LoginTest, SiteSpecificSteps) {
  struct Row {
    const char* name;
    int source;
    SiteLoginSteps steps;
    std::vector<GroupLoginCheck> groups;
    const char* tail;
    std::vector<std::string> requests;
    bool ok;
  };
  SiteLoginSteps formPage;
  formPage.formPage = "/form";
  SiteLoginSteps registration;
  registration.firstPage = "/register";
  SiteLoginSteps check;
  check.checkUrl = "/check?who=1";
  SiteLoginSteps always;
  always.alwaysLoggedIn = true;
  const std::vector<GroupLoginCheck> group = {{"127.0.0.1", "papers", "/check?paper={segment}", true}};
  const Row rows[] = {
      {"login_form_page_first", 414, formPage, {}, "/login?user=%s&pwd=%s",
       {"GET /form", "GET /login?user=mario%20rossi&pwd=s%3Dcret"}, true},
      {"registration_page_instead_of_home", 2, registration, {}, "/login|user=%s&pwd=%s",
       {"GET /register", "POST /login"}, true},
      {"login_check_replaces_result", 1, check, {}, "/login|user=%s&pwd=%s", {"POST /login", "GET /check?who=1"},
       true},
      {"group_check_with_segment", 9, {}, group, "/papers/daily/login?user=%s&pwd=%s",
       {"GET /papers/daily/login?user=mario%20rossi&pwd=s%3Dcret", "GET /check?paper=daily"}, false},
      {"group_check_needs_segment", 9, {}, group, "/login?user=%s&pwd=%s",
       {"GET /login?user=mario%20rossi&pwd=s%3Dcret"}, true},
      {"always_logged_in", 270, always, {}, "/nowhere?user=%s&pwd=%s",
       {"GET /nowhere?user=mario%20rossi&pwd=s%3Dcret"}, true},
  };
  server.Handle("/register", [](const FixtureRequest&) { return FixtureResponse::Text("register"); });
  server.Handle("/papers/daily/login", [](const FixtureRequest&) { return FixtureResponse::Text("in"); });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    server.ClearRequests();
    checkPasses = std::string(r.name) != "group_check_with_segment";
    const int type = r.source == 2 ? 5 : (std::string(r.tail).find('|') != std::string::npos ? 1 : 2);
    CHTTPAuth auth(Source(r.source, type, U(r.tail)), false, "", r.steps, r.groups);
    EXPECT_EQ(auth.Login(r.source), r.ok ? 1 : 0);
    EXPECT_EQ(Paths(), r.requests);
  }
}

TEST_F(LoginTest, ScriptCookiesReplaceTheSessionsCookies) {
  SiteLoginSteps steps;
  steps.scriptCookies = true;
  server.Handle("/scripted", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text(
        "<script>document.cookie = \"token=\" + 'T1' + \"; path=/; domain=.example\";</script>");
    r.headers.emplace_back("Set-Cookie", "header=1");
    return r;
  });
  CHTTPAuth auth(Source(17, 2, U("/scripted?u=%s")), false, "", steps, {});
  EXPECT_EQ(auth.Login(17), 1);
  EXPECT_EQ(auth.Cookies().HeaderFor(CUrl(U("/"))), "token=T1");
}

TEST_F(LoginTest, DefaultsKnowTheSitesWithStepsOfTheirOwn) {
  const SiteLoginTable t = SiteLoginTable::Defaults();
  EXPECT_TRUE(t.bySource.at(25).scrapeFormAction);
  EXPECT_TRUE(t.bySource.at(17).scriptCookies);
  EXPECT_TRUE(t.bySource.at(270).alwaysLoggedIn);
  EXPECT_FALSE(t.bySource.at(414).formPage.empty());
  EXPECT_FALSE(t.bySource.at(480).formPage.empty());
  EXPECT_FALSE(t.bySource.at(2).firstPage.empty());
}

class ManagerTest : public LoginTest {
 protected:
  LoginDirectory Directory() {
    LoginDirectory d;
    d.sources[7] = Source(7, 1, U("/login|user=%s&pwd=%s"));
    d.sources[8] = Source(8, 2, U("/login?user=%s&pwd=%s"));
    d.sources[9] = Source(9, 0, "");
    d.sources[10] = Source(10, 1, U("/login|user=%s&pwd=%s"));
    d.serviceSupplied.insert(10);
    d.sites = {};
    return d;
  }
};

TEST_F(ManagerTest, SecondJobWaitsAndReusesTheCookies) {
  CHTTPManager m(Directory());
  m.CreateSessions();
  EXPECT_NE(m.GetSession(7), nullptr);
  EXPECT_EQ(m.GetSession(42), nullptr);
  CHTTP_Chooser first, second;
  EXPECT_TRUE(m.PrepareSession(7, first));
  EXPECT_EQ(first.Cookies().Find("member"), "1");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(m.PrepareSession(7, second));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CHTTPManager::kPauseMs));
  EXPECT_EQ(second.Cookies().Find("member"), "1");
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(second.User(), "mario rossi");
  // The job's request carries the session's cookie.
  server.Handle("/article",
                [](const FixtureRequest& r) { return FixtureResponse::Text(r.Header("Cookie").value_or("")); });
  std::string body;
  ASSERT_TRUE(second.SetUrl(U("/article")));
  ASSERT_EQ(second.Get(body), 0);
  EXPECT_EQ(body, "member=1");
  // No session: nothing to copy, the job goes on.
  CHTTP_Chooser plain;
  EXPECT_TRUE(m.PrepareSession(-1, plain));
  EXPECT_TRUE(m.PrepareSession(42, plain));
  EXPECT_TRUE(m.FindServicePaper(10));
}

TEST_F(ManagerTest, ServiceSuppliedSourcesGetNoSession) {
  CHTTPManager m(Directory());
  m.CreateSessions();
  CHTTP_Chooser job;
  EXPECT_TRUE(m.PrepareSession(10, job));
  EXPECT_TRUE(m.PrepareSession(9, job));  // no login type: no session made for it
  EXPECT_EQ(logins, 0);
}

TEST_F(ManagerTest, FailedLoginIsTriedAgainByTheNextJob) {
  LoginDirectory d = Directory();
  d.sources[7].password = "wrong";
  CHTTPManager m(d);
  m.CreateSessions();
  CHTTP_Chooser job;
  EXPECT_FALSE(m.PrepareSession(7, job));
  EXPECT_FALSE(m.PrepareSession(7, job));
  EXPECT_EQ(logins, 2);
}

TEST_F(ManagerTest, LoginWithoutCookieOrChallengeFailsTheJobs) {
  setCookie = false;
  CHTTPManager m(Directory());
  m.CreateSessions();
  CHTTP_Chooser job;
  EXPECT_FALSE(m.PrepareSession(8, job));
  EXPECT_FALSE(m.PrepareSession(8, job));
  EXPECT_EQ(logins, 1);  // logged in once; the session is still of no use
}

TEST_F(ManagerTest, ASlowLoginHoldsUpOnlyItsOwnSource) {
  CHTTPManager m(Directory());
  m.CreateSessions();
  CHTTP_Chooser warm;
  ASSERT_TRUE(m.PrepareSession(8, warm));  // source 8 logged in already
  loginDelayMs = 1500;
  std::thread slow([&] {
    CHTTP_Chooser job;
    EXPECT_TRUE(m.PrepareSession(7, job));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  CHTTP_Chooser other;
  EXPECT_TRUE(m.PrepareSession(8, other));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  slow.join();
}

TEST_F(ManagerTest, LogoutWhenTheManagerEnds) {
  {
    CHTTPManager m(Directory());
    m.CreateSessions();
    CHTTP_Chooser job;
    ASSERT_TRUE(m.PrepareSession(7, job));
    server.ClearRequests();
  }
  EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /logout"}));
}

}  // namespace
}  // namespace cv
