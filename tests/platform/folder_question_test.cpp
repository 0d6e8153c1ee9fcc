// The data folder question between a start (or the agent) and the running main
// program: folders answered and compared as absolute real paths, and every way the
// running program can answer, or not; and the base-directory variables, of which a
// relative one is ignored.
#include "platform/folder_question.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "older_main_program.h"

namespace cv {
namespace {

using namespace std::chrono_literals;

// A folder of the test's own, with the real path of its parent (the temporary folder
// may itself lie behind a link).
class FolderQuestion : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = RealFolderPath(PrivateTempFolder()) + "fq-" + info->name() + "/";
    ASSERT_TRUE(MakeDirs(root_ + "a/sub"));
    ASSERT_TRUE(MakeDirs(root_ + "b"));
    ::unlink((root_ + "link-a").c_str());
    ASSERT_EQ(::symlink((root_ + "a").c_str(), (root_ + "link-a").c_str()), 0);
    ::unlink((root_ + "rel-link-a").c_str());
    ASSERT_EQ(::symlink("a", (root_ + "rel-link-a").c_str()), 0);
    // Short: the channel's socket lies inside it.
    static int tests = 0;
    runtime_ = PrivateTempFolder() + "fq-run" + std::to_string(++tests);
    ASSERT_TRUE(MakeDirs(runtime_, 0700));
    ::chmod(runtime_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  std::string root_, runtime_;
};

TEST_F(FolderQuestion, AFolderIsItsAbsoluteRealPath) {
  const std::string a = root_ + "a/";
  struct Case {
    const char* name;
    std::string folder;
    std::string real;
  } cases[] = {
      {"as it is", root_ + "a", a},
      {"with its slash", root_ + "a/", a},
      {"doubled slashes", root_ + "a//", a},
      {"through \"..\"", root_ + "a/sub/..", a},
      {"through \".\"", root_ + "./a/.", a},
      {"through a link", root_ + "link-a", a},
      {"through a relative link", root_ + "rel-link-a/", a},
      {"missing: as written, normalised", root_ + "gone//x/../y", root_ + "gone/y/"},
      {"missing below a link", root_ + "link-a/gone", a + "gone/"},
      {"relative: none", "Clipvane/Data", ""},
      {"relative with dots: none", "./a", ""},
      {"empty: none", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RealFolderPath(c.folder), c.real);
  }
}

TEST_F(FolderQuestion, TwoSpellingsOfOneFolderAreOneFolderAndARelativeOneIsNone) {
  struct Case {
    const char* name;
    std::string first, second;
    bool same;
  } cases[] = {
      {"the same text", root_ + "a", root_ + "a", true},
      {"slashes", root_ + "a", root_ + "a//", true},
      {"\"..\"", root_ + "a/sub/../", root_ + "a", true},
      {"a link", root_ + "link-a", root_ + "a/", true},
      {"two folders", root_ + "a", root_ + "b", false},
      {"a folder and one below it", root_ + "a", root_ + "a/sub", false},
      {"one missing folder, two spellings", root_ + "gone/", root_ + "x/../gone", true},
      {"a missing and an existing folder", root_ + "gone", root_ + "a", false},
      {"a relative spelling is no folder", "a", "a", false},
      {"a relative and an absolute one", "a", root_ + "a", false},
      {"empty", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SameDataFolder(c.first, c.second), c.same);
    EXPECT_EQ(SameDataFolder(c.second, c.first), c.same);
  }
}

// A main program of the test: it listens on the main endpoint and answers FOLDER
// with `answer` (nothing: it never answers), keeping the questions' texts.
class Answering {
 public:
  explicit Answering(std::optional<ChannelMessage> answer) {
    server_ = ChannelServer::Start(EndpointSocketPath(kMainEndpoint),
                                   [this, answer](const ChannelMessage& m, ChannelServer::Reply reply) {
                                     std::lock_guard hold(mutex_);
                                     asked_.push_back(m.text);
                                     if (answer) reply(answer->w, answer->text);
                                     else held_.push_back(std::move(reply));
                                   });
  }
  bool Up() const { return server_ != nullptr; }
  std::vector<std::string> Asked() {
    std::lock_guard hold(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> asked_;
  std::vector<ChannelServer::Reply> held_;
  std::unique_ptr<ChannelServer> server_;
};

TEST_F(FolderQuestion, TheRunningProgramsAnswerIsComparedWithTheAskersFolder) {
  const std::string a = root_ + "a/";
  struct Case {
    const char* name;
    ChannelMessage answer;
    std::string mine;
    FolderCheck check;
    std::string inUse;
  } cases[] = {
      {"its folder is the asker's", {ChannelKind::kResult, 1, 0, a}, root_ + "a", FolderCheck::kSameFolder, a},
      {"the asker names it through a link", {ChannelKind::kResult, 1, 0, a}, root_ + "link-a/", FolderCheck::kSameFolder,
       a},
      {"it names its folder through \"..\"", {ChannelKind::kResult, 1, 0, root_ + "a/sub/.."}, a,
       FolderCheck::kSameFolder, a},
      {"another folder", {ChannelKind::kResult, 1, 0, root_ + "b/"}, a, FolderCheck::kOtherFolder, root_ + "b/"},
      {"the asker's folder is missing", {ChannelKind::kResult, 1, 0, a}, root_ + "gone/", FolderCheck::kOtherFolder,
       a},
      {"a relative answer names no folder", {ChannelKind::kResult, 1, 0, "rel/Clipvane/Data/"}, a,
       FolderCheck::kFolderUnknown, ""},
      {"an empty answer names no folder", {ChannelKind::kResult, 1, 0, ""}, a, FolderCheck::kFolderUnknown, ""},
      {"it is ending", {ChannelKind::kResult, kProgramEnding, 0, ""}, a, FolderCheck::kEnding, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answering program(c.answer);
    ASSERT_TRUE(program.Up());
    const FolderAnswer answer = AskDataFolder(EndpointSocketPath(kMainEndpoint), c.mine, 5s);
    EXPECT_EQ(answer.check, c.check) << answer.why;
    EXPECT_EQ(answer.folderInUse, c.inUse);
    // The question names the asker's folder the same way.
    EXPECT_EQ(program.Asked(), std::vector<std::string>{RealFolderPath(c.mine)});
  }
}

TEST_F(FolderQuestion, AProgramThatSaysNothingIsNeverTakenForOneOnTheAskersFolder) {
  const std::string a = root_ + "a/";
  {
    SCOPED_TRACE("nobody listens");
    const FolderAnswer answer = AskDataFolder(EndpointSocketPath(kMainEndpoint), a, 5s);
    EXPECT_EQ(answer.check, FolderCheck::kNobody) << answer.why;
  }
  {
    SCOPED_TRACE("an older program closes the channel on the question");
    test::OlderMainProgram older;
    ASSERT_TRUE(older.Up());
    const FolderAnswer answer = AskDataFolder(EndpointSocketPath(kMainEndpoint), a, 5s);
    EXPECT_EQ(answer.check, FolderCheck::kFolderUnknown) << answer.why;
    EXPECT_TRUE(answer.folderInUse.empty());
  }
  {
    SCOPED_TRACE("a program that takes the question and never answers");
    Answering stuck(std::nullopt);
    ASSERT_TRUE(stuck.Up());
    const FolderAnswer answer = AskDataFolder(EndpointSocketPath(kMainEndpoint), a, 300ms);
    EXPECT_EQ(answer.check, FolderCheck::kNoAnswer) << answer.why;
  }
}

// Each base-directory variable set to a relative folder is ignored, as the rules say:
// the folders built on it are those of its default, below the home folder.
TEST(BaseDirectories, ARelativeVariableIsIgnoredForItsDefault) {
  const std::string home = RealFolderPath(PrivateTempFolder()) + "xdg-home";
  ASSERT_TRUE(MakeDirs(home, 0700));
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  ::setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    ::setenv(name, "rel", 1);
  EXPECT_EQ(XdgFolder("XDG_DATA_HOME"), "");
  EXPECT_EQ(XdgFolder("XDG_RUNTIME_DIR"), "");
  EXPECT_EQ(DefaultDataFolder(), home + "/.local/share/Clipvane/Data/");
  EXPECT_EQ(ConfigFolder(), home + "/.config/Clipvane/");
  EXPECT_EQ(TempFilesFolder(), home + "/.cache/Clipvane/tmp/");
  EXPECT_EQ(ChannelFolder(), "/tmp/clipvane-" + std::to_string(::geteuid()) + "/");
  // A relative home is no home either: the password database's is used.
  ::setenv("HOME", "rel-home", 1);
  EXPECT_EQ(HomeFolder().front(), '/');
  // An absolute one is taken as it is.
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  EXPECT_EQ(DefaultDataFolder(), home + "/data/Clipvane/Data/");
  for (const auto& s : saved) {
    if (s.value) ::setenv(s.name, s.value->c_str(), 1);
    else ::unsetenv(s.name);
  }
}

}  // namespace
}  // namespace cv
