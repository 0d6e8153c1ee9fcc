// The B+tree of a tag against a sorted model: random inserts and removals with splits
// and merges, seek answers, unique tags, bulk build, the cursor across changes, and the
// file reopened from disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cdx_test_util.h"

namespace cv::xbase {
namespace {

using namespace cdxtest;
using Entry = std::pair<std::string, uint32_t>;

struct ModelCase {
  const char* name;
  CdxTagDef def;
  size_t cache_limit;
};

// Keys that share prefixes and trail blanks, so that compression varies from key to key.
std::string RandomKey(std::mt19937& rng, const CdxTagDef& def) {
  if (def.type == CdxKeyType::kNumeric) return NumKey(static_cast<double>(static_cast<int>(rng() % 2000) - 500));
  static const char* stems[] = {"", "AB", "ABC", "ABCDEFGH", "Z", "MIDDLE", "QQQQQQQQQQQQQQQQQQQQ"};
  std::string k = stems[rng() % 7];
  int extra = rng() % 6;
  for (int i = 0; i < extra; ++i) k += static_cast<char>('A' + rng() % 4);
  if (def.key_length > 40 && rng() % 2) k += std::string(rng() % (def.key_length - 30), 'x');
  return CharKey(k, def.key_length);
}

class TagModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(TagModel, RandomChangesMatchASortedModel) {
  const ModelCase& c = GetParam();
  ScratchDir dir;
  int rc = 0;
  auto file = CdxFile::Create(dir.File("t.cdx"), {c.def}, &rc);
  ASSERT_TRUE(file) << rc;
  file->SetCacheLimit(c.cache_limit);
  CdxTag* tag = file->FindTag(c.def.name);
  ASSERT_TRUE(tag);
  std::mt19937 rng(1234);
  std::set<Entry> model;
  uint32_t next_recno = 1;
  for (int round = 0; round < 6; ++round) {
    for (int op = 0; op < 1500; ++op) {
      bool remove = !model.empty() && rng() % 10 < (round % 2 ? 7 : 3);
      if (remove) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        ASSERT_EQ(tag->Remove(U(it->first), it->second), 0);
        model.erase(it);
      } else {
        std::string k = RandomKey(rng, c.def);
        ASSERT_EQ(tag->Insert(U(k), next_recno), 0);
        model.emplace(k, next_recno++);
      }
    }
    std::string why;
    uint64_t entries = 0;
    ASSERT_EQ(tag->Verify(&why, &entries), 0) << why;
    EXPECT_EQ(entries, model.size());
    EXPECT_EQ(Walk(*tag), std::vector<Entry>(model.begin(), model.end()));
  }
  auto backward = WalkBackward(*tag);
  EXPECT_EQ(backward, std::vector<Entry>(model.rbegin(), model.rend()));
  ASSERT_EQ(file->Close(), 0);

