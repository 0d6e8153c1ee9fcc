#include "store/swmrg.h"

#include "platform/files.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace cv {

namespace {

constexpr const char* kMutexPrefix = "SWMRGMutexNoWriter";
constexpr const char* kEventPrefix = "SWMRGEventNoReaders";
constexpr const char* kSemPrefix = "SWMRGSemNumReaders";
constexpr size_t kMaxObjectName = 100;
// How often a waiter looks again at a lock held by another process.
constexpr auto kPoll = std::chrono::milliseconds(2);
// How long a new reader stays behind a waiting writer at most. A writer gets in as
// soon as the readers it found are done; the bound only matters when one of those
// readers waits for a thread that is held back (it would wait for ever otherwise).
constexpr auto kHoldBack = std::chrono::seconds(2);
// The byte of the lock file whose write lock (an open-file-description lock, which
// does not meet the file's flock) tells other processes that a writer waits: their new
// readers stay out until it is gone.
constexpr off_t kGateByte = 0;

enum FileSide { kNone, kShared, kExclusive };

}  // namespace

struct SWMRG::State {
  std::mutex m;
  std::condition_variable cv;
  int readers = 0;
  std::thread::id writer;
  int writer_depth = 0;
  int fd = -1;  // lock file of a named lock; -1 for a lock of this process alone
  // The process that opened the lock file: a forked child opens its own, since the
  // descriptor it inherited shares its file lock with the parent.
  pid_t pid = ::getpid();
  FileSide side = kNone;
  std::string key;
  // Writers of this process waiting for the lock, and whether the gate (kGateByte)
  // is held for them.
  int writers_waiting = 0;
  bool gate = false;
  // The reader side held by each thread: a thread that reads already is never held
  // back behind a waiting writer (it may take the reader side again).
  std::map<std::thread::id, int> reading;

  ~State() {
    if (fd >= 0) ::close(fd);
  }
  int ReadsOf(std::thread::id t) const {
    const auto it = reading.find(t);
    return it == reading.end() ? 0 : it->second;
  }
  void CountRead(std::thread::id t) {
    ++readers;
    ++reading[t];
  }
  void UncountRead(std::thread::id t) {
    --readers;
    // A reader side given back by another thread than the one that took it.
    auto it = reading.find(t);
    if (it == reading.end()) it = reading.begin();
    if (it != reading.end() && --it->second <= 0) reading.erase(it);
  }
  // The gate: taken (without waiting) while a writer of this process waits.
  void TakeGate() {
    if (gate || fd < 0) return;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kGateByte;
    fl.l_len = 1;
    gate = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  }
  void DropGate() {
    if (!gate) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kGateByte;
    fl.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &fl);
    gate = false;
  }
  // A writer of another process waits for this lock.
  bool GateClosedByOther() const {
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kGateByte;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  }
  // Moves the file lock to `want` without blocking; true when held afterwards.
  bool TrySide(FileSide want) {
    if (fd < 0 || side == want) {
      side = want;
      return true;
    }
    const int op = want == kNone ? LOCK_UN : want == kShared ? LOCK_SH : LOCK_EX;
    for (;;) {
      if (::flock(fd, op | LOCK_NB) == 0) {
        side = want;
        return true;
      }
      if (errno != EINTR) return false;
    }
  }
};

