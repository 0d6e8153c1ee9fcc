#include "app/shell_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "reviews/manager_model.h"
#include "reviews/query.h"
#include "reviews/query_cache.h"
#include "reviews/reviews_strings.h"
#include "reviews/view_data.h"
#include "store/data_files.h"
#include "store/input_limits.h"

namespace cv {
namespace {

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char a = s[s.size() - tail.size() + i];
    const char b = tail[i];
    if ((a >= 'a' && a <= 'z' ? a - 32 : a) != (b >= 'a' && b <= 'z' ? b - 32 : b)) return false;
  }
  return true;
}

}  // namespace

OpenCheck CheckOpenPath(std::string_view path) {
  OpenCheck c;
  const std::string p(path);
  c.kind = EndsWithNoCase(path, ".CVQ") ? ShellFileKind::kReview : ShellFileKind::kFilter;
  if (p.empty() || p[0] != '/' || p.find('\0') != std::string::npos) {
    c.error = LoadResStringWith(kTextFileUnreadable, {p});
    return c;
  }
  // Opened as it will be read (never waiting on a FIFO), so the message gives the
  // real reason: missing, not a file, not readable, or too large.
  std::string why;
  const int fd = OpenRegularFile(p, O_RDONLY, why);
  if (fd < 0) {
    c.error = LoadResStringWith(IDS_SHELL_FILE_UNREADABLE, {p, FileReasonText(why)});
    return c;
  }
  struct stat st {};
  const bool tooLarge = ::fstat(fd, &st) == 0 && st.st_size > kMaxShellFileBytes;
  ::close(fd);
  if (tooLarge) {
    c.error = LoadResStringWith(IDS_SHELL_FILE_TOO_LARGE, {p, MegabytesText(kMaxShellFileBytes)});
    return c;
  }
  c.ok = true;
  return c;
}

std::string AbsoluteArgumentPath(const std::string& argument) {
  if (argument.empty()) return {};
  if (argument[0] == '/') return argument;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return {};
  return JoinPath(cwd, argument);
}

ImportOutcome ImportShellFile(const std::string& path, const std::function<bool(CViewData&)>& chooseReviews) {
  ImportOutcome out;
  const OpenCheck check = CheckOpenPath(path);
  out.kind = check.kind;
  if (!check.ok) {
    out.error = check.error;
    return out;
  }
  std::string text;
  if (ReadShellFileText(path, text, &out.error) != ImportResult::kDone) return out;
  std::istringstream file(text);
  if (check.kind == ShellFileKind::kReview) {
    CQuery query;
    if (!query.Load(file)) {
      out.error = LoadResStringWith(kTextFileCorrupt, {path});
      return out;
    }
    std::string error;
    out.id = AddImportedQuery(query, &error);
    out.ok = out.id > 0;
    if (!out.ok) out.error = error.empty() ? LoadResStringWith(kTextFileCorrupt, {path}) : error;
    return out;
  }
  CViewData view;
  if (!view.Load(file)) {
    out.error = view.LoadError().empty() ? LoadResStringWith(kTextFileCorrupt, {path}) : view.LoadError();
    return out;
  }
  if (PrepareImportedView(view) && (!chooseReviews || !chooseReviews(view))) {
    out.cancelled = true;
    return out;
  }
  std::string error;
  out.ok = SaveImportedView(view, &error);
  out.id = out.ok ? view.id : 0;
  if (!out.ok) out.error = error.empty() ? LoadResStringWith(kTextFileCorrupt, {path}) : error;
  return out;
}

}  // namespace cv

namespace cv {

int OpenShellFile(const std::string& path, Prompts& prompts, const OpenFileSteps& steps) {
  if (steps.bringForward) steps.bringForward();
  const ImportOutcome outcome = ImportShellFile(path, steps.chooseReviews);
  if (steps.refreshTree) steps.refreshTree();
  if (outcome.cancelled) return 0;
  if (!outcome.ok) {
    MessageRequest box;
    box.text = outcome.error;
    box.icon = PromptIcon::kExclamation;
    prompts.Message(box);
    return 0;
  }
  if (steps.showManager) steps.showManager(outcome.kind);
  return 1;
}

std::string OpenServerSettings(const std::string& settingsFile, const DetachedStarter& spawn) {
  // The handler would start and then fail on its own, out of sight: a file that is not
  // there, or not a file, is said here.
  struct stat st {};
  if (::stat(settingsFile.c_str(), &st) != 0) return settingsFile + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return settingsFile + ": " + std::strerror(EISDIR);
  if (!spawn("xdg-open", {settingsFile})) return "xdg-open: " + std::string(std::strerror(ENOENT));
  return "";
}

}  // namespace cv
