#include "mail/publish_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "mail/mail_strings.h"
#include "net/conn_err.h"
#include "net/http.h"
#include "net/http_chooser.h"
#include "net/url.h"
#include "net/net_settings.h"
#include "net/source_login.h"
#include "panes/list_ops.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/staged_folder.h"
#include "platform/string_table.h"
#include "retrieval/run_interfaces.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters of a staging name the service hands out.
constexpr const char* kStagingNameChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._-";

// The name the staging folder of a publication without day folders is made from
// (hidden: ".publication.stage" and digits).
constexpr const char* kStagingLeaf = "publication";

// The registry value that turns the "credentials in clear" warning off.
constexpr const char* kHidePlainAuthValue = "hidePlainAuthPopup";

// The host of "host", "host:port" or "[v6]:port".
std::string HostOf(const std::string& server) {
  if (!server.empty() && server[0] == '[') return server.substr(1, server.find(']') - 1);
  return server.substr(0, server.find(':'));
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Asks once per run before credentials go unencrypted to another computer; false
// when the user stops the publication.
bool AcceptPlainCredentials(const PublishConfig& config, bool* warned) {
  if (config.user.empty() || IsLoopbackHost(HostOf(config.server))) return true;
  if (warned && *warned) return true;
  if (warned) *warned = true;
  if (ReadRegistryDword(RegRoot::CurrentUser, kProductKey, kHidePlainAuthValue, 0) != 0) return true;
  const std::string text = "La password di pubblicazione viene inviata a " + config.server +
                           " senza cifratura (HTTP). Continuare?";
  if (config.unattended) {
    LogLine("publishing: credentials sent without encryption to " + config.server);
    return true;
  }
  const TickedAnswer answer = ThePrompts().AskDontShowAgain(text, kAnswerOk);
  if (answer.dontShowAgain) WriteRegistryDword(RegRoot::CurrentUser, kProductKey, kHidePlainAuthValue, 1);
  return answer.answer == kAnswerOk;
}

// One request on the chooser's active stack, between the session pushes.
int SendOnce(CHTTP_Chooser& http, const std::string_view* putBody, std::string& reply) {
  if (!putBody) return http.Get(reply);
  const bool own = g_bUseOwnSockets.load() != 0;
  http.SyncSession(0);
  int rc = -1;
  try {
    const int length = static_cast<int>(putBody->size());
    rc = own ? http.OwnStack().Put(reply, putBody->data(), length)
             : http.LibraryStack().Put(reply, putBody->data(), length);
  } catch (...) {
    rc = -1;
  }
  http.SyncSession(1);
  return rc;
}

// Opens a folder for listing without following a link in its last component.
DIR* OpenFolderNoFollow(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (!dir) ::close(fd);
  return dir;
}

// The canonical form of a folder, or the text itself when it does not exist.
std::string Canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return WithoutTrailingSlashes(path);
}

// A folder local publishing must never empty wholesale.
bool IsForbiddenWebFolder(const std::string& folder) {
  if (folder.empty()) return true;
  const std::string canonical = Canonical(folder);
  return canonical == "/" || canonical == Canonical(HomeFolder());
}

// Makes the last level of a folder (its parent must exist).
bool MakeLastLevel(const std::string& folder) {
  const std::string path = WithoutTrailingSlashes(folder);
  return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteWhole(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  return fd >= 0 && WriteAllAndClose(fd, bytes);
}

// The folder name of a prefix "/_name" (empty for no prefix).
std::string FolderOfPrefix(const std::string& prefix) { return prefix.size() > 2 ? prefix.substr(2) : std::string(); }

// The prefix and path as they go into a URL: the folder name percent-encoded.
std::string EncodedPrefix(const std::string& prefix) {
  return prefix.size() >= 2 ? "/_" + PercentEncode(FolderOfPrefix(prefix)) : prefix;
}

}  // namespace

