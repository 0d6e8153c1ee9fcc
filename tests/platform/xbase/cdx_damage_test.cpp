// Damaged, foreign and half-written index files: every one is reported (corrupt,
// foreign, interrupted) instead of crashing or looping, and a damaged file is never
// written back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cdx_test_util.h"
#include "platform/xbase/cdx_io.h"

namespace cv::xbase {
namespace {

using namespace cdxtest;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
         (static_cast<uint8_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}
void PutLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t Be32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) | (static_cast<uint8_t>(b[at + 1]) << 16) |
         (static_cast<uint8_t>(b[at + 2]) << 8) | static_cast<uint8_t>(b[at + 3]);
}
void PutBe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Walks every tag of a file, giving up (and failing the test) after far more steps than
// the file can hold entries: the code must stop by itself.
int WalkAll(CdxFile& file, size_t limit = 200000) {
  for (size_t t = 0; t < file.TagCount(); ++t) {
    CdxTag& tag = file.TagAt(t);
    int rc = tag.Top();
    size_t steps = 0;
    while (rc == kCdxFound && ++steps < limit) rc = tag.Skip(1);
    EXPECT_LT(steps, limit) << "walk did not stop";
    if (rc < 0) return rc;
    rc = tag.Bottom();
    steps = 0;
    while (rc == kCdxFound && ++steps < limit) rc = tag.Skip(-1);
    EXPECT_LT(steps, limit) << "backward walk did not stop";
    if (rc < 0) return rc;
    const std::string probe = std::string(tag.KeyLength(), 'M');
    rc = tag.Seek(U(probe), tag.KeyLength());
    if (rc < 0) return rc;
  }
  return 0;
}

class DamageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("d.cdx");
    int rc = 0;
    auto file = CdxFile::Create(path_, {CharTag("NAME", 12), NumTag("NID")}, &rc);
    ASSERT_TRUE(file) << rc;
    for (uint32_t r = 1; r <= 3000; ++r) {
      ASSERT_EQ(file->FindTag("NAME")->Insert(U(CharKey("K" + std::to_string(r * 7 % 3001), 12)), r), 0);
      ASSERT_EQ(file->FindTag("NID")->Insert(U(NumKey(r)), r), 0);
    }
    name_root_ = file->FindTag("NAME")->Root();
    ASSERT_EQ(file->Close(), 0);
    good_ = ReadAll(path_);
  }
  std::unique_ptr<CdxFile> Reopen(int* rc, bool read_only = false) {
    return CdxFile::Open(path_, read_only, TestResolver(), rc);
  }
  // First child of an interior node and the leftmost leaf below the NAME root.
  uint32_t FirstChild(const std::string& bytes, uint32_t node) const { return Be32(bytes, node + 12 + 12 + 4); }
  uint32_t LeftmostLeaf(const std::string& bytes) const {
    uint32_t node = name_root_;
    while ((bytes[node] & 2) == 0) node = FirstChild(bytes, node);
    return node;
  }

  ScratchDir dir_;
  std::string path_;
  std::string good_;
  uint32_t name_root_ = 0;
};

TEST_F(DamageFixture, ACycleInTheLeafChainIsReportedNotFollowed) {
  std::string bytes = good_;
  uint32_t leaf = LeftmostLeaf(bytes);
  uint32_t second = Le32(bytes, leaf + 8);
  ASSERT_NE(second, kCdxNoPage);
  PutLe32(bytes, second + 8, leaf);  // the second leaf points back to the first
  WriteAll(path_, bytes);
  int rc = 0;
  auto file = Reopen(&rc);
  ASSERT_TRUE(file) << rc;
  EXPECT_EQ(WalkAll(*file), kCdxErrCorrupt);
  EXPECT_TRUE(file->Damaged());
  std::string why;
  EXPECT_EQ(file->Verify(&why), kCdxErrCorrupt);
  EXPECT_EQ(file->FindTag("NAME")->CountKeys(), kCdxErrCorrupt);
}

TEST_F(DamageFixture, AChildPointingAtItsAncestorIsReported) {
  std::string bytes = good_;
  ASSERT_EQ(bytes[name_root_] & 2, 0) << "the root should be an interior node";
  uint32_t child = FirstChild(bytes, name_root_);
  if ((bytes[child] & 2) == 0)
    PutBe32(bytes, child + 12 + 12 + 4, name_root_);  // grandchild pointer -> root
  else
    PutBe32(bytes, name_root_ + 12 + 12 + 4, name_root_);  // root -> itself
  WriteAll(path_, bytes);
  int rc = 0;
  auto file = Reopen(&rc);
  ASSERT_TRUE(file) << rc;
  EXPECT_EQ(file->FindTag("NAME")->Top(), kCdxErrCorrupt);
  std::string why;
  EXPECT_EQ(file->Verify(&why), kCdxErrCorrupt);
}

