// Articles stored while the disk fills up. A store of the article table writes the
// memo text, the record, the index pages and the header; here every one of those
// writes in turn is refused for lack of space (through the engine's write seam), once
// or from then on, and on a real small file system filled up by the stores. Whatever
// write is refused, no article reported stored is lost or emptied, an article whose
// store failed is not in the table (or keeps what it had), the caller hears that the
// disk is full, the table opens for reading while the disk stays full, and once
// there is room again it stores and its index agrees with its records.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/write_seam.h"
#include "tables_fixture.h"

namespace cv {
namespace {

// Refuses writes as a full disk does. kOneWrite: the N-th write from arming fails,
// later ones pass (space was short for a moment). kFullFromThere: from the N-th write
// on, every write that would make its file longer fails, rewrites inside a file pass
// (the disk filled up at that write and stays full).
class DiskFault {
 public:
  enum Mode { kCount, kOneWrite, kFullFromThere };

  void Arm(Mode mode, long at) {
    mode_ = mode;
    at_ = at;
    seen_ = 0;
    refused_ = 0;
    xbase::SetWriteSeam([this](int fd, uint64_t offset, size_t length) { return Ask(fd, offset, length); });
  }
  void Disarm() { xbase::SetWriteSeam(nullptr); }
  ~DiskFault() { Disarm(); }
  long seen() const { return seen_; }
  long refused() const { return refused_; }

 private:
  int Ask(int fd, uint64_t offset, size_t length) {
    const long n = ++seen_;
    bool refuse = false;
    if (mode_ == kOneWrite) refuse = n == at_;
    if (mode_ == kFullFromThere && n >= at_) {
      struct stat st {};
      refuse = ::fstat(fd, &st) != 0 || offset + length > static_cast<uint64_t>(st.st_size);
    }
    if (!refuse) return 0;
    ++refused_;
    return ENOSPC;
  }

