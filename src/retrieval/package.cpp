// Checking and unpacking the server's page package.
#include "retrieval/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/cp1252.h"
#include "platform/log.h"
#include "store/registry.h"

namespace cv {
namespace {

// The package bytes, from memory or from the open file.
class PackageReader {
 public:
  virtual ~PackageReader() = default;
  virtual uint64_t Size() const = 0;
  // Exactly n bytes at `offset`, or false.
  virtual bool Read(uint64_t offset, void* out, size_t n) = 0;
};

// Holds only a view, so the package bytes must outlive the reader.
class MemoryReader final : public PackageReader {
 public:
  explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, void* out, size_t n) override {
    // The offset is tested first so that the subtraction cannot wrap. With 10 bytes, offset 8 and
    // n 4, the 2 bytes left are too few and nothing is copied.
    if (offset > bytes_.size() || bytes_.size() - offset < n) return false;
    std::memcpy(out, bytes_.data() + offset, n);
    return true;
  }

 private:
  std::string_view bytes_;
};

// Borrows the descriptor; whoever opened it closes it, after the last Read. The size is the one
// taken at opening.
class FileReader final : public PackageReader {
 public:
  FileReader(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t n) override {
    if (offset > size_ || size_ - offset < n) return false;
    char* p = static_cast<char*>(out);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file now ends earlier than its recorded size; without this test the loop
      // would never finish.
      if (got <= 0) return false;
      p += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// A name as the log may show it: control bytes and quotes as "?".
std::string Printable(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"') c = '?';
  return out;
}

// Leaves `at` on the first byte behind the name: length byte 3 and "abc" move it by 4. Length 0
// gives an empty name. After a false return `at` may already have passed the length byte, so
// parsing cannot resume from it.
bool ReadName(PackageReader& in, uint64_t& at, std::string& name) {
  unsigned char length = 0;
  if (!in.Read(at, &length, 1)) return false;
  ++at;
  if (length > 127) return false;
  name.assign(length, '\0');
  if (!in.Read(at, name.data(), length)) return false;
  at += length;
  return true;
}

// Walks the record headers and skips the contents. An entry is appended only after all its checks,
// so on failure the list ends just before the bad record. An empty package is valid and gives no
// entries.
bool ParseRecords(PackageReader& in, uint64_t maxUnpacked, std::vector<PackageEntry>& entries, std::string* error) {
  entries.clear();
  if (in.Size() > maxUnpacked) return Fail(error, "the package is larger than the limit");
  uint64_t at = 0, total = 0;
  while (at < in.Size()) {
    PackageEntry e;
    if (!ReadName(in, at, e.folder) || !ReadName(in, at, e.file))
      return Fail(error, "record " + std::to_string(entries.size() + 1) + " is cut short or has a bad length");
    unsigned char size[4];
    if (!in.Read(at, size, 4)) return Fail(error, "record " + std::to_string(entries.size() + 1) + " is cut short");
    at += 4;
    // The bytes are widened before shifting because a high top byte would overflow a signed int.
    // The bytes 00 28 00 00 give 0x28 << 8 = 10240.
    e.size = static_cast<uint32_t>(size[0]) | static_cast<uint32_t>(size[1]) << 8 |
             static_cast<uint32_t>(size[2]) << 16 | static_cast<uint32_t>(size[3]) << 24;
    e.offset = at;
    // The size is compared with what is left instead of being added to `at`; `at` cannot exceed
    // the package size here, because the read before it succeeded.
    if (in.Size() - at < e.size)
      return Fail(error, "the content of record " + std::to_string(entries.size() + 1) + " passes the end");
    at += e.size;
    total += e.size;
    const std::string record = "record " + std::to_string(entries.size() + 1);
    if (!IsSafePackageName(e.folder, true) || !IsSafePackageName(e.file, false))
      return Fail(error, record + " has a name that is not allowed (\"" + Printable(e.folder) + "\", \"" +
                             Printable(e.file) + "\")");
    if (total > maxUnpacked) return Fail(error, record + " makes the files larger than the limit");
    // The list holds the records accepted so far, so exactly kMaxPackageFiles entries pass and the
    // next one is refused.
    if (entries.size() >= kMaxPackageFiles) return Fail(error, record + " is more files than a package may hold");
    entries.push_back(std::move(e));
  }
  return true;
}

// The folder of an entry below the destination, made when missing; it must be a real
// folder (a link could lead out of the destination).
bool MakeEntryFolder(const std::string& path) {
  // An existing path is no error yet; the lstat below decides whether it is a folder. Missing
  // parents are not made, so the destination must exist already.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes the content beside the target and renames it in.
bool WriteEntry(PackageReader& in, const PackageEntry& e, const std::string& target) {
  // The temporary file lies in the target's own folder, since rename works only within one file
  // system.
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file readable by its owner only; this opens it for reading to everybody
  // else.
  bool ok = ::fchmod(fd, 0644) == 0;
  char block[kPackageCopyBlock];
  // An entry of 25000 bytes is copied as 10240, 10240 and 4520. One of size 0 skips the loop and
  // still becomes an empty file.
  for (uint64_t done = 0; ok && done < e.size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPackageCopyBlock, e.size - done));
    ok = in.Read(e.offset + done, block, n);
    // write may take only part of a block, so the rest is offered again from where it stopped.
    for (size_t put = 0; ok && put < n;) {
      const ssize_t w = ::write(fd, block + put, n - put);
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) put += static_cast<size_t>(w);
    }
    done += n;
  }
  // close stands first so that it runs even after a failed copy, and its own error, which can
  // report a late write failure, counts too.
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// A missing value and a stored 0 look the same here, and both give the default.
uint64_t LimitSetting(const char* name, uint64_t fallback) {
  const uint32_t v = ReadRegistryDword(RegRoot::CurrentUser, kProductKey, name, 0);
  return v > 0 ? v : fallback;
}

}  // namespace

PackageLimits CurrentPackageLimits() {
  return {LimitSetting("packageMaxBytes", kDefaultPackageMaxBytes),
          LimitSetting("packageMaxUnpacked", kDefaultPackageMaxUnpacked)};
}

bool IsSafePackageName(std::string_view name, bool mayBeEmpty) {
  if (name.empty()) return mayBeEmpty;
  // The dot names are refused only as whole names; "a..b" passes.
  if (name.size() > 127 || name == "." || name == "..") return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test,
    // refusing accented letters.
    const auto u = static_cast<unsigned char>(c);
    // The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D stand for control characters too.
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D)
      return false;
  }
  return true;
}

