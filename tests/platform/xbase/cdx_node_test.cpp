// Packing of compound-index nodes: round trips over key lengths, fills and record
// numbers, the documented leaf header fields, and damaged pages that must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/xbase/cdx_node.h"

namespace cv::xbase {
namespace {

CdxNode MakeLeaf(const CdxKeyFormat& f, const std::vector<std::string>& keys, const std::vector<uint32_t>& recnos) {
  CdxNode node;
  node.attr = kCdxAttrLeaf | kCdxAttrRoot;
  node.offset = 1024;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string k = keys[i];
    k.resize(f.length, static_cast<char>(f.fill));
    CdxLeafInsert(node, node.Count(), reinterpret_cast<const uint8_t*>(k.data()), recnos[i], f);
  }
  return node;
}

struct RoundTripCase {
  const char* name;
  int key_length;
  uint8_t fill;
  uint32_t first_recno;
  uint32_t recno_step;
  int shared_prefix;  // bytes the keys have in common
};

class LeafRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LeafRoundTrip, PacksAndUnpacksTheSameEntries) {
  const RoundTripCase& c = GetParam();
  CdxKeyFormat f{c.key_length, c.fill};
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  std::vector<uint32_t> recnos;
  std::string prefix(c.shared_prefix, 'P');
  CdxNode node;
  node.attr = kCdxAttrLeaf;
  for (uint32_t i = 0;; ++i) {
    std::string k = prefix + std::to_string(100000 + i * 7);
    if (static_cast<int>(k.size()) > c.key_length) k.resize(c.key_length);
    k += std::string(rng() % 3, 'z');  // some keys longer, some shorter than others
    k.resize(c.key_length, static_cast<char>(f.fill));
    CdxNode next = node;
    CdxLeafInsert(next, next.Count(), reinterpret_cast<const uint8_t*>(k.data()), c.first_recno + i * c.recno_step, f);
    if (!CdxLeafFits(next, f) || next.Count() > 200) break;
    node = next;
    keys.push_back(k);
    recnos.push_back(c.first_recno + i * c.recno_step);
  }
  ASSERT_GE(node.Count(), 1u);
  uint8_t page[kCdxPageSize];
  ASSERT_TRUE(CdxEncodeNode(node, f, page));
  // The documented header: attributes, count, free space, masks and widths.
  EXPECT_EQ(page[0] | (page[1] << 8), kCdxAttrLeaf);
  EXPECT_EQ(static_cast<size_t>(page[2] | (page[3] << 8)), node.Count());
  int entry_bytes = page[23];
  size_t free_space = page[12] | (page[13] << 8);
  EXPECT_EQ(free_space, kCdxPageSize - CdxLeafSize(node, f));
  EXPECT_EQ(page[20] + page[21] + page[22] <= entry_bytes * 8, true);

  CdxNode back;
  std::string why;
  ASSERT_TRUE(CdxDecodeNode(page, 1024, f, back, &why)) << why;
  ASSERT_EQ(back.Count(), node.Count());
  for (size_t i = 0; i < node.Count(); ++i) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Key(i, f.length)), f.length), keys[i]) << i;
    EXPECT_EQ(back.recnos[i], recnos[i]);
  }
  EXPECT_EQ(back.packed_bytes, node.packed_bytes);
  EXPECT_EQ(back.max_recno, node.max_recno);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeafRoundTrip,
    ::testing::Values(RoundTripCase{"numeric8_small_records", 8, 0, 1, 1, 0},
                      RoundTripCase{"char10_record_numbers_past_16_bits", 10, ' ', 65530, 3, 0},
                      RoundTripCase{"char18_long_shared_prefix", 18, ' ', 1, 1, 10},
                      RoundTripCase{"char240_long_keys", 240, ' ', 1, 5, 200},
                      RoundTripCase{"char240_record_numbers_past_24_bits", 240, ' ', 20000000, 1000, 230},
                      RoundTripCase{"char1_single_byte_keys", 1, ' ', 1, 1, 0},
                      RoundTripCase{"char20_largest_record_numbers", 20, ' ', 0xFFFFFF00u, 1, 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CdxNode, TrailingFillAndDuplicatesAreCompressed) {
  CdxKeyFormat f{10, ' '};
  CdxNode node = MakeLeaf(f, {"AB", "ABC", "ABC", "ABD"}, {1, 2, 3, 4});
  // "AB" keeps 2 bytes; "ABC" adds 1; the second "ABC" nothing; "ABD" 1.
  EXPECT_EQ(node.packed_bytes, 2u + 1u + 0u + 1u);
  uint8_t page[kCdxPageSize];
  ASSERT_TRUE(CdxEncodeNode(node, f, page));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page) + 512 - 4, 4), "DCAB");  // packed backwards
}

