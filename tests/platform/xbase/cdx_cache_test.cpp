// The page cache of a compound index: reading a large tag keeps the cache within its
// limit whatever the walk or seek, and a store after a long walk writes only the pages
// it changed, however many clean pages the walk left cached.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cdx_test_util.h"
#include "platform/xbase/cdx_io.h"

namespace cv::xbase {
namespace {

using namespace cdxtest;
using Entry = std::pair<std::string, uint32_t>;

constexpr int kKeys = 40000;

std::string Key(int i) { return CharKey("K" + std::to_string(100000 + i), 10); }

// A file whose NAME tag holds kKeys entries (hundreds of leaves), closed.
void MakeLargeIndex(const std::string& path) {
  int rc = 0;
  auto file = CdxFile::Create(path, {CharTag("KEYS", 10)}, &rc);
  ASSERT_TRUE(file) << rc;
  std::vector<uint8_t> keys;
  std::vector<uint32_t> recnos;
  for (int i = 0; i < kKeys; ++i) {
    const std::string k = Key(i);
    keys.insert(keys.end(), k.begin(), k.end());
    recnos.push_back(static_cast<uint32_t>(i + 1));
  }
  ASSERT_EQ(file->FindTag("KEYS")->Build(keys, recnos), 0);
  ASSERT_EQ(file->Close(), 0);
}

// MakeLargeIndex's file in `dir`, open for changes.
std::unique_ptr<CdxFile> OpenLargeIndex(const ScratchDir& dir) {
  MakeLargeIndex(dir.File("big.cdx"));
  int rc = 0;
  auto file = CdxFile::Open(dir.File("big.cdx"), false, TestResolver(), &rc);
  EXPECT_TRUE(file) << rc;
  return file;
}

TEST(CdxPageCache, ReadingALargeTagKeepsTheCacheWithinItsLimit) {
  ScratchDir dir;
  auto file = OpenLargeIndex(dir);
  ASSERT_TRUE(file);
  int rc = 0;
  constexpr size_t kLimit = 64;
  file->SetCacheLimit(kLimit);
  CdxTag& tag = *file->FindTag("KEYS");
  size_t most = 0;
  const auto watch = [&] { most = std::max(most, file->CachedNodes()); };

  // Forward and backward walks meet every entry in order, as the cache drops pages
  // under the cursor.
  int steps = 0;
  for (rc = tag.Top(); rc == kCdxFound; rc = tag.Skip(1), ++steps) {
    ASSERT_EQ(tag.CurrentKey(), Key(steps));
    ASSERT_EQ(tag.Recno(), static_cast<uint32_t>(steps + 1));
    watch();
  }
  EXPECT_EQ(rc, kCdxEof);
  EXPECT_EQ(steps, kKeys);
  steps = 0;
  for (rc = tag.Bottom(); rc == kCdxFound; rc = tag.Skip(-1), ++steps) {
    ASSERT_EQ(tag.CurrentKey(), Key(kKeys - 1 - steps));
    watch();
  }
  EXPECT_EQ(steps, kKeys);

  // Seeks all over the tree.
  std::mt19937 rng(7);
  for (int n = 0; n < 3000; ++n) {
    const int i = static_cast<int>(rng() % kKeys);
    ASSERT_EQ(tag.Seek(U(Key(i)), 10), kCdxFound);
    ASSERT_EQ(tag.Recno(), static_cast<uint32_t>(i + 1));
    watch();
    ASSERT_EQ(tag.SeekEntry(U(Key(i)), static_cast<uint32_t>(i + 1)), kCdxFound);
    watch();
  }
  EXPECT_EQ(tag.CountKeys(), kKeys);
  watch();
  EXPECT_LE(most, kLimit);
  EXPECT_FALSE(file->Damaged());
}

TEST(CdxPageCache, AStoreAfterALongWalkWritesOnlyThePagesItChanged) {
  ScratchDir dir;
  auto file = OpenLargeIndex(dir);
  ASSERT_TRUE(file);
  int rc = 0;
  CdxTag& tag = *file->FindTag("KEYS");
  EXPECT_EQ(Walk(tag).size(), static_cast<size_t>(kKeys));
  ASSERT_GT(file->CachedNodes(), 100u) << "the walk left many clean pages cached";

  // Every write of the store, by offset.
  std::map<uint64_t, int> writes;
  SetCdxWriteHook([&](int, uint64_t offset, size_t len) {
    ++writes[offset];
    return len;
  });
  ASSERT_EQ(file->BeginJournal(), 0);
  ASSERT_EQ(tag.Insert(U(Key(kKeys / 2)), kKeys + 1), 0);  // a second entry of a key in the middle
  ASSERT_EQ(file->CommitJournal(), 0);
  const std::map<uint64_t, int> store = writes;
  writes.clear();
  ASSERT_EQ(file->Flush(), 0);
  SetCdxWriteHook(nullptr);

  // The mark and the header, the changed leaf, and as the tree was built full, the
  // pages of the splits up to the root (each split: the node, its new right half and
  // the old right neighbour); the flush adds the file header, nothing else.
  size_t pages = 0;
  for (const auto& [offset, count] : store) {
    EXPECT_EQ(count, 1) << "page " << offset << " written twice";
    if (offset >= 1024) ++pages;
  }
  EXPECT_GE(pages, 1u);
  EXPECT_LE(pages, 10u);
  for (const auto& [offset, count] : writes) EXPECT_LT(offset, 1024u) << "the flush wrote page " << offset;

  ASSERT_EQ(file->Close(), 0);
  auto again = CdxFile::Open(dir.File("big.cdx"), true, TestResolver(), &rc);
  ASSERT_TRUE(again) << rc;
  std::string why;
  ASSERT_EQ(again->Verify(&why), 0) << why;
  CdxTag& reread = *again->FindTag("KEYS");
  ASSERT_EQ(reread.SeekEntry(U(Key(kKeys / 2)), kKeys + 1), kCdxFound);
  EXPECT_EQ(reread.CountKeys(), kKeys + 1);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Commits the journal with the write of the `nth` node page failing, then takes the
// store back.
void CommitFailingAtPage(CdxFile& file, int nth) {
  int pages = 0;
  SetCdxWriteHook([&](int, uint64_t offset, size_t len) {
    if (offset >= 1024 && ++pages == nth) return size_t{0};
    return len;
  });
  EXPECT_NE(file.CommitJournal(), 0);
  SetCdxWriteHook(nullptr);
  ASSERT_GE(pages, nth) << "the store wrote fewer pages than the test needs";
  ASSERT_EQ(file.RollbackJournal(), 0);
  EXPECT_FALSE(file.Damaged());
}

// A store whose pages are read from the file during the store itself (nothing cached
// yet) and whose writing fails half-way is taken back to the very bytes it started
// from, and the tag still answers as before.
TEST(CdxPageCache, AFailedStoreOfPagesReadDuringItIsTakenBackByteForByte) {
  ScratchDir dir;
  MakeLargeIndex(dir.File("big.cdx"));
  const std::string before = Bytes(dir.File("big.cdx"));
  int rc = 0;
  auto file = CdxFile::Open(dir.File("big.cdx"), false, TestResolver(), &rc);
  ASSERT_TRUE(file) << rc;
  CdxTag& tag = *file->FindTag("KEYS");
  ASSERT_EQ(file->BeginJournal(), 0);
  // Keys far apart: each descends to leaves not read before.
  for (int i = 3; i < kKeys; i += kKeys / 8) ASSERT_EQ(tag.Insert(U(Key(i)), kKeys + 1 + i), 0);
  ASSERT_NO_FATAL_FAILURE(CommitFailingAtPage(*file, 4));
  EXPECT_EQ(tag.CountKeys(), kKeys);
  EXPECT_NE(tag.SeekEntry(U(Key(3)), kKeys + 4), kCdxFound);
  file.reset();
  const std::string after = Bytes(dir.File("big.cdx"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "the file differs from what it was before the store";
}

// The same for a store whose pages were cached before it began: some written by the
// store before (the cache knows their bytes from that write), some read by a seek
// outside any store. A failed write takes the file back to the bytes it had after the
// earlier store, and the store after the rollback reads the pages from the file again.
TEST(CdxPageCache, AFailedStoreOfPagesCachedBeforeItIsTakenBackByteForByte) {
  ScratchDir dir;
  auto file = OpenLargeIndex(dir);
  ASSERT_TRUE(file);
  int rc = 0;
  CdxTag& tag = *file->FindTag("KEYS");
  const auto spread = [&](int first, uint32_t recno_base) {
    for (int i = first; i < kKeys; i += kKeys / 8)
      ASSERT_EQ(tag.Insert(U(Key(i)), recno_base + static_cast<uint32_t>(i)), 0);
  };
  ASSERT_EQ(file->BeginJournal(), 0);
  spread(3, kKeys + 1);
  ASSERT_EQ(file->CommitJournal(), 0);
  ASSERT_EQ(file->Flush(), 0);
  const std::string before = Bytes(dir.File("big.cdx"));
  for (int i = 7; i < kKeys; i += kKeys / 8)
    ASSERT_EQ(tag.SeekEntry(U(Key(i)), static_cast<uint32_t>(i + 1)), kCdxFound);

  ASSERT_EQ(file->BeginJournal(), 0);
  spread(3, 2 * kKeys + 1);  // the leaves the first store wrote
  spread(7, 3 * kKeys + 1);  // the leaves the seeks read
  ASSERT_NO_FATAL_FAILURE(CommitFailingAtPage(*file, 12));
  EXPECT_TRUE(Bytes(dir.File("big.cdx")) == before) << "the file differs from what it was before the store";
  EXPECT_EQ(tag.CountKeys(), kKeys + 8);

  // A store after the rollback is whole.
  ASSERT_EQ(file->BeginJournal(), 0);
  spread(7, 4 * kKeys + 1);
  ASSERT_EQ(file->CommitJournal(), 0);
  file.reset();
  auto again = CdxFile::Open(dir.File("big.cdx"), true, TestResolver(), &rc);
  ASSERT_TRUE(again) << rc;
  std::string why;
  ASSERT_EQ(again->Verify(&why), 0) << why;
  EXPECT_EQ(again->FindTag("KEYS")->CountKeys(), kKeys + 16);
}

}  // namespace
}  // namespace cv::xbase
