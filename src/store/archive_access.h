// Whether this process may change the archive. A data folder on a file system mounted
// read-only, or one this user may not write (nor the tables in it), is opened for
// reading only: the start-up says so, every open of a table for writing is refused at
// once with the system's own reason, and the commands that would change the archive
// are refused with a message instead of failing without a word.
#pragma once
#include <string>

namespace cv {

// Tries what changing the archive in `folder` takes: a new file made (and removed) in
// the folder, and the tables' files there opened for writing. False with the system's
// own reason ("Permission denied", "Read-only file system"...) in *reason.
bool ArchiveWritable(const std::string& folder, std::string* reason);

// The archive of this process is read-only for `reason` (the system's words, with the
// errno that gave them); an empty reason makes it writable again.
void SetArchiveReadOnly(const std::string& reason, int error = 0);
bool ArchiveReadOnly();
std::string ArchiveReadOnlyReason();
// The errno behind it (EACCES, EROFS...); 0 when writable.
int ArchiveReadOnlyError();

// String-table texts: the notice at start-up (folder, reason) and the refusal of a
// command that would change the archive (reason).
inline constexpr int kTextArchiveOpenedReadOnly = 1112;
inline constexpr int kTextArchiveReadOnlyRefusal = 1113;
std::string ArchiveReadOnlyNotice(const std::string& folder);
std::string ArchiveReadOnlyRefusal();

}  // namespace cv
