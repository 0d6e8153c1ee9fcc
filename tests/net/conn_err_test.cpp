// The connection-failure notice's decisions, without a window: a fake clock stands
// for the five minutes, a scripted prompt for the user.
#include "net/conn_err.h"

#include <gtest/gtest.h>

#include <functional>

#include "net/dialup.h"
#include "platform/string_table.h"

namespace cv {
namespace {

class FakeClock : public NoticeClock {
 public:
  std::chrono::milliseconds Now() override { return now; }
  void Sleep(std::chrono::milliseconds span) override {
    now += span;
    slept += span;
  }
  std::chrono::milliseconds now{1000};
  std::chrono::milliseconds slept{0};
};

// A prompt that runs a script against the shown notice.
class ScriptedPrompt : public ConnErrPrompt {
 public:
  explicit ScriptedPrompt(std::function<int(CConnErrDlg&)> script) : script_(std::move(script)) {}
  int Show(CConnErrDlg& notice) override {
    ++shown;
    notice.OnInitDialog();
    return script_(notice);
  }
  int shown = 0;

 private:
  std::function<int(CConnErrDlg&)> script_;
};

class ConnErrTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetConnErrPrompt(nullptr);
    SetConnectionOptionsOpener(nullptr);
  }
  FakeClock clock;
};

TEST_F(ConnErrTest, MessagesComeFromTheStringTable) {
  CConnErrDlg a(CConnErrDlg::kMsgNoInternet, &clock);
  a.OnInitDialog();
  EXPECT_EQ(a.Message(), "Il software non riesce ad accedere ad internet");
  CConnErrDlg b(CConnErrDlg::kMsgNoPublishing, &clock);
  b.OnInitDialog();
  EXPECT_EQ(b.Message(), "Impossibile comunicare con il server di pubblicazione");
}

TEST_F(ConnErrTest, TimerRetriesAfterFiveMinutes) {
  CConnErrDlg n(CConnErrDlg::kMsgNoInternet, &clock);
  n.SetRetryAllowed(false);
  n.OnInitDialog();
  EXPECT_FALSE(n.RetryEnabled());
  n.OnRetry();  // a disabled button does nothing
  EXPECT_FALSE(n.Ended());
  clock.now += std::chrono::milliseconds(299999);
  EXPECT_FALSE(n.OnTimer());
  EXPECT_EQ(n.TimeLeft(), std::chrono::milliseconds(1));
  clock.now += std::chrono::milliseconds(1);
  EXPECT_TRUE(n.OnTimer());
  EXPECT_TRUE(n.RetryEnabled());
  EXPECT_EQ(n.Result(), kIdOk);
  EXPECT_TRUE(n.EndedByTimer());
  EXPECT_FALSE(n.OnTimer());  // fires once
}

TEST_F(ConnErrTest, ButtonsAndTheSettingsPage) {
  struct Row {
    const char* name;
    bool optionsOk;
    std::function<void(CConnErrDlg&)> act;
    int result;  // 0: still open
  };
  const Row rows[] = {
      {"retry", false, [](CConnErrDlg& n) { n.OnRetry(); }, kIdOk},
      {"cancel", false, [](CConnErrDlg& n) { n.OnCancel(); }, kIdCancel},
      {"settings_confirmed_retries", true, [](CConnErrDlg& n) { n.OnSettings(); }, kIdOk},
      {"settings_cancelled_stays_open", false, [](CConnErrDlg& n) { n.OnSettings(); }, 0},
  };
  for (const Row& r : rows) {
    int page = -1;
    SetConnectionOptionsOpener([&](int p) {
      page = p;
      return r.optionsOk;
    });
    CConnErrDlg n(CConnErrDlg::kMsgNoInternet, &clock);
    n.OnInitDialog();
    EXPECT_TRUE(n.SettingsAvailable());
    r.act(n);
    EXPECT_EQ(n.Result(), r.result) << r.name;
    if (std::string(r.name).starts_with("settings")) {
      EXPECT_EQ(page, 10) << r.name;
    }
    if (r.result == 0) {
      // The timer keeps running behind the options.
      clock.now += CConnErrDlg::kAutoRetryDelay;
      EXPECT_TRUE(n.OnTimer()) << r.name;
      EXPECT_EQ(n.Result(), kIdOk);
    }
  }
  SetConnectionOptionsOpener(nullptr);
  CConnErrDlg n(CConnErrDlg::kMsgNoInternet, &clock);
  EXPECT_FALSE(n.SettingsAvailable());
}

TEST_F(ConnErrTest, WithoutAPromptTheNoticeRetriesByItself) {
  CConnErrDlg n(CConnErrDlg::kMsgNoInternet, &clock);
  EXPECT_EQ(n.DoModal(), kIdOk);
  EXPECT_TRUE(n.EndedByTimer());
  EXPECT_EQ(clock.slept, CConnErrDlg::kAutoRetryDelay);
}

TEST_F(ConnErrTest, PromptAnswersReachTheCaller) {
  ScriptedPrompt prompt([](CConnErrDlg& n) {
    n.OnCancel();
    return kIdCancel;
  });
  SetConnErrPrompt(&prompt);
  CConnErrDlg n(CConnErrDlg::kMsgNoPublishing, &clock);
  EXPECT_EQ(n.DoModal(), kIdCancel);
  EXPECT_EQ(prompt.shown, 1);
}

TEST_F(ConnErrTest, UnattendedRetriesAreBounded) {
  // Nobody there: every notice ends with its automatic retry.
  ConnErrRetry loop(CConnErrDlg::kMsgNoPublishing, true, &clock);
  int attempts = 0;
  do {
    ++attempts;  // the request fails every time
  } while (loop.AskRetry());
  EXPECT_EQ(attempts, ConnErrRetry::kMaxUnattendedRetries + 1);
  EXPECT_EQ(clock.slept, CConnErrDlg::kAutoRetryDelay * ConnErrRetry::kMaxUnattendedRetries);

  // A user who presses "Riprova" may go on as long as they like.
  ScriptedPrompt user([](CConnErrDlg& n) {
    n.OnRetry();
    return kIdOk;
  });
  SetConnErrPrompt(&user);
  ConnErrRetry attended(CConnErrDlg::kMsgNoPublishing, false, &clock);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(attended.AskRetry());
  EXPECT_EQ(attended.AutomaticRetries(), 0);
}

TEST(DialUp, NoRemoteAccessHere) {
  EXPECT_EQ(CRas::IsRasInstalled(), 0);
  EXPECT_FALSE(rs.IsBound());
  std::string name = "x";
  for (int i : {0, 1, 5}) {
    EXPECT_FALSE(rs.RasEntryName(i, name));
    EXPECT_EQ(name, "");
    EXPECT_EQ(rs.IsRasEntryConnected(i), 0);
  }
}

TEST(DialUp, LoadStringRotatingKeepsFiveResults) {
  const int ids[] = {761, 762, 761, 762, 761};
  const char* got[5];
  for (int i = 0; i < 5; ++i) got[i] = LoadStringRotating(ids[i]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::string(got[i]), LoadResString(ids[i])) << i;
  // The sixth call takes the first buffer.
  const char* sixth = LoadStringRotating(762);
  EXPECT_EQ(sixth, got[0]);
  EXPECT_EQ(std::string(got[0]), LoadResString(762));
  EXPECT_EQ(LoadStringRotating(999999), nullptr);
}

}  // namespace
}  // namespace cv
