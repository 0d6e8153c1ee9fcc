// Where the suite keeps its files: the program folder (read-only, from the
// executable's path), the per-user data folder ("Clipvane/Data/" under the XDG
// data home unless the command line names another), the settings folder (XDG
// config home) and a private temporary folder (mode 0700) of this user.
#pragma once
#include <string>

namespace cv {

// Folder of the running executable, with a trailing slash.
std::string ProgramFolder();

// Resources (string table, templates): $CLIPVANE_RES_DIR, else "res/" beside the
// program folder's parent (an installed tree), else the source tree's res/.
std::string ResourceFolder();

// The data folder, with a trailing slash. `SetDataFolder` (the "DATA=" switch or a
// test) overrides the default; the folder is not created here.
std::string DataFolder();
void SetDataFolder(const std::string& folder);
std::string DefaultDataFolder();

// $XDG_CONFIG_HOME/Clipvane/ (default ~/.config/Clipvane/), trailing slash.
std::string ConfigFolder();

// A temporary folder only this user can enter, created on first use, trailing slash;
// removed with its contents when the process that made it ends normally.
std::string PrivateTempFolder();

// The program's own folder of temporary files (article pages shown or printed,
// attachments): $XDG_CACHE_HOME/Clipvane/tmp/ (default ~/.cache/Clipvane/tmp/), mode
// 0700, the same for every run so that a start can remove what an earlier run left.
// Empty when the folder exists but is no folder of this user that only this user can
// enter (nothing is then written or removed there).
std::string TempFilesFolder();

// $HOME, or the password database's home folder.
std::string HomeFolder();

}  // namespace cv
