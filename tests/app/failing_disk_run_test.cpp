// The unattended run (Clipvane -DOGO, the program as a process of its own) on a data
// folder of stored articles whose disk starts failing during the run: every write
// fails with EIO from a byte budget on, as a failing USB disk or network share does,
// or every write that makes a file longer fails with ENOSPC, as a disk that fills up
// does. The reviews are asked again for today's news, so the run fetches every stored
// article again, and the deletion counter makes the close compact the article table.
// For every budget, from nothing to past what the run writes: the run ends with the
// failure code and names the cause, every article stored before is still there and
// live (read by the engine and by an outside FoxPro reader), and the table opens, also
// while the disk still refuses every write. A run that gives way to a start asking for
// the main window after the disk refused one of its changes fails too.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/shell_channel.h"
#include "central_fixture.h"
#include "full_disk_shim.h"
#include "net_test_support.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "platform/log.h"
#include "platform/xbase/write_seam.h"
#include "program_run.h"
#include "spawn_program.h"
#include "reviews/query_storage.h"
#include "reviews/review_tables.h"
#include "store/bz_helpers.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/registry.h"

namespace cv {
namespace {

constexpr const char* kArticleText = "Il testo dell'articolo";

std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The page an article's TEXT memo holds (the memo layout of the article table: a mark,
// the abstract's length and bytes, then the page, plain or packed with bzip2).
std::string PageOfMemo(const std::string& memo) {
  if (memo.size() < 6 || memo[0] != '\x01') return memo;
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(memo[i])); };
  const uint32_t abstract = byte(1) | (byte(2) << 8) | (byte(3) << 16) | (byte(4) << 24);
  const size_t at = 5 + (abstract > 0 && abstract < 10240 ? abstract : 0);
  if (at > memo.size()) return {};
  const std::string payload = memo.substr(at);
  std::string page;
  if (payload.rfind("BZh", 0) == 0 && Bunzip2Buffer(payload.data(), payload.size(), page)) return page;
  return payload;
}

// The addresses of the live articles whose page holds `text`, as python3-dbfread reads
// ARTICLES.DBF and its memo file; `*why` says what went wrong.
std::set<std::string> UrlsByOutsideReader(const std::string& folder, const std::string& text, std::string* why) {
  std::set<std::string> urls;
  const std::string cmd = "/usr/bin/python3 " CV_TEST_TOOLS_DIR "/../store/read_tables.py '" + folder +
                          "/ARTICLES.DBF' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) {
    *why = "the reader does not start";
    return urls;
  }
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  std::istringstream lines(out);
  std::string line;
  int urlField = -1, textField = -1;
  while (std::getline(lines, line)) {
    std::vector<std::string> parts;
    std::stringstream fields(line.rfind("FIELDS ", 0) == 0 ? line.substr(7) : line);
    for (std::string part; std::getline(fields, part, line.rfind("FIELDS ", 0) == 0 ? ',' : '|');)
      parts.push_back(part);
    if (line.rfind("FIELDS ", 0) == 0) {
      for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "URL") urlField = static_cast<int>(i) + 1;
        if (parts[i] == "TEXT") textField = static_cast<int>(i) + 1;
      }
      continue;
    }
    if (parts.empty() || parts[0] != "-" || urlField < 0 || textField < 0 ||
        static_cast<int>(parts.size()) <= std::max(urlField, textField))
      continue;
    std::string url = Unhex(parts[static_cast<size_t>(urlField)]);
    while (!url.empty() && url.back() == ' ') url.pop_back();
    if (PageOfMemo(Unhex(parts[static_cast<size_t>(textField)])).find(text) != std::string::npos) urls.insert(url);
  }
  if (urlField < 0) *why = "the reader read no table: " + out.substr(0, 400);
  return urls;
}

// The lines of a log that name `cause`, each with how often it came.
std::map<std::string, int> LinesNaming(const std::string& log, const std::string& cause) {
  std::map<std::string, int> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find(cause) != std::string::npos) ++lines[line];
  return lines;
}

// The last line of a log that is not the agent's (the agent the program starts writes
// to the same standard error).
std::string LastLine(const std::string& log) {
  std::istringstream in(log);
  std::string last;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.find("the agent") == std::string::npos) last = line;
  return last;
}

