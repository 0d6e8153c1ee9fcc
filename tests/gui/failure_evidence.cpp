#include "failure_evidence.h"

#include <execinfo.h>
#include <fcntl.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"

#ifndef CV_FAILURE_DIR
#error "CV_FAILURE_DIR names the folder of the failure evidence (set by cv_test)"
#endif

namespace cv::test {
namespace {

constexpr const char* kScreenshotSwitch = "--cv-screenshot";
constexpr size_t kMaxLogLines = 4000;

// Everything a signal handler reads is prepared beforehand in fixed buffers.
char g_exe[4096];
char g_folder[4096];       // "<failures>/<executable>/"
char g_current[1024];      // "Suite.Test" of the running test, or empty between tests
char g_png[8192], g_log[8192];
std::atomic<bool> g_inTest{false};
std::atomic<bool> g_evidenceTaken{false};
std::atomic<bool> g_dying{false};
std::atomic<int64_t> g_testStartMs{0};
pid_t g_pid = 0;

// The log lines of the running test: the program's log and the toolkit's.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
std::vector<std::string> g_failures;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Keep(std::string line) {
  std::lock_guard lock(g_linesMutex);
  if (g_lines.size() >= kMaxLogLines) g_lines.erase(g_lines.begin(), g_lines.begin() + kMaxLogLines / 4);
  g_lines.push_back(std::move(line));
}

// Signal-safe string helpers over fixed buffers.
void Append(char* to, size_t size, const char* what) {
  const size_t have = std::strlen(to);
  if (have + 1 >= size) return;
  std::strncat(to, what, size - have - 1);
}
void Say(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}
// File names of the running test's evidence ("Suite.Test" with '/' of typed and
// value-parameterised names made harmless).
void PrepareNames() {
  const char* name = g_current[0] ? g_current : "no-test-running";
  for (char* out : {g_png, g_log}) {
    out[0] = '\0';
    Append(out, sizeof g_png, g_folder);
    Append(out, sizeof g_png, name);
  }
  Append(g_png, sizeof g_png, ".png");
  Append(g_log, sizeof g_log, ".log");
}

// Starts this executable again to photograph the display into g_png; waits at most
// ten seconds for it. Uses only calls a signal handler may make.
bool Photograph() {
  const pid_t child = ::vfork();
  if (child == 0) {
    char* args[] = {g_exe, const_cast<char*>(kScreenshotSwitch), g_png, nullptr};
    ::execv(g_exe, args);
    ::_exit(127);
  }
  if (child < 0) return false;
  for (int waited = 0; waited < 200; ++waited) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0) return false;
    const timespec pause{0, 50 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return false;
}

// Writes the reason, the failed checks and the test's log lines into g_log. From a
// signal handler the lines are read only when no other thread is adding one.
void WriteLog(const char* reason, bool fromSignal) {
  const int fd = ::open(g_log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  Say(fd, g_current[0] ? g_current : "(between tests)");
  Say(fd, ": ");
  Say(fd, reason);
  Say(fd, "\n");
  std::unique_lock lock(g_linesMutex, std::defer_lock);
  if (fromSignal ? lock.try_lock() : (lock.lock(), true)) {
    if (!g_failures.empty()) Say(fd, "\n-- failed checks\n");
    for (const auto& f : g_failures) {
      Say(fd, f.c_str());
      Say(fd, "\n");
    }
    Say(fd, "\n-- log of the test (the program's and the toolkit's)\n");
    for (const auto& line : g_lines) {
      Say(fd, line.c_str());
      Say(fd, "\n");
    }
  } else {
    Say(fd, "\n(the log was being written when the process died: see the test's output)\n");
  }
  if (fromSignal) {
    Say(fd, "\n-- stack\n");
    void* frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), fd);
  }
  ::close(fd);
}

// The picture (once per test) and the reason; stderr says where both are.
void TakeEvidence(const char* reason, bool fromSignal) {
  PrepareNames();
  const bool first = !g_evidenceTaken.exchange(true);
  const bool shot = first && Photograph();
  WriteLog(reason, fromSignal);
  Say(2, "[failure evidence] ");
  Say(2, g_current[0] ? g_current : "(between tests)");
  Say(2, ": ");
  Say(2, reason);
  Say(2, "\n[failure evidence] log: ");
  Say(2, g_log);
  if (shot) {
    Say(2, "\n[failure evidence] display: ");
    Say(2, g_png);
  } else if (first) {
    Say(2, "\n[failure evidence] the display could not be photographed");
  }
  Say(2, "\n");
}

void OnFatalSignal(int sig) {
  if (::getpid() == g_pid && !g_dying.exchange(true)) {
    char reason[128] = "fatal signal ";
    Append(reason, sizeof reason, sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
    Say(2, "\n");
    TakeEvidence(reason, true);
    void* frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), 2);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallSignalHandlers() {
  static std::vector<char> altStack(1 << 16);
  stack_t ss{};
  ss.ss_sp = altStack.data();
  ss.ss_size = altStack.size();
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

// A test that has not ended close to the ctest limit leaves its evidence and ends the
// process, so that the reason is printed instead of ctest's plain "Timeout".
void StartWatchdog() {
  const char* limitText = std::getenv("CV_TEST_TIMEOUT");
  const long limit = limitText ? std::atol(limitText) : 0;
  if (limit <= 0) return;
  const long margin = std::min<long>(30, std::max<long>(5, limit / 10));
  const int64_t deadline = NowMs() + (limit - margin) * 1000;
  std::thread([deadline, limit, margin] {
    while (NowMs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (g_dying.exchange(true)) return;
    const std::string reason = "still running " + std::to_string(limit - margin) + " s after the start (ctest stops it at " +
                               std::to_string(limit) + " s); this test ran " +
                               std::to_string((NowMs() - g_testStartMs.load()) / 1000) + " s";
    TakeEvidence(reason.c_str(), false);
    ::_exit(124);
  }).detach();
}

void OnExit() {
  if (::getpid() != g_pid || !g_inTest.load() || g_dying.exchange(true)) return;
  TakeEvidence("the process ended in the middle of the test (exit called)", false);
}

class EvidenceListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::string name = std::string(info.test_suite_name()) + "." + info.name();
    for (char& c : name)
      if (c == '/' || c == ' ') c = '_';
    {
      std::lock_guard lock(g_linesMutex);
      g_lines.clear();
      g_failures.clear();
    }
    std::snprintf(g_current, sizeof g_current, "%s", name.c_str());
    g_evidenceTaken = false;
    g_testStartMs = NowMs();
    g_inTest = true;
  }
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed() || !g_inTest.load()) return;
    {
      std::lock_guard lock(g_linesMutex);
      g_failures.push_back(std::string(result.file_name() ? result.file_name() : "?") + ":" +
                           std::to_string(result.line_number()) + ": " + result.summary());
    }
    // The first failure is when the screen shows what went wrong.
    if (!g_evidenceTaken.load()) {
      PrepareNames();
      g_evidenceTaken = true;
      Photograph();
    }
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    g_inTest = false;
    if (info.result()->Failed()) {
      PrepareNames();
      WriteLog("failed", false);
      std::fprintf(stderr, "[failure evidence] %s: display at the first failure %s, log %s\n", g_current, g_png, g_log);
    }
    g_current[0] = '\0';
  }
};

