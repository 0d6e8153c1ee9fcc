/*
 * Loads numbered texts from a folder or from a string in memory and looks them up by number,
 * checking that UTF-8 input comes out as code page 1252. The loaded table is shared by the whole
 * process, so each test loads what it needs before its lookups. The last two tests read the
 * shipped texts.
 */
#include "platform/string_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/folders.h"

namespace cv {
namespace {

TEST(StringTable, LoadsNumberedTextsAsCp1252WithEscapes) {
  const std::string dir = PrivateTempFolder() + "strings-test";
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  std::ofstream(dir + "/a.txt") << "# comment\n10\tciao\n11\tdue\\nrighe\\t!\n"
                                << "12\tcitt\xC3\xA0 \xE2\x82\xAC\nbroken line\n13x\tno\n";
  // Three rows count: the comment, the line without a tab and the number followed by a letter are
  // passed over.
  EXPECT_EQ(LoadStringTableFrom(dir), 3);
  EXPECT_EQ(LoadResString(10), "ciao");
  EXPECT_EQ(LoadResString(11), "due\nrighe\t!");
  EXPECT_EQ(LoadResString(12), "citt\xE0 \x80");
  EXPECT_EQ(LoadResString(13), "");
  EXPECT_EQ(LoadResString(99999), "");
}

TEST(StringTable, ATableCompiledIntoAProgramReplacesTheLoadedOne) {
  EXPECT_EQ(LoadStringTableFromText("# texts\n20\tuno\\r\\n\r\n21\tcitt\xC3\xA0\n"), 2);
  // The escaped \r\n belongs to the text and stays, while the real CR LF after it only ends the
  // line.
  EXPECT_EQ(LoadResString(20), "uno\r\n");
  EXPECT_EQ(LoadResString(21), "citt\xE0");
  EXPECT_EQ(LoadResString(10), "");
}

// Every shipped text reaches the windows as code page 1252: none of them is UTF-8 read as
// 1252 (the "\xC3\xA8" of a misread "\xE8" would show as "Ã¨").
TEST(StringTable, NoShippedTextIsUtf8ReadTwice) {
  const std::string folder = ResourceFolder() + "strings";
  ASSERT_GT(LoadStringTableFrom(folder), 300);
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      // atoi gives 0 for a line that does not start with a number, so comments are skipped.
      const int id = std::atoi(line.c_str());
      if (id <= 0 || line.find('\t') == std::string::npos) continue;
      const std::string text = LoadResString(id);
      ++checked;
      for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
        // C2 or C3 before a byte from 80 to BF is how UTF-8 writes U+0080 to U+00FF, and E2 80
        // starts its dashes and curly quotes. A proper è is the single byte E8 and passes.
        const bool misread = ((a == 0xC2 || a == 0xC3) && b >= 0x80 && b <= 0xBF) || (a == 0xE2 && b == 0x80);
        EXPECT_FALSE(misread) << entry.path().filename() << " " << id << ": " << text;
      }
    }
  }
  EXPECT_GT(checked, 300);
}

TEST(StringTable, TheShippedTableHasTheStoreTexts) {
  LoadStringTableFrom(ResourceFolder() + "strings");
  EXPECT_EQ(LoadResString(152), "messaggio di Clipdesk");
}

}  // namespace
}  // namespace cv
