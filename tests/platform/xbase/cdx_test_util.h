// Helpers shared by the compound-index tests: a scratch folder, keys in the tags'
// byte forms, and a full walk of a tag.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/xbase/cdx_file.h"
#include "platform/xbase/cdx_tag.h"

namespace cv::xbase::cdxtest {

class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "cdx_test_XXXXXX").string();
    path_ = ::mkdtemp(templ.data()) ? templ : std::string();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A character key blank-padded (or cut) to the tag's length.
inline std::string CharKey(const std::string& text, int length) {
  std::string k = text;
  k.resize(length, ' ');
  return k;
}

// FoxPro's sortable form of a number: big-endian IEEE double, sign bit set for values
// >= 0, every bit inverted for negative ones.
inline std::string NumKey(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  if (value >= 0 || (value == 0)) bits |= 0x8000000000000000ull;
  else bits = ~bits;
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
  return out;
}

inline const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Every entry of a tag in order (Top, then Skip until the end); fails the test on errors.
inline std::vector<std::pair<std::string, uint32_t>> Walk(CdxTag& tag) {
  std::vector<std::pair<std::string, uint32_t>> out;
  int rc = tag.Top();
  while (rc == kCdxFound) {
    out.emplace_back(std::string(tag.CurrentKey()), tag.Recno());
    rc = tag.Skip(1);
  }
  EXPECT_EQ(rc, kCdxEof);
  return out;
}

inline std::vector<std::pair<std::string, uint32_t>> WalkBackward(CdxTag& tag) {
  std::vector<std::pair<std::string, uint32_t>> out;
  int rc = tag.Bottom();
  while (rc == kCdxFound) {
    out.emplace_back(std::string(tag.CurrentKey()), tag.Recno());
    rc = tag.Skip(-1);
  }
  EXPECT_TRUE(rc == kCdxBof || rc == kCdxEof);
  return out;
}

inline CdxTagDef CharTag(const std::string& name, int length, bool unique = false) {
  CdxTagDef d;
  d.name = name;
  d.expression = name;
  d.type = CdxKeyType::kCharacter;
  d.key_length = length;
  d.unique = unique;
  return d;
}

inline CdxTagDef NumTag(const std::string& name, bool unique = false) {
  CdxTagDef d;
  d.name = name;
  d.expression = name;
  d.type = CdxKeyType::kNumeric;
  d.key_length = 8;
  d.unique = unique;
  return d;
}

// Resolves key types of reopened test files from the expression's name: tags whose
// expression starts with "N" hold numbers, the rest characters.
inline CdxFile::TypeResolver TestResolver() {
  return [](const std::string& expr, int, CdxKeyType* type) {
    *type = (!expr.empty() && expr[0] == 'N') ? CdxKeyType::kNumeric : CdxKeyType::kCharacter;
    return true;
  };
}

}  // namespace cv::xbase::cdxtest
