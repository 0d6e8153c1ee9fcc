#include "sources/seen_items.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/files.h"
#include "sources/text_util.h"

namespace cv {

SeenItems::SeenItems(int reviewId, const std::string& dataFolder) {
  if (reviewId == 0) return;
  fileName_ = JoinPath(dataFolder, "rss_" + std::to_string(reviewId) + ".txt");
  const auto text = ReadWholeFile(fileName_);
  if (!text) return;
  std::vector<uint32_t> hashes;
  std::string_view rest = *text, line;
  while (sources::NextLine(rest, line)) {
    line = sources::Trim(line, " \t");
    if (line.empty() || line.front() < '0' || line.front() > '9') continue;
    hashes.push_back(static_cast<uint32_t>(std::strtoul(std::string(line.substr(0, 12)).c_str(), nullptr, 10)));
  }
  // The first line is the most recent: give the last line the lowest rank.
  for (auto it = hashes.rbegin(); it != hashes.rend(); ++it) Touch(*it);
}

namespace {

// Each byte (taken as signed) makes h = h * a + byte, then a *= kStep, from a = kFirst;
// the arithmetic is modulo 2^32. Four bytes a step give the same value with the
// multipliers' products for the first kTabled bytes read from a table: a step is
// then four independent products and one on the chain.
constexpr uint32_t kFirst = 63689, kStep = 378551;
constexpr size_t kTabled = 256;
struct StepProducts {
  uint32_t first;                          // the step's first multiplier
  uint32_t all, lastThree, lastTwo, last;  // products of the step's multipliers
};
constexpr std::array<StepProducts, kTabled / 4> MakeStepProducts() {
  std::array<StepProducts, kTabled / 4> t{};
  uint32_t a = kFirst;
  for (auto& step : t) {
    const uint32_t a0 = a, a1 = a0 * kStep, a2 = a1 * kStep, a3 = a2 * kStep;
    step = {a0, a0 * a1 * a2 * a3, a1 * a2 * a3, a2 * a3, a3};
    a = a3 * kStep;
  }
  return t;
}
constexpr std::array<StepProducts, kTabled / 4> kStepProducts = MakeStepProducts();

constexpr uint32_t Power(uint32_t x, size_t n) {
  uint32_t r = 1;
  for (; n > 0; --n) r *= x;
  return r;
}
constexpr uint32_t kFirstUntabled = kFirst * Power(kStep, kTabled);

}  // namespace

uint32_t SeenItems::Hash(std::string_view link) {
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(link[i]))); };
  uint32_t h = 0;
  size_t i = 0;
  for (; i + 4 <= link.size() && i < kTabled; i += 4) {
    const StepProducts& p = kStepProducts[i / 4];
    h = h * p.all + byte(i) * p.lastThree + byte(i + 1) * p.lastTwo + byte(i + 2) * p.last + byte(i + 3);
  }
  uint32_t a = i == kTabled ? kFirstUntabled : kStepProducts[i / 4].first;
  for (; i < link.size(); ++i) {
    h = h * a + byte(i);
    a *= kStep;
  }
  return h & 0x7FFFFFFF;
}

size_t SeenItems::IndexOf(uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  // Hashes of links are spread already; the multiplication spreads their high bits
  // over the low ones the table uses.
  for (size_t k = (hash * 0x9E3779B1u) >> 7 & mask;; k = (k + 1) & mask) {
    const Slot& slot = slots_[k];
    if (slot.rank == 0 || slot.hash == hash) return k;
  }
}

void SeenItems::Rehash(size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{});
  for (const Slot& s : old)
    if (s.rank != 0) slots_[IndexOf(s.hash)] = s;
}

void SeenItems::Reserve(size_t n) {
  size_t slots = slots_.empty() ? 16 : slots_.size();
  while (slots < 2 * (size_ + n)) slots *= 2;
  if (slots != slots_.size()) Rehash(slots);
}

bool SeenItems::Contains(uint32_t hash) const {
  return !slots_.empty() && slots_[IndexOf(hash)].rank != 0;
}

void SeenItems::Touch(uint32_t hash) { ItemHashed(hash); }

bool SeenItems::ItemHash(std::string_view link) { return ItemHashed(Hash(link)); }

bool SeenItems::ItemHashed(uint32_t hash) {
  Reserve(1);
  Slot& slot = slots_[IndexOf(hash)];
  const bool held = slot.rank != 0;
  if (!held) ++size_;
  slot.hash = hash;
  slot.rank = ++nextRank_;
  return held;
}

std::vector<uint32_t> SeenItems::Ordered() const {
  std::vector<std::pair<uint64_t, uint32_t>> byRank;
  byRank.reserve(size_);
  for (const Slot& s : slots_)
    if (s.rank != 0) byRank.emplace_back(s.rank, s.hash);
  std::sort(byRank.begin(), byRank.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<uint32_t> out;
  out.reserve(byRank.size());
  for (const auto& e : byRank) out.push_back(e.second);
  return out;
}

bool SeenItems::Save() const {
  if (fileName_.empty() || size_ == 0) return true;
  std::vector<uint32_t> hashes = Ordered();
  if (hashes.size() > kSeenItemsKept) hashes.resize(kSeenItemsKept);
  std::string out;
  out.reserve(hashes.size() * 11);
  char line[16];
  for (const uint32_t h : hashes) {
    std::snprintf(line, sizeof line, "%u\n", h);
    out += line;
  }
  return WriteFileAtomic(fileName_, out);
}

}  // namespace cv