PublishConfig PublishConfig::FromSettings(bool unattended) {
  PublishConfig c;
  c.localMode = g_Options.useFolder != 0;
  c.webFolder = g_Options.webFolder;
  if (!c.webFolder.empty() && c.webFolder.back() != '/') c.webFolder += '/';
  c.useSubFolder = g_Options.useSubFolder != 0;
  if (!g_Options.publishServer.empty()) c.server = g_Options.publishServer;
  c.noPublishErr = g_Options.noPublishErr != 0;
  c.proxy = GetProxyAddress(g_Settings.proxyPublish != 0);
  if (!c.proxy.empty()) {
    c.proxyUser = GetProxyUserName();
    c.proxyPassword = GetProxyPassword();
  }
  c.user = g_Options.publishUser;
  c.password = g_Options.publishPassword;
  c.unattended = unattended;
  return c;
}

bool PublishingSetUp() {
  if (g_Options.useFolder != 0) return !g_Options.webFolder.empty();
  return !g_Options.publishUser.empty() && !g_Options.publishPassword.empty();
}

std::string PublishingNotSetUpQuestion() {
  if (g_Options.useFolder != 0) return LoadResString(kTextPublishingNoFolder);
  const std::string& address = g_Options.publishServer;
  const bool user = !g_Options.publishUser.empty();
  const bool password = !g_Options.publishPassword.empty();
  // What is named: the user and the password that are empty, and the address when the
  // page shows none.
  const int text = address.empty() ? (user       ? kTextPublishingNoAddressNorPassword
                                      : password ? kTextPublishingNoAddressNorUser
                                                 : kTextPublishingNoAddressNorCredentials)
                                   : (user       ? kTextPublishingNoPassword
                                      : password ? kTextPublishingNoUser
                                                 : kTextPublishingNoCredentials);
  return address.empty() ? LoadResString(text) : LoadResStringWith(text, {address});
}

bool IsValidPublicationFolder(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!IsAlnum(c) && c != '_' && c != '-') return false;
  return true;
}

std::string PercentEncode(std::string_view text) { return EncodeLoginValue(text); }

bool IsPublishedFileName(std::string_view name) {
  if (name == "index.html") return true;
  if (name.size() < 3 || name.substr(0, 3) != "Art") return false;
  size_t i = 3;
  while (i < name.size() && IsDigit(name[i])) ++i;
  if (i == 3 || i >= name.size() || name[i] != '_') return false;
  ++i;
  for (size_t k = 0; k < 8; ++k, ++i)
    if (i >= name.size() || !IsDigit(name[i])) return false;
  if (i >= name.size() || name[i] != '.') return false;
  const std::string_view ext = name.substr(i + 1);
  if (ext.empty() || ext.size() > 10) return false;
  for (char c : ext)
    if (!IsAlnum(c)) return false;
  return true;
}

bool PublishStorage::PassOver(std::string_view text) const {
  return !config_.noPublishErr && text.find(kReloadLink) != std::string_view::npos;
}

void PublishStorage::ReportError(const std::string& description) const {
  const std::string text = "Error: " + description;
  if (config_.unattended)
    LogLine("publishing: " + text);
  else
    ShowMessage(text, PromptIcon::kStop);
}

// ---- local folder ----

bool LocalFolderStorage::PrepareDay(int& lastNumber, bool, const std::string& prefix, const std::string& dayPart) {
  lastNumber = 0;
  Abandon();
  if (config_.webFolder.empty() || (!config_.useSubFolder && IsForbiddenWebFolder(config_.webFolder))) {
    ReportError("la cartella di pubblicazione \"" + config_.webFolder + "\" non pu\xf2 essere svuotata");
    return false;
  }
  std::string why;
  if (config_.useSubFolder) {
    // The new day is made beside the day folder (whose parent must exist) and takes
    // its place whole at Commit.
    target_ = WithoutTrailingSlashes(dayPart);
    wholeFolder_ = true;
    staging_ = BeginStagedFolder(target_, false, why);
  } else {
    // Without day folders the pages land in the web folder or its named sub-folder,
    // among files that are not the publication's.
    const std::string name = FolderOfPrefix(prefix);
    if (!name.empty() && !IsValidPublicationFolder(name)) {
      ReportError("nome di cartella non valido: " + name);
      return false;
    }
    target_ = WithoutTrailingSlashes(dayPart + name);
    wholeFolder_ = false;
    if (!MakeLastLevel(dayPart) || !MakeLastLevel(target_)) {
      ReportError(target_ + ": " + std::strerror(errno));
      return false;
    }
    staging_ = BeginStagedFolder(target_ + "/" + kStagingLeaf, false, why);
  }
  if (staging_.empty()) {
    ReportError(why);
    return false;
  }
  return true;
}

