// ClipvaneService started with few descriptors, as systemd starts a service unless its
// unit says otherwise: it raises its soft limit to the hard one, holds fewer
// connections than its descriptors allow, and when slow clients of many addresses fill
// it, it closes the oldest of them for a new client instead of locking everyone out or
// spinning; a reply in progress and the share of one address are kept meanwhile; when
// stalled replies are what fills it, they make the room; and a burst of both never
// takes it to its limit.
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <sstream>
#include <thread>

#include "service/http_server.h"
#include "service/server_control.h"
#include "service/service_shell.h"
#include "service_process.h"

namespace cv {
namespace {

class DescriptorTest : public ServiceProcessTest {
 protected:
  // The CPU time (user and system) the service has used so far, in seconds.
  double ServiceCpuSeconds() {
    const auto stat = ReadWholeFile("/proc/" + std::to_string(pid_) + "/stat");
    if (!stat) return -1;
    // After the command name in parentheses: state (field 3) ... utime (14), stime (15).
    std::istringstream in(stat->substr(stat->rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    if (fields.size() < 13) return -1;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  // "up to N connections" and "descriptor limit L" of the readiness status.
  static size_t Announced(const std::string& status, const char* pattern) {
    std::smatch m;
    return std::regex_search(status, m, std::regex(pattern)) ? std::stoul(m[1]) : 0;
  }
};

TEST_F(DescriptorTest, SlowClientsOfManyAddressesLockNobodyOut) {
  const size_t bigSize = 16u << 20;  // more than the socket buffers hold
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/www/big.bin", std::string(bigSize, 'b')));
  Spawn({"-settings=" + settings_, "-logdir=" + dir_ + "/logs"}, true, rlimit{256, 256});
  const std::string ready = WaitFor("READY=1");
  EXPECT_EQ(Announced(ready, "descriptor limit ([0-9]+)"), 256u) << ready;
  const size_t cap = Announced(ready, "up to ([0-9]+) connections");
  EXPECT_GT(cap, 64u) << ready;
  EXPECT_LT(cap, 256u) << ready;

  // A client being answered, which reads its large file only at the end.
  const int answered = LoopbackSocket("127.0.0.30", 4096);
  ASSERT_TRUE(ConnectToLoopback(answered, Port()));
  ASSERT_EQ(::send(answered, "GET /big.bin HTTP/1.0\r\n\r\n", 25, MSG_NOSIGNAL), 25);
  pollfd begun{answered, POLLIN, 0};
  ASSERT_EQ(::poll(&begun, 1, 30000), 1);

  // Eight addresses with 40 half requests each, then one more address with its whole
  // share of 64: more than the service holds, each address within its share.
  std::vector<int> slow;
  const auto open = [&](const std::string& from, int n) {
    for (int i = 0; i < n; ++i) {
      const int fd = ConnectLoopback(Port(), from.c_str());
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::send(fd, "GET /a.htm HTTP/1.0\r\nX-Slow: ", 29, MSG_NOSIGNAL), 29);
      slow.push_back(fd);
    }
  };
  for (int a = 2; a <= 9; ++a) open("127.0.0." + std::to_string(a), 40);
  open("127.0.0.10", 64);
  // Those over the cap are closed, oldest first, at once (the bound is generous).
  const size_t expectClosed = cap > 0 && cap <= slow.size() ? slow.size() - (cap - 1) : slow.size();
  std::vector<bool> closed(slow.size(), false);
  size_t closedCount = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (closedCount < expectClosed && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> waiting;
    for (size_t i = 0; i < slow.size(); ++i)
      if (!closed[i]) waiting.push_back({slow[i], POLLIN, 0});
    ::poll(waiting.data(), waiting.size(), 100);
    for (size_t i = 0; i < slow.size(); ++i) {
      if (!closed[i] && ClosedByPeer(slow[i])) {
        closed[i] = true;
        ++closedCount;
      }
    }
  }
  // Never more than the cap (the reply in progress holds one place); loops accepting at
  // the same moment may close one more each.
  EXPECT_GE(closedCount, expectClosed);
  EXPECT_LE(closedCount, expectClosed + 8);
  // The newest are the ones kept: all 64 of the last address.
  EXPECT_EQ(std::count(closed.end() - 64, closed.end(), true), 0);
  // Near idle while they are held.
  const double before = ServiceCpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(ServiceCpuSeconds() - before, 0.25);

  // Another client is answered before a one-second deadline.
  const int fresh = ConnectLoopback(Port(), "127.0.0.20");
  ASSERT_GE(fresh, 0);
  ASSERT_EQ(::send(fresh, "GET /a.htm HTTP/1.0\r\n\r\n", 23, MSG_NOSIGNAL), 23);
  EXPECT_EQ(BodyOf(ReadToCloseBefore(fresh, std::chrono::steady_clock::now() + std::chrono::seconds(1))), "page")
      << "no answer within a second";
  ::close(fresh);

  // An address at its share is still refused at once while the service is full.
  // It is told when to come back, in the service's words.
  const std::string refused = RawRequest(Port(), "GET /a.htm HTTP/1.0\r\n\r\n", "127.0.0.10");
  EXPECT_EQ(StatusOf(refused), 503);
  EXPECT_EQ(HeaderOf(refused, "Retry-After"), "2") << refused;
  EXPECT_NE(BodyOf(refused).find("riprovare tra qualche secondo"), std::string::npos) << refused;

  // The reply in progress was never cut for the others.
  EXPECT_EQ(BodyOf(ReadToClose(answered)).size(), bigSize);
  ::close(answered);
  for (int fd : slow) ::close(fd);
  EXPECT_EQ(BodyOf(RawRequest(Port(), "GET /a.htm HTTP/1.0\r\n\r\n")), "page");
}

// Readers of many addresses that ask for a large file and then take (almost) nothing
// fill the service, each holding its socket and its file: when the service is short of
// room a stalled reply is cut, the address holding most first, and another client is
// served within two seconds throughout, also while the cut readers come back at once.
TEST_F(DescriptorTest, StalledRepliesOfManyAddressesLockNobodyOut) {
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/www/big.bin", std::string(8u << 20, 'b')));
  Spawn({"-settings=" + settings_, "-logdir=" + dir_ + "/logs"}, true, rlimit{256, 256});
  WaitFor("READY=1");

  // A reader: a small receive buffer, the request, then nothing read.
  const auto open = [&](const std::string& from) {
    const int fd = LoopbackSocket(from.c_str(), 2048);
    if (fd >= 0 && ConnectToLoopback(fd, Port())) {
      (void)!::send(fd, "GET /big.bin HTTP/1.0\r\n\r\n", 27, MSG_NOSIGNAL);
      return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
  };
  const auto connected = [](int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    return fd >= 0 && ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_ESTABLISHED;
  };
  struct Reader {
    std::string from;
    int fd;
  };
  std::vector<Reader> readers;
  for (int a = 2; a <= 9; ++a)
    for (int i = 0; i < 24; ++i) readers.push_back({"127.0.0." + std::to_string(a), -1});
  std::atomic<bool> stop{false};
  std::atomic<int> cut{0};
  // Readers that are closed come back at once, as the attack does.
  std::thread attack([&] {
    while (!stop) {
      for (Reader& r : readers) {
        if (connected(r.fd)) continue;
        if (r.fd >= 0) {
          ::close(r.fd);
          ++cut;
        }
        r.fd = open(r.from);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  // The readers' replies stall (what a reply may stall before it can be cut, and more).
  std::this_thread::sleep_for(std::chrono::seconds(3));

  std::chrono::milliseconds worst{0};
  int served = 0, tries = 0;
  for (int k = 0; k < 20; ++k, ++tries) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ConnectLoopback(Port(), ("127.0.1." + std::to_string(k + 1)).c_str());
    ASSERT_GE(fd, 0);
    (void)!::send(fd, "GET /a.htm HTTP/1.0\r\n\r\n", 23, MSG_NOSIGNAL);
    const std::string reply = ReadToCloseBefore(fd, start + std::chrono::seconds(2));
    ::close(fd);
    worst = std::max(worst, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
    served += BodyOf(reply) == "page";
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  stop = true;
  attack.join();
  EXPECT_EQ(served, tries) << "worst wait " << worst.count() << " ms";
  EXPECT_LT(worst, std::chrono::seconds(2));
  EXPECT_GT(cut.load(), 0) << "no stalled reply was cut";
  for (Reader& r : readers)
    if (r.fd >= 0) ::close(r.fd);
  EXPECT_EQ(BodyOf(RawRequest(Port(), "GET /a.htm HTTP/1.0\r\n\r\n")), "page");
}

// A burst at a low limit of open files (256, soft and hard): readers of a large file
// from eight addresses, each holding its socket and the file, clients sending half a
// request from three more, and newcomers meanwhile. The service counts every descriptor
// it holds and keeps below its limit throughout: no "out of descriptors" line, its
// descriptors at their highest below the limit, and every newcomer served.
TEST_F(DescriptorTest, ABurstAtALowLimitNeverReachesIt) {
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/www/big.bin", std::string(8u << 20, 'b')));
  const std::string errors = dir_ + "/errors.txt";
  Spawn({"-debug", "-settings=" + settings_, "-logdir=" + dir_ + "/logs"}, true, rlimit{256, 256}, errors);
  WaitFor("READY=1");

  // The service's descriptors at their highest, looked at every few milliseconds.
  std::atomic<bool> stop{false};
  std::atomic<size_t> highest{0};
  std::thread watch([&] {
    const std::string folder = "/proc/" + std::to_string(pid_) + "/fd";
    while (!stop) {
      size_t n = 0;
      if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
        ::closedir(dir);
      }
      for (size_t was = highest; n > was && !highest.compare_exchange_weak(was, n);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::vector<int> readers, halves;
  for (int a = 2; a <= 9; ++a)
    for (int i = 0; i < 20; ++i) {
      const int fd = LoopbackSocket(("127.0.0." + std::to_string(a)).c_str(), 2048);
      ASSERT_TRUE(ConnectToLoopback(fd, Port()));
      ASSERT_EQ(::send(fd, "GET /big.bin HTTP/1.0\r\n\r\n", 27, MSG_NOSIGNAL), 27);
      readers.push_back(fd);
    }
  for (int a = 10; a <= 12; ++a)
    for (int i = 0; i < 20; ++i) {
      const int fd = ConnectLoopback(Port(), ("127.0.0." + std::to_string(a)).c_str());
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::send(fd, "GET /a.htm HTTP/1.0\r\nX-Slow: ", 29, MSG_NOSIGNAL), 29);
      halves.push_back(fd);
    }
  for (int k = 1; k <= 5; ++k) {
    const std::string reply = RawRequest(Port(), "GET /a.htm HTTP/1.0\r\n\r\n", ("127.0.1." + std::to_string(k)).c_str());
    EXPECT_EQ(BodyOf(reply), "page") << reply;
  }
  // Until every reader is being answered, cut or refused (a generous bound).
  std::vector<bool> heard(readers.size(), false);
  size_t left = readers.size();
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       left > 0 && std::chrono::steady_clock::now() < end;) {
    for (size_t i = 0; i < readers.size(); ++i) {
      pollfd p{readers[i], POLLIN, 0};
      if (!heard[i] && ::poll(&p, 1, 0) == 1) {
        heard[i] = true;
        --left;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(BodyOf(RawRequest(Port(), "GET /a.htm HTTP/1.0\r\n\r\n", "127.0.1.9")), "page");
  stop = true;
  watch.join();
  EXPECT_LT(highest.load(), 256u);
  EXPECT_GT(highest.load(), 100u) << "the burst did not reach the service";
  const std::string said = ReadWholeFile(errors).value_or("");
  EXPECT_EQ(said.find("out of descriptors"), std::string::npos) << said;
  EXPECT_EQ(said.find("given back more than it held"), std::string::npos) << said;
  for (int fd : readers) ::close(fd);
  for (int fd : halves) ::close(fd);
}

TEST_F(DescriptorTest, TheSoftLimitIsRaisedAndTheUnitAsksForEnough) {
  Spawn({"-settings=" + settings_, "-logdir=" + dir_ + "/logs"}, true, rlimit{128, 3000});
  const std::string ready = WaitFor("READY=1");
  EXPECT_EQ(Announced(ready, "descriptor limit ([0-9]+)"), 3000u) << ready;
  EXPECT_EQ(Announced(ready, "up to ([0-9]+) connections"), ConnectionCapFor(3000)) << ready;
  EXPECT_GT(ConnectionCapFor(3000), 128u);

  // The unit file gives the service descriptors for every connection it may hold.
  const std::string unit = ServiceUnitText({"/usr/bin/ClipvaneService", "/etc/clipvane/server-settings",
                                            "/var/lib/clipvane/www", "/etc/clipvane/credential"});
  const size_t limit = Announced(unit, "\nLimitNOFILE=([0-9]+)\n");
  EXPECT_GE(ConnectionCapFor(limit), ServerLimits{}.maxConnections) << unit;
  // A cap never reaches the descriptors it comes from.
  for (uint64_t descriptors : {16u, 64u, 100u, 256u, 1024u, 8192u, 1048576u})
    EXPECT_LT(ConnectionCapFor(descriptors), descriptors) << descriptors;
}

}  // namespace
}  // namespace cv
