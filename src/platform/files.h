// File helpers shared by every subsystem: whole-file reads, atomic replacement
// (temporary file + fsync + rename, so a reader never sees half a file) and an
// advisory lock that two programs of the suite take around a read-modify-write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv {

// Opens `path` with `flags` (O_CLOEXEC added) without ever blocking on the open: a FIFO,
// a device or a socket put where a file is expected is refused, as is a folder, and
// with O_NOFOLLOW in `flags` a symbolic link in its place. Returns the descriptor in
// blocking mode, or -1 with `why` set to the reason in words ("is a FIFO", the
// system's text for errno...) and errno kept from the failing call.
int OpenRegularFile(const std::string& path, int flags, std::string& why, int mode = 0644);

// The whole file, or nullopt when it cannot be opened or read, when it is not a
// regular file (see OpenRegularFile) or when it holds more than `maxBytes`; `why`,
// when given, receives the reason.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* why = nullptr,
                                         size_t maxBytes = SIZE_MAX);

// A file of the program's own settings (the settings store, "Options", "Timer"): its
// text, or nullopt when there is none to read. A missing file (also a link whose target
// is not made yet: the first save makes it) is no fault. One that is there but cannot
// be read (a folder, a link to one, no permission, a read error) gives nullopt with its
// reason in `unreadable`, and one line in the log names it, once per file and reason:
// its values are not used, and the program does not write over it (the writers refuse,
// so that nothing the user keeps there is lost).
std::optional<std::string> ReadOwnSettingsFile(const std::string& path, std::string* unreadable = nullptr);

// Whose file a replacement writes. A file the user named (an export) keeps what the
// user set up there: a symbolic link at the name is followed and the file it leads to
// is replaced beside itself, the link staying a link (what is there must then be a
// regular file, or nothing: a folder, a device or a FIFO is refused); a file already
// there passes its permissions and, where the system allows, its group on to its
// replacement. The program's own files (settings, data) are written as the program
// makes them, a file of the mode asked for under the name; but where the user put a
// link of their own at the name (a settings file kept in a dotfiles folder), the file
// it leads to is replaced as a user's file is, its mode narrowed to the mode asked for
// and never widened. A link of another user there is replaced, not followed. The next
// replacement through a link also removes, from the folder it writes in, what
// replacements killed before their end left there (RemoveLeftoverReplacements).
enum class TargetKind { kProgramFile, kUserFile };

// A file written beside its target and put in its place only when it is whole: the
// bytes go into a new file of the same folder (".<target>.clipvane-new.<pid>.<n>":
// hidden, a name only this program writes; made exclusively, no link followed, locked
// while it is written), which Commit syncs and
// renames over the target. Until then the target stays exactly as it was; a failed
// write, sync or rename, or a replacement dropped unfinished (Abandon, the
// destructor), removes the new file, so neither a partial file nor an empty one is
// ever left under either name. Only a process killed meanwhile leaves its new file
// behind, which RemoveLeftoverReplacements takes away later.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { Abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Makes the new file beside `target` (`mode` less the umask, or for a user's file
  // the mode of the file it replaces); false (see error()) when it cannot be made.
  bool Begin(const std::string& target, int mode = 0644, TargetKind kind = TargetKind::kProgramFile);
  // Appends `bytes`; after the first failure every call fails and nothing more is
  // written.
  bool Write(std::string_view bytes);
  // Syncs the new file, renames it over the target and syncs the folder; on any
  // failure the new file is removed and the target is left untouched.
  bool Commit();
  // Puts the new file under the target's name only when nothing has that name yet (a
  // link, so a file made meanwhile is never replaced): false with EEXIST then. The new
  // file's own name is removed in every case.
  bool CommitNew();
  // Removes the new file (nothing when none is open).
  void Abandon();

  // The system's reason (errno) of the first failure; 0 while none.
  int error() const { return error_; }
  const std::string& target() const { return target_; }

 private:
  bool Fail(int error);
  // Syncs the new file and closes it; false (and the cause kept) when either fails.
  bool SyncAndClose();
  int fd_ = -1;
  int error_ = 0;
  // The name asked for, and the one replaced (the file a link there leads to).
  std::string target_, replaced_, temp_;
};

// Replaces `path` with `bytes` through a FileReplacement. Returns false (and leaves
// `path` untouched) on any error, with its reason (errno) in `error` when given and in
// errno.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, int mode = 0644, int* error = nullptr);
// The same for a file the user named (TargetKind::kUserFile): a new file takes the
// user's umask, one replaced keeps its mode, a link is written through.
bool WriteUserFile(const std::string& path, std::string_view bytes, int* error = nullptr);

// Removes from `folder` the new files of replacements whose process was killed before
// their end: regular files of this user named ".<name>.clipvane-new.<pid>.<n>" (the
// program's own mark, the two numbers as the program writes them) whose process is
// gone and that nobody holds locked. Nothing else is touched: a user's file of any
// other name (".tmp.<pid>.<n>" included), a link, a folder, or the new file of a
// process that still runs. Returns how many were removed.
int RemoveLeftoverReplacements(const std::string& folder);

// Texts of a file the disk refused: the reasons, and the message naming the file.
inline constexpr int kTextWriteDiskFull = 1180;
inline constexpr int kTextWriteReadOnly = 1181;
inline constexpr int kTextWriteRefused = 1182;
inline constexpr int kTextWriteIoError = 1183;
inline constexpr int kTextFileNotWritten = 1184;
inline constexpr int kTextWriteOverFolder = 1185;

// The reason of a failed write (an errno value) in the user's words: the disk is full,
// it may only be read, permission is refused, the disk reported an error... (text
// of the string table; the system's own text for a reason that has none).
std::string WriteFailureText(int error);
// "Impossibile scrivere il file <path>: <reason>." for a file the user asked for.
std::string FileNotWrittenText(const std::string& path, int error);

bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Creates the folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path, int mode = 0755);
// Creates a new file "<folder><prefix><five digits><suffix>" that did not exist before
// (O_EXCL, no link followed, mode 0600) and returns its open descriptor; `path`
// receives its name. -1 when no such file could be made.
int CreateExclusiveFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                        std::string& path);
// Makes a new folder "<folder><prefix><five digits>" that did not exist before (mode
// 0755 less the umask) and returns its path; empty (errno kept) when none could be made.
std::string CreateExclusiveFolder(const std::string& folder, const std::string& prefix);

// Writes all of `bytes` to the open descriptor and closes it; false when a write or
// the close failed.
bool WriteAllAndClose(int fd, std::string_view bytes);

// The path without its trailing slashes ("/" stays "/").
std::string WithoutTrailingSlashes(std::string path);

// Deletes the folder and everything in it without following a symbolic link: a link
// inside is removed, never what it points to, and a link in the folder's own place is
// removed without being entered (false then). False when the folder could not be
// listed (missing, not a folder).
bool RemoveFolderTree(const std::string& folder);
// Deletes everything inside the folder in the same way and keeps the folder itself.
// False when it could not be listed; a link in its place is neither entered nor removed.
bool EmptyFolderTree(const std::string& folder);

// "a/b" + "c" -> "a/b/c" (one slash between).
std::string JoinPath(std::string_view dir, std::string_view name);

// An exclusive advisory lock (flock) on "<path>.lock", held for the object's life.
// Blocks until it is granted; a holder that dies releases it with its descriptor.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace cv
