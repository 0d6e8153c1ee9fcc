// Positional writes and syncs of the index module. Every write of an index file goes
// through CdxWriteAt, so that a test can cut the writes off at any point (and tear the
// write it cuts) to prove that an interrupted update is detected and repaired.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace cv::xbase {

// Writes all `len` bytes at `offset`; false on any error or short write.
bool CdxWriteAt(int fd, uint64_t offset, const void* data, size_t len);
// fdatasync; false on error.
bool CdxSync(int fd);

// Test hook, consulted before every write: returns how many of the `len` bytes may be
// written. Fewer than `len` makes the write fail after writing that many (a torn
// write). An empty hook (the default) lets every write through.
using CdxWriteHook = std::function<size_t(int fd, uint64_t offset, size_t len)>;
void SetCdxWriteHook(CdxWriteHook hook);

}  // namespace cv::xbase
