// The page package of the central server ("html", delivered bzip2-compressed as
// "html.bz2"): a sequence of file records up to the end of the file, each
//   L1 (1 byte, 0-127), folder name (L1 bytes, empty for the destination itself),
//   L2 (1 byte, 0-127), file name (L2 bytes), size s (4 bytes, unsigned little-endian),
//   content (s bytes).
// Names are code page 1252; the files get them in UTF-8.
//
// Unpacking trusts nothing in the package: every record is checked before a byte is
// written, the records are written in their order up to the first bad one, and the
// bad one and all after it are left out (the log says which and why). A name must be one path
// component (no separator, not "." or "..", no control byte, at most 127 bytes); a record must lie wholly
// inside the file; the number of files and the unpacked total are bounded. A folder
// is created one level below the destination and must be a real folder there (not a
// link); each file is written beside its target and renamed in, so nothing is written
// outside the destination and no file is ever seen half written.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/input_limits.h"

namespace cv {

struct PackageLimits {
  uint64_t maxDownloadBytes;  // "packageMaxBytes": the compressed download
  uint64_t maxUnpackedBytes;  // "packageMaxUnpacked": the decompressed package and its files
};
// The largest block copied from the package to a file at a time.
inline constexpr size_t kPackageCopyBlock = 10240;

// The limits in force: the registry values above, or their defaults (input_limits.h).
PackageLimits CurrentPackageLimits();

// One file of a package: where its content lies in the package.
struct PackageEntry {
  std::string folder;  // empty: the destination itself
  std::string file;
  uint64_t offset = 0;
  uint32_t size = 0;
};

// True when `name` may stand as one path component (a folder name may also be empty).
bool IsSafePackageName(std::string_view name, bool mayBeEmpty);

// Reads and checks the records of a package held in memory. False with the reason in
// `error` when any record is bad; `entries` then holds the records before it.
bool ParsePackage(std::string_view package, uint64_t maxUnpacked, std::vector<PackageEntry>& entries,
                  std::string* error = nullptr);

// Unpacks the package file into `destination` (a folder, trailing slash or not). 1 when
// every file was written; 0 when the package cannot be read, holds a bad record, or a
// file cannot be written: the files of the records before the bad one or the failed
// write stay, and the log says what was refused and why.
int ExtractPackageFiles(const std::string& package, const std::string& destination);
int ExtractPackageFiles(const std::string& package, const std::string& destination, const PackageLimits& limits);

}  // namespace cv
