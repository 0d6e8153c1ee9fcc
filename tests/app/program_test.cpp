// The Clipvane program itself, started as a separate process with a configuration
// of its own: the unattended run needs no display, fetches its source list into a
// fresh data folder, stores the run's articles from the fixture central server and
// ends with the run's result code and a last line that says how it ended (the pages it
// could not fetch counted); with the server down, or its certificate not trusted, it
// ends with the failure code and says why. The shell's context takes itself apart in
// the right order.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "app/shell_context.h"
#include "central_fixture.h"
#include "fake_ports.h"
#include "net_test_support.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "platform/settings_store.h"
#include "retrieval/download_run.h"
#include "retrieval/server_files.h"
#include "reviews/query_cache.h"
#include "run_tables.h"
#include "reviews/review_services.h"
#include "reviews/review_tables.h"
#include "sample_server/central_site.h"
#include "sample_server/sample_central.h"
#include "store/cb_data.h"
#include "store/central_host.h"
#include "store/clock.h"
#include "store/registry.h"
#include "store/timer_data.h"
#include "store/options_data.h"
#include "due_schedule.h"
#include "program_run.h"
#include "spawn_program.h"

namespace cv {
namespace {

using Outcome = test::ProgramOutcome;
using test::ProgramFolders;
using test::RunProgram;

// A port on 127.0.0.1 where nobody listens.
int ClosedPort() {
  testing::FixtureServer gone;
  return gone.Port();
}

// The tables of a data folder with the reviews given (name, keywords).
void MakeReviews(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& reviews) {
  ASSERT_TRUE(test::MakeProgramReviews(folder, reviews, {testing::kFixtureSourceA, testing::kFixtureSourceB}));
}

// The addresses stored in ARTICLES of a data folder.
std::vector<std::string> StoredUrls(const std::string& folder) {
  return test::StoredArticleUrls(folder, "Il testo dell'articolo");
}

std::string FreshDataFolder(const std::string& name, bool withCatalogue) {
  const std::string dir = PrivateTempFolder() + name;
  MakeDirs(dir, 0700);
  if (withCatalogue)
    WriteFileAtomic(dir + "/Papers.cfg", ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or(""));
  return dir;
}

TEST(Program, AnUnattendedRunFillsAFreshDataFolderFromTheCentralServer) {
  testing::CentralFixture server(&testing::SharedPki().Server());
  server.SetArticles("borsa", server.MakeArticles(testing::kFixtureSourceA, 1, 2, "Borsa"));
  server.SetArticles("meteo", server.MakeArticles(testing::kFixtureSourceB, 7, 1, "Meteo"));
  const ProgramFolders folders("dogo-run");
  ASSERT_TRUE(folders.UseCentral(server.Host(), testing::SharedPki().CaFile()));
  MakeReviews(folders.data, {{"Borsa", "borsa"}, {"Meteo", "meteo"}});

  // The program runs on the real clock: the run's marker is named after the day the
  // run began, which may be the day before the day it ended.
  const int64_t started = NowSeconds();
  const Outcome o = RunProgram({"-DOGO", "DATA=" + folders.data}, folders);
  EXPECT_EQ(o.code, 0) << o.log;
  EXPECT_EQ(o.log.find("no display"), std::string::npos) << o.log;
  // The source list came from the server; both reviews were searched and their
  // articles stored; the run's time is in the Timer file.
  EXPECT_TRUE(FileExists(folders.data + "/papers.cfg"));
  EXPECT_EQ(server.SearchForms().size(), 2u);
  EXPECT_EQ(StoredUrls(folders.data),
            (std::vector<std::string>{server.ArticleUrl(testing::kFixtureSourceA, 1),
                                      server.ArticleUrl(testing::kFixtureSourceA, 2),
                                      server.ArticleUrl(testing::kFixtureSourceB, 7)}));
  EXPECT_TRUE(FileExists(folders.data + "/Timer"));
  for (const int64_t day : {started, NowSeconds()})
    EXPECT_FALSE(FileExists(folders.data + "/" + RunMarkerFileName(day))) << "the run marker is gone";
}

// A data folder the user named (DATA=) may stand among the user's own files: the run
// unpacks the page package into the program's own folder (the one above the default
// data folder), and nothing beside the data folder is written, replaced or removed.
TEST(Program, ARunWithADataFolderOfTheUsersWritesNothingBesideIt) {
  testing::CentralFixture server(&testing::SharedPki().Server());
  server.SetArticles("borsa", server.MakeArticles(testing::kFixtureSourceA, 1, 1, "Borsa"));
  server.SetPackageRecords(PackageRecord("pagine", "home.htm", "<html><body>the server's page</body></html>"));
  const ProgramFolders folders("dogo-users-folder");
  ASSERT_TRUE(folders.UseCentral(server.Host(), testing::SharedPki().CaFile()));
  // <t>/u/Rassegna, beside the user's "html", "html.bz2" and "pagine/home.htm".
  const std::string user = folders.root + "u/";
  const std::string data = user + "Rassegna";
  ASSERT_TRUE(MakeDirs(data, 0700));
  ASSERT_TRUE(MakeDirs(user + "pagine"));
  const std::vector<std::pair<std::string, std::string>> mine = {
      {"html", "the user's notes called html"},
      {"html.bz2", "not even a bzip2 stream"},
      {"pagine/home.htm", "<html><body>the user's own home page</body></html>"}};
  for (const auto& [name, bytes] : mine) ASSERT_TRUE(WriteFileAtomic(user + name, bytes));
  MakeReviews(data, {{"Borsa", "borsa"}});
  const auto entries = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries(user);

  const Outcome o = RunProgram({"-DOGO", "DATA=" + data}, folders);
  EXPECT_EQ(o.code, 0) << o.log;
  EXPECT_EQ(StoredUrls(data).size(), 1u) << o.log;
  for (const auto& [name, bytes] : mine) EXPECT_EQ(ReadWholeFile(user + name), bytes) << name;
  EXPECT_EQ(entries(user), before);
  // The package went where the default data folder's package always was.
  EXPECT_EQ(ReadWholeFile(PackageFolder() + "pagine/home.htm"), "<html><body>the server's page</body></html>");
  EXPECT_EQ(PackageFolder() + "Data/", DefaultDataFolder());
}

TEST(Program, AnUnattendedRunWithTheServerDownFailsWithoutAWindow) {
  const ProgramFolders folders("dogo-down");
  folders.Set("DefaultServerHost", RegValue::Str("127.0.0.1:" + std::to_string(ClosedPort())));
  folders.Set("id", RegValue::Str("87"));
  // Nobody is there to wait for: the notice gives up at once.
  folders.Set("UnattendedRetries", RegValue::Dword(0));
  WriteFileAtomic(folders.data + "/Papers.cfg",
                  ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or(""));
  const Outcome o = RunProgram({"-DOGO", "DATA=" + folders.data}, folders);
  EXPECT_EQ(o.code, 1) << o.log;
  EXPECT_NE(o.log.find("the version check with the central server failed"), std::string::npos) << o.log;
  EXPECT_EQ(o.log.find("no display"), std::string::npos) << o.log;
  // The tables were made in the data folder named, and nowhere else.
  EXPECT_TRUE(FileExists(folders.data + "/ARTICLES.DBF"));
  EXPECT_TRUE(FileExists(folders.data + "/Options"));
  EXPECT_TRUE(FileExists(folders.data + "/Timer"));
}

// Starts `Clipvane -DOGO` without a display for user 87 of the central server on
// 127.0.0.1:`port`, with the fixture catalogue, its log into `errFile`; its process.
pid_t StartUnattendedRun(const ProgramFolders& folders, int port, const std::string& errFile) {
  folders.Set("DefaultServerHost", RegValue::Str("127.0.0.1:" + std::to_string(port)));
  folders.Set("id", RegValue::Str("87"));
  WriteFileAtomic(folders.data + "/Papers.cfg",
                  ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or(""));
  return test::SpawnProgram(CV_CLIPVANE_BINARY, {"-DOGO", "DATA=" + folders.data},
                            {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"CLIPVANE_REGISTRY_FILE", ""},
                             {"XDG_CONFIG_HOME", folders.config}},
                            errFile);
}

// A termination signal ends an unattended run as a close request does: the run under
// way (here waiting for a central server that never answers) stops, and the program
// ends by itself with the failure code rather than being killed where it stood.
TEST(Program, ATerminationSignalEndsAnUnattendedRunAsACloseRequest) {
  // A server that takes the connection and never answers.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const ProgramFolders folders("dogo-signal");
  const std::string errFile = folders.root + "program-stderr";
  const pid_t pid = StartUnattendedRun(folders, ntohs(address.sin_port), errFile);
  ASSERT_GT(pid, 0);
  // The run is under way once the program has knocked.
  pollfd knock{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&knock, 1, 60000), 1) << "the run never reached the server";
  const int held = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string log = ReadWholeFile(errFile).value_or("");
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << log;
  EXPECT_EQ(WEXITSTATUS(status), 1) << log;
  EXPECT_NE(log.find("ends on a termination signal"), std::string::npos) << log;
  ::close(held);
  ::close(listener);
}

