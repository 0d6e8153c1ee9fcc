#include "platform/xbase/memo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/xbase/dbf_io.h"
#include "platform/xbase/write_seam.h"
#include "platform/xbase/xbase.h"

namespace cv::xbase {
namespace {

constexpr int kHeaderSize = 512;

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint64_t BlocksFor(uint64_t bytes, int block_size) {
  return (bytes + 8 + static_cast<uint64_t>(block_size) - 1) / static_cast<uint64_t>(block_size);
}

}  // namespace

MemoFile::~MemoFile() { Close(); }

std::unique_ptr<MemoFile> MemoFile::Open(const std::string& path, bool read_only, int* error) {
  std::unique_ptr<MemoFile> m(new MemoFile());
  m->path_ = path;
  m->read_only_ = read_only;
  m->fd_ = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (m->fd_ < 0) {
    io::NoteSystemError(errno);
    if (error) *error = kErrMemoFile;
    return nullptr;
  }
  uint8_t head[8];
  if (m->RefreshSize() != 0 || m->file_size_ < kHeaderSize || !io::ReadAt(m->fd_, head, sizeof head, 0)) {
    if (error) *error = kErrMemoFile;
    return nullptr;
  }
  m->next_free_ = GetBE32(head);
  m->block_size_ = (head[6] << 8) | head[7];
  if (m->block_size_ == 0) {
    if (error) *error = kErrMemoFile;
    return nullptr;
  }
  // A next-free pointer inside the header or far past the end would make appends
  // overwrite the header or leave a huge hole: put it right after the file's end.
  const uint64_t first = (kHeaderSize + m->block_size_ - 1) / m->block_size_;
  const uint64_t end_block = (m->file_size_ + m->block_size_ - 1) / m->block_size_;
  if (m->next_free_ < first || m->next_free_ < end_block) {
    m->next_free_ = static_cast<uint32_t>(std::max(first, end_block));
  }
  return m;
}

std::unique_ptr<MemoFile> MemoFile::Create(const std::string& path, int block_size, int* error) {
  if (block_size < 1 || block_size > 65535) {
    if (error) *error = kErrCreate;
    return nullptr;
  }
  std::unique_ptr<MemoFile> m(new MemoFile());
  m->path_ = path;
  m->block_size_ = block_size;
  m->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (m->fd_ < 0) {
    if (error) *error = kErrCreate;
    return nullptr;
  }
  m->next_free_ = static_cast<uint32_t>((kHeaderSize + block_size - 1) / block_size);
  if (m->WriteHeader() != 0) {
    // A memo file without its header is no memo file: it does not stay behind (the
    // disk that refused the header is often full).
    const int reason = errno;
    ::close(m->fd_);
    m->fd_ = -1;
    ::unlink(path.c_str());
    errno = reason;
    if (error) *error = kErrWrite;
    return nullptr;
  }
  m->file_size_ = kHeaderSize;
  return m;
}

int MemoFile::WriteHeader() {
  uint8_t head[kHeaderSize] = {};
  PutBE32(head, next_free_);
  head[6] = static_cast<uint8_t>(block_size_ >> 8);
  head[7] = static_cast<uint8_t>(block_size_);
  // An existing file keeps bytes 8..511 as they are; only a new one gets them zeroed.
  struct iovec iov{head, file_size_ >= kHeaderSize ? size_t{8} : size_t{kHeaderSize}};
  return io::WriteVecAt(fd_, &iov, 1, 0) ? 0 : kErrWrite;
}

int MemoFile::RefreshSize() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return kErrRead;
  file_size_ = static_cast<uint64_t>(st.st_size);
  return 0;
}

int MemoFile::Read(uint32_t block, std::string& out, uint32_t* type) {
  out.clear();
  if (type) *type = kMemoText;
  if (block == 0) return 0;
  if (fd_ < 0) return kErrMemoFile;
  const uint64_t off = uint64_t{block} * static_cast<uint64_t>(block_size_);
  if (off < kHeaderSize) return kErrMemo;
  if (off + 8 > file_size_ && RefreshSize() != 0) return kErrRead;
  if (off + 8 > file_size_) return kErrMemo;
  uint8_t head[8];
  if (!io::ReadAt(fd_, head, sizeof head, off)) return kErrRead;
  const uint32_t length = GetBE32(head + 4);
  if (off + 8 + length > file_size_ && RefreshSize() != 0) return kErrRead;
  if (off + 8 + length > file_size_) return kErrMemo;
  if (type) *type = GetBE32(head);
  out.resize(length);
  if (length > 0 && !io::ReadAt(fd_, out.data(), length, off + 8)) {
    out.clear();
    return kErrRead;
  }
  return 0;
}