bool ParsePackage(std::string_view package, uint64_t maxUnpacked, std::vector<PackageEntry>& entries,
                  std::string* error) {
  MemoryReader in(package);
  return ParseRecords(in, maxUnpacked, entries, error);
}

int ExtractPackageFiles(const std::string& package, const std::string& destination) {
  return ExtractPackageFiles(package, destination, CurrentPackageLimits());
}

int ExtractPackageFiles(const std::string& package, const std::string& destination, const PackageLimits& limits) {
  const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  // The open descriptor is examined, not the path, so the file checked is the one that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  FileReader in(fd, static_cast<uint64_t>(st.st_size));
  // The records are written in their order up to the first bad one: the files before
  // it are good and stay, the bad one and everything after it are left out.
  std::vector<PackageEntry> entries;
  std::string refused;
  // A bad record does not stop the work here; the result is kept until the entries before it are
  // written.
  const bool whole = ParseRecords(in, limits.maxUnpackedBytes, entries, &refused);
  std::string base = destination;
  // An empty destination stays empty, which makes the paths relative to the current folder.
  if (!base.empty() && base.back() != '/') base += '/';
  size_t written = 0;
  std::string failed;
  // The counter outlives the loop: after a break it is both the number of finished files and the
  // index of the failed entry, hence the + 1 in the log line.
  for (; written < entries.size(); ++written) {
    const PackageEntry& e = entries[written];
    std::string folder = base;
    if (!e.folder.empty()) {
      // Conversion to UTF-8 comes after the name checks, which work on the code page 1252 bytes.
      folder += Cp1252ToUtf8(e.folder);
      if (!MakeEntryFolder(folder)) {
        failed = "its folder " + folder + " cannot be made there";
        break;
      }
      folder += '/';
    }
    if (!WriteEntry(in, e, folder + Cp1252ToUtf8(e.file))) {
      failed = "its file " + folder + Cp1252ToUtf8(e.file) + " cannot be written";
      break;
    }
  }
  ::close(fd);
  // A failed write is reported ahead of a bad record, because it happened at an earlier record.
  if (!failed.empty()) {
    LogLine("the page package " + package + ": " + std::to_string(written) + " files unpacked, then record " +
            std::to_string(written + 1) + " stopped it: " + failed);
    return 0;
  }
  if (!whole) {
    LogLine("the page package " + package + ": " + std::to_string(written) + " files unpacked, then refused: " +
            refused + "; the rest of the package is left out");
    return 0;
  }
  return 1;
}

}  // namespace cv