// A leaf as another writer may pack it: every key whole, nothing shared with the key
// before and no trailing fill cut (the shortest key length is kept so it fits).
void PackWithoutCompression(const CdxNode& node, const CdxKeyFormat& f, uint8_t* page) {
  const int kl = f.length;
  const int count_bits = CdxBitsFor(static_cast<uint32_t>(kl));
  const int entry_bytes = CdxLeafEntryBytes(kl, node.max_recno);
  const int recno_bits = entry_bytes * 8 - 2 * count_bits;
  std::memset(page, 0, kCdxPageSize);
  page[0] = static_cast<uint8_t>(node.attr);
  page[2] = static_cast<uint8_t>(node.Count());
  std::memset(page + 4, 0xFF, 8);
  size_t key_pos = kCdxPageSize;
  for (size_t i = 0; i < node.Count(); ++i) {
    key_pos -= kl;
    std::memcpy(page + key_pos, node.Key(i, kl), kl);
    const uint64_t v = node.recnos[i];
    for (int b = 0; b < entry_bytes; ++b) page[kCdxLeafHeader + i * entry_bytes + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  const size_t free_space = key_pos - (kCdxLeafHeader + node.Count() * entry_bytes);
  page[12] = static_cast<uint8_t>(free_space);
  page[13] = static_cast<uint8_t>(free_space >> 8);
  const uint32_t recno_mask = recno_bits >= 32 ? 0xFFFFFFFFu : (1u << recno_bits) - 1;
  for (int b = 0; b < 4; ++b) page[14 + b] = static_cast<uint8_t>(recno_mask >> (8 * b));
  page[18] = page[19] = static_cast<uint8_t>((1 << count_bits) - 1);
  page[20] = static_cast<uint8_t>(recno_bits);
  page[21] = page[22] = static_cast<uint8_t>(count_bits);
  page[23] = static_cast<uint8_t>(entry_bytes);
}

TEST(CdxNode, ALeafPackedByAnotherWriterIsSizedAsThisEncoderPacksIt) {
  // The size decides when a leaf splits: it must be the size the page will have once
  // this program writes it again, whatever the page's writer shared or trimmed.
  const struct {
    CdxKeyFormat f;
    std::vector<std::string> keys;
  } cases[] = {
      {{10, ' '}, {"AB", "ABC", "ABC", "ABD", "B"}},
      {{12, 0}, {std::string("A\0\0B", 4), std::string("A\0\0C", 4), "AZ"}},
      {{8, ' '}, {"", "", "A  B", "A  C"}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> recnos;
    for (size_t i = 0; i < c.keys.size(); ++i) recnos.push_back(static_cast<uint32_t>(i + 1));
    const CdxNode node = MakeLeaf(c.f, c.keys, recnos);
    uint8_t page[kCdxPageSize];
    PackWithoutCompression(node, c.f, page);
    CdxNode back;
    std::string why;
    ASSERT_TRUE(CdxDecodeNode(page, 1024, c.f, back, &why)) << why;
    EXPECT_EQ(back.keys, node.keys);
    EXPECT_EQ(back.packed_bytes, node.packed_bytes) << c.keys[0];
    EXPECT_EQ(back.max_recno, node.max_recno);
  }
}

TEST(CdxNode, EntryWidthsFollowTheLargestRecordNumber) {
  EXPECT_EQ(CdxLeafEntryBytes(10, 1), 3);
  EXPECT_EQ(CdxLeafEntryBytes(10, 0xFFFF), 3);    // 16 + 4 + 4 bits
  EXPECT_EQ(CdxLeafEntryBytes(10, 0x10000), 4);
  EXPECT_EQ(CdxLeafEntryBytes(240, 0xFFFFFFFF), 6);
}

TEST(CdxNode, InteriorRoundTripIsBigEndian) {
  CdxKeyFormat f{8, 0};
  CdxNode node;
  node.attr = kCdxAttrRoot;
  const uint8_t k1[8] = {1, 2, 3, 4, 5, 6, 7, 8}, k2[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  node.keys.insert(node.keys.end(), k1, k1 + 8);
  node.keys.insert(node.keys.end(), k2, k2 + 8);
  node.recnos = {0x01020304, 7};
  node.children = {1536, 2048};
  uint8_t page[kCdxPageSize];
  ASSERT_TRUE(CdxEncodeNode(node, f, page));
  EXPECT_EQ(page[12 + 8], 0x01);  // record number, high byte first
  EXPECT_EQ(page[12 + 12 + 2], 0x06);
  CdxNode back;
  ASSERT_TRUE(CdxDecodeNode(page, 512, f, back));
  EXPECT_EQ(back.children, node.children);
  EXPECT_EQ(back.recnos, node.recnos);
}

TEST(CdxNode, DamagedPagesAreRefused) {
  CdxKeyFormat f{10, ' '};
  CdxNode node = MakeLeaf(f, {"ALPHA", "BETA", "GAMMA"}, {1, 2, 3});
  uint8_t good[kCdxPageSize];
  ASSERT_TRUE(CdxEncodeNode(node, f, good));
  struct Damage {
    const char* name;
    void (*apply)(uint8_t* page);
  };
  const Damage cases[] = {
      {"unknown_node_type", [](uint8_t* p) { p[0] = 7; }},
      {"count_past_the_page", [](uint8_t* p) { p[2] = 0xFF; p[3] = 0x7F; }},
      {"entry_size_zero", [](uint8_t* p) { p[23] = 0; }},
      {"bit_widths_larger_than_entry", [](uint8_t* p) { p[20] = 30; }},
      {"mask_disagrees_with_width", [](uint8_t* p) { p[18] = 0x3; }},
      {"duplicate_count_on_first_key", [](uint8_t* p) { p[24 + 2] |= 0x01; }},
      {"keys_out_of_order", [](uint8_t* p) { p[507] = 'Z'; }},
      {"record_number_zero", [](uint8_t* p) { p[24] = 0; p[25] = 0; }},
      {"keys_overlap_entries", [](uint8_t* p) { p[2] = 150; }},
  };
  for (const Damage& d : cases) {
    uint8_t page[kCdxPageSize];
    std::memcpy(page, good, sizeof page);
    d.apply(page);
    CdxNode back;
    std::string why;
    EXPECT_FALSE(CdxDecodeNode(page, 1024, f, back, &why)) << d.name;
  }
  // Interior: pointer not on a page boundary, and zero entries.
  uint8_t page[kCdxPageSize] = {};
  page[0] = 0;
  page[2] = 1;
  page[12 + 10 + 4 + 3] = 0x10;  // child 0x10
  CdxNode back;
  EXPECT_FALSE(CdxDecodeNode(page, 1024, f, back));
  page[2] = 0;
  EXPECT_FALSE(CdxDecodeNode(page, 1024, f, back));
}

TEST(CdxNode, RandomBytesNeverDecodeOutOfBounds) {
  // Run under the sanitizers in the fuzz target; here a quick sweep that nothing
  // accepted breaks the ordering promise.
  std::mt19937 rng(11);
  CdxKeyFormat f{8, 0};
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    uint8_t page[kCdxPageSize];
    for (auto& b : page) b = static_cast<uint8_t>(rng());
    page[0] = static_cast<uint8_t>(rng() % 4);
    page[1] = 0;
    page[3] = 0;
    page[2] = static_cast<uint8_t>(rng() % 4);
    CdxNode node;
    if (!CdxDecodeNode(page, 1024, f, node)) continue;
    ++accepted;
    for (size_t i = 1; i < node.Count(); ++i)
      EXPECT_LT(CdxCompareEntry(node.Key(i - 1, 8), node.recnos[i - 1], node.Key(i, 8), node.recnos[i], 8), 0);
    // The size counted while unpacking is the encoder's, whatever the page shared.
    CdxNode counted = node;
    if (node.IsLeaf()) CdxLeafRecount(counted, f);
    EXPECT_EQ(node.packed_bytes, counted.packed_bytes) << round;
    EXPECT_EQ(node.max_recno, counted.max_recno) << round;
  }
  SUCCEED() << accepted;
}

}  // namespace
}  // namespace cv::xbase
