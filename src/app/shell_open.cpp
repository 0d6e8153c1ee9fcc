/*
 * Brings a file named on a command line into the archive and reports failures to the user. A
 * relative argument is made absolute before it is handed on, and accepted paths wait in a
 * mutex-guarded queue until they are taken out one by one. Each import first checks that the path
 * can be opened and is not too large, then goes to the review or the filter importer according to
 * its ending. Separately, the server settings file is either opened in the desktop's editor or
 * explained in a message, depending on its permission bits.
 */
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

// Folds ASCII letters only, so the result does not depend on the locale: "/a/x.cvq" ends with
// ".CVQ" because 'q' (113) less 32 is 'Q' (81).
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
  // Settled before any check, so a refused path carries its kind too. Whatever does not end in
  // .CVQ counts as a filter.
  c.kind = EndsWithNoCase(path, ".CVQ") ? ShellFileKind::kReview : ShellFileKind::kFilter;
  // A relative path would depend on this process's working directory, and a NUL inside would cut
  // the name short in the system calls.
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
  // A file of exactly the limit still passes.
  const bool tooLarge = ::fstat(fd, &st) == 0 && st.st_size > kMaxShellFileBytes;
  ::close(fd);
  if (tooLarge) {
    c.error = LoadResStringWith(IDS_SHELL_FILE_TOO_LARGE, {p, MegabytesText(kMaxShellFileBytes)});
    return c;
  }
  c.ok = true;
  return c;
}

// Resolved in the start that received the argument, since the running program may have another
// working directory. Empty when that directory cannot be read; CheckOpenPath then refuses it.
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
  // Read and stored as the managers' import does it.
  std::string error;
  int32_t id = 0;
  const ImportResult result = check.kind == ShellFileKind::kReview ? ImportReviewFile(path, &id, &error)
                                                                   : ImportFilterFile(path, &id, &error);
  out.ok = result == ImportResult::kDone;
  if (out.ok) out.id = id;
  else out.error = error.empty() ? LoadResStringWith(kTextFileCorrupt, {path}) : error;
  return out;
}

// Test and insertion share one lock, so nothing joins the queue once StopTaking has returned. On
// false, ChannelDispatcher::Handle answers kProgramEnding.
bool OpenRequests::Add(std::string path) {
  std::lock_guard lock(mutex_);
  if (!taking_) return false;
  files_.push_back(std::move(path));
  return true;
}

// Oldest first. It ignores taking_, so paths accepted before StopTaking can still be drained.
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
  // Runs after a failed import too, and before the message box holds things up.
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

namespace {

// Whether the file's own permission bits let this user write it: the owner's bits for
// the owner, the group's for a member, the others' otherwise (the superuser's right to
// write anything is not what the file was set up for).
bool PermissionsLetUserWrite(const struct stat& st) {
  // Only the first matching class counts: an owner with mode 0464 gets false, although the group
  // may write.
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
  bool member = st.st_gid == ::getegid();
  if (!member) {
    // The first call only asks for the number of supplementary groups. If either call fails, the
    // loop has nothing to compare and the others' bits decide.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(count > 0 ? count : 0));
    const int got = groups.empty() ? 0 : ::getgroups(count, groups.data());
    for (int i = 0; i < got && !member; ++i) member = groups[static_cast<size_t>(i)] == st.st_gid;
  }
  return (st.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

}  // namespace

ServerSettingsOutcome OpenServerSettings(const std::string& settingsFile, const DetachedStarter& spawn) {
  struct stat st {};
  if (::stat(settingsFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) && PermissionsLetUserWrite(st)) {
    if (!spawn("xdg-open", {settingsFile})) return {"xdg-open: " + std::string(std::strerror(ENOENT)), true};
    return {};
  }
  // A file that is not there yet reads the same: it is the administrator's to make.
  return {"Le impostazioni del server di pubblicazione web (il servizio ClipvaneService) stanno nel file\n" +
              settingsFile +
              "\n\nIl file appartiene al sistema: per modificarlo servono i diritti di amministratore, "
              "per esempio con il comando\nsudoedit " +
              settingsFile + "\nIl servizio legge le impostazioni quando si avvia.",
          false};
}

}  // namespace cv