// What the log says of the failure: the cause named, and said once (each line that
// names it at most twice: a table may be refused once by the run and once by the
// close), not once per article.
std::string FailureSaid(const std::string& log, const std::string& cause) {
  const std::map<std::string, int> lines = LinesNaming(log, cause);
  if (lines.empty()) return "the log does not name the cause \"" + cause + "\"";
  int total = 0;
  for (const auto& [line, count] : lines) {
    total += count;
    if (count > 2) return "said " + std::to_string(count) + " times: " + line;
  }
  if (total > 12) return "the cause is named in " + std::to_string(total) + " lines";
  return {};
}

class FailingDiskRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing::CentralFixture(&testing::SharedPki().Server());
    server_->SetArticles("borsa", server_->MakeArticles(testing::kFixtureSourceA, 1, 12, "Borsa"));
    server_->SetArticles("meteo", server_->MakeArticles(testing::kFixtureSourceB, 101, 10, "Meteo"));
  }
  static void TearDownTestSuite() {
    base_.reset();
    delete server_;
    server_ = nullptr;
  }

  // A program folder holding what an earlier unattended run stored (made once).
  void MakeBaseline() {
    if (base_) return;
    base_ = std::make_unique<test::ProgramFolders>("failing-disk-base");
    Configure(*base_);
    ASSERT_TRUE(test::MakeProgramReviews(base_->data, {{"Borsa", "borsa"}, {"Meteo", "meteo"}},
                                         {testing::kFixtureSourceA, testing::kFixtureSourceB}));
    const test::ProgramOutcome o = test::RunProgram({"-DOGO", "DATA=" + base_->data}, *base_);
    ASSERT_EQ(o.code, 0) << o.log;
    stored_ = test::StoredArticleUrls(base_->data, kArticleText);
    ASSERT_EQ(stored_.size(), 22u);
    std::string why;
    ASSERT_EQ(UrlsByOutsideReader(base_->data, kArticleText, &why).size(), stored_.size()) << why;
    // Today's news asked again from the start of the day ("Tutte le notizie..."): the
    // run fetches every stored article anew.
    {
      CCBData db(base_->data + "/");
      db.compactOnClose = false;
      AttachReviewTables(db);
      std::tm today{};
      ASSERT_TRUE(ToLocalTime(NowSeconds(), today));
      const int64_t midnight = FromLocalTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, 0, 0, 0);
      review_store::WriteReloadDates(true, {}, 2, midnight);
      DetachReviewTables();
    }
    // Enough deletions counted that the close compacts the article table in full.
    ASSERT_TRUE(base_->Set("nArticleDeteles", RegValue::Dword(12000)));
    tableBytes_ = 0;
    for (const char* ext : {".DBF", ".FPT", ".CDX"})
      tableBytes_ += std::filesystem::file_size(base_->data + "/ARTICLES" + ext);
  }

  void Configure(const test::ProgramFolders& f) {
    ASSERT_TRUE(f.UseCentral(server_->Host(), testing::SharedPki().CaFile()));
  }

  // A copy of the baseline folder for one row.
  std::unique_ptr<test::ProgramFolders> Copy(const std::string& name) {
    auto f = std::make_unique<test::ProgramFolders>(name);
    std::filesystem::remove_all(f->root);
    std::filesystem::copy(base_->root, f->root, std::filesystem::copy_options::recursive);
    return f;
  }

  // The same with no deletion counted, so that the close compacts nothing.
  std::unique_ptr<test::ProgramFolders> CopyWithoutCompaction(const std::string& name) {
    auto f = Copy(name);
    EXPECT_TRUE(f->Set("nArticleDeteles", RegValue::Dword(0)));
    return f;
  }

  // Runs the program on `f` with the disk failing from `budget` on; the bytes it
  // counted against the budget.
  test::ProgramOutcome RunFailing(const test::ProgramFolders& f, test::DiskFault fault, uint64_t budget,
                                  uint64_t* counted = nullptr) {
    const std::string report = f.root + "disk-report";
    ::unlink(report.c_str());
    const test::ProgramOutcome o =
        test::RunProgram({"-DOGO", "DATA=" + f.data}, f,
                         {{"LD_PRELOAD", CV_FAILING_DISK_PRELOAD},
                          {test::kFailingDiskVariable, test::FailingDiskSetting(f.data, fault, budget)},
                          {test::kFailingDiskReport, report}});
    if (counted) {
      *counted = 0;
      std::istringstream lines(ReadWholeFile(report).value_or(""));
      std::string program;
      uint64_t bytes = 0;
      long refused = 0;
      while (lines >> program >> bytes >> refused)
        if (program == "Clipvane") *counted = bytes;
    }
    return o;
  }

  static testing::CentralFixture* server_;
  static std::unique_ptr<test::ProgramFolders> base_;
  static std::vector<std::string> stored_;
  static uint64_t tableBytes_;
};