namespace {

std::mutex g_registry_mutex;
std::map<std::string, std::weak_ptr<SWMRG::State>>& Registry() {
  static auto* registry = new std::map<std::string, std::weak_ptr<SWMRG::State>>();
  return *registry;
}

// Waits on the state's condition until `deadline`, but never longer than the poll
// interval when another process may be what we wait for. False once the deadline passed.
bool WaitStep(SWMRG::State& s, std::unique_lock<std::mutex>& lk, bool infinite,
              std::chrono::steady_clock::time_point deadline, bool poll) {
  const auto now = std::chrono::steady_clock::now();
  if (!infinite && now >= deadline) return false;
  auto until = poll ? now + kPoll : (infinite ? now + std::chrono::hours(1) : deadline);
  if (!infinite && until > deadline) until = deadline;
  s.cv.wait_until(lk, until);
  return true;
}

enum Attempt { kGot, kWaitThread, kWaitProcess };

// Repeats `attempt` under the state's mutex until it gets the lock or the time is up.
template <class Try>
bool Acquire(SWMRG::State& s, uint32_t timeout_ms, Try attempt) {
  const bool infinite = timeout_ms == SWMRG::kInfinite;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : timeout_ms);
  std::unique_lock<std::mutex> lk(s.m);
  for (;;) {
    const Attempt r = attempt(s);
    if (r == kGot) return true;
    if (!WaitStep(s, lk, infinite, deadline, r == kWaitProcess)) return false;
  }
}

std::string FileNameFor(const std::string& object) {
  std::string out;
  for (unsigned char c : object) out += (std::isalnum(c) || c == '_' || c == '-' || c == '.') ? char(c) : '_';
  return out;
}

}  // namespace

std::string SWMRG::MakeObjectName(const char* prefix, const char* name, bool* ok) {
  *ok = true;
  if (name == nullptr) return {};
  std::string full = std::string(prefix) + name;
  if (full.size() >= kMaxObjectName) {
    *ok = false;
    return {};
  }
  return full;
}

std::string SWMRG::LockFolder() {
  std::string base;
  if (const char* own = std::getenv("CLIPVANE_LOCK_DIR"); own != nullptr && *own) {
    base = own;
  } else if (const std::string rt = XdgFolder("XDG_RUNTIME_DIR"); !rt.empty()) {
    base = rt + "/clipvane-locks";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    base = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/clipvane-locks-" + std::to_string(::getuid());
  }
  MakeDirs(base, 0700);
  return base + "/";
}

bool SWMRG::Create(const char* name) {
  if (state_) return false;
  bool ok1 = false, ok2 = false, ok3 = false;
  const std::string mutex_name = MakeObjectName(kMutexPrefix, name, &ok1);
  MakeObjectName(kEventPrefix, name, &ok2);
  MakeObjectName(kSemPrefix, name, &ok3);
  if (!ok1 || !ok2 || !ok3) return false;
  if (name == nullptr) {
    state_ = std::make_shared<State>();
    return true;
  }
  std::lock_guard<std::mutex> g(g_registry_mutex);
  auto& reg = Registry();
  if (auto it = reg.find(mutex_name); it != reg.end()) {
    if (auto existing = it->second.lock(); existing && existing->pid == ::getpid()) {
      state_ = existing;
      return true;
    }
  }
  // A folder we cannot use (not ours, not writable) leaves the lock uninitialised.
  const std::string folder = LockFolder();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  const std::string path = folder + FileNameFor(mutex_name) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  auto s = std::make_shared<State>();
  s->fd = fd;
  s->key = mutex_name;
  reg[mutex_name] = s;
  state_ = s;
  return true;
}

bool SWMRG::CreateForFile(const std::string& path, std::string* why, std::string* reason, bool* notRegular) {
  if (notRegular) *notRegular = false;
  if (state_) return false;
  auto refuse = [&](const std::string& text) {
    if (why) *why = path + ": " + text;
    if (reason) *reason = text;
    return false;
  };
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    const std::string text = std::strerror(errno);
    if (why) *why = folder + ": " + text;
    if (reason) *reason = text;
    return false;
  }
  const std::string key = std::string("file:") + real + "/" + leaf;
  std::free(real);
  std::lock_guard<std::mutex> g(g_registry_mutex);
  auto& reg = Registry();
  if (auto it = reg.find(key); it != reg.end()) {
    if (auto existing = it->second.lock(); existing && existing->pid == ::getpid()) {
      state_ = existing;
      file_ = path;
      return true;
    }
  }
  // Read access is enough for flock, so a table another user may only read can still
  // be locked for reading. The open never waits (a FIFO put there would hold the
  // program for ever) and never follows a link.
  std::string text;
  int fd = OpenRegularFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, text, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW, text);
  if (fd < 0) {
    struct stat st {};
    if (notRegular && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) *notRegular = true;
    return refuse(text);
  }
  auto s = std::make_shared<State>();
  s->fd = fd;
  s->key = key;
  reg[key] = s;
  state_ = s;
  file_ = path;
  return true;
}

