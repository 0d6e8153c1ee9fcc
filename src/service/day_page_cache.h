// The generated day pages kept between publications. A day page is built from the
// article files of one day folder, the templates and the request's query; it changes
// only when a publication lands. A kept page is given out again while the folder is
// in the state it was read in (same folder, same modification time), the templates
// are the same set and no publication went through the service since; anything else
// builds the page afresh. A page whose folder changed during the very clock tick it
// was read in is not kept: a second change in that tick would leave the time as it
// was.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cv {

class DescriptorCount;
class TemplateSet;

// What a kept day page depends on besides its key.
struct DayPageState {
  bool exists = false;  // the day folder is there
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  uint64_t generation = 0;  // the publications counted when the state was taken
  const TemplateSet* templates = nullptr;

  bool operator==(const DayPageState& other) const;
};

// A kept page: its bytes in an anonymous in-memory file, which the server streams to
// each client with sendfile as it does a page on disk. The file's descriptor is counted
// in `count` (when given) while the page lives.
class KeptPage {
 public:
  explicit KeptPage(const std::string& bytes, std::shared_ptr<DescriptorCount> count = nullptr);
  ~KeptPage();
  KeptPage(const KeptPage&) = delete;
  KeptPage& operator=(const KeptPage&) = delete;
  explicit operator bool() const { return fd_ >= 0; }
  // Its descriptor, open while the page lives; replies give sendfile their own offset.
  int Fd() const { return fd_; }
  uint64_t Size() const { return size_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::shared_ptr<DescriptorCount> count_;
};

class DayPageCache {
 public:
  static constexpr size_t kMaxPages = 64;
  static constexpr size_t kMaxBytes = 32u << 20;

  // The state of `folder` now, with the current publication count and `templates`.
  DayPageState StateOf(const std::string& folder, const TemplateSet* templates) const;
  // The page kept under `key` when it was built in `state`; null otherwise.
  std::shared_ptr<const KeptPage> Find(const std::string& key, const DayPageState& state);
  // Keeps `page`, built from the folder as `state` saw it, the state taken before the
  // build began at `began` (the file system's coarse clock). `templates` is held so
  // that its address stays its own while the page is kept.
  void Keep(const std::string& key, const DayPageState& state, const timespec& began,
            std::shared_ptr<const TemplateSet> templates, const std::string& page);
  // A publication landed (an upload, a deletion, a removed day, new templates):
  // every kept page is stale.
  void Published();
  // Kept pages are counted among the server's descriptors from now on; a page is not
  // kept when the count has no room for it.
  void CountIn(std::shared_ptr<DescriptorCount> count);
  // The file system's clock, as it stamps modification times (coarse).
  static timespec FileClock();

  size_t Size() const;

 private:
  struct Entry {
    DayPageState state;
    std::shared_ptr<const TemplateSet> templates;
    std::shared_ptr<const KeptPage> page;
    uint64_t used = 0;
  };
  void EvictLocked();

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> pages_;
  size_t bytes_ = 0;
  uint64_t tick_ = 0;
  uint64_t generation_ = 0;
  std::shared_ptr<DescriptorCount> count_;
};

}  // namespace cv