TEST_F(DamageFixture, ABadNodeIsReportedAndTheFileIsNotWrittenBack) {
  std::string bytes = good_;
  uint32_t leaf = LeftmostLeaf(bytes);
  bytes[leaf] = 9;  // node type
  WriteAll(path_, bytes);
  int rc = 0;
  auto file = Reopen(&rc);
  ASSERT_TRUE(file) << rc;
  // The other tag still works, and so do changes to it until the damage is met.
  EXPECT_EQ(file->FindTag("NID")->Seek(U(NumKey(5)), 8), kCdxFound);
  EXPECT_EQ(file->FindTag("NAME")->Top(), kCdxErrCorrupt);
  EXPECT_EQ(file->FindTag("NID")->Insert(U(NumKey(9999)), 9999), kCdxErrCorrupt);
  EXPECT_EQ(file->Close(), kCdxErrCorrupt);
  EXPECT_EQ(ReadAll(path_), bytes);
}

TEST_F(DamageFixture, ForeignAndTruncatedFilesAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    int want;
  };
  std::string single_index = good_;
  single_index[14] = 0x20;  // compact but not compound: a single-index file
  std::string descending = good_;
  uint32_t tag_header = 0;
  {
    int rc = 0;
    auto file = Reopen(&rc, true);
    ASSERT_TRUE(file);
    tag_header = file->FindTag("NAME")->HeaderOffset();
  }
  descending[tag_header + 502] = 1;
  std::string long_key = good_;
  long_key[tag_header + 12] = static_cast<char>(0xF1);  // key length 241
  std::string bad_tag_pointer = good_;
  // The directory's only leaf holds the header offsets; point the last one past the end.
  const Case cases[] = {
      {"empty_file", "", kCdxErrForeign},
      {"header_only", good_.substr(0, 1024), kCdxErrForeign},
      {"random_bytes", std::string(4096, '\x5a'), kCdxErrForeign},
      {"single_index_file", single_index, kCdxErrForeign},
      {"descending_tag", descending, kCdxErrForeign},
      {"key_longer_than_240", long_key, kCdxErrForeign},
      {"directory_cut_short", good_.substr(0, 1024 + 512 - 100), kCdxErrForeign},
  };
  for (const Case& c : cases) {
    WriteAll(path_, c.bytes);
    int rc = 0;
    auto file = Reopen(&rc);
    EXPECT_FALSE(file) << c.name;
    EXPECT_EQ(rc, c.want) << c.name;
  }
  int rc = 0;
  EXPECT_FALSE(CdxFile::Open(dir_.File("missing.cdx"), false, TestResolver(), &rc));
  EXPECT_EQ(rc, kCdxErrOpen);
}

TEST_F(DamageFixture, AFileCutOffInTheMiddleOfAnUpdateSaysSo) {
  // Every cut point of a workload of inserts and removals: the file either opens with
  // everything that was flushed, or reports the interrupted update.
  size_t writes = 0;
  SetCdxWriteHook([&](int, uint64_t, size_t len) {
    ++writes;
    return len;
  });
  auto workload = [&](CdxFile& file) {
    for (uint32_t r = 3001; r <= 3400; ++r) {
      if (file.FindTag("NAME")->Insert(U(CharKey("N" + std::to_string(r), 12)), r) != 0) return;
      if (file.FindTag("NID")->Remove(U(NumKey(r - 3000)), r - 3000) != 0) return;
    }
    file.Close();
  };
  {
    int rc = 0;
    auto file = Reopen(&rc);
    ASSERT_TRUE(file);
    file->SetCacheLimit(64);  // trims write nodes in the middle of the workload
    workload(*file);
  }
  const size_t total = writes;
  ASSERT_GT(total, 10u);
  int interrupted = 0, complete = 0;
  for (size_t cut = 1; cut <= total; cut += 1 + total / 60) {
    WriteAll(path_, good_);
    size_t seen = 0;
    SetCdxWriteHook([&](int, uint64_t, size_t len) {
      ++seen;
      if (seen < cut) return len;
      if (seen == cut) return len / 2;  // torn
      return size_t{0};
    });
    {
      int rc = 0;
      auto file = Reopen(&rc);
      ASSERT_TRUE(file);
      file->SetCacheLimit(64);
      workload(*file);
    }
    SetCdxWriteHook(nullptr);
    int rc = 0;
    auto file = Reopen(&rc);
    if (!file) {
      EXPECT_EQ(rc, kCdxErrInterrupted) << "cut " << cut;
      ++interrupted;
      continue;
    }
    // Opened: the cut fell on the final header write and left the last complete state.
    std::string why;
    EXPECT_EQ(file->Verify(&why), 0) << why;
    ++complete;
  }
  SetCdxWriteHook(nullptr);
  EXPECT_GT(interrupted, 0);
}

TEST_F(DamageFixture, RandomlyDamagedFilesNeverCrashOrLoop) {
  std::mt19937 rng(5);
  int reported = 0;
  for (int round = 0; round < 150; ++round) {
    std::string bytes = good_;
    int flips = 1 + rng() % 8;
    for (int i = 0; i < flips; ++i) {
      size_t at = rng() % bytes.size();
      if (rng() % 2) at = (at / 512) * 512 + rng() % 32;  // favour node headers
      bytes[at] = static_cast<char>(rng());
    }
    WriteAll(path_, bytes);
    int rc = 0;
    auto file = Reopen(&rc);
    if (!file) {
      ++reported;
      continue;
    }
    if (WalkAll(*file) < 0) ++reported;
    std::string why;
    file->Verify(&why);
  }
  SUCCEED() << reported << " of 150 damaged files reported";
}

}  // namespace
}  // namespace cv::xbase
