// Index files we write, read back by an independent implementation: Perl's
// XBase::Index (Debian's libdbd-xbase-perl, through its index_dump tool) must list the
// same tags and walk every tag to the same keys and record numbers in the same order.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cdx_test_util.h"

namespace cv::xbase {
namespace {

using namespace cdxtest;

bool HaveIndexDump() { return std::system("command -v index_dump >/dev/null 2>&1") == 0; }

std::vector<std::string> RunLines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return lines;
  std::string line;
  int c;
  while ((c = std::fgetc(p)) != EOF) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  ::pclose(p);
  return lines;
}

std::string Trimmed(const std::string& key) {
  std::string k = key;
  while (!k.empty() && k.back() == ' ') k.pop_back();
  return k;
}

TEST(CdxPerlReader, ReadsOurTagsKeysAndRecordNumbers) {
  if (!HaveIndexDump()) GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
  ScratchDir dir;
  const std::string path = dir.File("ARTS.CDX");
  int rc = 0;
  auto file = CdxFile::Create(path, {CharTag("TITLE", 60), NumTag("NID", true), CharTag("AUTHOR", 240)}, &rc);
  ASSERT_TRUE(file) << rc;
  std::mt19937 rng(99);
  std::set<std::pair<std::string, uint32_t>> titles, authors;
  std::set<std::pair<double, uint32_t>> ids;
  for (uint32_t r = 1; r <= 4000; ++r) {
    std::string title = "Title " + std::to_string(rng() % 900) + (rng() % 2 ? " with more words" : "");
    ASSERT_EQ(file->FindTag("TITLE")->Insert(U(CharKey(title, 60)), r), 0);
    titles.emplace(title, r);
    double id = static_cast<double>(static_cast<int>(r * 37 % 10007) - 2000);
    ASSERT_EQ(file->FindTag("NID")->Insert(U(NumKey(id)), r), 0);
    ids.emplace(id, r);
    if (r % 4 == 0) {
      std::string author = std::string(100 + rng() % 120, static_cast<char>('a' + rng() % 26)) + std::to_string(r);
      ASSERT_EQ(file->FindTag("AUTHOR")->Insert(U(CharKey(author, 240)), r), 0);
      authors.emplace(author, r);
    }
  }
  // Removals merge nodes; the reader must not notice.
  for (int i = 0; i < 1500; ++i) {
    auto it = titles.begin();
    std::advance(it, rng() % titles.size());
    ASSERT_EQ(file->FindTag("TITLE")->Remove(U(CharKey(it->first, 60)), it->second), 0);
    titles.erase(it);
  }
  ASSERT_EQ(file->Close(), 0);

  EXPECT_EQ(RunLines("index_dump --type=char " + path), (std::vector<std::string>{"AUTHOR", "NID", "TITLE"}));

  std::vector<std::string> want;
  for (auto& [k, r] : titles) want.push_back(Trimmed(k) + " " + std::to_string(r));
  EXPECT_EQ(RunLines("index_dump --type=char " + path + " TITLE"), want);

  want.clear();
  for (auto& [k, r] : authors) want.push_back(k + " " + std::to_string(r));
  EXPECT_EQ(RunLines("index_dump --type=char " + path + " AUTHOR"), want);

  want.clear();
  for (auto& [v, r] : ids) want.push_back(std::to_string(static_cast<long>(v)) + " " + std::to_string(r));
  EXPECT_EQ(RunLines("index_dump --type=num " + path + " NID"), want);

  // Perl's seek walks our interior nodes from the root down.
  auto from = RunLines("index_dump --type=num --start=5000 " + path + " NID");
  auto first = ids.lower_bound({5000.0, 0});
  ASSERT_TRUE(first != ids.end());
  ASSERT_FALSE(from.empty());
  EXPECT_EQ(from.front(), std::to_string(static_cast<long>(first->first)) + " " + std::to_string(first->second));
}

}  // namespace
}  // namespace cv::xbase
