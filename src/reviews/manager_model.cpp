// The review and filter manager's decisions and files.
#include "reviews/manager_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "platform/text_file.h"
#include "reviews/query_cache.h"
#include "reviews/query_pages.h"
#include "reviews/reviews_strings.h"
#include "reviews/view_data.h"
#include "reviews/view_page.h"
#include "store/data_files.h"
#include "store/input_limits.h"
#include "store/settings_text.h"

namespace cv {

const ManagerModeInfo& ManagerModeOf(int mode) {
  static const ManagerModeInfo kFilters{113, 114, false, {{143, 150}, {144, 123}, {145, 225}},
                                        508, 509, 510, 511, 512, ".cvf", "filtro"};
  static const ManagerModeInfo kReviews{115, 116, true, {{645, 45}, {130, 105}, {134, 235}},
                                        503, 504, 505, 506, 507, ".cvq", "rassegna"};
  return mode == kManageReviews ? kReviews : kFilters;
}

namespace {

// A text that the sheet's boxes could hold: no control character but the tab (a
// binary file read as a review would otherwise give it a title of noise).
bool IsTypedText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
}

// The refusal of the file `path` for `reason` (a sentence), naming the file.
std::string ImportRefusal(const std::string& path, const std::string& reason) {
  return LoadResStringWith(IDS_IMPORT_REFUSED, {path, reason});
}

// What the review sheet's OK checks, on a review read from a file: its texts trimmed as
// OK stores them, a title, keywords, their length. A title that another review bears
// is no refusal: the import numbers it. 0 when accepted, else the sheet's message.
int CheckImportedReview(CQuery& query) {
  if (!IsTypedText(query.name) || !IsTypedText(query.keywords) || !IsTypedText(query.excluded))
    return IDS_IMPORT_REVIEW_NOT_TEXT;
  KeywordsPageModel page;
  page.LoadFromQuery(query);
  QuerySheetState sheet;
  sheet.query = &query;
  sheet.startingTitle = query.name;
  TrimWhiteSpace(sheet.startingTitle);
  int message = 0;
  if (!page.ValidatePage(sheet, &message)) return message;
  page.SaveToQuery(query);
  return 0;
}

// The same for a filter: a name, trimmed at its end as the sheet does. Whether it
// chooses a review of this installation is left to the user (its reviews may be
// elsewhere); a name that another filter bears is numbered.
int CheckImportedView(CViewData& view) {
  if (!IsTypedText(view.name)) return IDS_IMPORT_VIEW_NOT_TEXT;
  while (!view.name.empty() && (view.name.back() == ' ' || view.name.back() == '\t')) view.name.pop_back();
  return view.name.empty() ? IDS_VIEW_NAME_MISSING : 0;
}

std::string WithoutLeadingBlanks(const std::string& s) {
  const size_t k = s.find_first_not_of(" \t\r\n");
  return k == std::string::npos ? std::string() : s.substr(k);
}

}  // namespace

