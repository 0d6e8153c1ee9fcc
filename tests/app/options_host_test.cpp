// What the option pages reach of the program, on real tables, a real channel
// endpoint and a server on 127.0.0.1: the learning marks of the articles, the look,
// the agent's notification and the connection test.
#include <gtest/gtest.h>

#include <future>

#include "app/program_libraries.h"
#include "app/program_options_host.h"
#include "app/startup.h"
#include "app/store_ports.h"
#include "http_fixture.h"
#include "net/net_settings.h"
#include "options_fixture.h"
#include "platform/local_channel.h"
#include "recording_prompts.h"
#include "reviews/review_tables.h"
#include "store/cb_data.h"
#include "test_pki.h"

namespace cv {
namespace {

// Gives the tests an open store database on top of the settings world of OptionsWorld, and helpers
// that write and read article rows in it. AddArticle and Articles each open the article table and
// close it again, so the function under test finds it closed and has to open it itself. TearDown
// goes backwards through SetUp: the review tables are detached, then the database is closed, and
// only then is the base world taken down.
class HostTables : public OptionsWorld {
 protected:
  void SetUp() override {
    OptionsWorld::SetUp();
    db_.Open();
    db_.Get()->compactOnClose = false;
  }
  void TearDown() override {
    DetachReviewTables();
    db_.CloseWithWait();
    OptionsWorld::TearDown();
  }
  // ASSERT macros return from the enclosing function, so this helper has to be void; a failed step
  // ends the helper, while the calling test goes on.
  void AddArticle(int review, const std::string& frame) {
    CCBArticle& a = db_.Get()->articles;
    // Only the first call in a test creates the table; later calls append to the one already on
    // disk.
    if (!FileExists(a.GetPath() + ".DBF")) {
      ASSERT_TRUE(a.Create());
    }
    ASSERT_TRUE(a.Open(0));
    ASSERT_TRUE(a.AddNew());
    a.reviewId = review;
    a.title = "articolo " + std::to_string(review);
    a.frame = frame;
    a.text = "<p>testo della pagina</p>";
    ASSERT_TRUE(a.Update());
    a.Close();
  }
  // FRAME and text of every article, in record order.
  std::vector<std::pair<std::string, std::string>> Articles() {
    std::vector<std::pair<std::string, std::string>> rows;
    CCBArticle& a = db_.Get()->articles;
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the ASSERT
    // macros.
    EXPECT_TRUE(a.Open(1));
    // Record numbers start at 1, and Go returns false past the last record, which ends the loop.
    for (long r = 1; a.Go(r); ++r) rows.emplace_back(a.frame, a.text);
    a.Close();
    return rows;
  }

  // Declared before db_, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  test::RecordingPrompts prompts_;
  StoreDatabase db_{prompts_};
};

TEST_F(HostTables, LearningMarksOfOneReviewOrOfAllAreEmptied) {
  AddArticle(3, "1");
  AddArticle(8, "3");
  AddArticle(3, "");
  AddArticle(30, "2");  // an id that begins like 3 is another review
  int calls = 0;
  // The result counts only marks that were really emptied: review 3 has two articles, but the
  // second had no mark, so it is 1. The later call with -1 covers all reviews and finds the two
  // marks left, those of reviews 8 and 30.
  EXPECT_EQ(ClearArticleLearningMarks(db_, 3, [&] { ++calls; }), 1);
  EXPECT_EQ(calls, 1);
  auto rows = Articles();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].first, "");
  EXPECT_EQ(rows[1].first, "3");
  EXPECT_EQ(rows[3].first, "2");
  EXPECT_EQ(rows[0].second, "<p>testo della pagina</p>");  // the page stays
  EXPECT_EQ(ClearArticleLearningMarks(db_, -1, [&] { ++calls; }), 2);
  for (const auto& row : Articles()) EXPECT_EQ(row.first, "");
}

