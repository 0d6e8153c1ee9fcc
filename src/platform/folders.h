// Where the suite keeps its files: the program folder (read-only, from the
// executable's path), the per-user data folder ("Clipvane/Data/" under the XDG
// data home unless the command line names another), the settings folder (XDG
// config home) and a private temporary folder (mode 0700) of this user. Every folder
// here is absolute: a relative base-directory variable is ignored.
#pragma once
#include <optional>
#include <string>
#include <string_view>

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

// A command-line argument naming the data folder: "DATA=<folder>", with or without a
// leading "-" or "/". nullopt for any other argument. An accepted folder is absolute
// and comes with a trailing slash; an empty or relative one is refused (an empty
// result, with the reason in `refused`), since it would depend on the folder the
// program happens to be started from.
std::optional<std::string> DataFolderArgument(std::string_view argument, std::string* refused = nullptr);

// The data folder a start chooses before the default: the command line's (from
// DataFolderArgument, empty when none), else the setting "DataPath" when it is an
// absolute folder (a relative one is refused with its reason in `refused`); empty when
// neither names one. With a trailing slash.
std::string DataFolderOverride(const std::string& commandLineFolder, const std::string& dataPathSetting,
                               std::string* refused = nullptr);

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

// $HOME when it is absolute, or the password database's home folder.
std::string HomeFolder();

// The folder a base-directory variable ($XDG_DATA_HOME, $XDG_CONFIG_HOME,
// $XDG_CACHE_HOME, $XDG_RUNTIME_DIR) names, or empty when it is unset, empty or relative:
// the base-directory rules have a relative one ignored (it would name another folder
// from every working folder), and the caller then takes the rules' default.
std::string XdgFolder(const char* variable);

}  // namespace cv
