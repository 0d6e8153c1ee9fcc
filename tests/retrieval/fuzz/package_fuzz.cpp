// Feeds arbitrary bytes to the page package reader: it accepts or refuses, never reads
// past the package, and every record it accepts lies inside the package with names
// that are single path components.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "retrieval/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view package(reinterpret_cast<const char*>(data), size);
  std::vector<cv::PackageEntry> entries;
  std::string why;
  const bool accepted = cv::ParsePackage(package, 1u << 20, entries, &why);
  if (accepted != why.empty()) __builtin_trap();
  uint64_t total = 0;
  for (const auto& e : entries) {
    if (e.offset > size || e.size > size - e.offset) __builtin_trap();
    if (!cv::IsSafePackageName(e.folder, true) || !cv::IsSafePackageName(e.file, false)) __builtin_trap();
    total += e.size;
  }
  if (total > size) __builtin_trap();
  return 0;
}
