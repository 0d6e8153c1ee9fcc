// One article table used by several processes at once: the lock beside the table that
// every process shares whatever its environment, a reader beside a writer, a writer
// killed in the middle of a change, and a repair while another process waits to write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "platform/xbase/cdx_index.h"
#include "platform/xbase/write_seam.h"
#include "store/table_repair.h"
#include "tables_fixture.h"

namespace cv {
namespace {

// A pipe between the test and a child: one byte a message.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  void Send(char c) const { EXPECT_EQ(::write(fd[1], &c, 1), 1); }
  char Receive() const {
    char c = 0;
    return ::read(fd[0], &c, 1) == 1 ? c : '\0';
  }
  int fd[2] = {-1, -1};
};

// Runs `body` in a child process and gives its pid; the child's exit code is what
// `body` returns (an exception or a failed check inside counts as 99).
pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another user session's environment: other runtime, temporary and lock folders.
void UseAnotherEnvironment(const std::string& dir) {
  const std::string other = dir + "other-env/";
  MakeDirs(other);
  ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  ::setenv("TMPDIR", other.c_str(), 1);
  ::setenv("CLIPVANE_LOCK_DIR", other.c_str(), 1);
}

// An article whose every field and page carry one version, so that a record read
// half from one version and half from another shows.
void Fill(CCBArticle& a, int key, int version) {
  const std::string v = "k" + std::to_string(key) + "v" + std::to_string(version);
  a.reviewId = 1 + key % 5;
  a.date = static_cast<time_t>(FromLocalTime(2024, 3, 1 + key % 28, 0, 0, 0));
  a.artDate = a.date;
  a.title = v;
  a.url = "http://example.org/" + std::to_string(key);
  a.source = "Fonte";
  a.author = v;
  a.text = "<p>" + v + "</p>" + std::string(300 + key % 700, 'x') + v;
}

// True when the current record is one version of one article throughout.
bool Consistent(const CCBArticle& a) {
  const std::string& v = a.title;
  return !v.empty() && a.author == v && a.text.size() > 2 * v.size() && a.text.compare(3, v.size(), v) == 0 &&
         a.text.compare(a.text.size() - v.size(), v.size(), v) == 0;
}

class TableSharing : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    OpenDatabase();
    ASSERT_TRUE(a().Create());
  }
  CCBArticle& a() { return db_->articles; }

  // Appends articles keys [from, to) through a wrapper of its own; true when all went.
  static bool Append(const std::string& dir, int from, int to) {
    CCBData db(dir);
    db.compactOnClose = false;
    if (!db.articles.Open(0)) return false;
    bool ok = true;
    for (int k = from; k < to && ok; ++k) {
      ok = db.articles.AddNew();
      Fill(db.articles, k, 1);
      ok = ok && db.articles.Update();
    }
    return db.articles.Close() && ok;
  }

  // The titles of the live records, read whole.
  std::multiset<std::string> LiveTitles() {
    std::multiset<std::string> titles;
    EXPECT_TRUE(a().Open(1));
    for (long r = 1; r <= a().table()->RecordCount(); ++r) {
      EXPECT_TRUE(a().Go(r));
      if (!a().table()->Deleted()) titles.insert(a().title);
    }
    a().Close();
    return titles;
  }
};

TEST_F(TableSharing, TheLockIsTheTablesWhateverTheEnvironment) {
  Pipe held, done;
  const std::string dir = dir_;
  const pid_t child = Spawn([&] {
    UseAnotherEnvironment(dir);
    CCBData db(dir);
    db.compactOnClose = false;
    if (!db.articles.Open(0)) return 1;
    held.Send('h');
    done.Receive();
    db.articles.Close();
    return 0;
  });
  ASSERT_EQ(held.Receive(), 'h');
  SWMRG mine;
  ASSERT_TRUE(mine.CreateForFile(a().LockFile(), nullptr));
  EXPECT_FALSE(mine.LockRead(0)) << "the other session's writer holds the table";
  done.Send('d');
  EXPECT_EQ(Wait(child), 0);
  EXPECT_TRUE(mine.LockRead(0));
  mine.UnlockRead();
}

