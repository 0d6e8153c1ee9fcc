#include "platform/string_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/folders.h"

namespace cv {
namespace {

TEST(StringTable, LoadsNumberedTextsAsCp1252WithEscapes) {
  const std::string dir = PrivateTempFolder() + "strings-test";
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  std::ofstream(dir + "/a.txt") << "# comment\n10\tciao\n11\tdue\\nrighe\\t!\n"
                                << "12\tcitt\xC3\xA0 \xE2\x82\xAC\nbroken line\n13x\tno\n";
  EXPECT_EQ(LoadStringTableFrom(dir), 3);
  EXPECT_EQ(LoadResString(10), "ciao");
  EXPECT_EQ(LoadResString(11), "due\nrighe\t!");
  EXPECT_EQ(LoadResString(12), "citt\xE0 \x80");
  EXPECT_EQ(LoadResString(13), "");
  EXPECT_EQ(LoadResString(99999), "");
}

TEST(StringTable, ATableCompiledIntoAProgramReplacesTheLoadedOne) {
  EXPECT_EQ(LoadStringTableFromText("# texts\n20\tuno\\r\\n\r\n21\tcitt\xC3\xA0\n"), 2);
  EXPECT_EQ(LoadResString(20), "uno\r\n");
  EXPECT_EQ(LoadResString(21), "citt\xE0");
  EXPECT_EQ(LoadResString(10), "");
}

TEST(StringTable, TheShippedTableHasTheStoreTexts) {
  LoadStringTableFrom(ResourceFolder() + "strings");
  EXPECT_EQ(LoadResString(152), "messaggio di Clipdesk");
}

}  // namespace
}  // namespace cv
