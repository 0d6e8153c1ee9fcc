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
#include "reviews/query.h"
#include "reviews/query_cache.h"
#include "reviews/view_data.h"

namespace cv {
namespace {

std::string WithPath(int textId, const std::string& path) {
  std::string text = LoadResString(textId);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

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
    c.error = WithPath(kTextFileUnreadable, p);
    return c;
  }
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(p.c_str(), R_OK) != 0) {
    c.error = WithPath(kTextFileUnreadable, p);
    return c;
  }
  if (st.st_size > kMaxShellFileBytes) {
    c.error = WithPath(kTextFileCorrupt, p);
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

ImportOutcome ImportShellFile(const std::string& path) {
  ImportOutcome out;
  const OpenCheck check = CheckOpenPath(path);
  out.kind = check.kind;
  if (!check.ok) {
    out.error = check.error;
    return out;
  }
  const auto bytes = ReadWholeFile(path);
  if (!bytes || static_cast<int64_t>(bytes->size()) > kMaxShellFileBytes) {
    out.error = WithPath(bytes ? kTextFileCorrupt : kTextFileUnreadable, path);
    return out;
  }
  std::istringstream file(*bytes);
  if (check.kind == ShellFileKind::kReview) {
    CQuery query;
    if (!query.Load(file)) {
      out.error = WithPath(kTextFileCorrupt, path);
      return out;
    }
    std::string error;
    out.id = AddImportedQuery(query, &error);
    out.ok = out.id > 0;
    if (!out.ok) out.error = error.empty() ? WithPath(kTextFileCorrupt, path) : error;
    return out;
  }
  CViewData view;
  if (!view.Load(file)) {
    out.error = view.LoadError().empty() ? WithPath(kTextFileCorrupt, path) : view.LoadError();
    return out;
  }
  std::string error;
  out.ok = SaveImportedView(view, &error);
  out.id = out.ok ? view.id : 0;
  if (!out.ok) out.error = error.empty() ? WithPath(kTextFileCorrupt, path) : error;
  return out;
}

bool OpenRequests::Add(std::string path) {
  std::lock_guard lock(mutex_);
  if (!taking_) return false;
  files_.push_back(std::move(path));
  return true;
}

std::optional<std::string> OpenRequests::Next() {
  std::lock_guard lock(mutex_);
  if (files_.empty()) return std::nullopt;
  std::string path = std::move(files_.front());
  files_.pop_front();
  return path;
}

size_t OpenRequests::Waiting() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

void OpenRequests::StopTaking() {
  std::lock_guard lock(mutex_);
  taking_ = false;
}

bool OpenRequests::Taking() const {
  std::lock_guard lock(mutex_);
  return taking_;
}

}  // namespace cv

namespace cv {

int OpenShellFile(const std::string& path, Prompts& prompts, const OpenFileSteps& steps) {
  if (steps.bringForward) steps.bringForward();
  const ImportOutcome outcome = ImportShellFile(path);
  if (steps.refreshTree) steps.refreshTree();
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