// An unattended run whose central server does not answer waits five minutes before
// each automatic retry; a termination signal in that wait ends it at once, not when
// the wait is over.
TEST(Program, ATerminationSignalEndsAnUnattendedRunWaitingToRetryAtOnce) {
  const ProgramFolders folders("dogo-signal-waiting");
  const std::string errFile = folders.root + "program-stderr";
  const pid_t pid = StartUnattendedRun(folders, ClosedPort(), errFile);
  ASSERT_GT(pid, 0);
  // The log says the server does not answer, in the notice's words, and what follows.
  ASSERT_TRUE(test::LogShows(errFile, "Impossibile comunicare con il server centrale di Clipvane: a new try in 5 minutes", pid))
      << ReadWholeFile(errFile).value_or("");
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // The guard is far above the few seconds asked for and far below the wait it cuts.
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - signalled < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
  const std::string log = ReadWholeFile(errFile).value_or("");
  if (ended != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    FAIL() << "still waiting to retry 60 s after the signal\n" << log;
  }
  EXPECT_LT(took, std::chrono::seconds(5)) << log;
  EXPECT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 1) << log;
  EXPECT_NE(log.find("ends on a termination signal"), std::string::npos) << log;
}

// The agent keeps the schedule of a user who has named no central server, and was
// started by a session of the run command whose sample server has ended since (its
// variables and authority file are left in the agent's environment). The run that
// comes due starts the local sample server for itself, as the run command does: the
// source list and the review's articles come from it.
TEST(Program, TheAgentsScheduledRunWithNoServerNamedStoresTheArticlesFromTheSampleServer) {
  const ProgramFolders folders("agent-sample-run");
  const std::string runtime = folders.root + "run";
  ASSERT_TRUE(MakeDirs(runtime, 0700));
  const std::string share = folders.root + "share";
  // The agent's default data folder: its schedule is due, a review waits, and there is
  // no source list yet (a first start's install).
  std::string data;
  {
    const std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", share.c_str(), 1);
    data = DefaultDataFolder();
    if (saved.empty()) ::unsetenv("XDG_DATA_HOME"); else ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  }
  ASSERT_TRUE(MakeDirs(data, 0700));
  // Two newspapers of the sample server's list.
  ASSERT_TRUE(test::MakeProgramReviews(data, {{"Energia", "energia"}}, {201, 202}));
  const std::string previous = DataFolder();
  SetDataFolder(data);
  const int64_t lastRun = test::WriteDueSchedule();
  SetDataFolder(previous);
  ASSERT_GT(lastRun, 0);
  const std::string errFile = folders.root + "agent-stderr";
  const auto started = std::chrono::steady_clock::now();
  const pid_t agent = test::SpawnProgram(
      CV_AGENT_BINARY, {"noDoYou"},
      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"CLIPVANE_REGISTRY_FILE", ""}, {"XDG_CONFIG_HOME", folders.config},
       {"XDG_DATA_HOME", share}, {"XDG_RUNTIME_DIR", runtime},
       {kSampleCentralHostVariable, "127.0.0.1:" + std::to_string(ClosedPort())},
       {kSampleCentralCaVariable, folders.root + "gone/trust.pem"}},
      errFile);
  ASSERT_GT(agent, 0);
  // The run ends (the main program logs its close); the guard is far below the
  // fifteen minutes a run that cannot reach its server takes.
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() - started < std::chrono::seconds(240)) {
    const std::string now = ReadWholeFile(errFile).value_or("");
    ended = now.find("the download run has ended") != std::string::npos ||
            now.find("the download run has failed") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  {
    // The agent listens in its own runtime folder; the test's own one is put back after
    // (without it, the tests after this one would talk to whatever agent this user runs).
    const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    (void)!PostChannelMessage(EndpointSocketPath(kAgentEndpoint), {ChannelKind::kQuit, 0, 0, ""});
    if (saved.empty()) ::unsetenv("XDG_RUNTIME_DIR"); else ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  }
  int status = 0;
  ::waitpid(agent, &status, 0);
  const std::string log = ReadWholeFile(errFile).value_or("");
  ASSERT_TRUE(ended) << log;
  std::printf("the scheduled run ended %lld s after the agent's start\n", static_cast<long long>(took.count()));
  EXPECT_EQ(log.find("SSL_CTX_new"), std::string::npos) << log;
  // Articles of the two newspapers, each with the review's word.
  const std::vector<std::string> urls = test::StoredArticleUrls(data, "");
  EXPECT_FALSE(urls.empty()) << log;
  EXPECT_EQ(test::StoredArticleUrls(data, "nergi"), urls);
  for (const std::string& url : urls)
    EXPECT_TRUE(url.find("/a/201/") != std::string::npos || url.find("/a/202/") != std::string::npos) << url;
}