  Mode mode_ = kCount;
  long at_ = 0;
  long seen_ = 0;
  long refused_ = 0;
};

// Text that compression hardly shrinks, the same on every run.
std::string PageText(int key, size_t size) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.";
  std::string text = "<p>articolo " + std::to_string(key) + "</p>";
  uint32_t x = 2166136261u ^ static_cast<uint32_t>(key * 7919 + static_cast<int>(size));
  while (text.size() < size) {
    x = x * 1664525u + 1013904223u;
    text += kLetters[(x >> 24) % (sizeof kLetters - 1)];
  }
  text.resize(size);
  text.back() = '.';  // a page is stored without trailing blanks
  return text;
}

std::string Url(int key) { return "http://example.org/articolo/" + std::to_string(key); }

void Fill(CCBArticle& a, int key, const std::string& text) {
  a.reviewId = 1 + key % 3;
  a.date = static_cast<time_t>(FromLocalTime(2024, 3, 1 + key % 27, 0, 0, 0));
  a.artDate = a.date;
  a.source = "Fonte";
  a.section = "Sezione";
  a.title = "Titolo " + std::to_string(key);
  a.author = "Autore";
  a.url = Url(key);
  a.frame = "0";
  a.text = text;
  a.read = 0;
  a.category = 0;
  a.relevance = key;
}

bool StoreNew(CCBArticle& a, int key, const std::string& text) {
  if (!a.AddNew()) return false;
  Fill(a, key, text);
  return a.Update();
}

// The article of `url`, found through the tag "ID" of its review.
bool Find(CCBArticle& a, int key) {
  for (bool more = a.Seek(1, std::to_string(1 + key % 3), "ID"); more; more = a.Next())
    if (a.url == Url(key)) return true;
  return false;
}

// Every live article by its address with its text, read in record order; the same
// set must come back through every review's walk of the tag "ID". Empty with
// `*opened` false when the table does not open for reading.
std::map<std::string, std::string> ReadAll(CCBArticle& a, bool* opened, std::string* why) {
  std::map<std::string, std::string> byRecord, byTag;
  *opened = a.Open(1);
  if (!*opened) {
    *why = "the table does not open for reading (" + std::to_string(a.last_error()) + ")";
    return byRecord;
  }
  xbase::Table& t = *a.table();
  for (long r = 1; r <= t.RecordCount(); ++r) {
    if (!a.Go(r)) {
      *why = "record " + std::to_string(r) + " does not load";
      break;
    }
    if (!t.Deleted()) byRecord[a.url] = a.text;
  }
  for (int review = 1; review <= 3; ++review)
    for (bool more = a.Seek(1, std::to_string(review), "ID"); more; more = a.Next()) byTag[a.url] = a.text;
  if (byTag != byRecord) *why = "the tag ID and the records disagree";
  a.Close();
  return byRecord;
}

std::string IndexDisagreement(CCBArticle& a) {
  if (!a.Open(1)) return "the table does not open";
  std::string why;
  xbase::CdxIndex* cdx = xbase::CdxIndex::Of(*a.table());
  const int rc = cdx ? cdx->Verify(&why) : -1;
  a.Close();
  return rc == 0 ? std::string() : "index: " + (why.empty() ? std::to_string(rc) : why);
}

// One kind of store: what it does to the table of three articles (keys 1, 2, 3),
// and the text each key has when it completed.
struct StoreCase {
  const char* name;
  std::function<bool(CCBArticle&)> store;
  std::map<int, std::string> after;  // the keys the store changes or adds
};

class FullDisk : public TablesFixture {
 protected:
  // Appends `rows` sections of one id as one batch; `before close` runs once the
  // batch's end was reported, before the table closes. True when stored.
  bool AppendSectionBatch(int id, int rows, const std::function<void()>& beforeClose = {}) {
    CCBSection& s = db_->sections;
    if (!s.Open(0)) return false;
    s.BeginAppendBatch();
    bool ok = true;
    for (int i = 0; i < rows && ok; ++i) {
      ok = s.AddNew();
      s.id = id;
      s.code = i;
      ok = ok && s.Update();
    }
    ok = s.EndAppendBatch() && ok;
    if (beforeClose) beforeClose();
    s.Close();
    return ok;
  }
  // The sections of one id; -1 when the table does not open for reading.
  int SectionRows(int id) {
    int n = 0;
    CCBSection& s = db_->sections;
    if (!s.Open(1)) return -1;
    for (bool more = s.Seek(1, std::to_string(id), "ID"); more; more = s.Next()) ++n;
    s.Close();
    return n;
  }
  std::map<int, std::string> Baseline() {
    return {{1, PageText(1, 180)}, {2, PageText(2, 9000)}, {3, PageText(3, 40000)}};
  }
  // A fresh folder holding the three baseline articles, opened as the database. The
  // table is made once, in "base/", and copied.
  void MakeBaseline(const std::string& folder) {
    db_.reset();
    const std::string base = dir_ + "base/";
    if (!IsDirectory(base)) {
      ASSERT_TRUE(MakeDirs(base));
      CCBData made(base);
      made.compactOnClose = false;
      ASSERT_TRUE(made.articles.Create());
      ASSERT_TRUE(made.articles.Open(0));
      for (const auto& [key, text] : Baseline()) ASSERT_TRUE(StoreNew(made.articles, key, text));
      made.articles.Close();
    }
    RemoveFolderTree(folder);
    ASSERT_TRUE(MakeDirs(folder));
    for (const auto& entry : std::filesystem::directory_iterator(base))
      std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string());
    db_ = std::make_unique<CCBData>(folder);
    db_->compactOnClose = false;
  }
  std::vector<StoreCase> Cases() {
    auto rewrite = [](int key, std::string text, bool moveReview) {
      return [key, text, moveReview](CCBArticle& a) {
        if (!Find(a, key)) return false;
        a.text = text;
        if (moveReview) a.title += " (aggiornato)";
        return a.Update();
      };
    };
    return {
        {"AppendSmall", [](CCBArticle& a) { return StoreNew(a, 4, PageText(4, 120)); }, {{4, PageText(4, 120)}}},
        {"AppendLarge", [](CCBArticle& a) { return StoreNew(a, 4, PageText(4, 70000)); }, {{4, PageText(4, 70000)}}},
        {"RewriteInPlace", rewrite(3, PageText(33, 30000), false), {{3, PageText(33, 30000)}}},
        {"RewriteGrowing", rewrite(2, PageText(22, 50000), true), {{2, PageText(22, 50000)}}},
        {"AppendTwo",
         [](CCBArticle& a) { return StoreNew(a, 4, PageText(4, 3000)) && StoreNew(a, 5, PageText(5, 300)); },
         {{4, PageText(4, 3000)}, {5, PageText(5, 300)}}},
    };
  }
};

