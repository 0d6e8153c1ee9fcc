// Small services of the application shell that the whole main program calls: the
// application-data folder, the network-connection hook of download jobs, the two
// questions with a "do not show again" box, and the removal of the temporary files
// an earlier run left behind. (Texts by number: LoadResString of the string table;
// the proxy getters: the network settings; the search along the PATH: FindFileOnPath
// of the store, which searches only absolute folders of $PATH, never the current one.)
#pragma once
#include <string>

namespace cv {

// The user's application-data folder ($XDG_DATA_HOME, default ~/.local/share), with a
// trailing slash.
std::string GetAppDataFolder();

// The program does not manage the network connection: always true, nothing dialled
// or hung up, whatever the flag.
bool EnsureConnection(bool hangUp);

// Asks the question of string `textId` with a "do not show again" box. 0, or a text
// that is missing, gives the default answer without asking. A ticked box sets `flag`
// and stores the DWORD 1 under `valueName` of the product key, so the question is
// never asked again. 1 for yes, 0 for no (Escape counts as no).
int AskWithDontShowAgain(int textId, int& flag, const std::string& valueName, int defaultAnswer);

// The article editor's question before its text replaces the stored article (string
// 628, "hideSavePopup"); true for yes. Nobody at the screen replaces nothing.
bool ConfirmArticleReplacement();

// The question before articles are deleted; an empty text deletes without asking.
// A ticked box stores "hideDeletePopup" even when the answer was no. 1 yes, 0 no.
int ConfirmDeleteArticles(const std::string& question);

// Removes what earlier runs left in the program's private temporary folder: the
// article pages and attachments shown or printed ("CVT..." and "cvt...", any case).
// Only regular files directly in that folder; nothing elsewhere is touched. Returns
// how many files were removed. CleanTempFiles also removes, from the data folder and
// the settings folder, the new files of replacements killed before their end
// (RemoveLeftoverReplacements).
int CleanTempFiles();
int CleanTempFilesIn(const std::string& folder);

}  // namespace cv