testing::CentralFixture* FailingDiskRun::server_ = nullptr;
std::unique_ptr<test::ProgramFolders> FailingDiskRun::base_;
std::vector<std::string> FailingDiskRun::stored_;
uint64_t FailingDiskRun::tableBytes_ = 0;

size_t Kept(const std::vector<std::string>& before, const std::vector<std::string>& now) {
  size_t n = 0;
  for (const std::string& url : before) n += std::count(now.begin(), now.end(), url) > 0 ? 1 : 0;
  return n;
}

TEST_F(FailingDiskRun, EveryArticleStoredBeforeOutlivesADiskThatFailsDuringTheRun) {
  MakeBaseline();
  if (HasFatalFailure() || IsSkipped()) return;
  for (const test::DiskFault fault : {test::DiskFault::kIoError, test::DiskFault::kNoSpace}) {
    const std::string kind = fault == test::DiskFault::kIoError ? "eio" : "nospace";
    const std::string cause = std::strerror(fault == test::DiskFault::kIoError ? EIO : ENOSPC);
    // What a run writes when nothing fails (for kNoSpace: what it adds to files).
    uint64_t total = 0;
    {
      auto f = Copy("failing-disk-" + kind + "-clean");
      const test::ProgramOutcome o = RunFailing(*f, fault, uint64_t{1} << 60, &total);
      EXPECT_EQ(o.code, 0) << o.log;
      EXPECT_EQ(Kept(stored_, test::StoredArticleUrls(f->data, kArticleText)), stored_.size());
    }
    ASSERT_GT(total, 0u) << kind;
    std::vector<uint64_t> budgets = {0,           total / 8,   total / 4,         total / 2,
                                     3 * total / 4, tableBytes_, total - total / 32};
    std::sort(budgets.begin(), budgets.end());
    budgets.erase(std::unique(budgets.begin(), budgets.end()), budgets.end());
    for (const uint64_t budget : budgets) {
      if (budget >= total) continue;
      const std::string where = kind + " from byte " + std::to_string(budget);
      SCOPED_TRACE(where);
      auto f = Copy("failing-disk-" + kind + "-" + std::to_string(budget));
      const test::ProgramOutcome o = RunFailing(*f, fault, budget);
      // The next start while the disk still refuses every write.
      const test::ProgramOutcome again = RunFailing(*f, fault, 0);
      std::string why;
      const std::set<std::string> byReader = UrlsByOutsideReader(f->data, kArticleText, &why);
      size_t keptByReader = 0;
      for (const std::string& url : stored_) keptByReader += byReader.count(url);
      std::string readLog;
      const auto previousSink = SetLogSink([&](const std::string& line) { readLog += line + "\n"; });
      // Read by the engine while every write is still refused, then once writes work.
      xbase::SetWriteSeam([](int, uint64_t, size_t) { return EIO; });
      xbase::SetSyncSeam([](int) { return EIO; });
      const size_t keptWhileRefused = Kept(stored_, test::StoredArticleUrls(f->data, kArticleText));
      xbase::SetWriteSeam(nullptr);
      xbase::SetSyncSeam(nullptr);
      const size_t kept = Kept(stored_, test::StoredArticleUrls(f->data, kArticleText));
      SetLogSink(previousSink);
      std::cout << "[ figures ] " << where << " (the table " << tableBytes_ << " bytes, the run " << total
                << "): exit " << o.code << ", " << kept << " of " << stored_.size() << " kept (outside reader "
                << keptByReader << ", while writes fail " << keptWhileRefused << "); next start exit " << again.code
                << "\n";
      EXPECT_EQ(o.code, 1) << o.log;
      EXPECT_EQ(FailureSaid(o.log, cause), "") << o.log;
      EXPECT_EQ(again.code, 1) << again.log;
      EXPECT_EQ(kept, stored_.size()) << o.log << again.log << readLog;
      EXPECT_EQ(keptByReader, stored_.size()) << why << "\n" << o.log << again.log;
      EXPECT_EQ(keptWhileRefused, stored_.size()) << o.log << again.log << readLog;
    }
  }
}

