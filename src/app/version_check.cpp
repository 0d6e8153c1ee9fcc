/*
 * Posts the client's versions to the central server, then takes the reply apart from the front:
 * status line, flag line, program-file list, client address. Every reader removes its lines from
 * the same string, so these steps must keep that order. The flag line decides what is fetched, and
 * the file list only sets or clears the update offer in the stored flag word. That word and the
 * version numbers sit in g_Options, which is touched under SettingsLock; the downloads run with
 * the lock released.
 */
#include "app/version_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <mutex>

#include "net/conn_err.h"
#include "net/http_chooser.h"
#include "net/net_settings.h"
#include "panes/article_pane.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/string_table.h"
#include "retrieval/catalogue_refresh.h"
#include "retrieval/central_server.h"
#include "retrieval/run_interfaces.h"
#include "retrieval/server_files.h"
#include "sources/paper_data.h"
#include "sources/subscriptions.h"
#include "sources/text_util.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/settings_text.h"
#include "store/central_host.h"

#ifndef CV_VERSION_TEXT
// With this default each installed file counts as version 0, so a listed file with a version above
// 0 is counted as newer.
#define CV_VERSION_TEXT "0.0.0.0"
#endif

namespace cv {
namespace {

constexpr int kProgramVersion = 22;
constexpr int kTextCentralServerUnreachable = 780;
constexpr size_t kMaxReplyBytes = 1 << 20;
constexpr int kUpdateOffered = 0x1;
constexpr int kUpdatePostponed = 0x10;
constexpr int kListsChanged = 0x2;
constexpr int kHomePageChanged = 0x8;
// The bits the server's flag line may set.
constexpr int kServerFlagBits = 0x2 | 0x4 | 0x8;

// An empty folder stays empty instead of turning into "/", the root.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Accepts a line whose first character after blanks is a digit or a sign: " 12" passes, while a
// blank line or "<html>" does not.
bool StatusLineUsable(std::string line) {
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at == line.size()) return false;
  const char c = line[at];
  return (c >= '0' && c <= '9') || c == '+' || c == '-';
}

uint32_t ReadUnsigned(const std::string& line) { return static_cast<uint32_t>(LeadingNumber(line)); }

bool Older(uint32_t localHigh, uint32_t localLow, uint32_t high, uint32_t low) {
  return localHigh != high ? localHigh < high : localLow < low;
}

int TakeReply(std::string reply, const VersionCheckOptions& options) {
  if (reply.size() < 3) return -1;
  if (!StatusLineUsable(ReadResponseLine(reply))) return -1;
  // The data folder's "ads" is left as it is: nothing of this program ever writes there,
  // and a data folder the user named may hold a folder of that name of the user's own.

  const int flags = LeadingNumber32(ReadResponseLine(reply)) & kServerFlagBits;
  int word = 0;
  {
    // Only the server's three bits are replaced; the two about the program update survive. A
    // stored 0x13 with server flags 0x8 becomes 0x19. The copy in word lets the downloads below
    // run without the lock.
    std::lock_guard<std::recursive_mutex> hold(SettingsLock());
    g_Options.updateFlags = (g_Options.updateFlags & ~kServerFlagBits) | flags;
    word = g_Options.updateFlags;
  }
  if ((word & kHomePageChanged) != 0) {
    const std::string home = HomePageFile();  // the file the article pane shows
    MakeDirs(home.substr(0, home.rfind('/')), 0700);
    DownloadServerHtmlFile("home.htm", home);
  }
  // sourcesVersion stays as it was in this branch, so the next request still reports the old list
  // to the server.
  if ((word & kListsChanged) != 0 && options.scheduledRun && options.hasController) {
    LogLine("the source lists changed on the central server: this scheduled run leaves their refresh to the next "
            "run asked for by the user");
  } else if ((word & kListsChanged) != 0) {
    RefreshSourceLists();
    const int version = PaperCatalogue::Current()->Version();
    LogLine("the source lists were refreshed from the central server (catalogue version " + std::to_string(version) +
            ")");
    std::lock_guard<std::recursive_mutex> hold(SettingsLock());
    g_Options.sourcesVersion = version;
    g_Options.optionsVersion = kProgramVersion;
  }

  const std::string folder = options.programFolder.empty() ? ProgramFolder() : options.programFolder;
  // Must run even if its result were not wanted: it takes the file list off the reply, which
  // leaves the address lines at the front.
  const int newer = CheckProgramUpdates(reply, folder);
  int userId = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(SettingsLock());
    int& w = g_Options.updateFlags;
    if (newer > 0) {
      // A word that already has the offer bit is left alone, so an answer given earlier stays:
      // 0x11 remains 0x11, while 0x10 becomes 0x1 and the offer is open again.
      if ((w & kUpdateOffered) == 0) w = (w & ~kUpdatePostponed) | kUpdateOffered;
    } else {
      w &= ~(kUpdateOffered | kUpdatePostponed);
    }
    // Saves the flags and any new list version together, after the last change to them here.
    SaveOptionsOrTell();
    userId = CentralUserId();
  }

