#include "store/swmrg.h"

#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace cv