  auto again = CdxFile::Open(dir.File("t.cdx"), true, TestResolver(), &rc);
  ASSERT_TRUE(again) << rc;
  std::string why;
  EXPECT_EQ(again->Verify(&why), 0) << why;
  EXPECT_EQ(Walk(*again->FindTag(c.def.name)), std::vector<Entry>(model.begin(), model.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TagModel,
                         ::testing::Values(ModelCase{"character10", CharTag("CHAR10", 10), 16384},
                                           ModelCase{"numeric", NumTag("NUM"), 16384},
                                           ModelCase{"character240_few_keys_per_node", CharTag("LONG", 240), 16384},
                                           ModelCase{"character18_small_cache", CharTag("SMALL", 18), 64}),
                         [](const auto& info) { return std::string(info.param.name); });

class TagFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    int rc = 0;
    file_ = CdxFile::Create(dir_.File("f.cdx"), {CharTag("NAME", 10), NumTag("NID", true)}, &rc);
    ASSERT_TRUE(file_) << rc;
    name_ = file_->FindTag("name");
    id_ = file_->FindTag("NID");
    ASSERT_TRUE(name_ && id_);
  }
  void AddNames(const std::vector<std::string>& names) {
    for (const auto& n : names) ASSERT_EQ(name_->Insert(U(CharKey(n, 10)), ++recno_), 0);
  }
  ScratchDir dir_;
  std::unique_ptr<CdxFile> file_;
  CdxTag* name_ = nullptr;
  CdxTag* id_ = nullptr;
  uint32_t recno_ = 0;
};

TEST_F(TagFixture, SeekAnswersFoundNextGreaterAndEnd) {
  EXPECT_EQ(name_->Seek(U(CharKey("ANY", 10)), 10), kCdxEof);  // empty tag
  AddNames({"GAMMA", "BETA", "ALPHA", "BETA", "BETAMAX"});
  struct Case {
    const char* name;
    std::string key;
    int length;
    int answer;
    uint32_t recno;
  };
  const Case cases[] = {
      {"exact_key_lands_on_lowest_record", CharKey("BETA", 10), 10, kCdxFound, 2},
      {"prefix_matches_beginning", "BET", 3, kCdxFound, 2},
      {"prefix_of_longer_key", "BETAM", 5, kCdxFound, 5},
      {"missing_key_gives_next_greater", CharKey("BETB", 10), 10, kCdxAfter, 1},
      {"before_everything", CharKey("AAA", 10), 10, kCdxAfter, 3},
      {"past_everything", CharKey("ZULU", 10), 10, kCdxEof, 0},
      {"one_letter_prefix", "G", 1, kCdxFound, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_->Seek(U(c.key), c.length), c.answer) << c.name;
    EXPECT_EQ(name_->Recno(), c.recno) << c.name;
  }
}

TEST_F(TagFixture, SeekNextVisitsOneKeyThenReportsAnother) {
  AddNames({"BETA", "ALPHA", "BETA", "BETA", "GAMMA"});
  std::string beta = CharKey("BETA", 10);
  ASSERT_EQ(name_->Seek(U(beta), 10), kCdxFound);
  EXPECT_EQ(name_->Recno(), 1u);
  EXPECT_EQ(name_->SeekNext(U(beta), 10), kCdxFound);
  EXPECT_EQ(name_->Recno(), 3u);
  EXPECT_EQ(name_->SeekNext(U(beta), 10), kCdxFound);
  EXPECT_EQ(name_->Recno(), 4u);
  EXPECT_EQ(name_->SeekNext(U(beta), 10), kCdxAfter);
  EXPECT_EQ(name_->Recno(), 5u);  // GAMMA
  std::string gamma = CharKey("GAMMA", 10);
  EXPECT_EQ(name_->SeekNext(U(gamma), 10), kCdxEof);
  // From a record of another key, seek-next seeks.
  ASSERT_EQ(name_->Top(), kCdxFound);
  EXPECT_EQ(name_->SeekNext(U(beta), 10), kCdxFound);
  EXPECT_EQ(name_->Recno(), 1u);
}

TEST_F(TagFixture, UniqueTagRefusesASecondEqualKey) {
  ASSERT_EQ(id_->Insert(U(NumKey(42)), 1), 0);
  EXPECT_EQ(id_->Insert(U(NumKey(42)), 2), kCdxErrUnique);
  EXPECT_EQ(id_->Insert(U(NumKey(43)), 2), 0);
  EXPECT_EQ(Walk(*id_).size(), 2u);
  // A removed key may come back.
  ASSERT_EQ(id_->Remove(U(NumKey(42)), 1), 0);
  EXPECT_EQ(id_->Insert(U(NumKey(42)), 3), 0);
  std::vector<uint8_t> keys;
  for (int i = 0; i < 2; ++i) {
    std::string k = NumKey(7);
    keys.insert(keys.end(), k.begin(), k.end());
  }
  EXPECT_EQ(id_->Build(keys, {1, 2}), kCdxErrUnique);
}

TEST_F(TagFixture, NumericKeysSortNumerically) {
  const double values[] = {10, -1, 0, 2.5, -300, 1e9, 7};
  uint32_t r = 0;
  for (double v : values) ASSERT_EQ(id_->Insert(U(NumKey(v)), ++r), 0);
  std::vector<uint32_t> order;
  for (auto& e : Walk(*id_)) order.push_back(e.second);
  EXPECT_EQ(order, (std::vector<uint32_t>{5, 2, 3, 4, 7, 1, 6}));
  EXPECT_EQ(id_->Seek(U(NumKey(3)), 8), kCdxAfter);
  EXPECT_EQ(id_->Recno(), 7u);
}

TEST_F(TagFixture, RemovingAnEntryThatIsNotThereIsReported) {
  AddNames({"ONE"});
  EXPECT_EQ(name_->Remove(U(CharKey("ONE", 10)), 9), kCdxErrIndex);
  EXPECT_EQ(name_->Remove(U(CharKey("TWO", 10)), 1), kCdxErrIndex);
  EXPECT_EQ(name_->Insert(U(CharKey("ONE", 10)), 1), kCdxErrIndex);  // already there
}

TEST_F(TagFixture, CursorKeepsItsPlaceWhileTheTreeChanges) {
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(name_->Insert(U(CharKey("K" + std::to_string(10000 + i * 2), 10)), i + 1), 0);
  ASSERT_EQ(name_->Seek(U(CharKey("K12000", 10)), 10), kCdxFound);
  // Inserts around it split nodes; the cursor steps to the right neighbours anyway.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(name_->Insert(U(CharKey("K" + std::to_string(11001 + i * 2), 10)), 5000 + i), 0);
  ASSERT_EQ(name_->Skip(1), kCdxFound);
  EXPECT_EQ(name_->CurrentKey(), CharKey("K12001", 10));
  // The current entry goes away: +1 lands on the next greater entry.
  ASSERT_EQ(name_->Remove(U(CharKey("K12001", 10)), name_->Recno()), 0);
  ASSERT_EQ(name_->Skip(1), kCdxFound);
  EXPECT_EQ(name_->CurrentKey(), CharKey("K12002", 10));
  ASSERT_EQ(name_->Remove(U(CharKey("K12002", 10)), name_->Recno()), 0);
  ASSERT_EQ(name_->Skip(-1), kCdxFound);
  EXPECT_EQ(name_->CurrentKey(), CharKey("K12000", 10));
  EXPECT_EQ(name_->Top(), kCdxFound);
  EXPECT_EQ(name_->Skip(-1), kCdxBof);
  EXPECT_EQ(name_->Bottom(), kCdxFound);
  EXPECT_EQ(name_->Skip(1), kCdxEof);
  EXPECT_EQ(name_->Skip(-1), kCdxFound);
}

TEST_F(TagFixture, BuildFromASortedListThenKeepChanging) {
  std::vector<uint8_t> keys;
  std::vector<uint32_t> recnos;
  for (uint32_t i = 0; i < 50000; ++i) {
    std::string k = CharKey("B" + std::to_string(100000 + i / 3), 10);  // three records per key
    keys.insert(keys.end(), k.begin(), k.end());
    recnos.push_back(i + 1);
  }
  ASSERT_EQ(name_->Build(keys, recnos), 0);
  std::string why;
  uint64_t entries = 0;
  ASSERT_EQ(name_->Verify(&why, &entries), 0) << why;
  EXPECT_EQ(entries, 50000u);
  EXPECT_EQ(name_->Seek(U(CharKey("B116666", 10)), 10), kCdxFound);
  EXPECT_EQ(name_->Recno(), 49999u);
  ASSERT_EQ(name_->Insert(U(CharKey("B116666", 10)), 60000), 0);
  ASSERT_EQ(name_->Insert(U(CharKey("A", 10)), 60001), 0);
  ASSERT_EQ(name_->Verify(&why), 0) << why;
  // A rebuild gives back the old pages: the file does not grow by another tree.
  ASSERT_EQ(file_->Flush(), 0);
  uint32_t size_before = file_->FileEnd();
  ASSERT_EQ(name_->Build(keys, recnos), 0);
  ASSERT_EQ(file_->Flush(), 0);
  EXPECT_LE(file_->FileEnd(), size_before + 4 * kCdxPageSize);
  ASSERT_EQ(name_->Verify(&why), 0) << why;
}

TEST_F(TagFixture, RemovingEverythingLeavesAnEmptyTagAndReusesPages) {
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(id_->Insert(U(NumKey(i)), i + 1), 0);
  ASSERT_EQ(file_->Flush(), 0);
  uint32_t size = file_->FileEnd();
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(id_->Remove(U(NumKey(i)), i + 1), 0);
  EXPECT_EQ(id_->Top(), kCdxEof);
  std::string why;
  ASSERT_EQ(id_->Verify(&why), 0) << why;
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(id_->Insert(U(NumKey(i)), i + 1), 0);
  ASSERT_EQ(file_->Flush(), 0);
  EXPECT_LE(file_->FileEnd(), size + 2 * kCdxPageSize);
  ASSERT_EQ(file_->Close(), 0);
  int rc = 0;
  auto again = CdxFile::Open(dir_.File("f.cdx"), false, TestResolver(), &rc);
  ASSERT_TRUE(again) << rc;
  ASSERT_EQ(again->Verify(&why), 0) << why;
  EXPECT_EQ(again->FindTag("NID")->CountKeys(), 5000);
}

TEST_F(TagFixture, TagsAreListedInCreationOrderAndFoundInAnyCase) {
  CdxTag* added = nullptr;
  ASSERT_EQ(file_->AddTag(CharTag("ALPHA", 5), &added), 0);
  EXPECT_EQ(file_->TagNames(), (std::vector<std::string>{"NAME", "NID", "ALPHA"}));
  EXPECT_EQ(file_->FindTag("alpha"), added);
  EXPECT_EQ(file_->FindTag("nope"), nullptr);
  EXPECT_EQ(file_->AddTag(CharTag("ALPHA", 5)), kCdxErrIndex);           // twice
  EXPECT_EQ(file_->AddTag(CharTag("TOOLONGNAME1", 5)), kCdxErrIndex);    // 12 characters
  EXPECT_EQ(file_->AddTag(CharTag("WIDE", 241)), kCdxErrIndex);          // key too long
  ASSERT_EQ(file_->Close(), 0);
  int rc = 0;
  auto again = CdxFile::Open(dir_.File("f.cdx"), true, TestResolver(), &rc);
  ASSERT_TRUE(again) << rc;
  EXPECT_EQ(again->TagNames(), (std::vector<std::string>{"NAME", "NID", "ALPHA"}));
  EXPECT_TRUE(again->FindTag("NID")->Unique());
  EXPECT_EQ(again->FindTag("NID")->Type(), CdxKeyType::kNumeric);
  EXPECT_EQ(again->FindTag("ALPHA")->KeyLength(), 5);
  EXPECT_EQ(again->FindTag("NAME")->Insert(U(CharKey("X", 10)), 1), kCdxErrReadOnly);
}

}  // namespace
}  // namespace cv::xbase
