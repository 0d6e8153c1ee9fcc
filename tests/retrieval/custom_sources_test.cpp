// The user's names for the sources of particular hosts and their file "cpapers.txt".
#include "retrieval/custom_sources.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "test_support.h"

namespace cv {
namespace {

TEST(CustomSourceNames, FileReadingAndWriting) {
  test::UseCustomNames(
      "a.example\tUno\r\nno tab on this line\r\nb.example\tDue\tcon tab\nA.example\tmaiuscolo\r\na.example\tUno "
      "bis\r\n");
  EXPECT_EQ(LookupCustomSourceName("a.example"), "Uno bis");
  EXPECT_EQ(LookupCustomSourceName("b.example"), "Due\tcon tab");
  EXPECT_EQ(LookupCustomSourceName("A.example"), "maiuscolo");  // hosts compare exactly
  EXPECT_EQ(LookupCustomSourceName("no tab on this line"), "");
  // A host or name with TAB, CR or LF is written as one clean line.
  ASSERT_TRUE(SetCustomSourceName("c.example", "Tre\r\nquattro"));
  ASSERT_TRUE(SetCustomSourceName("d\t.example", "Cinque"));
  const auto text = ReadWholeFile(DataFolder() + kCustomSourcesFile);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "A.example\tmaiuscolo\r\na.example\tUno bis\r\nb.example\tDue con tab\r\nc.example\tTre  quattro\r\n"
            "d .example\tCinque\r\n");
  test::UseCustomNames(*text);
  EXPECT_EQ(LookupCustomSourceName("c.example"), "Tre  quattro");
  // A missing file is an empty map, loaded all the same.
  test::UseCustomNames("");
  EXPECT_EQ(LookupCustomSourceName("a.example"), "");
  ASSERT_TRUE(WriteFileAtomic(DataFolder() + kCustomSourcesFile, "a.example\tUno\r\n"));
  EXPECT_EQ(LookupCustomSourceName("a.example"), "");
}

}  // namespace
}  // namespace cv