std::vector<ManagerRow> QueryRows() {
  std::vector<ManagerRow> rows;
  CQueryLock lock(true);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    const CQuery* q = g_QueryCache.GetAt(i);
    ManagerRow row;
    row.id = q->id;
    row.disabled = q->flags != 0;
    row.noSources = q->sources.empty();
    row.columns[1] = q->name;
    row.columns[2] = WithoutLeadingBlanks(q->keywords);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ManagerRow> FilterRows(const std::function<std::string(int32_t)>& categoryName,
                                   const std::function<std::string(int64_t)>& shortDate) {
  std::vector<ManagerRow> rows;
  const auto stored = ListStoredViews();
  if (!stored) return rows;
  for (const StoredViewName& s : *stored) {
    CViewData view;
    view.LoadFromDb(s.id);
    ManagerRow row;
    row.id = s.id;
    row.columns[0] = s.name;
    if (view.allReviews != 0) {
      row.columns[1] = LoadResString(IDS_VIEW_ALL);
    } else {
      std::string names;
      for (size_t i = 0; i < view.reviewIds.size(); ++i) {
        if (view.selected[i] == 0) continue;
        const std::string title = GetQueryName(view.reviewIds[i]);
        if (!title.empty()) names += title + ",";
      }
      if (!names.empty()) names.pop_back();
      row.columns[1] = WithoutLeadingBlanks(names);
    }
    row.columns[2] = DescribeViewCriteria(view, categoryName, shortDate);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<int32_t> ReviewsWithoutSources() {
  std::vector<int32_t> ids;
  CQueryLock lock(true);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i)
    if (g_QueryCache.GetAt(i)->sources.empty()) ids.push_back(g_QueryCache.GetAt(i)->id);
  return ids;
}

bool SetReviewEnabled(int32_t id, bool enabled) {
  CQuery copy;
  GetQueryCopy(copy, id);
  if (copy.id != id) return false;
  copy.flags = enabled ? 0 : 1;
  return SaveQueryLocked(copy, 0);
}

std::vector<int32_t> SetAllReviewsEnabled(bool enabled) {
  std::vector<int32_t> ids;
  CQueryLock lock(false);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    CQuery copy = *g_QueryCache.GetAt(i);
    copy.flags = enabled ? 0 : 1;
    SaveQuery(copy, 0);
    ids.push_back(copy.id);
  }
  return ids;
}

bool WriteManagedFile(int mode, int32_t id, std::ostream& out) {
  if (mode == kManageReviews) {
    CQuery copy;
    GetQueryCopy(copy, id);
    if (copy.id != id) return false;
    return copy.Save(out) && out.good();
  }
  if (!FindViewName(id)) return false;
  CViewData view;
  view.LoadFromDb(id);
  return view.Save(out) && out.good();
}

bool ExportManagedFile(int mode, int32_t id, const std::string& path, int* error) {
  if (error) *error = 0;
  std::ostringstream text;
  if (!WriteManagedFile(mode, id, text)) return false;
  // Written beside the file and put in its place only when whole; a new file takes
  // the user's umask, one replaced keeps its mode.
  return WriteUserFile(path, text.str(), error);
}

ImportResult ReadShellFileText(const std::string& path, std::string& text, std::string* error) {
  std::string why;
  auto bytes = ReadWholeFile(path, &why, static_cast<size_t>(kMaxShellFileBytes));
  if (bytes) {
    // Line ends and byte-order marks of other systems read as the program's own.
    const TextFault fault = DecodeTextFile(*bytes, text);
    if (fault == TextFault::kNone) return ImportResult::kDone;
    if (error) *error = ImportRefusal(path, LoadResStringWith(IDS_IMPORT_NOT_TEXT, {TextFaultText(fault)}));
    return ImportResult::kRefused;
  }
  const bool tooLarge = why == "is too large";
  if (error)
    *error = tooLarge ? LoadResStringWith(IDS_SHELL_FILE_TOO_LARGE, {path, MegabytesText(kMaxShellFileBytes)})
                      : LoadResStringWith(IDS_SHELL_FILE_UNREADABLE, {path, FileReasonText(why)});
  return tooLarge ? ImportResult::kTooLarge : ImportResult::kNoAccess;
}

ImportResult ImportReviewFile(const std::string& path, int32_t* id, std::string* error) {
  std::string text;
  const ImportResult read = ReadShellFileText(path, text, error);
  if (read != ImportResult::kDone) return read;
  std::istringstream file(text);
  CQuery query;
  if (!query.Load(file)) return ImportResult::kCorrupt;
  if (const int refusal = CheckImportedReview(query); refusal != 0) {
    if (error) *error = ImportRefusal(path, LoadResString(refusal));
    return ImportResult::kRefused;
  }
  std::string why;
  const int32_t added = AddImportedQuery(query, &why);
  if (added < 0) {
    if (error) *error = ImportRefusal(path, why);
    return ImportResult::kRefused;
  }
  if (id) *id = added;
  return ImportResult::kDone;
}

ImportResult ReadFilterFile(const std::string& path, CViewData& view, std::string* error) {
  std::string text;
  const ImportResult read = ReadShellFileText(path, text, error);
  if (read != ImportResult::kDone) return read;
  std::istringstream file(text);
  if (!view.Load(file)) return ImportResult::kCorrupt;
  if (const int refusal = CheckImportedView(view); refusal != 0) {
    if (error) *error = ImportRefusal(path, LoadResString(refusal));
    return ImportResult::kRefused;
  }
  return ImportResult::kDone;
}

ImportResult ImportFilterFile(const std::string& path, int32_t* id, std::string* error) {
  CViewData view;
  const ImportResult read = ReadFilterFile(path, view, error);
  if (read == ImportResult::kCorrupt && error) *error = view.LoadError();
  if (read != ImportResult::kDone) return read;
  std::string why;
  if (!SaveImportedView(view, &why)) {
    if (error) *error = ImportRefusal(path, why);
    return ImportResult::kRefused;
  }
  if (id) *id = view.id;
  return ImportResult::kDone;
}

std::string ManagerDeleteQuestion(int mode, const std::vector<std::string>& names) {
  std::string text = LoadResString(mode == kManageReviews ? 155 : 156);
  constexpr size_t kShown = 10;
  if (!names.empty()) text += "\n";
  for (size_t i = 0; i < names.size() && i < kShown; ++i) {
    const size_t from = names[i].find_first_not_of(" \t");
    text += "\n" + (from == std::string::npos ? std::string() : names[i].substr(from));
  }
  if (names.size() > kShown) text += "\n...";
  return text;
}

// ---- the folder of a mailing ----

MailFolder::MailFolder() {
  std::string pattern = PrivateTempFolder() + "cvmail-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return;
  ::chmod(pattern.c_str(), 0700);
  path_ = pattern + "/";
}

MailFolder::~MailFolder() {
  if (!path_.empty()) RemoveFolderTree(path_);
}

std::optional<std::string> MailFolder::Write(int mode, int32_t id, const std::string& name) {
  if (path_.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::ostringstream text;
  if (!WriteManagedFile(mode, id, text)) return std::nullopt;
  const std::string path = path_ + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  if (!WriteAllAndClose(fd, text.str())) return std::nullopt;
  return path;
}

}  // namespace cv