// The toolkit's log goes to stderr as before and is kept for the test's evidence.
class KeepingLog : public wxLogStderr {
 protected:
  void DoLogText(const wxString& msg) override {
    wxLogStderr::DoLogText(msg);
    Keep("wx: " + std::string(msg.utf8_str()));
  }
};

}  // namespace

bool RunScreenshotCopy(int argc, char** argv, int& exitCode) {
  if (argc != 3 || std::strcmp(argv[1], kScreenshotSwitch) != 0) return false;
  exitCode = 1;
  if (!gdk_init_check(nullptr, nullptr)) return true;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!shot) return true;
  if (gdk_pixbuf_save(shot, argv[2], "png", nullptr, nullptr)) exitCode = 0;
  g_object_unref(shot);
  return true;
}

void InstallFailureEvidence(const char* argv0) {
  g_pid = ::getpid();
  const ssize_t n = ::readlink("/proc/self/exe", g_exe, sizeof g_exe - 1);
  if (n > 0)
    g_exe[n] = '\0';
  else
    std::snprintf(g_exe, sizeof g_exe, "%s", argv0);
  // Evidence of an earlier run of this executable would be mistaken for this run's.
  const std::filesystem::path folder = std::filesystem::path(CV_FAILURE_DIR) / std::filesystem::path(g_exe).filename();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  std::snprintf(g_folder, sizeof g_folder, "%s/", folder.c_str());

  delete wxLog::SetActiveTarget(new KeepingLog);
  SetLogSink([](const std::string& line) {
    std::fprintf(stderr, "Clipvane: %s\n", line.c_str());
    std::fflush(stderr);
    Keep("Clipvane: " + line);
  });
  ::testing::UnitTest::GetInstance()->listeners().Append(new EvidenceListener);
  InstallSignalHandlers();
  std::atexit(OnExit);
  StartWatchdog();
}

}  // namespace cv::test