TEST_F(HostTables, AnArticleTableThatDoesNotOpenChangesNothing) {
  AddArticle(3, "1");
  // A table that is not a table.
  const std::string path = db_.Get()->articles.GetPath() + ".DBF";
  ASSERT_TRUE(WriteFileAtomic(path, "not a table"));
  bool ran = false;
  // The callback stands for work that must not happen without the table, so a failed open has to
  // be noticed before it is called.
  EXPECT_FALSE(ClearArticleLearningMarks(db_, -1, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

// Windows with or without a main window, nothing else.
class MainWindowOnly : public ShellWindows {
 public:
  void RunAboutBox() override {}
  void RunOptionsDialog(int) override {}
  void CreateMainWindow() override { frame = true; }
  bool HasMainWindow() override { return frame; }
  void BringForward() override {}
  void RegisterFileTypes() override {}
  void CheckUncleanExit() override {}
  void RemoveCrashMarker() override {}
  int OpenFile(const std::string&) override { return 0; }
  void ServeOpenRequests(OpenRequests*) override {}
  bool CloseMainWindow() override { return false; }
  void DestroyController() override {}
  bool frame = false;
};

TEST_F(HostTables, TheLookGoesThroughTheMainWindowOrIsStoredForTheNextOne) {
  ShellState state;
  MainWindowOnly windows;
  StoreSettings settings;
  ProgramOptionsHost host(state, windows, settings, db_);
  EXPECT_EQ(host.CurrentLook(), kLookOffice2003);
  // No hook is set yet, so a call through applyLook here would throw std::bad_function_call if the
  // hook is a std::function; the look has to go to the registry instead.
  host.ApplyLook(kLookVisualStudio2005);  // options only: no main window
  EXPECT_EQ(Dword("CBCGVisualManager"), 1u);
  EXPECT_EQ(host.CurrentLook(), kLookVisualStudio2005);
  EXPECT_FALSE(host.CanArchiveNow());
  windows.frame = true;
  std::vector<int> applied;
  // Deliberately differs from the look stored above, so the next check proves that the hook is
  // asked and not the stored value.
  host.hooks.currentLook = [] { return kLookOffice2003; };
  host.hooks.applyLook = [&](int look) { applied.push_back(look); };
  host.hooks.archiveNow = [] {};
  EXPECT_EQ(host.CurrentLook(), kLookOffice2003);
  host.ApplyLook(kLookVisualStudio2005);
  EXPECT_EQ(applied, std::vector<int>{kLookVisualStudio2005});
  EXPECT_TRUE(host.CanArchiveNow());
  EXPECT_FALSE(host.ShowsArchive());
}

TEST_F(OptionsWorld, TheAgentIsToldOverTheChannelWhenItListens) {
  TellAgentSettingsChanged(1);  // nobody listens: nothing happens
  // The promise outlives the server, which is declared after it and destroyed first. It can be set
  // only once, so exactly one message may reach the handler.
  std::promise<ChannelMessage> got;
  auto server = ChannelServer::Start(EndpointSocketPath(kAgentEndpoint), [&](const ChannelMessage& m, ChannelServer::Reply r) {
    got.set_value(m);
    r(0);
  });
  ASSERT_TRUE(server);
  TellAgentSettingsChanged(1);
  // Blocks until the handler has stored the message, so the checks need no other synchronisation.
  const ChannelMessage m = got.get_future().get();
  EXPECT_EQ(m.kind, ChannelKind::kSetState);
  EXPECT_EQ(m.w, 1);
  EXPECT_EQ(m.l, 0);
}

TEST_F(OptionsWorld, TheConnectionTestAsksTheServerOverHttps) {
  testing::TestPki pki(dir_ + "ca.pem");
  testing::FixtureServer server(&pki.Server());
  server.Handle("/", [](const testing::FixtureRequest&) { return testing::FixtureResponse::Text("<html>ok</html>"); });
  // Network settings are global to the process; they are kept here and put back at the end of the
  // test.
  const NetSettings before = CurrentNetSettings();
  NetSettings trust = before;
  // The server's certificate comes from the test's own authority, so the probe can succeed only
  // once that authority's file is trusted.
  trust.extraCaFile = pki.CaFile();
  ApplyNetSettings(trust);
  ConnectionProbe probe;
  probe.url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
  EXPECT_TRUE(ProbeConnection(probe));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].path, "/");
  // Through a proxy named on the page.
  testing::FixtureProxy proxy;
  probe.proxy = proxy.Address();
  EXPECT_TRUE(ProbeConnection(probe));
  ASSERT_EQ(proxy.Heads().size(), 1u);
  // An https address goes through a proxy as a CONNECT tunnel. rfind with position 0 is a prefix
  // test, used because the port differs from run to run.
  EXPECT_EQ(proxy.Heads()[0].rfind("CONNECT 127.0.0.1:", 0), 0u);
  // A server with no page at its root has still been reached: the test says so.
  probe.proxy.clear();
  server.Handle("/", [](const testing::FixtureRequest&) {
    testing::FixtureResponse r;
    r.status = 404;
    r.reason = "Not Found";
    return r;
  });
  // On either stack.
  const int ownSockets = g_bUseOwnSockets;
  for (int own : {0, 1}) {
    g_bUseOwnSockets = own;
    EXPECT_TRUE(ProbeConnection(probe)) << "own stack: " << own;
  }
  g_bUseOwnSockets = ownSockets;
  // Nobody answers.
  server.Handle("/", [](const testing::FixtureRequest&) {
    testing::FixtureResponse r;
    r.closeWithoutAnswer = true;
    return r;
  });
  // A connection that closes without any answer is the failing case, unlike the 404 above, where
  // an answer did arrive.
  EXPECT_FALSE(ProbeConnection(probe));
  ApplyNetSettings(before);
}

}  // namespace
}  // namespace cv
