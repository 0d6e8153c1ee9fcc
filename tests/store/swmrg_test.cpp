#include "store/swmrg.h"

#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace cv {
namespace {

// Lock files go to a private folder, not the user's runtime folder.
class Swmrg : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::string locks = PrivateTempFolder() + "locks";
    ::setenv("CLIPVANE_LOCK_DIR", locks.c_str(), 1);
  }
};

std::string UniqueName(const char* what) { return std::string("test-") + what + "-" + std::to_string(::getpid()); }

TEST_F(Swmrg, NameLengthBoundAndUnnamed) {
  // The longest prefix is 19 characters: 80 more fit, 81 do not.
  SWMRG ok, too_long, unnamed;
  EXPECT_TRUE(ok.Create((UniqueName("x") + std::string(80 - UniqueName("x").size(), 'a')).c_str()));
  EXPECT_FALSE(too_long.Create(std::string(81, 'b').c_str()));
  EXPECT_FALSE(too_long.Initialised());
  EXPECT_FALSE(too_long.LockWrite(0));
  too_long.UnlockWrite();  // ignored
  EXPECT_TRUE(unnamed.Create(nullptr));
  EXPECT_TRUE(unnamed.LockWrite(0));
  unnamed.UnlockWrite();
}

TEST_F(Swmrg, SecondCreateKeepsTheLock) {
  SWMRG lock;
  ASSERT_TRUE(lock.Create(UniqueName("again").c_str()));
  ASSERT_TRUE(lock.LockRead(0));
  EXPECT_FALSE(lock.Create(UniqueName("other").c_str()));
  // Still the same lock: a writer of the first name is held off by our reader.
  SWMRG same;
  ASSERT_TRUE(same.Create(UniqueName("again").c_str()));
  std::thread([&] { EXPECT_FALSE(same.LockWrite(0)); }).join();
  lock.UnlockRead();
}

