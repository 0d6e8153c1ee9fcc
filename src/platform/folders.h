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

// A temporary folder only this user can enter, created on first use, trailing slash.
std::string PrivateTempFolder();

// $HOME, or the password database's home folder.
std::string HomeFolder();

}  // namespace cv