// A disk that fills up during a run whose articles are all stored again in their own
// places: the tables take every change, but the files the run writes anew (the time
// of the run in "Timer", the settings) are refused. The run did not do all its work:
// it ends with the failure code and its log names what was not written, once.
TEST_F(FailingDiskRun, ARunWhoseArticlesFitInPlaceOnAFullDiskFailsAndSaysWhatWasNotWritten) {
  MakeBaseline();
  if (HasFatalFailure() || IsSkipped()) return;
  uint64_t total = 0;
  {
    auto f = CopyWithoutCompaction("in-place-clean");
    const test::ProgramOutcome o = RunFailing(*f, test::DiskFault::kNoSpace, uint64_t{1} << 60, &total);
    ASSERT_EQ(o.code, 0) << o.log;
  }
  const std::string cause = std::strerror(ENOSPC);
  for (const uint64_t budget : {uint64_t{0}, total / 2}) {
    const std::string where = "no space from byte " + std::to_string(budget) + " of " + std::to_string(total);
    SCOPED_TRACE(where);
    auto f = CopyWithoutCompaction("in-place-" + std::to_string(budget));
    const test::ProgramOutcome o = RunFailing(*f, test::DiskFault::kNoSpace, budget);
    std::cout << "[ figures ] " << where << ": exit " << o.code << "\n";
    EXPECT_EQ(o.code, 1) << o.log;
    EXPECT_NE(o.log.find("the file " + f->data + "/Timer was not written: " + cause), std::string::npos) << o.log;
    EXPECT_EQ(FailureSaid(o.log, cause), "") << o.log;
    EXPECT_EQ(Kept(stored_, test::StoredArticleUrls(f->data, kArticleText)), stored_.size()) << o.log;
    // One account of the end: never "has ended" beside the failure, which is the last
    // line; and each file or table the disk refused is named in one line.
    EXPECT_EQ(o.log.find("the download run has ended"), std::string::npos) << o.log;
    EXPECT_EQ(LastLine(o.log).find("Clipvane: the download run ends with a failure: "), 0u) << o.log;
    for (const std::string& refused : {f->data + "/Options", f->data + "/Timer", std::string("table QUERIES")})
      EXPECT_LE(LinesNaming(o.log, refused).size(), 1u) << refused << "\n" << o.log;
  }
}

