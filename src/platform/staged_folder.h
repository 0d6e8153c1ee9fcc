// A folder's new content built beside it and switched in at once. The new content is
// written into a hidden staging folder ("." + the folder's name + ".stage" + digits)
// in the same parent, where nothing that lists or serves the parent sees it; when it
// is complete it takes the folder's place in one rename, so a reader finds either the
// whole old folder or the whole new one. A staging folder that was never switched in
// (its writer stopped, failed or was killed) is removed when the next one for the same
// folder begins. Nothing here follows a symbolic link out of the folders it is given.
#pragma once
#include <string>
#include <string_view>

namespace cv {

// The name prefix of the staging folders of the folder named `leaf`: "." + leaf + ".stage".
std::string StagingPrefix(std::string_view leaf);

// Begins new content for the folder `target` (whose parent must exist): removes the
// staging folders left for it earlier, then makes a new, empty one (mode 0755 less the
// umask). With `withContent` the new folder starts as a copy of what `target` holds now
// (its files linked where the file system allows, else copied; hidden entries and
// links left out). Returns the staging folder's path, or empty with `why` in words.
std::string BeginStagedFolder(const std::string& target, bool withContent, std::string& why);

// Puts the staging folder `staged` in the place of `target` in one step (the two names
// are exchanged, or `staged` is renamed when nothing is at `target`), then removes the
// old content. On a file system that cannot exchange two names the old folder is first
// renamed aside, so for a moment neither is there. False with `why` when the new
// content could not be put in place; `target` is then as it was.
bool SwitchInStagedFolder(const std::string& staged, const std::string& target, std::string& why);

// Removes the entries of `parent` whose names begin with `prefix` (a link is removed,
// never entered). Used for staging folders nobody switched in. Returns how many there
// were.
int RemoveFoldersStartingWith(const std::string& parent, std::string_view prefix);

}  // namespace cv
