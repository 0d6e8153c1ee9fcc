// Crash safety of the engine as a whole (data, memo and index files): a scripted
// workload of appends, updates that move keys, deletions and a pack is cut off at its
// N-th write (that write torn in half, nothing written after it), for every N. After
// each cut the table is opened again, repaired the way the program repairs a table
// when the engine reports damage (the live records copied into a new table created
// with the tag list), and checked: every record whose append or update had completed
// is there exactly once and equal (memo included), deleted records stay deleted, no
// record packed away comes back, and every tag holds exactly the keys of the data
// file's records, in order.
//
// The cut is made by wrapping the C library's write calls (tests/tools/write_cut.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cdx_test_util.h"
#include "write_cut.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/dbf.h"

using cv::test::g_writeCut;

namespace cv::xbase {
namespace {

using namespace cdxtest;

const std::vector<FieldDef>& Fields() {
  static const std::vector<FieldDef> f = {
      {"KEY", 'C', 8, 0}, {"NUM", 'N', 10, 0}, {"NAME", 'C', 30, 0}, {"DATE", 'D', 8, 0}, {"TEXT", 'M', 10, 0}};
  return f;
}

std::vector<TagSpec> Tags() {
  return {{"KEY", "KEY", "", false, false},
          {"NUM", "NUM", "", false, false},
          {"NAME", "NAME", "", false, false},
          {"NUM_DATE", "STR(NUM,10,0) + DTOS(DATE)", "", false, false}};
}

struct Row {
  long num = 0;
  std::string name, date, memo;
  bool deleted = false;
  bool operator==(const Row& o) const = default;
};
using Model = std::map<std::string, Row>;  // by KEY

// The record whose append, update or deletion was under way when the writes stopped:
// it may be found as it was, as it was becoming, or (a torn write) as neither.
struct InFlight {
  std::string key;
  Row before, after;
  bool existed = false;
};

std::string KeyOf(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%05d", i);
  return b;
}

std::string MemoOf(int i, int version) {
  std::string s = "memo " + std::to_string(i) + "/" + std::to_string(version) + " ";
  s += std::string(static_cast<size_t>((i * 37 + version * 101) % 900), static_cast<char>('a' + i % 26));
  s += '\0';  // memos carry any bytes
  s += "end";
  return s;
}

int Write(Table& t, const Row& row) {
  int rc = t.AssignLong(1, row.num);
  if (rc == 0) rc = t.Assign(2, row.name);
  if (rc == 0) rc = t.Assign(3, row.date);
  if (rc == 0) rc = t.WriteMemo(4, row.memo);
  return rc;
}

Row Read(Table& t) {
  Row r;
  r.num = t.FieldLong(1);
  r.name = std::string(t.FieldRaw(2));
  while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
  r.date = std::string(t.FieldRaw(3));
  t.ReadMemo(4, r.memo);
  r.deleted = t.Deleted();
  return r;
}

// Finds the record of a key by the KEY tag (which the check trusts only after Verify).
long Locate(Table& t, const std::string& key) {
  CdxIndex* index = CdxIndex::Of(t);
  if (!index || index->SelectTag("KEY") != 0) return 0;
  return index->Seek(key) == 0 ? t.RecNo() : 0;
}

// The scripted workload; `model` follows every step that completed. Stops at the
// first failure (the cut).
void Workload(Engine& engine, const std::string& base, Model& model, InFlight& flight) {
  auto begin = [&](const std::string& key, const Row& after) {
    flight.key = key;
    flight.existed = model.count(key) != 0;
    if (flight.existed) flight.before = model[key];
    flight.after = after;
  };
  CreateOptions options;
  options.tags = Tags();
  auto t = Table::Create(engine, base, Fields(), options);
  if (!t) return;
  auto append = [&](int i) {
    Row row{i * 3 % 17, "NAME " + std::to_string(i % 5), "2024" + std::string(i % 2 ? "03" : "11") + "1" + std::to_string(i % 9),
            MemoOf(i, 0), false};
    begin(KeyOf(i), row);
    if (t->AppendStart() != 0 || t->Assign(0, KeyOf(i)) != 0 || Write(*t, row) != 0 || t->Append() != 0) return false;
    model[KeyOf(i)] = row;
    return true;
  };
  for (int i = 1; i <= 24; ++i)
    if (!append(i)) return;
  for (int i = 2; i <= 24; i += 3) {  // updates that move keys in every tag
    long r = Locate(*t, KeyOf(i));
    if (r == 0) return;
    Row row = model[KeyOf(i)];
    row.num += 100;
    row.name = "MOVED " + std::to_string(i);
    row.date = "20230" + std::to_string(1 + i % 9) + "15";
    row.memo = MemoOf(i, 1);
    begin(KeyOf(i), row);
    if (t->Go(r) != 0 || Write(*t, row) != 0 || t->Go(r) != 0) return;  // the second Go writes it back
    model[KeyOf(i)] = row;
  }
  for (int i = 1; i <= 24; i += 5) {
    long r = Locate(*t, KeyOf(i));
    Row row = model[KeyOf(i)];
    row.deleted = true;
    begin(KeyOf(i), row);
    if (r == 0 || t->Go(r) != 0 || t->Delete() != 0 || t->Flush() != 0) return;
    model[KeyOf(i)].deleted = true;
  }
  flight = InFlight();
  if (t->Pack() != 0) return;
  for (auto it = model.begin(); it != model.end();) it = it->second.deleted ? model.erase(it) : std::next(it);
  for (int i = 25; i <= 30; ++i)
    if (!append(i)) return;
  flight = InFlight();
  t->Close();
}

// The repair the program runs when a table does not open: the live records are
// copied into a new table created with the tag list, which then takes the table's place.
bool Repair(Engine& engine, const std::string& dir, const std::string& name) {
  engine.settings().accept_bad_record_count = true;
  OpenOptions alone;
  alone.open_index = false;
  int rc = 0;
  auto old = Table::Open(engine, dir + "/" + name, alone, &rc);
  if (!old) {
    engine.settings().accept_bad_record_count = false;
    return false;
  }
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) std::filesystem::remove(dir + "/CBTEMP" + ext);
  CreateOptions options;
  options.tags = Tags();
  auto copy = Table::Create(engine, dir + "/CBTEMP", old->FieldDefs(), options, &rc);
  bool ok = copy != nullptr;
  std::string memo;
  for (long r = 1; ok && r <= old->RecordCount(); ++r) {
    ok = old->Go(r) == 0;
    if (!ok || old->Deleted()) continue;
    ok = copy->AppendStart() == 0;
    for (int f = 0; ok && f < old->FieldCount(); ++f) {
      if (old->Field(f).IsMemo()) {
        ok = old->ReadMemo(f, memo) == 0 && copy->WriteMemo(f, memo) == 0;
      } else {
        ok = copy->AssignRaw(f, old->FieldRaw(f)) == 0;
      }
    }
    ok = ok && copy->Append() == 0;
  }
  if (copy) ok = copy->Close() == 0 && ok;
  old->Close();
  engine.settings().accept_bad_record_count = false;
  if (!ok) return false;
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
    std::filesystem::remove(dir + "/" + name + ext);
    std::error_code ec;
    std::filesystem::rename(dir + "/CBTEMP" + ext, dir + "/" + name + ext, ec);
    if (ec) return false;
  }
  engine.ClearError();
  return true;
}

