// The fuzz driver: a run is the same on every machine unless a person asks for a
// random seed, the seed is always printed, and a failing input is reported with its
// seed and kept so that it can be replayed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status, -1 when the probe did not exit normally
  std::string output;
};

class FuzzDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("cv_fuzz_driver_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "corpus");
    Write("corpus/b-item.txt", "<item><title>Notizia</title></item>");
    Write("corpus/a-hello.txt", "hello world, ciao mondo");
    Write("corpus/c-marker.txt", "one corpus file holds MARKER text");  // 33 bytes
  }
  void TearDown() override { fs::remove_all(folder_); }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }

  // Runs the probe in the scratch folder (where it keeps failing inputs) with `env`
  // added to an environment that holds neither CI nor a seed of the caller's. Reports
  // are not symbolised: the stack is not what these tests look at.
  Outcome Probe(const std::string& env, const std::string& args) {
    const std::string command = "cd '" + folder_.string() + "' && env -u CI -u CV_FUZZ_SEED ASAN_OPTIONS=symbolize=0 UBSAN_OPTIONS=symbolize=0 " + env + " " +
                                CV_FUZZ_PROBE + " " + args + " 2>&1";
    Outcome out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.output.append(buf, n);
    const int status = ::pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }

  static std::string Find(const std::string& text, const char* pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
  }
  static std::string Digest(const Outcome& o) { return Find(o.output, "inputs digest ([0-9a-f]+)"); }
  static std::string Seed(const Outcome& o) { return Find(o.output, "seed ([0-9]+) \\(CV_FUZZ_SEED="); }

  fs::path folder_;
};

TEST_F(FuzzDriver, TheSeedIsFixedUnlessAPersonAsksForARandomOne) {
  const std::string args = "--runs=2000 corpus";
  const Outcome plain = Probe("", args);
  ASSERT_EQ(plain.status, 0) << plain.output;
  ASSERT_FALSE(Digest(plain).empty()) << plain.output;
  EXPECT_EQ(Seed(plain), "1");

  struct Case {
    const char* name;
    std::string env, args;
    std::string seed;    // the seed the run must print
    bool sameAsDefault;  // the run must try the very inputs of the default run
  };
  const Case cases[] = {
      {"a second run", "", args, "1", true},
      {"a seed given in the environment", "CV_FUZZ_SEED=77", args, "77", false},
      {"a seed given on the command line", "CV_FUZZ_SEED=5", "--seed=77 " + args, "77", false},
      {"a random seed asked for where CI is set", "CI=true CV_FUZZ_SEED=random", args, "1", true},
      {"a time limit where CI is set", "CI=true", "--seconds=0.001 " + args, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Probe(c.env, c.args);
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(Seed(o), c.seed) << o.output;
    EXPECT_EQ(Digest(o) == Digest(plain), c.sameAsDefault) << o.output;
  }
}

TEST_F(FuzzDriver, ARandomSeedIsPrintedAndRunsTheSameInputsAgain) {
  const Outcome first = Probe("CV_FUZZ_SEED=random", "--runs=1000 corpus");
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string seed = Seed(first);
  ASSERT_FALSE(seed.empty()) << first.output;
  const Outcome again = Probe("CV_FUZZ_SEED=" + seed, "--runs=1000 corpus");
  EXPECT_EQ(Digest(again), Digest(first));
}

TEST_F(FuzzDriver, ASeedThatIsNotANumberIsRefused) {
  const Outcome o = Probe("CV_FUZZ_SEED=12abc", "--runs=10 corpus");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.output.find("\"12abc\""), std::string::npos) << o.output;
}

TEST_F(FuzzDriver, AFailingInputIsReportedWithItsSeedAndKept) {
  const std::string marker = "one corpus file holds MARKER text";
  struct Case {
    const char* name;
    std::string env;
    const char* where;                // the input the report names
    size_t size;                      // the size of the input kept
    std::optional<std::string> kept;  // its bytes, where they are known in advance
  };
  const Case cases[] = {
      {"a sanitizer report on the empty input", "CV_PROBE_WRITE=1", "empty input 0, 0 bytes", 0, ""},
      {"a trap on a corpus file", "CV_PROBE_TRAP_ON=MARKER", "corpus file 3, 33 bytes", 33, marker},
      {"an abort on a mutated input", "CV_PROBE_ABORT_SIZE=3", "mutated input", 3, std::nullopt},
      {"a hang", "CV_PROBE_HANG_ON=MARKER", "corpus file 3, 33 bytes", 33, marker},
  };
  const std::string keptName = "fuzz_driver_probe-failing-input-seed1.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder_ / keptName);
    const Outcome o = Probe(c.env, "--timeout=1 --runs=3000 corpus");
    EXPECT_NE(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("fuzz failure: seed 1, " + std::string(c.where)), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("CV_FUZZ_SEED=1 "), std::string::npos) << o.output;
    ASSERT_TRUE(fs::exists(folder_ / keptName)) << o.output;
    std::ifstream in(folder_ / keptName, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept.size(), c.size);
    if (c.kept) {
      EXPECT_EQ(kept, *c.kept);
    }
    // The kept input fails again on its own, and passes once the fault is gone.
    EXPECT_NE(Probe(c.env, "--timeout=1 " + keptName).status, 0);
    const Outcome fixed = Probe("", keptName);
    EXPECT_EQ(fixed.status, 0) << fixed.output;
  }
}

}  // namespace
