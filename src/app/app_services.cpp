/*
 * Keeps small jobs of the application shell: it finds the user's data folder, asks questions that
 * can be silenced with a ticked box, and clears temporary files. Both questions go through
 * ThePrompts, turn its answer into 1 or 0, and on a ticked box set an in-memory flag and write the
 * same choice to the registry, so that it outlives the run. The cleaning counts what it removes
 * and treats a folder it cannot open as empty.
 */
#include "app/app_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {

std::string GetAppDataFolder() {
  std::string folder = XdgFolder("XDG_DATA_HOME");
  // This fallback also ensures that back() below does not run on an empty string.
  if (folder.empty()) folder = HomeFolder() + "/.local/share";
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool EnsureConnection(bool) { return true; }

int AskWithDontShowAgain(int textId, int& flag, const std::string& valueName, int defaultAnswer) {
  if (textId == 0) return defaultAnswer;
  const std::string text = LoadResString(textId);
  if (text.empty()) return defaultAnswer;
  const TickedAnswer a = ThePrompts().AskDontShowAgain(text, defaultAnswer != 0 ? kAnswerOk : kAnswerNo);
  // An answer that is neither Ok, No nor Cancel keeps the default.
  int result = defaultAnswer;
  if (a.answer == kAnswerOk) result = 1;
  if (a.answer == kAnswerNo || a.answer == kAnswerCancel) result = 0;
  if (a.dontShowAgain) {
    flag = 1;
    WriteRegistryDword(RegRoot::CurrentUser, kProductKey, valueName, 1);
  }
  return result;
}

bool ConfirmArticleReplacement() {
  constexpr int kTextReplaceArticle = 628;  // "Sei sicuro di volere sostituire l'articolo selezionato..."
  return AskWithDontShowAgain(kTextReplaceArticle, g_Settings.hideSavePopup, "hideSavePopup", 0) == 1;
}

int ConfirmDeleteArticles(const std::string& question) {
  if (question.empty()) return 1;
  // Nobody at the screen deletes nothing.
  const TickedAnswer a = ThePrompts().AskDontShowAgain(question, kAnswerNo);
  int result = 1;
  if (a.answer == kAnswerNo || a.answer == kAnswerCancel) result = 0;
  if (a.dontShowAgain) {
    g_Settings.hideDeletePopup = 1;
    WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "hideDeletePopup", 1);
  }
  return result;
}

int CleanTempFilesIn(const std::string& folder) {
  if (folder.empty()) return 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  const int dirFd = ::dirfd(dir);
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // Guards the three index reads below and passes over "." and ".." as well.
    if (name.size() < 3) continue;
    const bool ours = (name[0] == 'c' || name[0] == 'C') && (name[1] == 'v' || name[1] == 'V') &&
                      (name[2] == 't' || name[2] == 'T');
    if (!ours) continue;
    // Check and removal both work relative to the open folder, and a link is not followed, so it
    // fails the regular-file test and stays.
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

int CleanTempFiles() {
  // And beside the program's own files (settings, secrets, the data folder's files):
  // what a save killed before its end left there.
  return CleanTempFilesIn(TempFilesFolder()) + RemoveLeftoverReplacements(DataFolder()) +
         RemoveLeftoverReplacements(ConfigFolder());
}

}  // namespace cv