// A scratch folder and an engine with the index module that reports failed opens only
// through their codes.
class CdxCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallCdxIndex(engine);
    engine.settings().report_open_errors = false;
  }
  ScratchDir dir;
  Engine engine;
};

TEST_F(CdxCrash, EveryCutPointRecoversTheCompletedWork) {
  const std::string base = dir.File("CRASH");

  // A run without a cut counts the writes and gives the full model.
  Model full;
  InFlight none;
  cv::test::ArmWriteCut(1L << 40);
  Workload(engine, base, full, none);
  g_writeCut.armed = false;
  const long writes = g_writeCut.count;
  ASSERT_GT(writes, 50);
  ASSERT_EQ(full.size(), 25u);  // 30 appended, 5 packed away

  int failures = 0, repaired = 0, torn = 0;
  for (long at = 1; at <= writes + 1; ++at) {
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) std::filesystem::remove(base + ext);
    Model model;
    InFlight flight;
    cv::test::ArmWriteCut(at);
    Workload(engine, base, model, flight);
    g_writeCut.armed = false;
    engine.ClearError();

    int rc = 0;
    auto t = Table::Open(engine, base, {}, &rc);
    if (!t) {
      engine.ClearError();
      if (!Repair(engine, dir.Path(), "CRASH")) {
        // Nothing usable was written yet: only possible before the first append completed.
        if (!model.empty()) {
          ADD_FAILURE() << "cut " << at << ": repair failed";
          ++failures;
        }
        continue;
      }
      ++repaired;
      t = Table::Open(engine, base, {}, &rc);
      if (!t) {
        ADD_FAILURE() << "cut " << at << ": table does not open after repair (" << rc << ")";
        ++failures;
        continue;
      }
    }
    CdxIndex* index = CdxIndex::Of(*t);
    std::string why;
    if (!index || index->Verify(&why) != 0) {
      ADD_FAILURE() << "cut " << at << ": index disagrees with the data file: " << why;
      ++failures;
      continue;
    }
    // Every live copy of each key: a completed record is there exactly once and equal,
    // a deleted one has no live copy, and no record comes back from before a pack.
    std::map<std::string, std::vector<Row>> live;
    for (long r = 1; r <= t->RecordCount(); ++r) {
      t->Go(r);
      std::string key(t->FieldRaw(0));
      while (!key.empty() && key.back() == ' ') key.pop_back();
      if (!t->Deleted()) live[key].push_back(Read(*t));
    }
    std::string wrong;
    for (const auto& [key, want] : model) {
      if (key == flight.key) continue;
      const auto found = live.find(key);
      const size_t copies = found == live.end() ? 0 : found->second.size();
      if (want.deleted) {
        long r = Locate(*t, key);
        if ((r != 0 && !t->Deleted()) || copies != 0) wrong += " " + key + " deleted but live";
        continue;
      }
      if (copies == 0) wrong += " " + key + " missing";
      else if (copies > 1) wrong += " " + key + " duplicated";
      else if (!(found->second[0] == want)) wrong += " " + key + " differs";
    }
    for (const auto& [key, copies] : live) {
      if (key == flight.key ? copies.size() > 1 : model.count(key) == 0) wrong += " " + key + " unexpected";
    }
    if (!flight.key.empty()) {
      long r = Locate(*t, flight.key);
      Row got = r ? Read(*t) : Row{};
      bool gone_ok = !flight.existed || flight.after.deleted;  // an append or a deletion
      if (r == 0 ? !gone_ok : !(got == flight.after || (flight.existed && got == flight.before))) ++torn;
    }
    if (!wrong.empty()) {
      ADD_FAILURE() << "cut " << at << ":" << wrong;
      ++failures;
    }
    t->Close();
  }
  std::printf("[ crash ] %ld cut points, %d repaired, %d failures, %d records torn in flight\n", writes + 1, repaired,
              failures, torn);
  EXPECT_EQ(failures, 0);
}

