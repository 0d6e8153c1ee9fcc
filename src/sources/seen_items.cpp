#include "sources/seen_items.h"

#include <algorithm>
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

uint32_t SeenItems::Hash(std::string_view link) {
  // Each byte (taken as signed): h = h * a + byte, then a *= 378551. Four bytes a
  // step give the same value (the arithmetic is modulo 2^32) with the multipliers'
  // products worked out beside the chain, so that a step waits for one product only.
  constexpr uint32_t kStep = 378551, kStep2 = kStep * kStep, kStep3 = kStep2 * kStep, kStep4 = kStep3 * kStep;
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(link[i]))); };
  uint32_t h = 0, a = 63689;
  size_t i = 0;
  for (; i + 4 <= link.size(); i += 4) {
    const uint32_t a3 = a * kStep3, a23 = a * kStep2 * a3, a123 = a * kStep * a23;
    h = h * (a * a123) + byte(i) * a123 + byte(i + 1) * a23 + byte(i + 2) * a3 + byte(i + 3);
    a *= kStep4;
  }
  for (; i < link.size(); ++i) {
    h = h * a + byte(i);
    a *= kStep;
  }
  return h & 0x7FFFFFFF;
}

void SeenItems::Touch(uint32_t hash) { rank_[hash] = ++nextRank_; }

bool SeenItems::ItemHash(std::string_view link) {
  const auto [it, added] = rank_.try_emplace(Hash(link), 0);
  it->second = ++nextRank_;
  return !added;
}

std::vector<uint32_t> SeenItems::Ordered() const {
  std::vector<std::pair<uint64_t, uint32_t>> byRank;
  byRank.reserve(rank_.size());
  for (const auto& [hash, rank] : rank_) byRank.emplace_back(rank, hash);
  std::sort(byRank.begin(), byRank.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<uint32_t> out;
  out.reserve(byRank.size());
  for (const auto& e : byRank) out.push_back(e.second);
  return out;
}

bool SeenItems::Save() const {
  if (fileName_.empty() || rank_.empty()) return true;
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
