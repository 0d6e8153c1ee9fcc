// The user's names for the sources of particular hosts and their file "cpapers.txt".
#include "retrieval/custom_sources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "odd_files.h"
#include "platform/folders.h"
#include "store/input_limits.h"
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

// A file of names that is no such file (a FIFO, one larger than any list of names)
// is refused at once and moved aside, said once with its name and the reason; the
// names are then empty, and the next change writes a new file beside the one kept.
TEST(CustomSourceNames, AFileThatIsNoListOfNamesIsRefusedMovedAsideAndSaid) {
  const std::string path = DataFolder() + kCustomSourcesFile;
  for (const auto& c : test::FifoAndTooLarge(kMaxCustomSourcesBytes, "a.example\tUno\r\n")) {
    SCOPED_TRACE(c.name);
    test::UseCustomNames("");
    ::unlink((path + ".refused").c_str());
    ASSERT_TRUE(c.make(path));
    test::KeptMessages messages;
    std::string name = "?";
    ASSERT_TRUE(test::ReturnsInTime([&] { name = LookupCustomSourceName("a.example"); }, path))
        << "the reader waited on it";
    EXPECT_EQ(name, "");
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_TRUE(messages.Said({path, c.reason, path + ".refused"})) << messages.texts[0];
    EXPECT_EQ(LookupCustomSourceName("a.example"), "");
    EXPECT_EQ(messages.texts.size(), 1u) << "said once";
    ASSERT_TRUE(SetCustomSourceName("b.example", "Due"));
    EXPECT_EQ(ReadWholeFile(path).value_or(""), "b.example\tDue\r\n");
    EXPECT_EQ(::access((path + ".refused").c_str(), F_OK), 0) << "kept aside";
  }
  test::UseCustomNames("");
}

}  // namespace
}  // namespace cv