// Memo compression rewrites both the memo file and the records' pointers into it: cut
// at any write, the table opens (after the same repair when it does not) with every
// record holding its memo.
TEST_F(CdxCrash, MemoCompressionCutAnywhereKeepsEveryMemo) {
  const std::string base = dir.File("MEMOS");
  // 16 records, every third memo rewritten longer so that dead blocks lie in between.
  auto prepare = [&] {
    std::map<std::string, std::string> memos;
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) std::filesystem::remove(base + ext);
    CreateOptions options;
    options.tags = Tags();
    auto t = Table::Create(engine, base, Fields(), options);
    for (int i = 1; t && i <= 16; ++i) {
      const Row row{i, "NAME", "20240101", MemoOf(i, 0), false};
      if (t->AppendStart() != 0 || t->Assign(0, KeyOf(i)) != 0 || Write(*t, row) != 0 || t->Append() != 0) break;
      memos[KeyOf(i)] = row.memo;
    }
    for (int i = 3; t && i <= 16; i += 3) {
      const std::string longer = MemoOf(i, 0) + MemoOf(i, 1);
      if (t->Go(i) != 0 || t->WriteMemo(4, longer) != 0) break;
      memos[KeyOf(i)] = longer;
    }
    if (!t || t->Close() != 0) memos.clear();
    return memos;
  };
  auto compress = [&] {
    auto t = Table::Open(engine, base);
    if (t && t->CompressMemo() == 0) t->Close();
  };
  const auto want = prepare();
  ASSERT_EQ(want.size(), 16u);
  cv::test::ArmWriteCut(1L << 40);
  compress();
  g_writeCut.armed = false;
  const long writes = g_writeCut.count;
  ASSERT_GT(writes, 5);

  int failures = 0, repaired = 0, completed = 0;
  for (long at = 1; at <= writes + 1; ++at) {
    ASSERT_EQ(prepare(), want);
    cv::test::ArmWriteCut(at);
    compress();
    g_writeCut.armed = false;
    engine.ClearError();
    // Cut between the two renames: the open completes the swap.
    if (std::filesystem::exists(base + ".DBF.new") && !std::filesystem::exists(base + ".FPT.tmp")) ++completed;
    int rc = 0;
    auto t = Table::Open(engine, base, {}, &rc);
    if (!t) {
      engine.ClearError();
      ++repaired;
      if (Repair(engine, dir.Path(), "MEMOS")) t = Table::Open(engine, base, {}, &rc);
    }
    std::string wrong;
    if (!t) {
      wrong = " table does not open (" + std::to_string(rc) + ")";
    } else {
      std::map<std::string, std::string> got;
      for (long r = 1; r <= t->RecordCount(); ++r) {
        t->Go(r);
        std::string key(t->FieldRaw(0));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::string memo;
        if (t->ReadMemo(4, memo) != 0) wrong += " " + key + " memo unreadable";
        got[key] = memo;
      }
      for (const auto& [key, memo] : want)
        if (got.count(key) == 0 || got[key] != memo) wrong += " " + key;
      engine.ClearError();
    }
    if (!wrong.empty()) {
      ADD_FAILURE() << "cut " << at << ":" << wrong;
      ++failures;
    }
  }
  std::printf("[ crash ] memo compression: %ld cut points, %d repaired, %d swaps completed at open, %d failures\n",
              writes + 1, repaired, completed, failures);
  EXPECT_EQ(failures, 0);
  EXPECT_GT(completed, 0);
}

}  // namespace
}  // namespace cv::xbase