// A run against a sample server started on its own and named in the settings, as the
// server's own start-up text tells: a step that stops the run or fails on the way says
// so in the log. Without the user's number the run searches nothing and says why; with
// a service-redirect host that cannot be reached, it says so and still brings the
// review's articles.
TEST(Program, ARunAgainstASampleServerStartedAloneSaysWhatStoppedIt) {
  struct Case {
    const char* name;
    bool userNumber;
    bool closedRedirect;
    const char* said;
    bool stores;
  };
  const Case cases[] = {
      {"no user number", false, false,
       "the user's number at the central server (the setting \"id\") is not set: no review is searched", false},
      {"service redirect unreachable", true, true,
       "the list of subscriptions the service manages could not be fetched from https://127.0.0.1:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramFolders folders(std::string("sample-alone-") + (c.userNumber ? "id" : "no-id"));
    SampleCentral::Options options;
    options.folder = folders.root + "sample";
    ASSERT_TRUE(MakeDirs(options.folder, 0700));
    SampleCentral server(BuiltInSampleCorpus(), options);
    folders.Set("DefaultServerHost", RegValue::Str(server.Host()));
    folders.Set("ExtraCaFile", RegValue::Str(server.CaFile()));
    if (c.userNumber) folders.Set("id", RegValue::Str(std::to_string(kSampleCentralUserId)));
    const int closed = ClosedPort();
    if (c.closedRedirect) folders.Set("serviceRedirectHost", RegValue::Str("127.0.0.1:" + std::to_string(closed)));
    ASSERT_TRUE(test::MakeProgramReviews(folders.data, {{"Energia", "energia"}}, {201, 202}));
    const Outcome o = RunProgram({"-DOGO", "DATA=" + folders.data}, folders);
    EXPECT_EQ(o.code, 0) << o.log;
    EXPECT_NE(o.log.find(c.said), std::string::npos) << o.log;
    if (c.closedRedirect) {
      EXPECT_NE(o.log.find(":" + std::to_string(closed) + "/cv_gp.php"), std::string::npos) << o.log;
    }
    EXPECT_EQ(!test::StoredArticleUrls(folders.data, "").empty(), c.stores) << o.log;
  }
}

TEST(Program, StartsItsAgentBesideItAndTellsItToQuitAtTheEnd) {
  const ProgramFolders folders("dogo-agent");
  folders.Set("DefaultServerHost", RegValue::Str("127.0.0.1:" + std::to_string(ClosedPort())));
  folders.Set("UnattendedRetries", RegValue::Dword(0));
  WriteFileAtomic(folders.data + "/Papers.cfg",
                  ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or(""));
  const Outcome o = RunProgram({"-DOGO", "DATA=" + folders.data}, folders);
  // The agent (no display here) said it keeps the schedule; automatic runs are off
  // in a fresh data folder, so the program that started it tells it to quit.
  EXPECT_NE(o.log.find("the agent keeps the schedule"), std::string::npos) << o.log;
  std::unique_ptr<InstanceLock> lock;
  for (int i = 0; i < 200 && !lock; ++i) {
    lock = InstanceLock::TryAcquire(EndpointLockPath(kAgentEndpoint));
    if (!lock) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(lock, nullptr) << "the agent still runs";
}

TEST(Program, TheAgentsScheduledRunStoresTheArticlesAndLeavesTheAgentIdle) {
  testing::CentralFixture server(&testing::SharedPki().Server());
  server.SetArticles("borsa", server.MakeArticles(testing::kFixtureSourceA, 1, 2, "Borsa"));
  const ProgramFolders folders("agent-run");
  ASSERT_TRUE(folders.UseCentral(server.Host(), testing::SharedPki().CaFile()));
  // The agent knows no DATA=: both programs use the default data folder of this
  // test's own data home.
  const std::string home = folders.root + "share";
  const std::string data = home + "/Clipvane/Data";
  MakeDirs(data, 0700);
  MakeReviews(data, {{"Borsa", "borsa"}});
  const std::string testData = DataFolder();
  SetDataFolder(data);
  const int64_t firstLastRun = test::WriteDueSchedule(server.Host());
  SetDataFolder(testData);
  ASSERT_GT(firstLastRun, 0);
  auto lastRun = [&] {
    SetDataFolder(data);
    CTimerData t;
    t.Load();
    SetDataFolder(testData);
    return t.lastRun;
  };

  const std::string binary = CV_CLIPVANE_BINARY;
  const std::string agent = binary.substr(0, binary.rfind('/') + 1) + "ClipvaneAgent";
  const std::string errFile = folders.root + "agent-stderr";
  const pid_t pid = test::SpawnProgram(agent, {"noDoYou"},
                                       {{"DISPLAY", ""},
                                        {"WAYLAND_DISPLAY", ""},
                                        {"CLIPVANE_REGISTRY_FILE", ""},
                                        {"XDG_CONFIG_HOME", folders.config},
                                        {"XDG_DATA_HOME", home}},
                                       errFile);
  ASSERT_GT(pid, 0);
  auto waitFor = [](const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 20 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };
  // The first tick, 15 s after the start, starts "Clipvane -DOGO"; the run ends with
  // its last run in "Timer" and the program gone.
  EXPECT_TRUE(waitFor([&] { return lastRun() > firstLastRun; }, 120)) << ReadWholeFile(errFile).value_or("");
  EXPECT_TRUE(waitFor([] { return InstanceLock::TryAcquire(EndpointLockPath(kMainEndpoint)) != nullptr; }, 60));
  EXPECT_EQ(StoredUrls(data), (std::vector<std::string>{server.ArticleUrl(testing::kFixtureSourceA, 1),
                                                        server.ArticleUrl(testing::kFixtureSourceA, 2)}));
  EXPECT_EQ(server.SearchForms().size(), 1u);

  // Idle again: today's news starts the program at once (which, without a display,
  // says so and ends).
  ChannelMessage news;
  news.kind = ChannelKind::kCommand;
  news.w = kCommandTodaysNews;
  EXPECT_EQ(SendChannelMessage(EndpointSocketPath(kAgentEndpoint), news, std::chrono::seconds(5)), 0);
  EXPECT_TRUE(waitFor([&] { return ReadWholeFile(errFile).value_or("").find("the windows cannot be opened") != std::string::npos; },
                      30))
      << ReadWholeFile(errFile).value_or("");
  ChannelMessage quit;
  quit.kind = ChannelKind::kQuit;
  if (!PostChannelMessage(EndpointSocketPath(kAgentEndpoint), quit)) ::kill(pid, SIGTERM);
  EXPECT_EQ(test::WaitForExit(pid), 0);
}

// The settings kept in a dotfiles folder: the settings store, "Options" and "Timer"
// are links to files there. A run writes each of them through its link: the links stay
// links, the files they lead to take the run's changes, and no file's mode is widened.
TEST(Program, SettingsFilesThatAreLinksAreWrittenThroughTheirLinks) {
  testing::CentralFixture server(&testing::SharedPki().Server());
  server.SetArticles("borsa", server.MakeArticles(testing::kFixtureSourceA, 1, 1, "Borsa"));
  const ProgramFolders folders("dogo-linked-settings");
  ASSERT_TRUE(folders.UseCentral(server.Host(), testing::SharedPki().CaFile()));
  MakeReviews(folders.data, {{"Borsa", "borsa"}});
  // A first run makes the three files; the user then moves them into the dotfiles
  // folder and links them back.
  Outcome o = RunProgram({"-DOGO", "DATA=" + folders.data}, folders);
  ASSERT_EQ(o.code, 0) << o.log;
  const std::string dotfiles = folders.root + "dotfiles/";
  ASSERT_TRUE(MakeDirs(dotfiles, 0700));
  struct Linked {
    std::string name, target, link;  // the program's name for it, the file in dotfiles, the link's text
  } linked[] = {
      {folders.config + "/Clipvane/registry", dotfiles + "registry", dotfiles + "registry"},
      {folders.data + "/Options", dotfiles + "Options", "../dotfiles/Options"},
      {folders.data + "/Timer", dotfiles + "Timer", dotfiles + "Timer"},
  };
  for (const Linked& l : linked) {
    ASSERT_EQ(std::rename(l.name.c_str(), l.target.c_str()), 0) << l.name;
    ASSERT_EQ(::chmod(l.target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(l.link.c_str(), l.name.c_str()), 0);
  }
  // What the next run is to write anew: a value of the settings store, the whole of
  // "Options", the time of the last run.
  {
    SettingsStore store(linked[0].target);
    ASSERT_TRUE(store.Delete(kProductKey, "bNewPrintView"));
  }
  // (Its first line: no automatic runs, so that the program tells its agent to quit.)
  ASSERT_TRUE(WriteFileAtomic(linked[1].target, "0\r\n"));
  ASSERT_TRUE(WriteFileAtomic(linked[2].target, "2001\r\n1\r\n1\r\n0\r\n0\r\n0\r\n08.00\r\n"));
  for (const Linked& l : linked) ASSERT_EQ(::chmod(l.target.c_str(), 0640), 0);

  o = RunProgram({"-DOGO", "DATA=" + folders.data}, folders);
  EXPECT_EQ(o.code, 0) << o.log;
  for (const Linked& l : linked) {
    SCOPED_TRACE(l.name);
    struct stat st {};
    ASSERT_EQ(::lstat(l.name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    if (S_ISLNK(st.st_mode)) EXPECT_EQ(std::filesystem::read_symlink(l.name).string(), l.link);
    ASSERT_EQ(::stat(l.target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777 & ~0640u, 0u) << "wider than the user's file was";
    EXPECT_EQ(st.st_mode & 0777 & ~0600u, 0u) << "wider than the program's settings are";
  }
  {
    SettingsStore store(linked[0].target);
    EXPECT_TRUE(store.Get(kProductKey, "bNewPrintView").has_value()) << "the settings were not written there";
  }
  const std::string options = ReadWholeFile(linked[1].target).value_or("");
  EXPECT_EQ(std::count(options.begin(), options.end(), '\n'), 42) << options;
  EXPECT_NE(ReadWholeFile(linked[2].target).value_or("").rfind("2001\r\n", 0), 0u) << "the run's time was not written";
  for (const auto& e : std::filesystem::directory_iterator(dotfiles))
    EXPECT_EQ(e.path().filename().string().find(".clipvane-new."), std::string::npos) << e.path();
}

TEST(Program, AnUnattendedRunWhoseSourceListCannotBeFetchedFailsWithoutAsking) {
  const ProgramFolders folders("dogo-empty");
  folders.Set("DefaultServerHost", RegValue::Str("127.0.0.1:" + std::to_string(ClosedPort())));
  const Outcome o = RunProgram({"-DOGO", "-DATA=" + folders.data}, folders);
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.log.find("the source list could not be restored"), std::string::npos) << o.log;
}

// A central server whose certificate this user does not trust (no "ExtraCaFile" for
// its authority): the start cannot fetch the source list, and the run ends with the
// failure code; the log line that says the catalogue was not installed names the
// certificate, as the window's connection error does.
TEST(Program, ASourceListRefusedForItsCertificateNamesTheCertificate) {
  testing::CentralFixture server(&testing::SharedPki().Server());
  const ProgramFolders folders("dogo-untrusted");
  folders.Set("DefaultServerHost", RegValue::Str(server.Host()));
  folders.Set("serviceRedirectHost", RegValue::Str(server.Host()));
  folders.Set("id", RegValue::Str("87"));
  const Outcome o = RunProgram({"-DOGO", "DATA=" + folders.data}, folders);
  EXPECT_EQ(o.code, 1) << o.log;
  std::istringstream lines(o.log);
  std::string said;
  for (std::string line; std::getline(lines, line);)
    if (line.find("source catalogue") != std::string::npos) said += line + "\n";
  EXPECT_NE(said.find("not installed"), std::string::npos) << o.log;
  EXPECT_NE(said.find("certificate"), std::string::npos) << o.log;
}

// The lines of a program's log, the agent's own lines left out (the agent the program
// starts writes to the same standard error, at moments of its own).
std::vector<std::string> ProgramLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.find("the agent") == std::string::npos) lines.push_back(line);
  return lines;
}

// An unattended run whose article pages could not all be fetched (the sites answer 404)
// did its work: it ends with code 0, and its log ends with one line that says the run
// has ended, counts the pages not fetched and says how to fetch them again. Every page
// failed, some did, none did.
TEST(Program, AnUnattendedRunCountsThePagesItCouldNotFetchInItsLastLine) {
  struct Case {
    const char* name;
    std::set<int> failing;
    std::string last;  // what the last line holds after "the download run has ended"
  } cases[] = {
      {"every page", {1, 2, 3}, ": 3 of 3 article pages could not be fetched"},
      {"one page", {2}, ": 1 of 3 article pages could not be fetched"},
      {"none", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CentralFixture server(&testing::SharedPki().Server());
    server.SetArticles("borsa", server.MakeArticles(testing::kFixtureSourceA, 1, 3, "Borsa"));
    server.SetFailingPages(c.failing);
    const ProgramFolders folders(std::string("dogo-pages-") + std::to_string(c.failing.size()));
    folders.Set("DefaultServerHost", RegValue::Str(server.Host()));
    folders.Set("serviceRedirectHost", RegValue::Str(server.Host()));
    folders.Set("ExtraCaFile", RegValue::Str(testing::SharedPki().CaFile()));
    folders.Set("id", RegValue::Str("87"));
    MakeReviews(folders.data, {{"Borsa", "borsa"}});
    const Outcome o = RunProgram({"-DOGO", "DATA=" + folders.data}, folders);
    EXPECT_EQ(o.code, 0) << o.log;
    const std::vector<std::string> lines = ProgramLines(o.log);
    ASSERT_FALSE(lines.empty());
    const std::string last = lines.back();
    EXPECT_EQ(last.find("Clipvane: the download run has ended" + c.last), 0u) << o.log;
    if (!c.failing.empty()) {
      EXPECT_NE(last.find("Ricarica"), std::string::npos) << last;
    } else {
      EXPECT_EQ(last, "Clipvane: the download run has ended") << o.log;
    }
    // Said once.
    size_t counted = 0;
    for (const auto& line : lines) counted += line.find("could not be fetched") != std::string::npos ? 1 : 0;
    EXPECT_EQ(counted, c.failing.empty() ? 0u : 1u) << o.log;
  }
}

TEST(Program, WindowedModesWithoutADisplayFailClearly) {
  const ProgramFolders folders("prop-nodisplay");
  WriteFileAtomic(folders.data + "/Papers.cfg",
                  ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or(""));
  const Outcome o = RunProgram({"-PROP", "-DATA=" + folders.data}, folders);
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.log.find("no display"), std::string::npos) << o.log;
}

// The context, taken apart: the endpoint goes before the controller, what was
// installed into the libraries is taken back, the lock goes last.
class WatchingController : public RunController {
 public:
  explicit WatchingController(bool& endpointClosedFirst) : closed_(endpointClosedFirst) {}
  ~WatchingController() override { closed_ = !EndpointAnswers(EndpointSocketPath(kMainEndpoint)); }
  void OnDogo(int64_t) override {}
  int64_t OnSetState(int64_t, int64_t) override { return 1; }
  void OnConnectionDone(int64_t) override {}
  void OnCommand(int64_t) override {}
  void OnClose() override {}

 private:
  bool& closed_;
};

class NullLoop : public ShellLoop {
 public:
  void Post(std::function<void()> task) override { task(); }
  void Quit(int) override {}
};

TEST(ShellContext, TakenApartInReverseOrder) {
  test::FakeWorld windows;  // splash and windows
  HeadlessPrompts prompts;
  NullLoop loop;
  bool endpointClosedFirst = false;
  SetRunControllerFactory([&](ShellContext&) { return std::make_unique<WatchingController>(endpointClosedFirst); });
  const std::string dir = FreshDataFolder("context-order", true);
  {
    ShellContext context(ParseCommandLine({"-PROP", "-DATA=" + dir}), ShellFrontEnd{prompts, windows, windows, loop},
                         std::make_unique<AbsentAgent>());
    const StartupResult r = context.Start();
    EXPECT_FALSE(r.runLoop);
    EXPECT_EQ(r.exitCode, kExitOk);
    EXPECT_TRUE(windows.Did("options dialog 0"));
    EXPECT_TRUE(EndpointAnswers(EndpointSocketPath(kMainEndpoint)));
    // While it lives the review list works on the program's services.
    EXPECT_NE(dynamic_cast<ProgramReviewServices*>(GetReviewServices()), nullptr);
    context.Shutdown();
    EXPECT_EQ(dynamic_cast<ProgramReviewServices*>(GetReviewServices()), nullptr);
  }
  SetRunControllerFactory(nullptr);
  EXPECT_TRUE(endpointClosedFirst);
  // The single-instance lock is free again.
  auto lock = InstanceLock::TryAcquire(EndpointLockPath(kMainEndpoint));
  EXPECT_NE(lock, nullptr);
}

}  // namespace
}  // namespace cv
