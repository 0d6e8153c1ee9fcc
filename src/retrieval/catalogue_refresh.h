// The source lists of the central server: the catalogue ("Papers.cfg"), the list of
// new sources ("papers.txt"), the source groups ("groups.txt") and the source icons
// ("iconList.n16"), fetched into the data folder. Each file is replaced only by a
// complete download whose content is of its kind (a catalogue that holds at least one
// source, a list that begins with its count, icons that are not empty): a failed or
// cut download, or an error page of the server, leaves the old file as it was.
#pragma once
#include <functional>
#include <string>

namespace cv {

// Fetches the groups, the catalogue and the icons; the catalogue is loaded again when
// a new one was installed. True when it was.
bool RefreshSourceCatalogue();

// The lists the version check refreshes when the server says the sources changed: the
// new sources, the groups, the catalogue and the icons, then the catalogue is loaded
// again (from whatever catalogue file the data folder holds).
void RefreshSourceLists();

// The server page of a source list for the user: `page` + "?uid=<id>&language=<code>&rnd=<ms>".
std::string SourceListPage(const std::string& page, int userId);

// Replaces `target` by what `fetch` writes into `temp` (a file beside it), when
// `fetch` says it succeeded and `valid` accepts the text; otherwise the temporary file
// goes and the target stays. True when the target was replaced.
bool InstallDownload(const std::string& temp, const std::string& target, const std::function<bool()>& fetch,
                     const std::function<bool(const std::string& text)>& valid);

// Kinds of content.
bool IsCatalogueText(const std::string& text);
bool IsCountedListText(const std::string& text);

// The catalogue file of the data folder to write: the one the program reads, or
// "papers.cfg" when there is none yet.
std::string CatalogueFileToWrite(const std::string& dataFolder);

}  // namespace cv
