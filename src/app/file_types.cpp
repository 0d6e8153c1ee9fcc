/*
 * Registers the program's two file types on the desktop by writing a MIME package, a desktop entry
 * and an optional icon below the user's data folder. WriteFileTypes records in a FileTypeInstall
 * which files were really replaced; RefreshDesktopDatabases takes that record afterwards and
 * starts a database tool only for the part that changed. Package and entry are tied together by
 * the MIME type names, which both take from the same constants.
 */
#include "app/file_types.h"

#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "store/path_search.h"

namespace cv {
namespace {

// True means that the file holds `text`, not that it was written: when it already matched,
// `written` stays as the caller set it. A file that cannot be read counts as different.
bool WriteIfChanged(const std::string& folder, const std::string& name, const std::string& text, bool& written) {
  if (!MakeDirs(folder, 0755)) return false;
  const std::string path = JoinPath(folder, name);
  if (auto old = ReadWholeFile(path); old && *old == text) return true;
  written = WriteFileAtomic(path, text, 0644);
  return written;
}

}  // namespace

std::string MimePackageXml() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" + std::string(kReviewMimeType) + "\">\n"
         "    <comment>Clipvane 1.0 Query</comment>\n"
         "    <sub-class-of type=\"text/plain\"/>\n"
         "    <generic-icon name=\"" + kIconName + "\"/>\n"
         "    <glob pattern=\"*.cvq\"/>\n"
         "  </mime-type>\n"
         "  <mime-type type=\"" + kFilterMimeType + "\">\n"
         "    <comment>Clipvane 1.0 Filter</comment>\n"
         "    <sub-class-of type=\"text/plain\"/>\n"
         "    <generic-icon name=\"" + kIconName + "\"/>\n"
         "    <glob pattern=\"*.cvf\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

// Escapes in two layers, which a reader undoes in reverse. The path /opt/a $b first becomes
// "/opt/a \$b" with its quotes, then "/opt/a \\$b" as the stored value; a backslash in the path
// ends up as four.
std::string DesktopExecArgument(std::string_view path) {
  // Characters the Exec key reserves: a path holding any of them is quoted.
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = false;
  for (char c : path)
    if (kReserved.find(c) != std::string_view::npos) quote = true;
  std::string arg;
  if (quote) arg += '"';
  for (char c : path) {
    // A single percent sign would begin a field code, like the %f that DesktopEntry appends.
    if (c == '%') {
      arg += "%%";
      continue;
    }
    // Inside quotes, these four are escaped with a backslash.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    arg += c;
  }
  if (quote) arg += '"';
  // The value is a string of the desktop entry: each backslash is written twice.
  std::string value;
  for (char c : arg) {
    if (c == '\n') { value += "\\n"; continue; }
    if (c == '\t') { value += "\\t"; continue; }
    if (c == '\r') { value += "\\r"; continue; }
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string DesktopEntry(const std::string& programPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Clipvane\n"
         "GenericName=Press clippings\n"
         "Comment=Press reviews from newspapers and news sites\n"
         "Exec=" + DesktopExecArgument(programPath) + " %f\n"
         "Icon=" + kIconName + "\n"
         "Terminal=false\n"
         "Categories=Office;Network;News;\n"
         "MimeType=" + kReviewMimeType + ";" + kFilterMimeType + ";\n";
}

FileTypeInstall WriteFileTypes(const std::string& dataHome, const std::string& programPath,
                               const std::string& iconSvg) {
  FileTypeInstall r;
  r.ok = WriteIfChanged(dataHome + "mime/packages", kMimePackageName, MimePackageXml(), r.mimeWritten);
  // The call stands to the left of r.ok so that it runs even after the package failed; the icon
  // below does the same.
  r.ok = WriteIfChanged(dataHome + "applications", kDesktopFileName, DesktopEntry(programPath), r.desktopWritten) && r.ok;
  if (!iconSvg.empty())
    r.ok = WriteIfChanged(dataHome + "icons/hicolor/scalable/apps", std::string(kIconName) + ".svg", iconSvg,
                          r.iconWritten) && r.ok;
  return r;
}

void RefreshDesktopDatabases(const std::string& dataHome, const FileTypeInstall& changed) {
  // The tool gets the mime folder, not the packages folder inside it. When it is not installed the
  // step is skipped without an error.
  if (changed.mimeWritten) {
    const std::string tool = FindFileOnPath("update-mime-database");
    if (!tool.empty()) SpawnDetached(tool, {dataHome + "mime"});
  }
  if (changed.desktopWritten) {
    const std::string tool = FindFileOnPath("update-desktop-database");
    if (!tool.empty()) SpawnDetached(tool, {dataHome + "applications"});
  }
}

}  // namespace cv
