// The staged publication of a day: the main program asks for a staging folder, uploads
// the day's pages into it and then has it switched in for the day in one rename. The
// staging folder is hidden (its name begins with '.'), so no page, list, search or
// file request of the site sees it; the day keeps being served as it was until the
// switch. A staging folder nobody switched in is removed when the next publication of
// that day begins, or at once when the full disk refuses a page of that day.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <mutex>

#include "platform/files.h"
#include "platform/staged_folder.h"
#include "service/path_rules.h"
#include "service/request_log.h"
#include "service/site_server.h"

namespace cv {
namespace {

constexpr std::string_view kStageMark = ".stage";

// Begin and switch of staging folders one at a time, so that two of them for one day
// never cross.
std::mutex& StagingLock() {
  static std::mutex lock;
  return lock;
}

// A staging name this service hands out: the day, ".stage" and digits.
bool IsStagingName(std::string_view name) {
  return name.size() > 14 && name.size() <= 24 && IsDateFolderName(name.substr(0, 8)) &&
         name.substr(8, kStageMark.size()) == kStageMark && IsDigits(name.substr(8 + kStageMark.size()));
}

// The staging folder of `name` in the resolved site folder, when it is there as a
// real folder.
std::optional<std::string> StagingFolder(const std::string& site, const std::string& name) {
  const std::string path = site + "/." + name;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return path;
}

}  // namespace

void CCVServer::OnStageReview() {
  const std::string query = QueryOf(url_);
  const size_t amp = query.find('&');
  const std::string day = query.substr(0, amp);
  const std::string flags = amp == std::string::npos ? std::string() : query.substr(amp + 1);
  if (!IsDateFolderName(day) || (!flags.empty() && flags != "keep")) {
    SendStatus(400);
    return;
  }
  const auto site = ResolveBelowRoot(site_->webRoot, SiteFolder(), false);
  if (!site || !CreateFolderPath(site_->webRoot, *site + "/" + day)) {
    SendStatus(403);
    return;
  }
  std::string why, staged;
  {
    const std::lock_guard<std::mutex> hold(StagingLock());
    staged = BeginStagedFolder(*site + "/" + day, flags == "keep", why);
  }
  if (staged.empty()) {
    ReportEvent(EventType::kError, 0xC000000A, "the publication of " + day + " cannot begin: " + why);
    SendStatus(403);
    return;
  }
  const std::string name = staged.substr(staged.rfind('/') + 2);
  const int last = flags == "keep" ? HighestArticleNumber(staged) : 0;
  SendHtml(std::to_string(last) + "\n" + name + "\nOK\n");
}

void CCVServer::OnCommitReview() {
  const std::string name = QueryOf(url_);
  if (!IsStagingName(name)) {
    SendStatus(400);
    return;
  }
  const auto site = ResolveBelowRoot(site_->webRoot, SiteFolder(), true);
  std::string why;
  {
    const std::lock_guard<std::mutex> hold(StagingLock());
    const auto staged = site ? StagingFolder(*site, name) : std::nullopt;
    if (!staged) {
      SendNotFound();  // never begun, already switched in, or replaced by a newer one
      return;
    }
    if (!SwitchInStagedFolder(*staged, *site + "/" + name.substr(0, 8), why)) {
      ReportEvent(EventType::kError, 0xC000000A, "the publication of " + name.substr(0, 8) + " cannot be switched in: " + why);
      SendStatus(403);
      return;
    }
  }
  site_->dayPages->Published();
  SendOk();
}

void CCVServer::DropStagedDay(const std::string& site, const std::string& day) {
  int dropped = 0;
  {
    const std::lock_guard<std::mutex> hold(StagingLock());
    dropped = RemoveFoldersStartingWith(site, StagingPrefix(day));
  }
  if (dropped > 0)
    ReportEvent(EventType::kError, 0xC000000A,
                "the publication of " + day + " is dropped and its staging folder removed");
}

int CCVServer::StoreStagedUpload() {
  const std::string rest = url_.substr(kStagedUploads.size());
  const size_t slash = rest.find('/');
  const std::string name = rest.substr(0, slash);
  const std::string file = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  if (!IsStagingName(name) || file.empty() || file.size() > 255 || file[0] == '.' ||
      file.find_first_of("/\\") != std::string::npos) {
    SendStatus(400);
    return 0;
  }
  if (contentLength_ < 0 || !body_.Complete()) return 0;
  const auto site = ResolveBelowRoot(site_->webRoot, SiteFolder(), true);
  const auto staged = site ? StagingFolder(*site, name) : std::nullopt;
  if (!staged) {
    SendNotFound();
    return 0;
  }
  int error = 0;
  if (!StoreBody(*staged + "/" + file, false, &error)) {
    if (error != ENOSPC && error != EDQUOT) {
      SendStatus(403);
      return 0;
    }
    RefuseUpload(*staged + "/" + file, error);
    DropStagedDay(*site, name.substr(0, 8));
    return 0;
  }
  log_.elapsedMs = Elapsed();
  return 200;
}

}  // namespace cv
