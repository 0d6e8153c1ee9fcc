// A full disk under one folder, for tests of what a program does when the disk has no
// room left: once armed, every write of one byte or more to a file below the folder
// fails with ENOSPC, as on a disk that is full. The C library's write, writev, pwrite,
// pwrite64 and pwritev are wrapped in the test program that links full_disk_shim.cpp;
// they pass straight through while it is disarmed and for every other file.
//
// FullDiskFolder gives a folder whose disk is full: a small file system of its own
// (tmpfs) filled to the last byte where the test may mount one, else the wrapped calls.
#pragma once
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
