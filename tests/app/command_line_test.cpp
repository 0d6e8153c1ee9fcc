/*
 * Feeds argument lists to ParseCommandLine and compares every parsed field, then the start mode
 * that ModeOf derives from the result. The rows fix three kinds of argument: switches compared
 * with their case, a data folder given by DATA=, and anything else that counts as a file to open.
 * They also fix how these combine, such as which switch decides the mode and what hides the splash
 * screen. A data folder that is not an absolute path is not used but listed as refused.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

TEST(CommandLine, ArgumentTable) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // The rows below give these six flags by position, and two neighbours swapped would still
    // compile. The fifth, splash, is true when nothing is asked for; a recognised switch or a file
    // turns it off, while DATA= alone leaves it on.
    bool info, prop, dogo, goNow, splash, data;
    std::string folder;
    std::vector<std::string> files;
    // Follows from the switches, not from the files: a file name alone still gives kNormal. When
    // -DOGO and -GONOW come together both flags are set, but the mode is kUnattended.
    StartMode mode;
  } cases[] = {
      {"nothing", {}, false, false, false, false, true, false, "", {}, StartMode::kNormal},
      {"-DOGO", {"-DOGO"}, false, false, true, false, false, false, "", {}, StartMode::kUnattended},
      {"/DOGO is the same switch", {"/DOGO"}, false, false, true, false, false, false, "", {}, StartMode::kUnattended},
      {"-Dogo is no switch", {"-Dogo"}, false, false, false, false, true, false, "", {}, StartMode::kNormal},
      {"gonow in lower case is no switch", {"-gonow"}, false, false, false, false, true, false, "", {}, StartMode::kNormal},
      {"-GONOW", {"-GONOW"}, false, false, false, true, false, false, "", {}, StartMode::kRunAtOnce},
      {"-INFO", {"-INFO"}, true, false, false, false, false, false, "", {}, StartMode::kAboutOnly},
      {"/PROP", {"/PROP"}, false, true, false, false, false, false, "", {}, StartMode::kOptionsOnly},
      {"-DATA= adds the slash and keeps the splash", {"-DATA=/srv/News"}, false, false, false, false, true, true,
       "/srv/News/", {}, StartMode::kNormal},
      {"-PROP with -DATA= ending in a slash: no second slash", {"-PROP", "-DATA=/e/d/"}, false, true, false, false,
       false, true, "/e/d/", {}, StartMode::kOptionsOnly},
      {"/DATA= with a slash switch", {"/DATA=/x"}, false, false, false, false, true, true, "/x/", {}, StartMode::kNormal},
      {"DATA= without a dash", {"-DOGO", "DATA=/tmp/d"}, false, false, true, false, false, true, "/tmp/d/", {},
       StartMode::kUnattended},
      {"DATA= is compared with case", {"-data=/x"}, false, false, false, false, true, false, "", {}, StartMode::kNormal},
      {"empty DATA= refused", {"-DATA="}, false, false, false, false, true, false, "", {}, StartMode::kNormal},
      {"relative DATA= refused", {"-DATA=News"}, false, false, false, false, true, false, "", {}, StartMode::kNormal},
      {"a file from the desktop: no splash, opened", {"/home/u/Rassegna.CVQ"}, false, false, false, false, false,
       false, "", {"/home/u/Rassegna.CVQ"}, StartMode::kNormal},
      {"a relative file name", {"f.cvf"}, false, false, false, false, false, false, "", {"f.cvf"}, StartMode::kNormal},
      {"unknown switches are ignored", {"-X", "-"}, false, false, false, false, true, false, "", {}, StartMode::kNormal},
      {"a slash not followed by a switch name begins a path", {"/DOGOX"}, false, false, false, false, false, false,
       "", {"/DOGOX"}, StartMode::kNormal},
      {"combined switches each apply", {"-DOGO", "-GONOW", "-DATA=/d"}, false, false, true, true, false, true, "/d/",
       {}, StartMode::kUnattended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine l = ParseCommandLine(c.args);
    EXPECT_EQ(l.info, c.info);
    EXPECT_EQ(l.prop, c.prop);
    EXPECT_EQ(l.dogo, c.dogo);
    EXPECT_EQ(l.goNow, c.goNow);
    EXPECT_EQ(l.showSplash, c.splash);
    EXPECT_EQ(l.dataOverride, c.data);
    EXPECT_EQ(l.dataFolder, c.folder);
    EXPECT_EQ(l.files, c.files);
    EXPECT_EQ(ModeOf(l), c.mode);
  }
  // A relative folder leaves no trace in the fields compared above, so its row looks like a start
  // without arguments. The refused list is what tells the two apart.
  EXPECT_EQ(ParseCommandLine({"-DATA=rel"}).refused.size(), 1u);
}

}  // namespace
}  // namespace cv
