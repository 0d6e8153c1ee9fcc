// The user's own names for the sources of particular hosts: a process-wide map from
// host name (as CUrl parses it; compared exactly) to source name, kept in
// "cpapers.txt" of the data folder, one "host<TAB>name" a line with CR LF ends in
// code page 1252. It is read once, by the first lookup or by the article-data
// dialog, which is the only one that changes it (and saves the file).
//
// One lock guards the map: the lookup takes it itself; whoever loads, changes or
// saves the map holds it (CustomSourceNamesLock). The file is replaced whole through
// a temporary file, and a TAB, CR or LF inside a host or a name becomes a blank, so
// that every entry reads back as the one line it was written as.
#pragma once
#include <map>
#include <mutex>
#include <string>

namespace cv {

inline constexpr const char* kCustomSourcesFile = "cpapers.txt";

std::mutex& CustomSourceNamesLock();

// The name kept for `host`, or an empty text; loads the map on first use.
std::string LookupCustomSourceName(const std::string& host);

// Fills the map from the file unless it is loaded already (a missing file gives an
// empty map, loaded all the same). A line without a TAB is skipped; a later line of
// the same host replaces an earlier one. A file that is not a regular file or is
// larger than kMaxCustomSourcesBytes is refused unread and moved aside (an empty
// map); the functions below that take the lock themselves then show its message.
// The caller holds the lock.
void LoadCustomSourceNames();
// Writes the map to the file; false when it could not be written (the old file then
// stays). The caller holds the lock.
bool SaveCustomSourceNames();

// The article-data dialog's change: under the lock, loads the map, sets the host's
// name (an empty name removes the entry) and saves the file.
bool SetCustomSourceName(const std::string& host, const std::string& name);

// The map as loaded (a copy, for the dialog's lists and for tests).
std::map<std::string, std::string> CustomSourceNames();

// Forgets the loaded map, so that the next use reads the file again (the data folder
// changed). The caller holds the lock.
void UnloadCustomSourceNames();

}  // namespace cv