  if (LeadingNumber32(ReadResponseLine(reply)) > 0) SetClientAddressText(ReadResponseLine(reply));
  // The run goes on whatever comes of it, with the list it had; the log says so.
  if (LoadManagedSubscriptions(userId) != 1)
    LogLine("the list of subscriptions the service manages could not be fetched from " +
            ManagedSubscriptionsUrl(userId) + ": the run goes on with the list it had");
  return 1;
}

}  // namespace

std::string VersionRequestBody(int userId, int sourcesVersion, int iconsVersion) {
  return "User=" + std::to_string(userId) + ";Program=" + std::to_string(kProgramVersion) +
         ";Papers=" + std::to_string(sourcesVersion) + ";Icons=" + std::to_string(iconsVersion) +
         ";LANG=" + LoadResString(516) + ";VERS=" + LoadResString(517);
}

int CheckServerVersion(const VersionCheckOptions& options) {
  try {
    std::string body;
    {
      std::lock_guard<std::recursive_mutex> hold(SettingsLock());
      body = VersionRequestBody(CentralUserId(), g_Options.sourcesVersion, g_Options.iconsVersion);
    }
    // Lives outside the loop so that one object sees all the attempts of this check.
    ConnErrRetry retry(kTextCentralServerUnreachable, options.unattended, options.noticeClock,
                       options.unattendedRetries);
    std::string reply;
    for (;;) {
      CHTTP_Chooser http;
      http.SetMaxBodyBytes(kMaxReplyBytes);
      // Nothing of a failed attempt may stay in front of the next reply.
      reply.clear();
      const bool answered = http.SetUrl(ServerPageUrl("QMVersion2"), GetProxyAddress(true), GetProxyUserName(),
                                        GetProxyPassword()) &&
                            http.Post(reply, body.c_str()) == 0;
      // A run stopped meanwhile is no failure of the server's.
      if (!answered && g_bCancelRun.load() == 0)
        LogLine("the version check with the central server failed: " + http.LastError());
      http.Close();
      if (answered) break;
      // Cancellation is tested first, so a stopped run does not ask about retrying.
      if (g_bCancelRun.load() != 0 || !retry.AskRetry()) return -1;
    }
    return TakeReply(std::move(reply), options);
  } catch (const std::exception& e) {
    LogLine(std::string("the version check stopped: ") + e.what());
    return 0;
  }
}

int CheckProgramUpdates(std::string& reply, const std::string& programFolder) {
  const int count = LeadingNumber32(ReadResponseLine(reply));
  int newer = 0;
  for (int i = 0; i < count; ++i) {
    // All three lines of an entry are read before any entry is skipped; otherwise the next entry
    // would start in the middle of this one.
    std::string name = ReadResponseLine(reply);
    const uint32_t high = ReadUnsigned(ReadResponseLine(reply));
    const uint32_t low = ReadUnsigned(ReadResponseLine(reply));
    if (sources::EqualsIgnoreCase(name, "netcore.dll") || sources::EqualsIgnoreCase(name, "dbcore.dll")) continue;
    uint32_t localHigh = 0, localLow = 0;
    const char prefix = name.empty() ? '\0' : name[0];
    if (prefix == '*') continue;  // a file of the Windows system folder: none exists here
    if (prefix == '!' || prefix == '?') name.erase(0, 1);
    if (prefix == '?') {
      // A "?" entry is compared by a registry number in the low word alone; the high word stays 0,
      // so any server high word above 0 makes it older.
      localLow = ReadRegistryDword(RegRoot::CurrentUser, kProductKey, name, 0);
    } else if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
      // The name is one file of the program folder, never a path elsewhere.
      QueryFileVersion(WithSlash(programFolder) + name, localHigh, localLow);
    }
    // A file that was not found still has version 0.0 here and so counts as older than any listed
    // version above 0. Equal versions do not count.
    if (Older(localHigh, localLow, high, low)) ++newer;
  }
  return newer;
}

void InstallationVersion(uint32_t& high, uint32_t& low) {
  unsigned parts[4] = {0, 0, 0, 0};
  std::sscanf(CV_VERSION_TEXT, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
  high = ((parts[0] & 0xFFFF) << 16) | (parts[1] & 0xFFFF);
  low = ((parts[2] & 0xFFFF) << 16) | (parts[3] & 0xFFFF);
}

bool QueryFileVersion(const std::string& path, uint32_t& high, uint32_t& low) {
  high = 0;
  low = 0;
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as one.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  InstallationVersion(high, low);
  return true;
}


}  // namespace cv
