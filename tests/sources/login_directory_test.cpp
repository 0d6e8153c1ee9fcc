#include "sources/login_directory.h"

#include <gtest/gtest.h>

#include "sources/subscriptions.h"

namespace cv {
namespace {

TEST(LoginDirectory, TakesTheSourcesThatLogInAndTheSuppliedSet) {
  CPaperData catalogue;
  auto& papers = catalogue.MutablePapers();
  CPaperData::CPaper open;
  open.id = 3;
  CPaperData::CPaper member;
  member.id = 7;
  member.loginType = kLoginPageThenPost;
  member.loginUrl = "https://news.example/login|u=%s&p=%s";
  member.referer = "https://news.example/";
  member.userName = "mario";
  member.password = "secret";
  member.logoutUrl = "https://news.example/logout";
  papers = {open, member};
  const auto previous = ServiceSupplied::Current();
  ServiceSupplied::Install({9});

  const LoginDirectory d = MakeLoginDirectory(catalogue, "10.0.0.1");
  ServiceSupplied::Install(*previous);
  ASSERT_EQ(d.sources.size(), 1u);
  const LoginSource& s = d.sources.at(7);
  EXPECT_EQ(s.loginType, kLoginPageThenPost);
  EXPECT_EQ(s.loginUrl, member.loginUrl);
  EXPECT_EQ(s.referer, member.referer);
  EXPECT_EQ(s.user, "mario");
  EXPECT_EQ(s.password, "secret");
  EXPECT_EQ(s.logoutUrl, member.logoutUrl);
  EXPECT_EQ(d.serviceSupplied, std::set<int>{9});
  EXPECT_EQ(d.clientAddress, "10.0.0.1");
  // The manager logs in only what is not supplied.
  CHTTPManager manager(d);
  EXPECT_FALSE(manager.FindServicePaper(7));
  EXPECT_NE(manager.GetSession(7), nullptr);
  EXPECT_EQ(manager.GetSession(3), nullptr);
}

}  // namespace
}  // namespace cv
