// The review and filter manager's decisions and files.
#include "reviews/manager_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "reviews/query_cache.h"
#include "reviews/reviews_strings.h"
#include "reviews/view_data.h"
#include "reviews/view_page.h"
#include "store/data_files.h"
#include "store/input_limits.h"

namespace cv {

const ManagerModeInfo& ManagerModeOf(int mode) {
  static const ManagerModeInfo kFilters{113, 114, false, {{143, 150}, {144, 123}, {145, 225}},
                                        508, 509, 510, 511, 512, ".cvf", "filtro"};
  static const ManagerModeInfo kReviews{115, 116, true, {{645, 45}, {130, 105}, {134, 235}},
                                        503, 504, 505, 506, 507, ".cvq", "rassegna"};
  return mode == kManageReviews ? kReviews : kFilters;
}

namespace {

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

bool ExportManagedFile(int mode, int32_t id, const std::string& path) {
  std::ostringstream text;
  if (!WriteManagedFile(mode, id, text)) return false;
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file) return false;
  file << text.str();
  file.close();
  return !file.fail();
}

ImportResult ReadShellFileText(const std::string& path, std::string& text, std::string* error) {
  std::string why;
  auto bytes = ReadWholeFile(path, &why, static_cast<size_t>(kMaxShellFileBytes));
  if (bytes) {
    text = std::move(*bytes);
    return ImportResult::kDone;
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
  const int32_t added = AddImportedQuery(query, error);
  if (added < 0) return ImportResult::kRefused;
  if (id) *id = added;
  return ImportResult::kDone;
}

ImportResult ReadFilterFile(const std::string& path, CViewData& view, std::string* error) {
  std::string text;
  const ImportResult read = ReadShellFileText(path, text, error);
  if (read != ImportResult::kDone) return read;
  std::istringstream file(text);
  if (!view.Load(file)) return ImportResult::kCorrupt;
  return ImportResult::kDone;
}

ImportResult ImportFilterFile(const std::string& path, int32_t* id, std::string* error) {
  CViewData view;
  const ImportResult read = ReadFilterFile(path, view, error);
  if (read == ImportResult::kCorrupt && error) *error = view.LoadError();
  if (read != ImportResult::kDone) return read;
  if (!SaveImportedView(view, error)) return ImportResult::kRefused;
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