bool LocalFolderStorage::Commit() {
  if (staging_.empty()) return true;
  const std::string staged = staging_;
  staging_.clear();
  std::string why;
  if (wholeFolder_) {
    if (SwitchInStagedFolder(staged, target_, why)) return true;
    RemoveFolderTree(staged);
    ReportError(why);
    return false;
  }
  // File by file, each replaced in one rename, the index last; then what the earlier
  // publication wrote and this one did not.
  std::vector<std::string> names;
  if (DIR* dir = OpenFolderNoFollow(AT_FDCWD, staged.c_str())) {
    while (const dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(dir);
  }
  std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return n != "index.html"; });
  for (const std::string& name : names) {
    if (::rename((staged + "/" + name).c_str(), (target_ + "/" + name).c_str()) != 0) {
      ReportError(target_ + "/" + name + ": " + std::strerror(errno));
      RemoveFolderTree(staged);
      return false;
    }
  }
  RemoveFolderTree(staged);
  DeletePublishedFiles(target_, names);
  return true;
}

void LocalFolderStorage::Abandon() {
  if (!staging_.empty()) RemoveFolderTree(staging_);
  staging_.clear();
}

std::string LocalFolderStorage::TargetFile(const std::string& prefix, const std::string& path) const {
  const std::string name = FolderOfPrefix(prefix);
  if (!name.empty() && !IsValidPublicationFolder(name)) {
    ReportError("nome di cartella non valido: " + name);
    return {};
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return name + "/" + path;
  std::string folder = path.substr(0, slash + 1);
  if (!MakeLastLevel(folder)) {
    ReportError(std::strerror(errno));
    return {};
  }
  if (!name.empty()) {
    folder += name;
    if (!MakeLastLevel(folder)) {
      ReportError(std::strerror(errno));
      return {};
    }
    folder += '/';
  }
  return folder + path.substr(slash + 1);
}

bool LocalFolderStorage::Store(const std::string& prefix, const std::string& path, std::string_view bytes) {
  // A prepared publication writes beside the files it replaces, under the same name.
  const std::string file = staging_.empty() ? TargetFile(prefix, path) : staging_ + "/" + path.substr(path.rfind('/') + 1);
  if (file.empty()) return false;
  // A file of the staging folder is new; one written in place goes beside the file it
  // replaces first, so that a disk that refuses it leaves the published one whole.
  int error = 0;
  const bool written = staging_.empty() ? WriteFileAtomic(file, bytes, 0644, &error) : WriteWhole(file, bytes);
  if (!written) {
    ReportError(file + ": " + WriteFailureText(error != 0 ? error : errno));
    return false;
  }
  return true;
}

bool LocalFolderStorage::StoreText(const std::string& prefix, const std::string& path, std::string_view text) {
  if (PassOver(text)) return true;
  return Store(prefix, path, text);
}

bool LocalFolderStorage::StoreBinary(std::string_view bytes, const std::string& prefix, const std::string& path) {
  // Beside its page: the same folder rule as the pages.
  return Store(prefix, path, bytes);
}

std::string LocalFolderStorage::AttachmentAddress(const std::string&, const std::string&,
                                                  const std::string& fileName) const {
  return fileName;
}

// ---- the service ----

std::string PublishUrl(const PublishConfig& config, const std::string& prefixAndPath) {
  return "http://" + config.server + prefixAndPath;
}

bool PublishExchange(const PublishConfig& config, const std::string& url, const std::string_view* putBody,
                     std::string& reply, bool* warned, bool* unknownRequest, bool* diskFull) {
  if (!AcceptPlainCredentials(config, warned)) return false;
  ConnErrRetry retry(CConnErrDlg::kMsgNoPublishing, false, config.clock);
  NoticeClock& clock = config.clock ? *config.clock : SystemNoticeClock();
  for (int attempt = 0;; ++attempt) {
    reply.clear();
    CHTTP_Chooser http;
    if (!http.SetUrl(url, config.proxy, config.proxyUser, config.proxyPassword)) return false;
    if (!config.user.empty()) {
      http.SetCredentials(config.user, config.password);
      // The service always asks for Basic: answering before it asks saves every request
      // (and every page's upload) a refused first round.
      http.SetChallenge("Basic", OriginOf(CUrl(url)));
    }
    const int rc = SendOnce(http, putBody, reply);
    const int status = g_bUseOwnSockets.load() != 0 ? http.OwnStack().Status() : http.LibraryStack().Status();
    http.Close();
    if (rc == 0) return true;
    if (g_bCancelRun.load() != 0) return false;
    if (status == 404 && unknownRequest) {
      *unknownRequest = true;
      return false;
    }
    if (status == 507) {
      // The service's disk is full: asking again gets the same answer until someone
      // makes room there, so the publication ends here and says so.
      if (diskFull) *diskFull = true;
      const std::string text = LoadResStringWith(IDS_PUBLISH_SERVER_DISK_FULL, {config.server});
      if (config.unattended)
        LogLine("publishing: " + text);
      else
        ShowMessage("Error: " + text, PromptIcon::kStop);
      return false;
    }
    if (status >= 400 && status < 500) {
      // The service answered and refused (credentials, rights, size): asking again
      // gets the same answer, so the publication ends here and says why.
      const std::string text = "il servizio di pubblicazione " + config.server + " ha rifiutato la richiesta (HTTP " +
                               std::to_string(status) + ")";
      if (config.unattended)
        LogLine("publishing: " + text);
      else
        ShowMessage("Error: " + text, PromptIcon::kStop);
      return false;
    }
    if (config.unattended) {
      if (attempt >= config.unattendedRetries) {
        LogLine("publishing: the request to " + config.server + " failed (" + http.LastError() + ")");
        return false;
      }
      clock.Sleep(std::chrono::seconds(30));
      continue;
    }
    if (!retry.AskRetry()) return false;
  }
}

bool ServiceStorage::PrepareDay(int& lastNumber, bool keep, const std::string& prefix, const std::string& dayPart) {
  try {
    prefix_ = prefix;
    stagingName_.clear();
    const std::string day = dayPart.size() > 1 ? dayPart.substr(1, 8) : std::string();
    const std::string dayQuery = day.empty() ? std::string() : "?" + PercentEncode(day);
    std::string reply;
    if (!day.empty()) {
      // The day is staged: the pages go aside and the day stays served until Commit.
      bool unknown = false;
      const std::string url =
          PublishUrl(config_, EncodedPrefix(prefix) + "/Admin/StageReview" + dayQuery + (keep ? "&keep" : ""));
      if (PublishExchange(config_, url, nullptr, reply, nullptr, &unknown)) {
        // "<last number>\n<staging name>\nOK\n"
        const size_t first = reply.find('\n');
        const size_t second = first == std::string::npos ? first : reply.find('\n', first + 1);
        std::string name = second == std::string::npos ? std::string() : reply.substr(first + 1, second - first - 1);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (name.empty() || name.size() > 64 || name.find_first_not_of(kStagingNameChars) != std::string::npos ||
            reply.compare(second + 1, 2, "OK") != 0) {
          ReportError("risposta non valida del server di pubblicazione " + config_.server);
          return false;
        }
        stagingName_ = name;
        stagedDayPart_ = dayPart;
        if (keep) lastNumber = std::atoi(reply.c_str());
        return true;
      }
      if (!unknown) return false;
      // A service without staging: the older sequence.
    }
    std::string url = PublishUrl(config_, EncodedPrefix(prefix) + (keep ? "/Admin/LastArticle" : "/Admin/NewReview"));
    url += dayQuery;
    if (!PublishExchange(config_, url, nullptr, reply)) return false;
    if (keep) lastNumber = std::atoi(reply.c_str());
    return true;
  } catch (...) {
    return false;
  }
}

bool ServiceStorage::Commit() {
  if (stagingName_.empty()) return true;
  const std::string name = stagingName_;
  stagingName_.clear();
  std::string reply;
  try {
    if (PublishExchange(config_, PublishUrl(config_, EncodedPrefix(prefix_) + "/Admin/CommitReview?" + name), nullptr,
                        reply))
      return true;
  } catch (...) {
  }
  ReportError("il server di pubblicazione non ha messo in linea la nuova pubblicazione; resta quella di prima");
  return false;
}

void ServiceStorage::Abandon() {
  // The staging folder stays on the service, never served; the next publication of
  // the day removes it.
  stagingName_.clear();
}

bool ServiceStorage::StoreText(const std::string& prefix, const std::string& path, std::string_view text) {
  if (PassOver(text)) return true;
  return StoreBinary(text, prefix, path);
}

bool ServiceStorage::StoreBinary(std::string_view bytes, const std::string& prefix, const std::string& path) {
  std::string encoded;
  const bool staged = !stagingName_.empty() && path.compare(0, stagedDayPart_.size(), stagedDayPart_) == 0 &&
                      path.find('/', stagedDayPart_.size()) == std::string::npos;
  if (staged) {
    encoded = "/Admin/Staged/" + PercentEncode(stagingName_) + "/" + PercentEncode(path.substr(stagedDayPart_.size()));
  } else {
    for (size_t from = 0; from < path.size();) {
      size_t to = path.find('/', from);
      if (to == std::string::npos) to = path.size();
      encoded += PercentEncode(path.substr(from, to - from));
      if (to < path.size()) encoded += '/';
      from = to + 1;
    }
  }
  std::string reply;
  bool diskFull = false;
  if (!PublishExchange(config_, PublishUrl(config_, EncodedPrefix(prefix) + encoded), &bytes, reply, nullptr, nullptr,
                       &diskFull)) {
    // A full disk on the service has been said already, with its reason.
    if (!diskFull) ReportError("il server di pubblicazione non ha accettato " + path);
    return false;
  }
  return true;
}

std::string ServiceStorage::AttachmentAddress(const std::string& prefix, const std::string& dayPart,
                                              const std::string& fileName) const {
  return EncodedPrefix(prefix) + "/Articles" + dayPart + fileName;
}

std::unique_ptr<PublishStorage> MakePublishStorage(const PublishConfig& config) {
  if (config.localMode) return std::make_unique<LocalFolderStorage>(config);
  return std::make_unique<ServiceStorage>(config);
}

bool PublishServerRequest(int& lastNumber, bool keep, const std::string& prefix, const std::string& dayPart) {
  return MakePublishStorage(PublishConfig::FromSettings(false))->PrepareDay(lastNumber, keep, prefix, dayPart);
}

bool PublishTextFile(const std::string& prefix, const std::string& path, std::string_view text) {
  return MakePublishStorage(PublishConfig::FromSettings(false))->StoreText(prefix, path, text);
}

bool PublishBinaryFile(const char* bytes, size_t length, const std::string& prefix, const std::string& path) {
  return MakePublishStorage(PublishConfig::FromSettings(false))
      ->StoreBinary(std::string_view(bytes, length), prefix, path);
}

// ---- folders ----

bool DeletePublishedFiles(const std::string& folder, const std::vector<std::string>& except) {
  DIR* dir = OpenFolderNoFollow(AT_FDCWD, WithoutTrailingSlashes(folder).c_str());
  if (!dir) return false;
  const int fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (!IsPublishedFileName(e->d_name) || std::find(except.begin(), except.end(), e->d_name) != except.end()) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(dir);
  return true;
}

bool GetPublishFolders(const PublishConfig& config, std::vector<std::string>& folders) {
  auto take = [&](const std::string& name) {
    if (IsValidPublicationFolder(name))
      folders.push_back(name);
    else
      LogLine("publishing: folder name skipped: " + name.substr(0, 80));
  };
  if (config.localMode) {
    DIR* dir = OpenFolderNoFollow(AT_FDCWD, WithoutTrailingSlashes(config.webFolder).c_str());
    if (!dir) return true;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;  // ".", ".." and hidden folders (a publication's staging)
      struct stat st {};
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) take(e->d_name);
    }
    ::closedir(dir);
    return true;
  }
  std::string reply;
  if (!PublishExchange(config, PublishUrl(config, "/Reviews"), nullptr, reply)) return false;
  size_t at = reply.find('\n');
  const int count = std::atoi(reply.c_str());
  for (int n = 0; n < count && at != std::string::npos; ++n) {
    const size_t from = at + 1;
    at = reply.find('\n', from);
    std::string line = reply.substr(from, at == std::string::npos ? std::string::npos : at - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (from >= reply.size()) break;
    take(line);
  }
  return true;
}

bool GetPublishFolders(std::vector<std::string>& folders) {
  return GetPublishFolders(PublishConfig::FromSettings(false), folders);
}

}  // namespace cv
