// What the review and filter manager decides, apart from its window: the texts and
// files of each mode, the rows of its list, the switching of reviews on and off, the
// review and filter files it exports, imports and mails, and the list of reviews the
// start-up warning names.
//
// Rules kept here:
// - Files are written only where the user chose (export) or into a fresh private
//   folder (mail: mode 0700, each file created exclusively, the folder removed with
//   everything in it when the object goes).
// - An imported filter is stored at once (SaveImportedView): the reviews of this
//   installation whose ids its file names chosen are chosen; the user changes the
//   choice in the filter sheet like any filter's.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reviews/view_data.h"

namespace cv {

enum ManagerMode : int { kManageFilters = 0, kManageReviews = 1 };

struct ManagerColumn {
  int text;   // string number of the title
  int width;  // pixels
};

// The texts, columns and files of one mode.
struct ManagerModeInfo {
  int caption;
  int label;
  bool switches;  // "Attiva tutte" and "Disattiva tutte", and the rows' check boxes
  ManagerColumn columns[3];
  int fileFilter, defaultExtension, defaultName, saveTitle, openTitle;
  const char* extension;   // ".cvq" or ".cvf"
  const char* fallbackName;  // an export name when the row's text leaves none
};
const ManagerModeInfo& ManagerModeOf(int mode);

// One row of the list.
struct ManagerRow {
  int32_t id = 0;
  bool disabled = false;   // a review switched off
  bool noSources = false;  // a review with an empty source list (drawn in red)
  std::string columns[3];
};

// Every review in the order of the review list: empty text, title, keywords without
// their leading blanks.
std::vector<ManagerRow> QueryRows();
// Every live filter in NAME order: name, its reviews ("Tutte" for all), its criteria.
std::vector<ManagerRow> FilterRows(const std::function<std::string(int32_t)>& categoryName,
                                   const std::function<std::string(int64_t)>& shortDate);

// The question asked before the rows named `names` are deleted: the mode's question
// (155 for reviews, 156 for filters) and, below it, the names one to a line without
// their leading blanks (the first ten, then "..."), so that the user sees which.
std::string ManagerDeleteQuestion(int mode, const std::vector<std::string>& names);

// The reviews whose source list is empty, in list order (the start-up warning).
std::vector<int32_t> ReviewsWithoutSources();

// Stores the review switched on or off (a copy with `flags` 0 or 1); false when the
// review is gone or could not be stored.
bool SetReviewEnabled(int32_t id, bool enabled);
// Every review of the list switched on or off; the ids, in list order.
std::vector<int32_t> SetAllReviewsEnabled(bool enabled);

// The review or filter with this id written as its file to an open stream; false when
// there is no such entry.
bool WriteManagedFile(int mode, int32_t id, std::ostream& out);
// ... to a path, written beside it and put in its place only when whole; false when
// there is no such entry (`error` 0) or the file cannot be written (`error` the
// system's reason, and a file that was there stays as it was).
bool ExportManagedFile(int mode, int32_t id, const std::string& path, int* error = nullptr);

enum class ImportResult { kDone, kCorrupt, kNoAccess, kRefused, kTooLarge };
// A review or filter file read whole, when it is a regular file (opened without
// waiting: never a FIFO) of at most kMaxShellFileBytes, and decoded as text of any
// system (line ends and byte-order marks, platform/text_file.h). kNoAccess or
// kTooLarge, or kRefused for a file that is no text, with the message for the user,
// naming the file and the reason, in `error`.
ImportResult ReadShellFileText(const std::string& path, std::string& text, std::string* error);
// A review file imported as a new review (a title taken gets " 1", " 2"...). `id`
// receives the new id; `error` a message for kRefused, kNoAccess and kTooLarge. What
// the review sheet's OK would refuse (no title, no keywords, keywords too long, texts
// with control characters) is kRefused with the file and the sheet's reason named,
// and nothing is stored.
ImportResult ImportReviewFile(const std::string& path, int32_t* id, std::string* error);
// A filter file read into `view` (a fresh id, nothing stored); `error` as above. A
// name that the filter sheet's OK would refuse (none, control characters) is kRefused.
ImportResult ReadFilterFile(const std::string& path, CViewData& view, std::string* error = nullptr);
// A filter file stored at once: its name made unique, the reviews of this installation
// whose ids the file names chosen. `id` receives its id; `error` as above, and for
// kCorrupt what the reading found wrong, when it says.
ImportResult ImportFilterFile(const std::string& path, int32_t* id, std::string* error);
// A fresh private folder for the files of one mailing, removed with everything in it
// when the object goes.
class MailFolder {
 public:
  MailFolder();
  ~MailFolder();
  MailFolder(const MailFolder&) = delete;
  MailFolder& operator=(const MailFolder&) = delete;
  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // Writes the review or filter as file `name` of the folder, created exclusively;
  // the file's path, or none when it could not be written.
  std::optional<std::string> Write(int mode, int32_t id, const std::string& name);

 private:
  std::string path_;
};

}  // namespace cv
