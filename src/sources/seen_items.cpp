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
  uint32_t h = 0, a = 63689;
  for (const char c : link) {
    h = h * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    a *= 378551;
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