TEST_F(TableSharing, ATableWhoseLockCannotBeHadIsNotOpened) {
  // A link in place of the lock file is never followed, and nothing opens unlocked.
  ASSERT_EQ(::symlink("/dev/null", a().LockFile().c_str()), 0);
  a().lock()->Destroy();
  EXPECT_FALSE(a().Open(0));
  EXPECT_EQ(a().last_error(), kErrTableLock);
  EXPECT_NE(a().lock_error().find("ARTICLES.lck"), std::string::npos) << a().lock_error();
  EXPECT_FALSE(a().Open(1));
  ::unlink(a().LockFile().c_str());
  EXPECT_TRUE(a().Open(0));
  a().Close();
}

// A writer in another session appends, rewrites and deletes while this process reads
// the table over and over, by record and by the ID tag: every record read is one
// version of one article, and the last read sees exactly what the writer left.
TEST_F(TableSharing, AReaderBesideAWriterOfAnotherSessionNeverSeesATornRecord) {
  ASSERT_TRUE(Append(dir_, 0, 40));
  const std::string dir = dir_;
  Pipe started;
  const pid_t child = Spawn([&] {
    UseAnotherEnvironment(dir);
    CCBData db(dir);
    db.compactOnClose = false;
    CCBArticle& w = db.articles;
    std::mt19937 random(7);
    std::map<int, int> versions;  // key -> version of the live articles
    for (int k = 0; k < 40; ++k) versions[k] = 1;
    int next = 40;
    started.Send('s');
    for (int step = 0; step < 400; ++step) {
      if (!w.Open(0)) return 2;
      const int what = static_cast<int>(random() % 3);
      if (what == 0 || versions.size() < 10) {
        if (!w.AddNew()) return 3;
        Fill(w, next, 1);
        if (!w.Update()) return 4;
        versions[next++] = 1;
      } else {
        auto it = versions.begin();
        std::advance(it, static_cast<long>(random() % versions.size()));
        // Found through its review's tag entries by its title, as the program finds rows.
        const std::string title = "k" + std::to_string(it->first) + "v" + std::to_string(it->second);
        bool found = w.Seek(1, std::to_string(1 + it->first % 5), "ID");
        while (found && w.title != title) found = w.Next();
        if (!found) return 5;
        if (what == 1) {
          Fill(w, it->first, ++it->second);
          if (!w.Update()) return 6;
        } else {
          w.DeleteRecord();
          versions.erase(it);
        }
      }
      w.Close();
      // A pause as between two articles of a run, in which the reader gets its turn.
      ::usleep(1000);
    }
    // What the reader must see at the end, one line a live article.
    const std::string expected = dir + "expected.txt";
    FILE* f = std::fopen(expected.c_str(), "w");
    for (const auto& [k, v] : versions) std::fprintf(f, "k%dv%d\n", k, v);
    std::fclose(f);
    return 0;
  });
  ASSERT_EQ(started.Receive(), 's');
  long rows = 0, torn = 0, passes = 0;
  int status = -1;
  for (;;) {
    const bool writerDone = ::waitpid(child, &status, WNOHANG) == child;
    ASSERT_TRUE(a().Open(1));
    for (long r = 1; r <= a().table()->RecordCount(); ++r) {
      ASSERT_TRUE(a().Go(r));
      if (a().table()->Deleted()) continue;
      ++rows;
      if (!Consistent(a())) ++torn;
    }
    for (int review = 1; review <= 5; ++review) {
      for (bool row = a().Seek(1, std::to_string(review), "ID"); row; row = a().Next()) {
        ++rows;
        if (a().table()->Deleted() || a().reviewId != review || !Consistent(a())) ++torn;
      }
    }
    a().Close();
    ++passes;
    if (writerDone) break;
    // Readers do not hold back a waiting writer: a reader that never paused would keep
    // the writer out, as no window of the program does.
    ::usleep(500);
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(torn, 0) << "of " << rows << " rows in " << passes << " passes";
  std::multiset<std::string> expected;
  std::ifstream in(dir_ + "expected.txt");
  for (std::string line; std::getline(in, line);) expected.insert(line);
  EXPECT_EQ(LiveTitles(), expected);
  std::printf("%ld rows read in %ld passes while the writer worked\n", rows, passes);
}

// A writer killed while it sits idle after its last store (kill -9, or the power cut
// once the store was synced) leaves nothing to repair: the next open opens the table
// as it is, without a repair, and the article stored last is there.
// (The last stores may also be a series of them, which reaches the disk at its end.)
TEST_F(TableSharing, AWriterKilledWhileIdleAfterItsStoreLeavesNothingToRepair) {
  ASSERT_TRUE(Append(dir_, 0, 30));
  int key = 30;
  for (const int series : {0, 3}) {
    SCOPED_TRACE(series == 0 ? "one store" : "a series of stores");
    const int first = key, last = key + (series == 0 ? 1 : series);
    key = last;
    Pipe stored;
    const std::string dir = dir_;
    const pid_t child = Spawn([&] {
      CCBData db(dir);
      db.compactOnClose = false;
      if (!db.articles.Open(0)) return 1;
      if (series > 0) db.articles.BeginStoreSeries();
      for (int k = first; k < last; ++k) {
        if (!db.articles.AddNew()) return 1;
        Fill(db.articles, k, 1);
        if (!db.articles.Update()) return 2;
      }
      if (series > 0 && !db.articles.EndStoreSeries()) return 3;
      // The table stays open for writing, with nothing going on.
      stored.Send('s');
      for (;;) ::pause();
    });
    ASSERT_EQ(stored.Receive(), 's');
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    EXPECT_EQ(Wait(child), 128 + SIGKILL);
    EXPECT_TRUE(a().OpenFile(1, 1)) << "the killed writer left a trace to repair (" << a().last_error() << ")";
    a().CloseTable();
    int repairs = 0;
    SetDeadWriterRepairRunner([&](const std::string&, const std::function<bool()>& repair) {
      ++repairs;
      return repair();
    });
    const std::multiset<std::string> titles = LiveTitles();
    SetDeadWriterRepairRunner(nullptr);
    EXPECT_EQ(repairs, 0);
    for (int k = 0; k < last; ++k) EXPECT_EQ(titles.count("k" + std::to_string(k) + "v1"), 1u) << k;
  }
}

// A writer killed in the middle of a store (before each of its writes in turn) leaves
// at most the traces of that store: the next open of a running process repairs them
// by rebuilding the index from the records, without copying the data and memo files
// (they are the same files afterwards), keeps every article stored before, and the
// index agrees with the records again.
TEST_F(TableSharing, AWriterKilledInTheMiddleOfAStoreCostsARepairOfTheIndexAlone) {
  ASSERT_TRUE(Append(dir_, 0, 30));
  const std::string base = dir_ + "killed-base/";
  ASSERT_TRUE(MakeDirs(base));
  for (const char* ext : {".DBF", ".FPT", ".CDX"})
    std::filesystem::copy_file(a().GetPath() + ext, base + "ARTICLES" + ext);
  auto inode = [](const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  int repairedRuns = 0;
  for (int cut = 1;; ++cut) {
    SCOPED_TRACE("killed before write " + std::to_string(cut) + " of the store");
    a().Close();
    for (const char* ext : {".DBF", ".FPT", ".CDX"}) {
      std::filesystem::remove(a().GetPath() + ext);
      std::filesystem::copy_file(base + "ARTICLES" + ext, a().GetPath() + ext);
    }
    const std::string dir = dir_;
    const pid_t child = Spawn([&] {
      CCBData db(dir);
      db.compactOnClose = false;
      if (!db.articles.Open(0) || !db.articles.AddNew()) return 1;
      Fill(db.articles, 30, 1);
      int writes = 0;
      xbase::SetWriteSeam([&](int, uint64_t, size_t) {
        if (++writes == cut) ::raise(SIGKILL);
        return 0;
      });
      db.articles.Update();
      // The store ended before the cut: every cut point has been tried.
      return 3;
    });
    const int ended = Wait(child);
    if (ended == 3) break;
    ASSERT_EQ(ended, 128 + SIGKILL);
    const ino_t dbf = inode(a().GetPath() + ".DBF"), fpt = inode(a().GetPath() + ".FPT");
    const bool damaged = !a().OpenFile(1, 1);
    const int seen = a().last_error();
    a().CloseTable();
    if (damaged) {
      EXPECT_TRUE(seen == xbase::kErrIndexInterrupted || seen == xbase::kErrRecordCount) << seen;
    }
    std::string repaired;
    SetDeadWriterRepairRunner([&](const std::string& table, const std::function<bool()>& repair) {
      repaired = table;
      return repair();
    });
    const std::multiset<std::string> titles = LiveTitles();
    SetDeadWriterRepairRunner(nullptr);
    EXPECT_EQ(repaired, damaged ? "ARTICLES" : "") << "repaired only when the store left its traces";
    repairedRuns += damaged ? 1 : 0;
    EXPECT_EQ(inode(a().GetPath() + ".DBF"), dbf) << "the data file was copied";
    EXPECT_EQ(inode(a().GetPath() + ".FPT"), fpt) << "the memo file was copied";
    for (int k = 0; k < 30; ++k) EXPECT_EQ(titles.count("k" + std::to_string(k) + "v1"), 1u) << k;
    EXPECT_LE(titles.count("k30v1"), 1u);
    EXPECT_EQ(titles.size(), 30u + titles.count("k30v1"));
    // The index agrees with the records again.
    ASSERT_TRUE(a().Open(1));
    std::string why;
    xbase::CdxIndex* cdx = xbase::CdxIndex::Of(*a().table());
    ASSERT_NE(cdx, nullptr);
    EXPECT_EQ(cdx->Verify(&why), 0) << why;
    a().Close();
    if (HasFailure()) return;
  }
  EXPECT_GT(repairedRuns, 0) << "no cut left a trace to repair";
}

// The repair holds the writer side from its first read to the rename: a process that
// asks to write meanwhile waits, then writes into the repaired table.
TEST_F(TableSharing, ARepairKeepsAWaitingWriterOutUntilItIsDone) {
  ASSERT_TRUE(Append(dir_, 0, 300));
  const std::string dir = dir_;
  Pipe go, trying;
  const pid_t child = Spawn([&] {
    go.Receive();
    trying.Send('t');
    return Append(dir, 300, 340) ? 0 : 1;
  });
  struct Sink : xbase::ProgressSink {
    std::function<void()> first;
    void Range(long, long) override {}
    void Position(long p) override {
      if (p == 1 && first) std::exchange(first, nullptr)();
    }
  } progress;
  progress.first = [&] {
    // The copy has begun: the other process now asks for the table and must wait.
    go.Send('g');
    EXPECT_EQ(trying.Receive(), 't');
    ::usleep(200 * 1000);
  };
  ASSERT_TRUE(RepairTable(a(), &progress));
  EXPECT_EQ(Wait(child), 0);
  const std::multiset<std::string> titles = LiveTitles();
  EXPECT_EQ(titles.size(), 340u);
  for (int k = 0; k < 340; ++k) EXPECT_EQ(titles.count("k" + std::to_string(k) + "v1"), 1u) << k;
}

}  // namespace
}  // namespace cv
