// The file types of reviews (".CVQ") and filters (".CVF") on the user's desktop: a
// shared-mime-info package that names both types and a desktop entry of the program
// that opens them, written into the user's data folders at every normal start (only
// when their text changed), so that a double click in the file manager starts the
// program with the file or hands the file to the running program.
#pragma once
#include <string>
#include <string_view>

namespace cv {

inline constexpr const char* kReviewMimeType = "application/x-clipvane-review";
inline constexpr const char* kFilterMimeType = "application/x-clipvane-filter";
inline constexpr const char* kDesktopFileName = "clipvane.desktop";
inline constexpr const char* kMimePackageName = "clipvane.xml";
inline constexpr const char* kIconName = "clipvane";

// The shared-mime-info package of the two types.
std::string MimePackageXml();

// The desktop entry of the program at `programPath` (absolute), with the file as its
// one argument.
std::string DesktopEntry(const std::string& programPath);

// The program path as one argument of a desktop entry's Exec key: quoted when it has
// characters the key reserves, with the escapes that quoting and the string type ask
// for; "%" doubled.
std::string DesktopExecArgument(std::string_view path);

struct FileTypeInstall {
  bool mimeWritten = false;     // the package changed and was written
  bool desktopWritten = false;  // the entry changed and was written
  bool iconWritten = false;
  bool ok = true;               // false when a file could not be written
};

// Writes the package to <dataHome>/mime/packages/, the entry to
// <dataHome>/applications/ and the icon (an SVG text, when given) to
// <dataHome>/icons/hicolor/scalable/apps/, each only when its text differs from the
// file there. `dataHome` ends with a slash ($XDG_DATA_HOME).
FileTypeInstall WriteFileTypes(const std::string& dataHome, const std::string& programPath,
                               const std::string& iconSvg);

// After a change: update-mime-database and update-desktop-database on the user's
// folders, when they are installed (found on the PATH, started without a shell, not
// waited for by the caller).
void RefreshDesktopDatabases(const std::string& dataHome, const FileTypeInstall& changed);

}  // namespace cv