// A run without a window gives way to a start that asks for the main window after
// the disk refused one of its changes (the settings the version check writes, on a disk
// with no space left; the search then waits to try again): it did not store what it
// should have, so it ends with the failure code, not the code of a run that gave way,
// and its one line says both. The start's messages are sent as a start sends them.
TEST_F(FailingDiskRun, ARunThatGivesWayAfterTheDiskRefusedAChangeFailsAndSaysBoth) {
  MakeBaseline();
  if (HasFatalFailure() || IsSkipped()) return;
  auto f = CopyWithoutCompaction("gives-way");
  server_->searchesBeforeFailure = 0;
  const std::string errFile = f->root + "program-stderr";
  const pid_t pid = test::SpawnProgram(
      CV_CLIPVANE_BINARY, {"-DOGO", "DATA=" + f->data},
      {{"DISPLAY", ""},
       {"WAYLAND_DISPLAY", ""},
       {"CLIPVANE_REGISTRY_FILE", ""},
       {"XDG_CONFIG_HOME", f->config},
       {"LD_PRELOAD", CV_FAILING_DISK_PRELOAD},
       {test::kFailingDiskVariable, test::FailingDiskSetting(f->data, test::DiskFault::kNoSpace, 0)}},
      errFile);
  ASSERT_GT(pid, 0);
  const auto log = [&] { return ReadWholeFile(errFile).value_or(""); };
  bool waiting = false;
  for (int i = 0; i < 1200 && !waiting; ++i) {
    waiting = log().find("a new try in 5 minutes") != std::string::npos;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool refusedBefore = log().find("/Options was not written") != std::string::npos;
  // What a start that opens the main window sends: the bring-forward, then the close.
  const auto icon = SendChannelMessage(EndpointSocketPath(kMainEndpoint),
                                       {ChannelKind::kIcon, 0, kTrayDoubleClick, ""}, std::chrono::seconds(10));
  const auto close = SendChannelMessage(EndpointSocketPath(kMainEndpoint),
                                        {ChannelKind::kClose, kCloseToGiveWay, 0, ""}, std::chrono::seconds(10));
  if (!close) ::kill(pid, SIGTERM);  // never left waiting
  const int code = test::WaitForExit(pid);
  server_->searchesBeforeFailure = -1;
  ASSERT_TRUE(waiting) << log();
  ASSERT_TRUE(refusedBefore) << log();
  EXPECT_EQ(icon.value_or(-9), kUnattendedRunUnderWay);
  EXPECT_EQ(close.value_or(-9), 1);
  EXPECT_EQ(code, 1) << log();
  const std::map<std::string, int> givesWay = LinesNaming(log(), "gives way");
  ASSERT_EQ(givesWay.size(), 1u) << log();
  EXPECT_EQ(givesWay.begin()->second, 1) << log();
  EXPECT_NE(givesWay.begin()->first.find("were not stored"), std::string::npos) << log();
  EXPECT_EQ(LastLine(log()), givesWay.begin()->first) << log();
}

// The program killed in the middle of its run, at a write of its tables (as a kill -9
// or a machine that stops): the next start repairs what the interrupted store left by
// rebuilding the index alone (the data and memo files are the same files afterwards),
// runs, and every article stored before is there.
TEST_F(FailingDiskRun, AProgramKilledInTheMiddleOfAStoreCostsTheNextStartAnIndexRebuildAlone) {
  MakeBaseline();
  if (HasFatalFailure() || IsSkipped()) return;
  // The run brings new articles besides those stored (new keys for the index), and the
  // program's agent is told to quit at the end whatever happens.
  auto articles = server_->MakeArticles(testing::kFixtureSourceA, 1, 12, "Borsa");
  const auto added = server_->MakeArticles(testing::kFixtureSourceA, 51, 8, "Borsa");
  articles.insert(articles.end(), added.begin(), added.end());
  server_->SetArticles("borsa", articles);
  struct Restore {
    ~Restore() {
      server_->SetArticles("borsa", server_->MakeArticles(testing::kFixtureSourceA, 1, 12, "Borsa"));
      ChannelMessage quit;
      quit.kind = ChannelKind::kQuit;
      PostChannelMessage(EndpointSocketPath(kAgentEndpoint), quit);
      std::unique_ptr<InstanceLock> lock;
      for (int i = 0; i < 600 && !lock; ++i) {
        lock = InstanceLock::TryAcquire(EndpointLockPath(kAgentEndpoint));
        if (!lock) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_NE(lock, nullptr) << "the agent still runs";
    }
  } restore;
  // The writes of a run that is not killed.
  uint64_t total = 0;
  {
    auto f = CopyWithoutCompaction("killed-clean");
    const test::ProgramOutcome o = RunFailing(*f, test::DiskFault::kKill, uint64_t{1} << 60, &total);
    ASSERT_EQ(o.code, 0) << o.log;
  }
  const auto inode = [](const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  int repaired = 0;
  for (const uint64_t budget : {total / 6, 2 * total / 6, 3 * total / 6, 4 * total / 6, 5 * total / 6}) {
    const std::string where = "killed at write " + std::to_string(budget + 1) + " of " + std::to_string(total);
    SCOPED_TRACE(where);
    auto f = CopyWithoutCompaction("killed-" + std::to_string(budget));
    const test::ProgramOutcome killed = RunFailing(*f, test::DiskFault::kKill, budget);
    EXPECT_EQ(killed.code, -1) << "the program was not killed\n" << killed.log;
    const ino_t dbf = inode(f->data + "/ARTICLES.DBF"), fpt = inode(f->data + "/ARTICLES.FPT");
    const test::ProgramOutcome next = test::RunProgram({"-DOGO", "DATA=" + f->data}, *f);
    const bool repair = next.log.find("the table ARTICLES was left damaged") != std::string::npos;
    repaired += repair ? 1 : 0;
    // The file the program was about to write when it was killed.
    std::string file = "?";
    if (const size_t at = killed.log.find("killed before a write of "); at != std::string::npos) {
      file = killed.log.substr(at, killed.log.find('\n', at) - at);
      file = file.substr(file.rfind('/') + 1);
    }
    std::cout << "[ figures ] " << where << " (" << file << "): next start exit " << next.code
              << (repair ? ", the article table repaired" : ", nothing to repair") << "\n";
    EXPECT_EQ(next.code, 0) << next.log;
    EXPECT_EQ(inode(f->data + "/ARTICLES.DBF"), dbf) << "the data file was copied\n" << next.log;
    EXPECT_EQ(inode(f->data + "/ARTICLES.FPT"), fpt) << "the memo file was copied\n" << next.log;
    EXPECT_EQ(Kept(stored_, test::StoredArticleUrls(f->data, kArticleText)), stored_.size()) << next.log;
    std::string why;
    const std::set<std::string> byReader = UrlsByOutsideReader(f->data, kArticleText, &why);
    size_t keptByReader = 0;
    for (const std::string& url : stored_) keptByReader += byReader.count(url);
    EXPECT_EQ(keptByReader, stored_.size()) << why;
  }
  EXPECT_GT(repaired, 0) << "no kill met a store of the article table";
}

}  // namespace
}  // namespace cv
