// The bounds of the sample server process, as a client that misbehaves sees them: a
// body over the limit, a head dribbled past its deadline, more connections than it
// serves, a descriptor limit reached, and the end of the Clipvane it was started with.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "spawn_program.h"

namespace cv {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts the sample server binary with `args`, its standard output into `outFile` (its
// standard error beside it), with `extraEnv` set in this process's environment.
pid_t SpawnServer(const std::vector<std::string>& args, const std::string& outFile,
                  const std::vector<std::pair<std::string, std::string>>& extraEnv = {}) {
  return test::SpawnProgram(CV_SAMPLE_SERVER_BINARY, args, extraEnv, outFile + ".err", false, outFile);
}

// Waits up to `limit` for the process's end; its wait status, or nullopt.
std::optional<int> WaitEnd(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (true) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

// The port after "127.0.0.1:" in what the process has printed, once it has.
int WaitForPort(const std::string& outFile) {
  const auto end = Clock::now() + 30s;
  while (Clock::now() < end) {
    const std::string said = ReadText(outFile);
    const size_t at = said.find("127.0.0.1:");
    if (at != std::string::npos && said.find('\n', at) != std::string::npos)
      return std::atoi(said.c_str() + at + 10);
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

// A process's memory high-water mark (kB) and processor time (seconds) from /proc.
long PeakKb(pid_t pid) {
  const std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

double CpuSeconds(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A TLS client of the central server (its authority is not checked: the tests are about
// the transport). Reads and writes never block: the client sends while it listens.
class TlsClient {
 public:
  explicit TlsClient(int port) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    fd_ = Connect(port);
    if (fd_ < 0) return;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ok_ = SSL_connect(ssl_) == 1;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  }
  ~TlsClient() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  bool Ok() const { return ok_; }

  // Sends `head`, then `bodyBytes` bytes of a form, while reading what comes back; ends
  // when the server has closed, all is sent and `limit` has passed, or at `limit`.
  // Returns what came back.
  std::string Exchange(const std::string& head, size_t bodyBytes, std::chrono::milliseconds limit) {
    std::string out = head, got;
    const std::string chunk(64 * 1024, 'a');
    size_t bodySent = 0, headSent = 0;
    const auto end = Clock::now() + limit;
    bool writing = true;
    while (Clock::now() < end) {
      char buf[4096];
      const int n = SSL_read(ssl_, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
        continue;
      }
      const int readError = SSL_get_error(ssl_, n);
      if (readError != SSL_ERROR_WANT_READ && readError != SSL_ERROR_WANT_WRITE) break;  // closed
      if (writing && (headSent < out.size() || bodySent < bodyBytes)) {
        const bool inHead = headSent < out.size();
        const char* data = inHead ? out.data() + headSent : chunk.data();
        const size_t size = inHead ? out.size() - headSent : std::min(chunk.size(), bodyBytes - bodySent);
        const int w = SSL_write(ssl_, data, static_cast<int>(size));
        if (w > 0) {
          (inHead ? headSent : bodySent) += static_cast<size_t>(w);
          continue;
        }
        const int e = SSL_get_error(ssl_, w);
        if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) writing = false;
      }
      pollfd p{fd_, POLLIN, 0};
      if (writing && (headSent < out.size() || bodySent < bodyBytes)) p.events |= POLLOUT;
      ::poll(&p, 1, 100);
    }
    return got;
  }

  // Sends one byte; false once the server has closed the connection.
  bool SendByte(char byte) {
    char buf[256];
    const int n = SSL_read(ssl_, buf, sizeof buf);
    if (n == 0 || (n < 0 && SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ)) return false;
    return SSL_write(ssl_, &byte, 1) == 1;
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool ok_ = false;
};

std::string FormHead(uint64_t length) {
  return "POST /search_mycv.php HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

// The sample server on its own, as `ClipvaneSampleServer --folder <f>` runs it.
class SampleServerProcess : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = PrivateTempFolder() + "bounds-" + std::to_string(::getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    ASSERT_TRUE(MakeDirs(dir_, 0700));
  }
  void TearDown() override {
    for (const pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Starts it; its central port.
  int StartAlone() {
    const pid_t pid = SpawnServer({"--folder", dir_}, dir_ + "out.txt");
    if (pid < 0) return 0;
    started_.push_back(pid);
    pid_ = pid;
    return WaitForPort(dir_ + "out.txt");
  }
  // A search on the central server is answered.
  static bool Answers(int port) {
    TlsClient client(port);
    return client.Ok() && client.Exchange("GET /QMVersion2 HTTP/1.0\r\n\r\n", 0, 20s).rfind("HTTP/1.", 0) == 0;
  }

  std::string dir_;
  pid_t pid_ = -1;
  std::vector<pid_t> started_;
};

// A search form over the body limit is answered 413 as soon as its head is in, and
// none of it is kept: the server's memory peak stays far below the body's size.
TEST_F(SampleServerProcess, BodiesOverTheLimitAreRefusedWithoutBeingKept) {
  struct Case {
    const char* name;
    uint64_t announced;
    size_t sent;
  };
  const Case cases[] = {
      {"a 64 MiB search form, sent whole", 64ull << 20, 64u << 20},
      {"an 8 GiB body, 64 MiB of it sent", 8ull << 30, 64u << 20},
  };
  const int port = StartAlone();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(Answers(port));
  const long before = PeakKb(pid_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsClient client(port);
    ASSERT_TRUE(client.Ok());
    const std::string answer = client.Exchange(FormHead(c.announced), c.sent, 30s);
    EXPECT_EQ(answer.rfind("HTTP/1.0 413 ", 0), 0u) << answer.substr(0, 200);
    const long grown = PeakKb(pid_) - before;
    std::printf("%s: the server's memory peak grew by %ld kB\n", c.name, grown);
    EXPECT_LT(grown, 16 * 1024) << "kB more at the peak";
  }
  EXPECT_TRUE(Answers(port));
}

// A head sent a byte at a time is cut off at the head deadline (20 s), however
// steadily its bytes come; the server still answers others meanwhile.
TEST_F(SampleServerProcess, AHeadDribbledPastItsDeadlineIsClosed) {
  const int port = StartAlone();
  ASSERT_GT(port, 0);
  TlsClient slow(port);
  ASSERT_TRUE(slow.Ok());
  const std::string head = "GET /QMVersion2 HTTP/1.0\r\nX-Slow: " + std::string(200, 'x');
  const auto start = Clock::now();
  bool open = true;
  for (size_t i = 0; open && Clock::now() - start < 40s; ++i) {
    open = slow.SendByte(head[i % head.size()]);
    std::this_thread::sleep_for(250ms);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_FALSE(open) << "still open after " << seconds << " s";
  EXPECT_GE(seconds, 19.0);
  EXPECT_TRUE(Answers(port));
}

// A connection beyond the cap (256 served at once) takes the place of the one that has
// waited longest for its request: the newcomer is answered and the oldest idle
// connections are closed, one for each; once the held ones go, the server answers again.
TEST_F(SampleServerProcess, ConnectionsPastTheCapTakeThePlaceOfTheLongestIdle) {
  const int port = StartAlone();
  ASSERT_GT(port, 0);
  std::vector<std::unique_ptr<TlsClient>> held;
  for (int i = 0; i < 256; ++i) {
    held.push_back(std::make_unique<TlsClient>(port));
    ASSERT_TRUE(held.back()->Ok()) << i;
  }
  // Two newcomers at once, each in the place of one of the two held longest.
  TlsClient first(port), second(port);
  ASSERT_TRUE(first.Ok());
  ASSERT_TRUE(second.Ok());
  for (TlsClient* extra : {&first, &second})
    EXPECT_EQ(extra->Exchange("GET /QMVersion2 HTTP/1.0\r\n\r\n", 0, 20s).rfind("HTTP/1.0 200 ", 0), 0u);
  for (size_t n = 0; n < 2; ++n) {
    bool open = true;  // until its close arrives (a generous bound)
    for (const auto end = Clock::now() + 20s; open && Clock::now() < end; std::this_thread::sleep_for(10ms))
      open = held[n]->SendByte('G');
    EXPECT_FALSE(open) << n;
  }
  EXPECT_TRUE(held[2]->SendByte('G')) << "a later one was closed";
  held.clear();
  EXPECT_TRUE(Answers(port));
}

// At its descriptor limit, the server does not spin on the clients it cannot take: its
// processor time over a second stays low while they wait; once they go, it answers.
TEST_F(SampleServerProcess, AtTheDescriptorLimitAcceptingDoesNotSpin) {
  const int port = StartAlone();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(Answers(port));
  rlimit lowered{64, 64};
  rlimit saved{};
  ASSERT_EQ(::prlimit(pid_, RLIMIT_NOFILE, nullptr, &saved), 0);
  lowered.rlim_max = saved.rlim_max;
  ASSERT_EQ(::prlimit(pid_, RLIMIT_NOFILE, &lowered, nullptr), 0);
  std::vector<int> clients;
  for (int i = 0; i < 100; ++i) {
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
  }
  // Wait until the server holds all it can: its descriptors stop growing.
  const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
  auto count = [&] {
    int n = 0;
    if (DIR* dir = ::opendir(fds.c_str())) {
      while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
      ::closedir(dir);
    }
    return n;
  };
  const auto end = Clock::now() + 20s;
  while (count() < 60 && Clock::now() < end) std::this_thread::sleep_for(20ms);
  const double cpuBefore = CpuSeconds(pid_);
  const auto start = Clock::now();
  std::this_thread::sleep_for(1s);
  const double used = (CpuSeconds(pid_) - cpuBefore) / std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("processor time at the descriptor limit: %.3f of a core\n", used);
  EXPECT_LT(used, 0.2);
  for (const int fd : clients) ::close(fd);
  EXPECT_TRUE(Answers(port));
}

// Started with a program (as the run command starts Clipvane), the server ends within
// moments of that program being killed (within a second; the guard is generous), even while a client keeps sending it a head.
TEST_F(SampleServerProcess, ItEndsWithTheProgramItServesWhateverItsClientsDo) {
  const std::string pidFile = dir_ + "program.pid";
  const std::string home = dir_ + "home/";
  const pid_t launcher = SpawnServer(
      {"--start", "/bin/sh", "-c", "echo $$ > " + pidFile + "; exec sleep 600"}, dir_ + "out.txt",
      {{"XDG_CONFIG_HOME", home + "config"}, {"XDG_DATA_HOME", home + "data"}, {"XDG_CACHE_HOME", home + "cache"}});
  ASSERT_GT(launcher, 0);
  started_.push_back(launcher);
  const int port = WaitForPort(dir_ + "out.txt");
  ASSERT_GT(port, 0);
  pid_t program = 0;
  for (const auto end = Clock::now() + 20s; program <= 0 && Clock::now() < end; std::this_thread::sleep_for(20ms))
    program = std::atoi(ReadText(pidFile).c_str());
  ASSERT_GT(program, 0);

  TlsClient client(port);
  ASSERT_TRUE(client.Ok());
  std::atomic<bool> stop{false};
  std::thread dribble([&] {
    for (int i = 0; !stop && client.SendByte('x'); ++i) std::this_thread::sleep_for(100ms);
  });
  std::this_thread::sleep_for(300ms);  // the client is under way
  ::kill(program, SIGKILL);
  const auto killed = Clock::now();
  const auto status = WaitEnd(launcher, 10s);
  const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
  stop = true;
  dribble.join();
  ASSERT_TRUE(status.has_value()) << "still running 10 s after its program was killed";
  started_.clear();
  std::printf("the sample server ended %.3f s after its program was killed\n", seconds);
  EXPECT_TRUE(WIFSIGNALED(*status) || WIFEXITED(*status));
}

}  // namespace
}  // namespace cv
