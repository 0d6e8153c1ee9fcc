// The one place every write and every sync of the engine passes before it reaches a
// file: data files, memo files, index files and the temporary files of pack, memo
// compression and index rebuilds. A test arms it to make a chosen write or sync fail as
// a full disk or a failing device makes it fail, and so proves that a store which
// cannot complete is reported failed and leaves every file readable.
//
// Unarmed (the default) it costs one relaxed atomic load per write.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace cv::xbase {

// Asked before a write of `length` bytes at `offset` into the open file `fd`: 0 lets
// the write through; any other value is an errno (ENOSPC, EIO...) that the write then
// fails with, having written nothing.
using WriteSeam = std::function<int(int fd, uint64_t offset, size_t length)>;
// Installs the seam for the whole process (null removes it).
void SetWriteSeam(WriteSeam seam);
// Asked before a sync (fdatasync or fsync) of the open file or folder `fd`: 0 lets it
// through; any other value is the errno the sync then fails with.
using SyncSeam = std::function<int(int fd)>;
void SetSyncSeam(SyncSeam seam);

namespace io {

// 0, or the errno the armed seam gives for this write (errno is set to it too).
int AskWriteSeam(int fd, uint64_t offset, size_t length);
// Syncs the data of `fd` to the disk (after asking the sync seam); false with the
// reason kept for LastSystemError.
bool SyncData(int fd);
// The errno of the last failed read, write, open or truncation of the engine on the
// calling thread; 0 when none failed yet.
int LastSystemError();
void NoteSystemError(int error);
// Forgets the calling thread's last system error, before a job whose own failure must
// not be taken for an earlier one's.
void ForgetSystemError();

}  // namespace io
}  // namespace cv::xbase