TEST_F(FullDisk, EveryWriteOfAStoreRefusedLosesNothingAndLeavesTheTableReadable) {
  for (const DiskFault::Mode mode : {DiskFault::kOneWrite, DiskFault::kFullFromThere}) {
    for (const StoreCase& c : Cases()) {
      const std::string where = std::string(c.name) + (mode == DiskFault::kOneWrite ? " one write" : " full disk");
      // How many writes the store and the close make when nothing is refused.
      const std::string folder = dir_ + c.name + "/";
      MakeBaseline(folder);
      DiskFault fault;
      fault.Arm(DiskFault::kCount, 0);
      ASSERT_TRUE(db_->articles.Open(0)) << where;
      ASSERT_TRUE(c.store(db_->articles)) << where;
      db_->articles.Close();
      const long writes = fault.seen();
      fault.Disarm();
      ASSERT_GT(writes, 1) << where;

      for (long at = 1; at <= writes; ++at) {
        SCOPED_TRACE(where + ", write " + std::to_string(at) + " of " + std::to_string(writes) + " refused");
        MakeBaseline(folder);
        CCBArticle& a = db_->articles;
        fault.Arm(mode, at);
        ASSERT_TRUE(a.Open(0));
        const bool reported = c.store(a);
        const bool diskFull = a.DiskFull();
        a.Close();
        // A disk that filled up at a rewrite inside a file refuses none of this store.
        if (mode == DiskFault::kOneWrite) {
          EXPECT_GT(fault.refused(), 0);
        }
        if (!reported) {
          EXPECT_TRUE(diskFull) << "the caller hears why (" << a.last_error() << ", "
                                << std::strerror(a.system_error()) << ")";
        }

        // While the disk is still full the table reads, and holds exactly the stored.
        std::map<int, std::string> want = Baseline();
        bool opened = false;
        std::string why;
        std::map<std::string, std::string> have = ReadAll(a, &opened, &why);
        ASSERT_TRUE(opened) << why;
        EXPECT_EQ(why, "");
        for (const auto& [key, text] : c.after) {
          const auto it = have.find(Url(key));
          const bool changed = it != have.end() && it->second == text;
          if (reported) {
            EXPECT_TRUE(changed) << "article " << key << " was reported stored";
          }
          if (changed) want[key] = text;
        }
        std::map<std::string, std::string> wanted;
        for (const auto& [key, text] : want) wanted[Url(key)] = text;
        EXPECT_EQ(have.size(), wanted.size());
        for (const auto& [url, text] : wanted) {
          ASSERT_TRUE(have.count(url)) << url << " is lost";
          EXPECT_EQ(have[url].size(), text.size()) << url;
          EXPECT_TRUE(have[url] == text) << url << " lost its text";
        }

        // Room again: the table stores, and its index agrees with its records.
        fault.Disarm();
        ASSERT_TRUE(a.Open(0));
        EXPECT_TRUE(StoreNew(a, 9, PageText(9, 5000)));
        a.Close();
        EXPECT_EQ(IndexDisagreement(a), "");
        have = ReadAll(a, &opened, &why);
        ASSERT_TRUE(opened) << why;
        EXPECT_EQ(have.size(), wanted.size() + 1);
        EXPECT_TRUE(have[Url(9)] == PageText(9, 5000));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// A device that fails writes and syncs with EIO, only the N-th or every one from the
// N-th on (a dying disk, a full copy-on-write file system): rewrites inside a file fail
// too, so what a store wrote before the failure may not be written back. Whatever call fails first,
// the store that met it is reported failed, the table opens for reading while the
// device still fails, every article the store did not touch reads whole and the one
// it touched reads as before or as stored, the log names the I/O error (and blames no
// process that ended while writing), and once writes work again the table stores and
// its index agrees with its records.
class FailingDevice {
 public:
  // Counts the writes and syncs, fails none.
  void Count() { Arm(0, true); }
  // The `at`-th write or sync fails with EIO; with `fromThere` every later one too.
  void Arm(long at, bool fromThere) {
    at_ = at;
    fromThere_ = fromThere;
    seen_ = 0;
    failed_ = 0;
    xbase::SetWriteSeam([this](int, uint64_t, size_t) { return Ask(); });
    xbase::SetSyncSeam([this](int) { return Ask(); });
  }
  void Disarm() {
    xbase::SetWriteSeam(nullptr);
    xbase::SetSyncSeam(nullptr);
  }
  ~FailingDevice() { Disarm(); }
  long seen() const { return seen_; }
  long failed() const { return failed_; }

 private:
  int Ask() {
    const long n = ++seen_;
    if (at_ == 0 || n < at_ || (!fromThere_ && n > at_)) return 0;
    ++failed_;
    return EIO;
  }
  bool fromThere_ = true;
  long at_ = 0;
  long seen_ = 0;
  long failed_ = 0;
};

TEST_F(FullDisk, EveryWriteAndSyncFailingFromAStoreOnIsReportedFailedAndTheTableStaysReadable) {
  std::string log;
  std::mutex logMutex;
  const auto previousSink = SetLogSink([&](const std::string& line) {
    std::lock_guard<std::mutex> g(logMutex);
    log += line + "\n";
  });
  struct RestoreSink {
    std::function<void(const std::string&)> sink;
    ~RestoreSink() { SetLogSink(sink); }
  } restore{previousSink};

  std::vector<std::pair<bool, StoreCase>> runs;
  for (const bool fromThere : {true, false})
    for (const StoreCase& c : Cases()) runs.emplace_back(fromThere, c);
  for (const auto& [fromThere, c] : runs) {
    const std::string folder = dir_ + "eio-" + c.name + "/";
    MakeBaseline(folder);
    FailingDevice device;
    device.Count();
    ASSERT_TRUE(db_->articles.Open(0)) << c.name;
    ASSERT_TRUE(c.store(db_->articles)) << c.name;
    const long storeCalls = device.seen();
    db_->articles.Close();
    const long calls = device.seen();
    device.Disarm();
    ASSERT_GT(calls, 1) << c.name;

    for (long at = 1; at <= calls; ++at) {
      SCOPED_TRACE(std::string(c.name) + (fromThere ? ", every write and sync from call " : ", only call ") +
                   std::to_string(at) + " of " + std::to_string(calls) + " fails (" + std::to_string(storeCalls) +
                   " in the store)");
      MakeBaseline(folder);
      {
        std::lock_guard<std::mutex> g(logMutex);
        log.clear();
      }
      CCBArticle& a = db_->articles;
      device.Arm(at, fromThere);
      ASSERT_TRUE(a.Open(0));
      const bool reported = c.store(a);
      const bool failedInStore = device.failed() > 0;
      a.Close();
      if (failedInStore) {
        EXPECT_FALSE(reported) << "a store whose write or sync failed is reported done";
      }

      // While the device still fails, the table reads: untouched articles whole, the
      // touched ones as before or as stored.
      bool opened = false;
      std::string why;
      std::map<std::string, std::string> have = ReadAll(a, &opened, &why);
      ASSERT_TRUE(opened) << "while writes fail: " << why << "\n" << log;
      EXPECT_EQ(why, "");
      std::map<int, std::string> baseline = Baseline();
      for (const auto& [key, text] : baseline) {
        const auto it = have.find(Url(key));
        ASSERT_NE(it, have.end()) << Url(key) << " is lost";
        const auto changed = c.after.find(key);
        const bool asBefore = it->second == text;
        const bool asStored = changed != c.after.end() && it->second == changed->second;
        EXPECT_TRUE(asBefore || asStored) << Url(key) << " reads " << it->second.size() << " bytes";
      }
      for (const auto& [key, text] : c.after) {
        if (baseline.count(key)) continue;
        const auto it = have.find(Url(key));
        if (it != have.end()) {
          EXPECT_TRUE(it->second == text) << Url(key) << " reads " << it->second.size() << " bytes";
        }
      }
      if (reported) {
        for (const auto& [key, text] : c.after) EXPECT_TRUE(have[Url(key)] == text) << "reported stored: " << key;
      }
      {
        std::lock_guard<std::mutex> g(logMutex);
        if (device.failed() > 0 && !reported) {
          EXPECT_NE(log.find(std::strerror(EIO)), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("ended while writing"), std::string::npos) << log;
      }

      // Writes work again: the table stores, and its index agrees with its records.
      device.Disarm();
      ASSERT_TRUE(a.Open(0)) << log;
      EXPECT_TRUE(StoreNew(a, 9, PageText(9, 5000)));
      a.Close();
      EXPECT_EQ(IndexDisagreement(a), "");
      std::map<std::string, std::string> after = ReadAll(a, &opened, &why);
      ASSERT_TRUE(opened) << why;
      EXPECT_TRUE(after[Url(9)] == PageText(9, 5000));
      after.erase(Url(9));
      EXPECT_TRUE(after == have) << "what was read while writes failed is what stays";
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Pack and memo compression write the table anew beside it; on a disk that fills up
// at any of their writes they fail, and neither leaves a scratch file behind (not even
// an empty one) nor changes what the table holds.
TEST_F(FullDisk, ACompactionTheDiskRefusesLeavesNoScratchFile) {
  struct Compaction {
    const char* name;
    std::function<int(xbase::Table&)> run;
  } compactions[] = {{"pack", [](xbase::Table& t) { return t.Pack(nullptr); }},
                     {"memo compression", [](xbase::Table& t) { return t.CompressMemo(nullptr); }}};
  auto scratch = [](const std::string& folder) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && (name.ends_with(".tmp") || name.ends_with(".new"))) left.push_back(name);
    }
    return left;
  };
  for (const Compaction& c : compactions) {
    const std::string folder = dir_ + "compact/";
    MakeBaseline(folder);
    DiskFault fault;
    fault.Arm(DiskFault::kCount, 0);
    ASSERT_TRUE(db_->articles.Open(0));
    ASSERT_EQ(c.run(*db_->articles.table()), 0) << c.name;
    db_->articles.Close();
    const long writes = fault.seen();
    fault.Disarm();
    for (long at = 1; at <= writes; ++at) {
      SCOPED_TRACE(std::string(c.name) + ", the disk full from write " + std::to_string(at) + " of " +
                   std::to_string(writes));
      MakeBaseline(folder);
      CCBArticle& a = db_->articles;
      ASSERT_TRUE(a.Open(0));
      fault.Arm(DiskFault::kFullFromThere, at);
      c.run(*a.table());
      a.Close();
      EXPECT_EQ(scratch(folder), std::vector<std::string>{});
      bool opened = false;
      std::string why;
      const std::map<std::string, std::string> have = ReadAll(a, &opened, &why);
      ASSERT_TRUE(opened) << why;
      EXPECT_EQ(have.size(), Baseline().size());
      for (const auto& [key, text] : Baseline()) EXPECT_TRUE(have.at(Url(key)) == text) << key;
      fault.Disarm();
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Making a table over one that is there writes the new table beside it and renames it
// in only once it is complete and synced: on a device that fails from any of its
// writes or syncs on, the creation fails, the old table reads whole (while the device
// fails and after) and no scratch file is left. A pack of a table without deleted
// records writes nothing at all.
TEST_F(FullDisk, ATableMadeOverOneThatIsThereStaysWholeUntilTheNewOneIsInPlace) {
  const std::string folder = dir_ + "remake/";
  MakeBaseline(folder);
  FailingDevice device;
  device.Count();
  ASSERT_TRUE(db_->articles.Create());
  const long calls = device.seen();
  device.Disarm();
  ASSERT_GT(calls, 3);
  for (long at = 1; at <= calls; ++at) {
    SCOPED_TRACE("every write and sync from call " + std::to_string(at) + " of " + std::to_string(calls) + " fails");
    MakeBaseline(folder);
    CCBArticle& a = db_->articles;
    device.Arm(at, true);
    // Only the last call, the sync of the folder once the new files are renamed in,
    // fails after the new table has taken the old one's place.
    const bool made = a.Create();
    EXPECT_EQ(made, at == calls) << "made on a device that failed from call " << at;
    for (const bool failing : {true, false}) {
      if (!failing) device.Disarm();
      bool opened = false;
      std::string why;
      const std::map<std::string, std::string> have = ReadAll(a, &opened, &why);
      ASSERT_TRUE(opened) << why;
      EXPECT_EQ(have.size(), made ? 0u : Baseline().size()) << (failing ? "while the device fails" : "afterwards");
      if (made) continue;
      for (const auto& [key, text] : Baseline()) EXPECT_TRUE(have.count(Url(key)) && have.at(Url(key)) == text) << key;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find("~NEW"), std::string::npos) << entry.path();
    if (::testing::Test::HasFailure()) return;
  }
  MakeBaseline(folder);
  DiskFault fault;
  fault.Arm(DiskFault::kCount, 0);
  ASSERT_TRUE(db_->articles.Open(0));
  EXPECT_EQ(db_->articles.table()->Pack(nullptr), 0);
  db_->articles.Close();
  EXPECT_EQ(fault.seen(), 0) << "a pack with nothing to remove wrote";
}

// A full compaction due at the close on a disk that refuses its writes (full, or a
// failing device) is told to the closer with its cause, the deletion counter stays as
// it was (the compaction is due again), and the table reads as before.
TEST_F(FullDisk, ACompactionDueAtTheCloseThatTheDiskRefusesIsToldWithItsCause) {
  const std::string folder = dir_ + "close-compaction/";
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "every write and sync fails" : "the disk is full");
    MakeBaseline(folder);
    CCBArticle& a = db_->articles;
    ASSERT_TRUE(a.Open(0));
    ASSERT_TRUE(Find(a, 2));
    a.DeleteRecord();
    a.Close();
    DiskFault full;
    FailingDevice device;
    if (failing) {
      device.Arm(1, true);
    } else {
      full.Arm(DiskFault::kFullFromThere, 1);
    }
    std::vector<std::string> told;
    CompactionUi ui;
    ui.failed = [&told](const std::string& text) { told.push_back(text); };
    int32_t counter = 12000;
    EXPECT_EQ(CompactOnClose(a, counter, ui), 0);
    full.Disarm();
    device.Disarm();
    EXPECT_EQ(counter, 12000);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(std::strerror(failing ? EIO : ENOSPC)), std::string::npos) << told[0];
    bool opened = false;
    std::string why;
    const std::map<std::string, std::string> have = ReadAll(a, &opened, &why);
    ASSERT_TRUE(opened) << why;
    EXPECT_EQ(have.size(), 2u);
    EXPECT_EQ(have.count(Url(2)), 0u);
  }
}

// A batch of rows appended to a small table is one store: none or all of them.
TEST_F(FullDisk, ABatchOfRowsIsStoredWholeOrNotAtAll) {
  OpenDatabase();
  ASSERT_TRUE(db_->sections.Create());
  auto batch = [this](int id, int rows) { return AppendSectionBatch(id, rows); };
  auto rowsOf = [this](int id) {
    const int n = SectionRows(id);
    EXPECT_GE(n, 0) << "the table does not open";
    return n;
  };
  ASSERT_TRUE(batch(1, 50));
  DiskFault fault;
  fault.Arm(DiskFault::kCount, 0);
  ASSERT_TRUE(batch(2, 3000));
  const long writes = fault.seen();
  fault.Disarm();
  for (long at = 1; at <= writes; ++at) {
    SCOPED_TRACE("write " + std::to_string(at) + " of " + std::to_string(writes) + " refused");
    const int id = 100 + static_cast<int>(at);
    fault.Arm(DiskFault::kFullFromThere, at);
    const bool reported = batch(id, 3000);
    EXPECT_TRUE(reported || db_->sections.DiskFull());
    EXPECT_EQ(rowsOf(id), reported ? 3000 : 0);
    fault.Disarm();
    EXPECT_EQ(rowsOf(1), 50);
    if (::testing::Test::HasFailure()) return;
  }
  CCBSection& s = db_->sections;
  ASSERT_TRUE(s.Open(1));
  std::string why;
  EXPECT_EQ(xbase::CdxIndex::Of(*s.table())->Verify(&why), 0) << why;
  s.Close();
}

// The same batch on a device that fails writes and syncs with EIO (once, or from a
// call on): a batch that met a failure is reported failed, and the table reads the 50
// rows stored before and either none or all of the batch, while the device fails and
// after.
TEST_F(FullDisk, ABatchOfRowsOnAFailingDeviceIsReportedFailedAndTheTableReads) {
  OpenDatabase();
  ASSERT_TRUE(db_->sections.Create());
  FailingDevice device;
  long failedInBatch = 0;  // calls failed until the batch's end was reported (its close follows)
  auto batch = [&](int id, int rows) {
    return AppendSectionBatch(id, rows, [&] { failedInBatch = device.failed(); });
  };
  auto rowsOf = [this](int id) { return SectionRows(id); };
  ASSERT_TRUE(batch(1, 50));
  device.Count();
  ASSERT_TRUE(batch(2, 300));
  const long calls = device.seen();
  device.Disarm();
  int id = 100;
  for (const bool fromThere : {true, false}) {
    for (long at = 1; at <= calls; ++at) {
      SCOPED_TRACE(std::string(fromThere ? "every write and sync from call " : "only call ") + std::to_string(at) +
                   " of " + std::to_string(calls) + " fails");
      ++id;
      device.Arm(at, fromThere);
      const bool reported = batch(id, 300);
      if (failedInBatch > 0) {
        EXPECT_FALSE(reported) << "a batch whose write or sync failed is reported stored";
      }
      const int whileFailing = rowsOf(id);
      EXPECT_TRUE(whileFailing == 0 || whileFailing == 300) << whileFailing;
      if (reported) {
        EXPECT_EQ(whileFailing, 300);
      }
      EXPECT_EQ(rowsOf(1), 50);
      device.Disarm();
      EXPECT_EQ(rowsOf(id), whileFailing);
      EXPECT_EQ(rowsOf(1), 50);
      if (::testing::Test::HasFailure()) return;
    }
  }
  CCBSection& s = db_->sections;
  ASSERT_TRUE(s.Open(0));
  std::string why;
  EXPECT_EQ(xbase::CdxIndex::Of(*s.table())->Verify(&why), 0) << why;
  s.Close();
}

// A small file system of its own (tmpfs), mounted for the test; null when this
// process may not mount one, with the reason.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, const char* size, std::string* why) : folder_(folder) {
    MakeDirs(folder_);
    const std::string options = std::string("size=") + size + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      *why = std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// Fills the file system of `file` until no more than `leave` bytes are free.
bool FillUp(const std::string& file, uint64_t leave) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  static const std::vector<char> block(4096, 'x');
  const std::string folder = file.substr(0, file.rfind('/'));
  for (;;) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) break;
    if (static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize <= leave) break;
    if (std::fwrite(block.data(), 1, block.size(), f) != block.size() || std::fflush(f) != 0) break;
  }
  std::fclose(f);
  return true;
}

TEST_F(FullDisk, ArticlesStoredOnASmallFileSystemUntilItIsFull) {
  struct Variant {
    size_t text;     // bytes of each article's page
    uint64_t leave;  // bytes left free before the first store
  };
  static const Variant kVariants[] = {{150, 16384},    {700, 40000},    {2500, 24000},   {4000, 90000},
                                      {9000, 60000},   {15000, 130000}, {30000, 100000}, {60000, 200000},
                                      {100000, 300000}, {3000, 8192}};
  int v = 0;
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE("pages of " + std::to_string(variant.text) + " bytes, " + std::to_string(variant.leave) +
                 " bytes free");
    const std::string folder = dir_ + "small" + std::to_string(v++) + "/";
    std::string why;
    SmallFileSystem fs(folder, "2m", &why);
    if (!fs.mounted()) {
      GTEST_SKIP() << "no small file system can be mounted here (" << why
                   << "): the variant on a real full disk is left out";
    }
    db_ = std::make_unique<CCBData>(folder);
    db_->compactOnClose = false;
    CCBArticle& a = db_->articles;
    ASSERT_TRUE(a.Create());
    const std::string filler = folder + "filler";
    ASSERT_TRUE(FillUp(filler, variant.leave));

    std::map<std::string, std::string> stored;
    int failures = 0;
    ASSERT_TRUE(a.Open(0));
    for (int key = 1; key < 3000 && failures < 3; ++key) {
      const std::string text = PageText(key, variant.text);
      if (StoreNew(a, key, text)) {
        stored[Url(key)] = text;
      } else {
        ++failures;
        EXPECT_TRUE(a.DiskFull()) << a.last_error() << " " << std::strerror(a.system_error());
      }
    }
    a.Close();
    EXPECT_EQ(failures, 3) << "the disk never filled up";

    bool opened = false;
    std::map<std::string, std::string> have = ReadAll(a, &opened, &why);
    ASSERT_TRUE(opened) << "while the disk is full: " << why;
    EXPECT_EQ(why, "");
    EXPECT_EQ(have.size(), stored.size());
    for (const auto& [url, text] : stored) {
      EXPECT_TRUE(have[url] == text) << url << " lost its text (" << have[url].size() << " bytes of "
                                     << text.size() << ")";
    }

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    ASSERT_TRUE(a.Open(0));
    EXPECT_TRUE(StoreNew(a, 5000, PageText(5000, variant.text)));
    a.Close();
    EXPECT_EQ(IndexDisagreement(a), "");
    have = ReadAll(a, &opened, &why);
    ASSERT_TRUE(opened) << why;
    EXPECT_EQ(have.size(), stored.size() + 1);
    db_.reset();
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace cv
