// A full or failing disk under one folder, for tests of what a program does when the
// disk refuses its writes. The C library's write, writev, pwrite, pwrite64, pwritev,
// fsync and fdatasync are wrapped in the program that links full_disk_shim.cpp (or
// loads the preload library built from it, see ArmFailingDiskFromEnvironment); they
// pass straight through while it is disarmed and for every file outside the folder.
//
// The ways a disk refuses:
// - ArmFullDisk: every write of one byte or more fails with ENOSPC, as on a disk that
//   is full from the start.
// - ArmFailingDisk with kIoError: writes pass until `budget` bytes have been written
//   below the folder; the write that would go past the budget, and every write and
//   sync after it, fail with EIO, as a failing USB disk or network share does.
// - ArmFailingDisk with kNoSpace: writes that make their file longer pass until they
//   have added `budget` bytes; from the one that would add more on, every write that
//   makes its file longer fails with ENOSPC, while writes inside a file's length pass,
//   as on a disk that fills up during the run.
// - ArmFailingDisk with kKill: `budget` writes pass (the budget counts writes here, not
//   bytes); the process is killed (SIGKILL) instead of the next one, as a program
//   killed or a machine stopped at that moment.
//
// FullDiskFolder gives a folder whose disk is full: a small file system of its own
// (tmpfs) filled to the last byte where the test may mount one, else the wrapped calls.
#pragma once
#include <cstdint>
#include <string>

namespace cv::test {

// Arms the full disk below `folder` (no slash at the end); an empty folder disarms it.
void ArmFullDisk(const std::string& folder);
// The number of writes refused since it was armed.
long RefusedWrites();
// Arms a disk below `folder` that no longer answers: every write of one byte or more
// to a file below it waits until the process is killed (for a test that kills a
// program in the middle of writing a file). An empty folder, or ArmFullDisk, disarms it.
void ArmStalledDisk(const std::string& folder);

enum class DiskFault { kIoError, kNoSpace, kKill };

// Arms a disk below `folder` that fails once `budget` bytes are written (see above).
void ArmFailingDisk(const std::string& folder, DiskFault fault, uint64_t budget);
// What was counted against the budget since arming (all bytes written for kIoError,
// the bytes that made files longer for kNoSpace, the writes for kKill), and whether
// the disk failed yet.
uint64_t BudgetBytesUsed();
bool DiskFailed();

// The variable a program started by a test reads the failing disk from, when it loads
// the preload library: "eio:<budget>:<folder>", "nospace:<budget>:<folder>" or
// "kill:<budget>:<folder>". With
// kFailingDiskReport naming a file, the program writes there at its end the bytes it
// counted and the number of refused writes, a line "<program> <bytes> <refused>" (the
// programs it starts inherit the disk and add lines of their own).
inline constexpr const char* kFailingDiskVariable = "CV_FAILING_DISK";
inline constexpr const char* kFailingDiskReport = "CV_FAILING_DISK_REPORT";
// The text of kFailingDiskVariable for these settings.
inline std::string FailingDiskSetting(const std::string& folder, DiskFault fault, uint64_t budget) {
  const char* kind = fault == DiskFault::kIoError ? "eio" : fault == DiskFault::kNoSpace ? "nospace" : "kill";
  return std::string(kind) + ":" + std::to_string(budget) + ":" + folder;
}

class FullDiskFolder {
 public:
  enum Kind { kSmallFileSystem, kWrappedCalls };
  // The folder `path` is made; `kind` says how its disk is made full.
  FullDiskFolder(const std::string& path, Kind kind);
  ~FullDiskFolder();
  FullDiskFolder(const FullDiskFolder&) = delete;
  FullDiskFolder& operator=(const FullDiskFolder&) = delete;

  // False (with the reason) when this kind cannot be had here.
  bool usable() const { return usable_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }
  // Fills the disk: from now on no write below the folder finds room.
  void Fill();
  // Gives the room back (the filler removed, the wrapped calls disarmed).
  void Free();
  // The name of the filler file, which a test leaves out when it lists the folder.
  static constexpr const char* kFiller = "zz-filler";

 private:
  std::string path_, why_;
  Kind kind_;
  bool usable_ = false, mounted_ = false;
};

}  // namespace cv::test
