// Small helpers shared by the data-file sources: whole reads and writes at an offset,
// little-endian numbers, path pieces. Internal to the engine.
#pragma once
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace cv::xbase::io {

// Whole transfers at an offset: false on an error or when the file ends first (a
// read), with the system's reason kept for LastSystemError (write_seam.h). Every write
// asks the write seam first.
bool ReadAt(int fd, void* buf, size_t n, uint64_t offset);
bool WriteAt(int fd, const void* buf, size_t n, uint64_t offset);
// The pieces of `iov` one after the other from `offset`; `iov` is used up as it goes.
bool WriteVecAt(int fd, struct iovec* iov, int count, uint64_t offset);
// Cuts or extends the file to `length`; false (reason kept) on error.
bool Truncate(int fd, uint64_t length);
bool FileSize(int fd, uint64_t& size);

inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// "dir/NAME.DBF" -> "NAME.DBF"
std::string_view FileName(std::string_view path);
// True when the last path component has an extension.
bool HasExtension(std::string_view path);
// Path without the extension of its last component.
std::string StripExtension(std::string_view path);
bool EqualNoCase(std::string_view a, std::string_view b);
bool FileExists(const std::string& path);
// Syncs the folder holding `path`, so that a rename into it is on disk; false on error.
bool SyncFolderOf(const std::string& path);

}  // namespace cv::xbase::io
