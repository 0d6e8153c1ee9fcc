// FoxPro memo files (.FPT): a 512-byte header (next free block, block size, both
// big-endian) followed by blocks; each memo starts on a block with an 8-byte header
// (type and length, big-endian) and runs over as many blocks as it needs. A memo that
// fills its last block exactly is never the end of the file: an empty block follows
// it, as other xBase writers leave one (their readers read it). The memo file only
// grows here; CompressMemo of the table rewrites it without dead memos.
//
// Invariants: every read is checked against the file's length (a pointer or length
// past the end is kErrMemo, never an out-of-bounds read); the header's next-free
// block is rewritten after every memo appended at the end. A write that fails leaves
// the memos already stored as they were: an in-place rewrite puts the replaced bytes
// back, an append gives its blocks back.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv::xbase {

// Memo block types of the FPT format.
enum MemoType : uint32_t { kMemoPicture = 0, kMemoText = 1, kMemoObject = 2 };

class MemoFile {
 public:
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  // Opens an existing memo file; the block size is taken from its header (any size).
  static std::unique_ptr<MemoFile> Open(const std::string& path, bool read_only, int* error);
  // Creates (replacing) an empty memo file with this block size.
  static std::unique_ptr<MemoFile> Create(const std::string& path, int block_size, int* error);

  const std::string& Path() const { return path_; }
  int BlockSize() const { return block_size_; }
  uint32_t NextFreeBlock() const { return next_free_; }

  // The memo starting at `block`: its bytes and type. Block 0 reads as empty.
  int Read(uint32_t block, std::string& out, uint32_t* type = nullptr);
  // Stores a memo. When `old_block` holds a memo whose blocks are large enough, the new
  // one goes there; otherwise it is appended. `block` receives where it went (0 for
  // empty bytes, which store nothing).
  int Write(uint32_t old_block, std::string_view bytes, uint32_t type, uint32_t& block);
  // Appends without looking at an old memo (memo compression).
  int Append(std::string_view bytes, uint32_t type, uint32_t& block);
  int Sync();
  int Close();

  // A journal of the memos written between BeginJournal and its end: RollbackJournal
  // puts back what in-place rewrites replaced, the header's next free block and the
  // file's length, so the file is again exactly as it was at BeginJournal (a store of
  // the table that could not complete). EndJournal forgets it (the store completed).
  void BeginJournal();
  void EndJournal();
  int RollbackJournal();

 private:
  MemoFile() = default;
  int WriteHeader();
  int RefreshSize();
  // A memo ending at `end` fills its last block exactly: when nothing follows it in
  // the file, an empty block is added behind it (other readers read that block); it
  // stays free space for the next memo appended.
  int KeepBlockAfter(uint64_t end);

  std::string path_;
  int fd_ = -1;
  bool read_only_ = false;
  int block_size_ = 64;
  uint32_t next_free_ = 0;
  uint64_t file_size_ = 0;

  bool journal_ = false;
  uint32_t journal_next_free_ = 0;
  uint64_t journal_size_ = 0;
  // What each in-place rewrite replaced: offset and bytes, in the order written.
  std::vector<std::pair<uint64_t, std::string>> journal_images_;
};

}  // namespace cv::xbase
