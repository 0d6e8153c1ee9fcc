/*
 * Fetches the source catalogue, the source lists and the icon list from the central server into
 * the data folder. Each download goes to a temporary file, is checked, and only then takes its
 * final name, so a broken answer does not displace a working file. The two refresh functions at
 * the end choose which files to fetch and when the catalogue in memory is reloaded.
 */
#include "retrieval/catalogue_refresh.h"

#include <cstdio>
#include <chrono>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/string_table.h"
#include "retrieval/server_files.h"
#include "sources/paper_data.h"
#include "sources/text_util.h"
#include "store/options_data.h"
#include "store/central_host.h"

namespace cv {
namespace {

constexpr const char* kGroupsPage = "ita/show_paper_sets.php";
constexpr const char* kNewSourcesPage = "ita/show_papers.php";
constexpr const char* kCataloguePage = "ita/get_papers1.php";

long TickCount() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

int UserId() { return CentralUserId(); }

// A server page into a file of the data folder, checked before it replaces the old one.
bool FetchPage(const std::string& page, const std::string& name, const std::function<bool(const std::string&)>& valid) {
  const std::string target = DataFolder() + name;
  // The temporary file lies in the same folder as its target, so the final rename does not have to
  // cross file systems.
  const std::string temp = target + ".part";
  const std::string path = SourceListPage(page, UserId());
  return InstallDownload(temp, target, [&] { return DownloadServerFile(path, temp) == 0; }, valid);
}

bool FetchCatalogue() {
  const std::string folder = DataFolder();
  const std::string path = SourceListPage(kCataloguePage, UserId());
  const std::string temp = folder + "papers.cf_";
  const std::string target = CatalogueFileToWrite(folder);
  // Why it was not installed, for the log: the reason of a failed download (a server
  // that cannot be reached, a certificate that is not trusted...), else what came.
  std::string why;
  // These flags tell the failures apart for the log: not fetched keeps the download's own reason,
  // fetched but not valid blames the content, and valid but not installed blames the rename.
  bool fetched = false, valid = false;
  const bool installed = InstallDownload(
      temp, target, [&] { return fetched = DownloadServerFile(path, temp, &why) == 0; },
      [&](const std::string& text) { return valid = IsCatalogueText(text); });
  if (!installed) {
    if (fetched) why = valid ? "it could not take the place of " + target : "the server's answer is not a source catalogue";
    LogLine("the source catalogue from the central server was not installed: " + why);
  }
  return installed;
}

bool FetchIcons() {
  const std::string target = DataFolder() + "iconList.n16";
  const std::string temp = target + ".part";
  // Success is 1 for this call, whereas DownloadServerFile reports it as 0. The content is only
  // required not to be empty.
  return InstallDownload(temp, target, [&] { return DownloadServerHtmlFile("iconList.n16", temp) == 1; },
                         [](const std::string& text) { return !text.empty(); });
}

}  // namespace

std::string SourceListPage(const std::string& page, int userId) {
  // The changing rnd value makes each address differ from earlier ones, so a cache between here
  // and the server has no stored answer for it.
  return page + "?uid=" + std::to_string(userId) + "&language=" + LoadResString(516) +
         "&rnd=" + std::to_string(TickCount());
}

bool InstallDownload(const std::string& temp, const std::string& target, const std::function<bool()>& fetch,
                     const std::function<bool(const std::string& text)>& valid) {
  // Clears what an interrupted run may have left, so that old content cannot be taken for the new
  // download.
  std::remove(temp.c_str());
  bool installed = false;
  if (fetch()) {
    const auto text = ReadWholeFile(temp);
    // The order matters: the rename comes last and runs only for text that was read and accepted,
    // so a rejected download never touches the target.
    installed = text && valid(*text) && std::rename(temp.c_str(), target.c_str()) == 0;
  }
  if (!installed) std::remove(temp.c_str());
  return installed;
}

bool IsCatalogueText(const std::string& text) {
  // Parsed into a throwaway object, so checking a download does not disturb the catalogue in use.
  // A text that parses but lists no papers is refused as well.
  CPaperData catalogue;
  return catalogue.ParseCatalogue(text) && !catalogue.Papers().empty();
}

bool IsCountedListText(const std::string& text) {
  std::string_view rest = text, line;
  // Only the first line is judged: it must be a bare number once blanks are trimmed. " 12 "
  // passes, while "12a", "-3" or the start of an HTML error page fails. The number is not compared
  // with the lines that follow.
  if (!sources::NextLine(rest, line)) return false;
  line = sources::TrimRight(line, " \t\r\n");
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty()) return false;
  for (const char c : line)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string CatalogueFileToWrite(const std::string& dataFolder) {
  // An existing catalogue is overwritten under the name it already has; the default name serves
  // only when none is found.
  const std::string inUse = FindPapersFile(dataFolder);
  return inUse.empty() ? JoinPath(dataFolder, kPapersFileNameLower) : inUse;
}

bool RefreshSourceCatalogue() {
  FetchPage(kGroupsPage, "groups.txt", IsCountedListText);
  const bool installed = FetchCatalogue();
  // Reloads only after a new catalogue was installed. The groups and the icons do not affect the
  // result.
  if (installed) PaperCatalogue::Reload();
  FetchIcons();
  return installed;
}

void RefreshSourceLists() {
  FetchPage(kNewSourcesPage, "papers.txt", IsCountedListText);
  FetchPage(kGroupsPage, "groups.txt", IsCountedListText);
  FetchCatalogue();
  FetchIcons();
  // Reloads whether or not the download succeeded; after a failure this reads the catalogue file
  // already on disk.
  PaperCatalogue::Reload();
}

}  // namespace cv