int MemoFile::Write(uint32_t old_block, std::string_view bytes, uint32_t type, uint32_t& block) {
  block = 0;
  if (bytes.empty()) return 0;
  if (fd_ < 0 || read_only_) return kErrReadOnly;
  const uint64_t needed = BlocksFor(bytes.size(), block_size_);
  if (old_block != 0) {
    const uint64_t off = uint64_t{old_block} * static_cast<uint64_t>(block_size_);
    uint8_t head[8];
    if (off >= kHeaderSize && off + 8 <= file_size_ && io::ReadAt(fd_, head, sizeof head, off)) {
      const uint64_t had = BlocksFor(GetBE32(head + 4), block_size_);
      if (needed <= had && uint64_t{old_block} + had <= next_free_) {
        // The bytes this rewrite replaces, so that a failure (or a store that does
        // not complete) can put them back.
        const uint64_t span = std::min<uint64_t>(8 + bytes.size(), file_size_ - off);
        std::string before(static_cast<size_t>(span), '\0');
        if (!io::ReadAt(fd_, before.data(), before.size(), off)) return kErrRead;
        uint8_t h[8];
        PutBE32(h, type);
        PutBE32(h + 4, static_cast<uint32_t>(bytes.size()));
        struct iovec iov[2] = {{h, 8}, {const_cast<char*>(bytes.data()), bytes.size()}};
        const uint64_t size_before = file_size_;
        const uint64_t end = off + 8 + bytes.size();
        int rc = io::WriteVecAt(fd_, iov, 2, off) ? 0 : kErrWrite;
        if (rc == 0) {
          if (end > file_size_) file_size_ = end;
          if (end % static_cast<uint64_t>(block_size_) == 0) rc = KeepBlockAfter(end);
        }
        if (rc != 0) {
          const int error = io::LastSystemError();
          io::WriteAt(fd_, before.data(), before.size(), off);
          if (file_size_ > size_before && io::Truncate(fd_, size_before)) file_size_ = size_before;
          io::NoteSystemError(error);
          return rc;
        }
        if (journal_) journal_images_.emplace_back(off, std::move(before));
        block = old_block;
        return 0;
      }
    }
  }
  return Append(bytes, type, block);
}

int MemoFile::Append(std::string_view bytes, uint32_t type, uint32_t& block) {
  block = 0;
  if (bytes.empty()) return 0;
  if (fd_ < 0 || read_only_) return kErrReadOnly;
  if (bytes.size() > 0xFFFFFFF0u) return kErrWrite;
  const uint64_t needed = BlocksFor(bytes.size(), block_size_);
  const uint64_t off = uint64_t{next_free_} * static_cast<uint64_t>(block_size_);
  uint8_t h[8];
  PutBE32(h, type);
  PutBE32(h + 4, static_cast<uint32_t>(bytes.size()));
  // The last block is filled out with zeros so the file always ends on a block. A
  // memo that fills its last block exactly gets one more empty block behind it: other
  // readers take a memo block by block and read the block after such a memo.
  static const uint8_t zeros[65536] = {};
  const uint64_t spare = (8 + bytes.size()) % static_cast<uint64_t>(block_size_) == 0 ? 1 : 0;
  if (uint64_t{next_free_} + needed + spare > 0xFFFFFFFFu) return kErrWrite;
  const size_t pad = static_cast<size_t>((needed + spare) * static_cast<uint64_t>(block_size_) - 8 - bytes.size());
  struct iovec iov[3] = {{h, 8}, {const_cast<char*>(bytes.data()), bytes.size()}, {const_cast<uint8_t*>(zeros), pad}};
  const uint64_t size_before = file_size_;
  int rc = io::WriteVecAt(fd_, iov, pad > 0 ? 3 : 2, off) ? 0 : kErrWrite;
  const uint32_t free_before = next_free_;
  if (rc == 0) {
    // The empty block stays free space: the next memo appended goes there.
    next_free_ = static_cast<uint32_t>(next_free_ + needed);
    file_size_ = std::max(file_size_, off + (needed + spare) * static_cast<uint64_t>(block_size_));
    rc = WriteHeader();
  }
  if (rc != 0) {
    // Nothing points at the blocks written: they go back, and the header still names
    // the first of them as free.
    const int error = io::LastSystemError();
    next_free_ = free_before;
    struct stat st;
    if (fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) > size_before && io::Truncate(fd_, size_before))
      file_size_ = size_before;
    io::NoteSystemError(error);
    return rc;
  }
  block = free_before;
  return 0;
}

int MemoFile::KeepBlockAfter(uint64_t end) {
  if (end < file_size_) return 0;
  static const uint8_t zeros[65536] = {};
  if (!io::WriteAt(fd_, zeros, static_cast<size_t>(block_size_), end)) return kErrWrite;
  file_size_ = end + static_cast<uint64_t>(block_size_);
  return 0;
}

void MemoFile::BeginJournal() {
  journal_ = true;
  journal_next_free_ = next_free_;
  journal_size_ = file_size_;
  journal_images_.clear();
}

void MemoFile::EndJournal() {
  journal_ = false;
  journal_images_.clear();
}

int MemoFile::RollbackJournal() {
  if (!journal_) return 0;
  journal_ = false;
  int rc = 0;
  for (auto it = journal_images_.rbegin(); it != journal_images_.rend(); ++it)
    if (!io::WriteAt(fd_, it->second.data(), it->second.size(), it->first)) rc = kErrWrite;
  journal_images_.clear();
  if (next_free_ != journal_next_free_) {
    next_free_ = journal_next_free_;
    if (WriteHeader() != 0) rc = kErrWrite;
  }
  struct stat st;
  if (fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) > journal_size_ && !io::Truncate(fd_, journal_size_))
    rc = kErrWrite;
  file_size_ = journal_size_;
  return rc;
}

int MemoFile::Sync() {
  if (fd_ < 0) return 0;
  return io::SyncData(fd_) ? 0 : kErrWrite;
}

int MemoFile::Close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : kErrClose;
}

}  // namespace cv::xbase