TEST_F(Swmrg, WriterWaitsForEveryReader) {
  SWMRG lock;
  ASSERT_TRUE(lock.Create(UniqueName("readers").c_str()));
  std::atomic<int> holding{0};
  std::atomic<bool> release1{false}, release2{false};
  auto reader = [&](std::atomic<bool>& release) {
    ASSERT_TRUE(lock.LockRead(SWMRG::kInfinite));
    holding++;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.UnlockRead();
  };
  std::thread r1(reader, std::ref(release1));
  std::thread r2(reader, std::ref(release2));
  while (holding < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(lock.LockWrite(0));
  release1 = true;
  r1.join();
  EXPECT_FALSE(lock.LockWrite(0));  // the second still reads
  release2 = true;
  r2.join();
  EXPECT_TRUE(lock.LockWrite(0));
  // The writer thread may take the lock again and may read.
  EXPECT_TRUE(lock.LockWrite(0));
  EXPECT_TRUE(lock.LockRead(0));
  lock.UnlockRead();
  lock.UnlockWrite();
  std::thread([&] { EXPECT_FALSE(lock.LockRead(0)); }).join();
  lock.UnlockWrite();
  std::thread([&] {
    EXPECT_TRUE(lock.LockRead(0));
    lock.UnlockRead();
  }).join();
}

TEST_F(Swmrg, SharedWithAnotherProcessAndFreedWhenItDies) {
  const std::string name = UniqueName("process");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    SWMRG lock;
    if (!lock.Create(name.c_str()) || !lock.LockWrite(SWMRG::kInfinite)) ::_exit(2);
    char c = 'w';
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    ::pause();  // killed while holding the writer side
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  SWMRG lock;
  ASSERT_TRUE(lock.Create(name.c_str()));
  EXPECT_FALSE(lock.LockRead(20));
  EXPECT_FALSE(lock.LockWrite(0));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(lock.LockRead(2000));
  lock.UnlockRead();
  EXPECT_TRUE(lock.LockWrite(2000));
  lock.UnlockWrite();
  ::close(ready[0]);
  ::close(ready[1]);
}

// Readers that hand the reader side on to one another without a pause: each takes it
// and lets it go only once another reader has taken it after it (waiting 50 ms at most
// for that), so that between them it is never free while they may come in.
class Relay {
 public:
  explicit Relay(SWMRG& lock) : lock_(lock) {}
  ~Relay() { Stop(); }
  void Start(int readers) {
    for (int i = 0; i < readers; ++i) threads_.emplace_back([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  long takes() const { return takes_; }
  int holding() const { return holding_; }

 private:
  void Run() {
    while (!stop_) {
      if (!lock_.LockRead(100)) continue;
      ++holding_;
      const long mine = ++takes_;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (!stop_ && takes_ == mine && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      --holding_;
      lock_.UnlockRead();
    }
  }
  SWMRG& lock_;
  std::atomic<bool> stop_{false};
  std::atomic<long> takes_{0};
  std::atomic<int> holding_{0};
  std::vector<std::thread> threads_;
};

// Waits (ten seconds at most) until `ready` holds.
bool Eventually(const std::function<bool()>& ready) {
  for (int i = 0; i < 10000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ready();
}

TEST_F(Swmrg, AWaitingWriterGetsInPastReadersThatNeverPause) {
  SWMRG lock;
  ASSERT_TRUE(lock.Create(UniqueName("relay").c_str()));
  Relay relay(lock);
  relay.Start(3);
  ASSERT_TRUE(Eventually([&] { return relay.takes() > 20; }));
  // Bounded: before, the readers kept the writer out for as long as they ran.
  ASSERT_TRUE(lock.LockWrite(10000)) << "the readers kept the writer out";
  EXPECT_EQ(relay.holding(), 0);
  const long during = relay.takes();
  lock.UnlockWrite();
  // The readers go on once the writer is done.
  EXPECT_TRUE(Eventually([&] { return relay.takes() > during + 20; }));
  relay.Stop();
}

TEST_F(Swmrg, AWaitingWriterGetsInPastReadersOfAnotherProcess) {
  const std::string file = PrivateTempFolder() + UniqueName("relay-file") + ".lck";
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    SWMRG lock;
    if (!lock.CreateForFile(file, nullptr)) ::_exit(2);
    Relay relay(lock);
    relay.Start(3);
    char c = 0;
    // Until the parent is done (or gone).
    (void)!::read(go[0], &c, 1);
    relay.Stop();
    ::_exit(relay.takes() > 0 ? 0 : 3);
  }
  ::close(go[0]);
  SWMRG lock;
  ASSERT_TRUE(lock.CreateForFile(file, nullptr));
  // The child's readers are at work once the writer side is refused here.
  ASSERT_TRUE(Eventually([&] {
    const bool free = lock.LockWrite(0);
    if (free) lock.UnlockWrite();
    return !free;
  }));
  const bool got = lock.LockWrite(10000);
  if (got) lock.UnlockWrite();
  const char c = 'x';
  EXPECT_EQ(::write(go[1], &c, 1), 1);
  ::close(go[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(got) << "the other process's readers kept the writer out";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A thread that reads may read again while a writer waits (it would otherwise wait
// for a writer that waits for it); a new reader stays behind the writer.
TEST_F(Swmrg, AReaderReadsAgainWhileAWriterWaitsAndNewReadersStayBehind) {
  SWMRG lock;
  ASSERT_TRUE(lock.Create(UniqueName("again").c_str()));
  ASSERT_TRUE(lock.LockRead(0));
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    EXPECT_TRUE(lock.LockWrite(10000));
    wrote = true;
    lock.UnlockWrite();
  });
  ASSERT_TRUE(Eventually([&] { return lock.WaitingWriters() == 1; }));
  EXPECT_TRUE(lock.LockRead(0)) << "the reader's second take waited behind the writer";
  std::thread([&] { EXPECT_FALSE(lock.LockRead(50)) << "a new reader went before the waiting writer"; }).join();
  lock.UnlockRead();
  EXPECT_FALSE(wrote);
  lock.UnlockRead();
  writer.join();
  EXPECT_TRUE(wrote);
  std::thread([&] {
    EXPECT_TRUE(lock.LockRead(0));
    lock.UnlockRead();
  }).join();
}

}  // namespace
}  // namespace cv
