// A read-only shared mapping of an open data file, so that loading a record is a copy
// from the page cache instead of a read call. Internal to the engine.
//
// - Writes through the file descriptor (the table's own, or another table's of this
//   process) show in the mapping at once: both go through the same page cache.
// - Only bytes below the length the file had when last looked at are copied; a read
//   beyond it looks at the file's length again, and what the file does not hold is
//   left to the caller's read call, which reports the short read as before.
// - A file cut short after that look (another table's failed append, another program)
//   would fault on the lost pages: the copy runs under a guard that turns the fault
//   into a failed copy, and the caller falls back to its read call.
// - The first touch of a mapped page costs several read calls (the kernel maps the
//   pages around it too), so scattered reads go to the file until a 64 KB stretch has
//   been read a few times; reads in record order use the mapping at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv::xbase {

class FileView {
 public:
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView() { Close(); }

  // Maps the file open as `fd` (with room to grow); without a mapping every Copy fails
  // and the caller reads the file itself.
  void Open(int fd);
  void Close();

  // Copies `n` bytes at `offset` into `out`; false when the file does not hold them
  // (or no longer does), leaving `out` unspecified, and for a `scattered` read of a
  // stretch read too few times yet: the caller reads the file itself.
  bool Copy(uint64_t offset, void* out, size_t n, bool scattered = false);
  // The table wrote up to `end`: bytes below it are in the file.
  void Wrote(uint64_t end) {
    if (end > known_ && end <= length_) known_ = end;
  }
  // The table cut the file at `end`.
  void Cut(uint64_t end) {
    if (end < known_) known_ = end;
  }

 private:
  bool Refresh(uint64_t end);

  int fd_ = -1;
  uint8_t* base_ = nullptr;
  uint64_t length_ = 0;  // bytes mapped
  uint64_t known_ = 0;   // bytes the file was last known to hold
  std::vector<uint8_t> reads_;  // scattered reads so far, by 64 KB stretch
};

// Copies `n` bytes from a mapping into `out`; false when a page of the range is no
// longer backed by its file (the bus error is caught and the copy abandoned).
bool GuardedCopy(void* out, const void* from, size_t n);

}  // namespace cv::xbase