void SWMRG::Destroy() {
  file_.clear();
  if (!state_) return;
  std::lock_guard<std::mutex> g(g_registry_mutex);
  const std::string key = state_->key;
  state_.reset();
  if (!key.empty()) {
    auto& reg = Registry();
    if (auto it = reg.find(key); it != reg.end() && it->second.expired()) reg.erase(it);
  }
}

bool SWMRG::LockWrite(uint32_t timeout_ms) {
  if (!state_) return false;
  const auto me = std::this_thread::get_id();
  State& state = *state_;
  bool waiting = false;
  const bool got = Acquire(state, timeout_ms, [me, &waiting](State& s) {
    if (s.writer == me) {
      ++s.writer_depth;
      return kGot;
    }
    Attempt r = kGot;
    if (s.writer != std::thread::id() || s.readers > 0) {
      r = kWaitThread;
    } else if (!s.TrySide(kExclusive)) {
      r = kWaitProcess;
    } else {
      s.writer = me;
      s.writer_depth = 1;
    }
    if (r != kGot && !waiting) {
      // From now on new readers, of this process and of others, stay out.
      waiting = true;
      ++s.writers_waiting;
    }
    if (r != kGot) s.TakeGate();
    return r;
  });
  if (waiting) {
    std::lock_guard<std::mutex> lk(state.m);
    if (--state.writers_waiting == 0) state.DropGate();
    // Readers held back for this writer look again (it got in, or gave up).
    state.cv.notify_all();
  }
  return got;
}

void SWMRG::UnlockWrite() {
  if (!state_) return;
  State& s = *state_;
  std::lock_guard<std::mutex> lk(s.m);
  if (s.writer != std::this_thread::get_id()) return;
  if (--s.writer_depth > 0) return;
  s.writer = std::thread::id();
  // Readers the writer thread took meanwhile keep the shared side.
  if (s.readers > 0) {
    if (::flock(s.fd, LOCK_SH) == 0 || s.fd < 0) s.side = kShared;
  } else {
    s.TrySide(kNone);
  }
  s.cv.notify_all();
}

bool SWMRG::LockRead(uint32_t timeout_ms) {
  if (!state_) return false;
  const auto me = std::this_thread::get_id();
  const auto asked = std::chrono::steady_clock::now();
  return Acquire(*state_, timeout_ms, [me, asked](State& s) {
    const bool no_writer = s.writer == std::thread::id();
    // The writer may read what it holds, and a thread that reads may read again.
    if (s.writer == me || (no_writer && s.ReadsOf(me) > 0)) {
      s.CountRead(me);
      return kGot;
    }
    if (!no_writer) return kWaitThread;
    // A waiting writer, here or in another process, holds back new readers, so that
    // it gets in once the readers it found are done.
    if (std::chrono::steady_clock::now() - asked < kHoldBack && (s.writers_waiting > 0 || s.GateClosedByOther()))
      return kWaitProcess;
    if (s.readers > 0) {
      s.CountRead(me);
      return kGot;
    }
    if (!s.TrySide(kShared)) return kWaitProcess;
    s.CountRead(me);
    return kGot;
  });
}

void SWMRG::UnlockRead() {
  if (!state_) return;
  State& s = *state_;
  std::lock_guard<std::mutex> lk(s.m);
  if (s.readers == 0) return;
  s.UncountRead(std::this_thread::get_id());
  if (s.readers == 0 && s.writer == std::thread::id()) s.TrySide(kNone);
  s.cv.notify_all();
}

int SWMRG::WaitingWriters() const {
  if (!state_) return 0;
  std::lock_guard<std::mutex> lk(state_->m);
  return state_->writers_waiting;
}

}  // namespace cv
