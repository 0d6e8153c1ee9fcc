/*
 * Starts the first sound player program that can be found and spawned, then watches it on a thread
 * of its own until it ends, runs past the time limit or the object is destroyed. Play does the
 * checks, the lookup and the spawn on the caller's thread; Watch polls the child process, collects
 * it and calls `done`. lock_ guards the thread list and stopping_, through which the destructor
 * tells the watchers to cut their players short.
 */
#include "retrieval/sound.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/log.h"
#include "platform/process.h"
#include "store/path_search.h"

extern char** environ;

namespace cv {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty result makes Play go on to the next candidate. A path starting with "/" must be
// executable and is not looked up on the PATH.
std::string Resolve(const std::string& player) {
  if (!player.empty() && player[0] == '/') return ::access(player.c_str(), X_OK) == 0 ? player : std::string();
  return FindFileOnPath(player);
}

}  // namespace

std::vector<std::string> DefaultSoundPlayers() { return {"paplay", "pw-play", "aplay"}; }

SoundPlayer::SoundPlayer(std::vector<std::string> players, std::chrono::milliseconds limit)
    : players_(std::move(players)), limit_(limit) {}

SoundPlayer::~SoundPlayer() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    threads.swap(threads_);
  }
  // Joined after the lock is released: Watch takes the same lock in each poll, so joining under it
  // would deadlock.
  for (std::thread& t : threads) t.join();
}

bool SoundPlayer::Play(const std::string& file, std::function<void()> done) {
  // Only an absolute path: the argument can then never be read as an option.
  if (file.empty() || file[0] != '/' || !IsRegularFile(file)) {
    LogLine("the sound file \"" + file + "\" is no file that can be played");
    done();
    return false;
  }
  for (const std::string& candidate : players_) {
    const std::string path = Resolve(candidate);
    if (path.empty()) continue;
    // argv needs writable char pointers, so both strings are copied into locals that outlive the
    // spawn call.
    std::string arg0 = path, arg1 = file;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    OutsideEnvironment environment;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environment.Get()) != 0) continue;
    std::lock_guard<std::mutex> hold(lock_);
    threads_.emplace_back([this, pid, done = std::move(done)]() mutable { Watch(pid, std::move(done)); });
    return true;
  }
  LogLine("no sound player program was found: the sound is not played");
  done();
  return false;
}

void SoundPlayer::Watch(int pid, std::function<void()> done) {
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  int status = 0;
  for (;;) {
    // With WNOHANG the call returns 0 while the player runs and its pid once it has ended, which
    // also collects the child.
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    bool stop = std::chrono::steady_clock::now() >= deadline;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop = stop || stopping_;
    }
    // After SIGTERM the second waitpid blocks until the child is gone, so no zombie is left;
    // `done` is called on this way out too.
    if (stop) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  done();
}

}  // namespace cv
