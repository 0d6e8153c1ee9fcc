/*
 * Keeps built pages in memory files and hands them out again while the state they were built from
 * still holds. The order of calls matters: the clock and the state are read before a build, and
 * Keep compares them afterwards, so a page overtaken by a change is dropped. One mutex guards the
 * map, its byte total, the use tick and the generation.
 */
#include "service/day_page_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "service/descriptor_count.h"
#include "service/templates.h"

#include <cerrno>

namespace cv {
namespace {

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

KeptPage::KeptPage(const std::string& bytes, std::shared_ptr<DescriptorCount> count) : count_(std::move(count)) {
  fd_ = ::memfd_create("day page", MFD_CLOEXEC);
  if (fd_ < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    done += static_cast<size_t>(n);
  }
  size_ = bytes.size();
}

KeptPage::~KeptPage() {
  if (fd_ >= 0) ::close(fd_);
  // Runs even when the memory file failed, since Keep takes the descriptor from the count before
  // constructing the page.
  if (count_) count_->LeaveKeptPage();
}

bool DayPageState::operator==(const DayPageState& other) const {
  return exists == other.exists && device == other.device && inode == other.inode &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         generation == other.generation && templates == other.templates;
}

DayPageState DayPageCache::StateOf(const std::string& folder, const TemplateSet* templates) const {
  DayPageState state;
  {
    // Read before the folder: a publication landing between the two leaves an old generation here,
    // which Keep then rejects.
    std::lock_guard lock(mutex_);
    state.generation = generation_;
  }
  state.templates = templates;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.modified = st.st_mtim;
  }
  return state;
}

std::shared_ptr<const KeptPage> DayPageCache::Find(const std::string& key, const DayPageState& state) {
  std::lock_guard lock(mutex_);
  const auto it = pages_.find(key);
  if (it == pages_.end()) return nullptr;
  if (!(it->second.state == state)) {
    bytes_ -= it->second.page->Size();
    pages_.erase(it);
    return nullptr;
  }
  it->second.used = ++tick_;
  // Shared ownership keeps the descriptor open for a reply still using it after the entry is
  // erased.
  return it->second.page;
}

void DayPageCache::Keep(const std::string& key, const DayPageState& state, const timespec& began,
                        std::shared_ptr<const TemplateSet> templates, const std::string& page) {
  // The folder changed in the tick the build began in: another change in that tick
  // would not move its time, so the page could not be told stale.
  if (state.exists && !Before(state.modified, began)) return;
  // 32 MiB / 4: a page over 8 MiB would push out too many others.
  if (page.size() > kMaxBytes / 4) return;
  std::shared_ptr<DescriptorCount> count;
  {
    std::lock_guard lock(mutex_);
    count = count_;
  }
  if (count && !count->TakeKeptPage()) return;  // no room for its descriptor: built anew next time
  auto kept = std::make_shared<const KeptPage>(page, std::move(count));
  if (!*kept) return;
  std::lock_guard lock(mutex_);
  if (state.generation != generation_) return;  // a publication landed during the build
  // Two requests may have built the same key at once; the earlier page's bytes come off first, or
  // they would be counted twice.
  if (const auto it = pages_.find(key); it != pages_.end()) {
    bytes_ -= it->second.page->Size();
    pages_.erase(it);
  }
  bytes_ += kept->Size();
  pages_[key] = Entry{state, std::move(templates), std::move(kept), ++tick_};
  EvictLocked();
}

void DayPageCache::EvictLocked() {
  // The newest entry has the highest tick, so it goes last: a 65th page pushes out the least
  // recently used one.
  while (pages_.size() > kMaxPages || bytes_ > kMaxBytes) {
    auto oldest = pages_.begin();
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    bytes_ -= oldest->second.page->Size();
    pages_.erase(oldest);
  }
}

void DayPageCache::CountIn(std::shared_ptr<DescriptorCount> count) {
  std::lock_guard lock(mutex_);
  count_ = std::move(count);
}

void DayPageCache::Published() {
  std::lock_guard lock(mutex_);
  ++generation_;
  pages_.clear();
  bytes_ = 0;
}

timespec DayPageCache::FileClock() {
  // A finer clock could read 10.003 while files are still stamped 10.000, making a change in the
  // same tick look older than the build.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

size_t DayPageCache::Size() const {
  std::lock_guard lock(mutex_);
  return pages_.size();
}

}  // namespace cv
