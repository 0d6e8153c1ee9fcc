#include "service/server_control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "service/path_rules.h"
#include "service/request_log.h"
#include "service/site_server.h"

namespace cv {
namespace {

// The settings file was rewritten at start (a clear token moved out of it).
constexpr uint32_t kEvSettingsRewritten = 0x4000000D;

std::mutex g_mutex;
StartOptions g_options;
std::unique_ptr<HttpServer> g_current;
std::string g_endpoint;
std::vector<std::unique_ptr<HttpServer>> g_retired;

// The loopback address that an "IP" setting names, as dotted IPv4 (the server listens
// on IPv4 only): "localhost", an address of 127.0.0.0/8 in any form the system reads
// ("127.0.0.2", "127.1"), "::1", and an address of 127.0.0.0/8 written as IPv6
// ("::ffff:127.0.0.1"), with or without brackets; nothing for any other text.
std::optional<std::string> LoopbackAddress(std::string ip) {
  if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
  if (EqualsNoCase(ip, "localhost") || EqualsNoCase(ip, "localhost.")) return "127.0.0.1";
  in_addr v4{};
  // The system's reader stops at a blank and ignores what follows it.
  const bool blank = ip.find_first_of(" \t\r\n") != std::string::npos;
  in6_addr v6{};
  if (!blank && ::inet_pton(AF_INET6, ip.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return "127.0.0.1";
    if (!IN6_IS_ADDR_V4MAPPED(&v6)) return std::nullopt;
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
  } else if (blank || ::inet_aton(ip.c_str(), &v4) == 0) {
    return std::nullopt;
  }
  if ((ntohl(v4.s_addr) >> 24) != 127) return std::nullopt;
  char dotted[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &v4, dotted, sizeof dotted);
  return std::string(dotted);
}

void ReapLocked(std::chrono::milliseconds grace) {
  for (auto it = g_retired.begin(); it != g_retired.end();) {
    if ((*it)->Finished() || grace.count() > 0) {
      (*it)->Shutdown(grace);
      it = g_retired.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

void SetStartOptions(const StartOptions& options) {
  std::lock_guard lock(g_mutex);
  g_options = options;
}

bool StartServer(std::string* error) {
  std::lock_guard lock(g_mutex);
  std::string why;
  const auto fail = [&](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  if (g_current) return true;
  ReapLocked(std::chrono::milliseconds(0));

  auto site = std::make_shared<SiteContext>();
  site->settings = ReadServerSettings();
  const auto root = ResolveFolder(site->settings.webRoot);
  if (site->settings.webRoot.empty() || !root)
    return fail("the web root \"" + site->settings.webRoot + "\" (setting WebRoot) is missing or not a folder");
  site->webRoot = *root;
  site->webRootFd = ::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  site->search = g_options.search;
  // The time zone is settled here, before the server's threads start. Without TZ the C
  // library reads the system's zone file again at every local-time conversion (each
  // day page and search); naming that file once keeps the zone it has read.
  ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();

  const CredentialLoad credential = LoadServiceCredential(site->settings);
  if (!credential.moved.empty()) ReportEvent(EventType::kInformation, kEvSettingsRewritten, credential.moved);
  if (!credential.error.empty()) ReportEvent(EventType::kError, 0xC000000A, credential.error);
  if (credential.credential) site->credential = std::make_shared<CredentialChecker>(*credential.credential);

  // A loopback address, however it is written, keeps the service on this machine: it
  // is listened on with or without a credential, and there is nothing to say about it.
  std::string address = "127.0.0.1";
  if (const auto loopback = LoopbackAddress(site->settings.ip)) {
    address = *loopback;
  } else if (!site->settings.ip.empty()) {
    if (site->credential) address = site->settings.ip;
    else ReportEvent(EventType::kError, 0xC000000A,
                     "no credential is set: listening on 127.0.0.1 instead of " + site->settings.ip);
  }

  // The log must never be served: a folder inside the web root is not used.
  const auto logFolder = ResolveFolder(g_options.logFolder);
  if (logFolder && IsAtOrBelow(site->webRoot, *logFolder)) {
    ReportEvent(EventType::kError, 0xC000000A, "the log folder " + *logFolder + " lies inside the web root; no request log is kept");
    SetServerLogFolder("");
  } else if (!logFolder || ::access(logFolder->c_str(), W_OK) != 0) {
    ReportEvent(EventType::kError, 0xC000000A, "the log folder \"" + g_options.logFolder + "\" cannot be written; no request log is kept");
    SetServerLogFolder("");
  } else {
    SetServerLogFolder(*logFolder);
  }
  DeleteServerLog();

  // The connections follow from the descriptors, which the server plans when it starts.
  ServerLimits limits = g_options.limits;
  limits.request.maxBody = site->settings.maxBody;
  limits.maxPerClient = site->settings.maxClientConnections;
  // A search past a full worker queue waits among the searches waiting for their turn.
  limits.turnQueue = static_cast<size_t>(std::max(site->search.maxWaiting, 0));
  auto server = std::make_unique<HttpServer>(limits, [site] {
    return std::make_unique<CCVServer>(site, CurrentTemplates());
  });
  const uint16_t port = g_options.port ? *g_options.port : site->settings.port;
  if (!server->Listen(address, port, why)) return fail(why);
  site->dayPages->CountIn(server->Descriptors());  // a kept page holds a descriptor
  server->Start();
  g_endpoint = address + ":" + std::to_string(server->Port());
  g_current = std::move(server);
  return true;
}

void StopServer() {
  std::lock_guard lock(g_mutex);
  if (g_current) {
    g_current->StopAccepting();
    g_retired.push_back(std::move(g_current));
  }
  g_endpoint.clear();
  ReapLocked(std::chrono::milliseconds(0));
}

std::string ListeningEndpoint() {
  std::lock_guard lock(g_mutex);
  return g_endpoint;
}

uint16_t ListeningPort() {
  std::lock_guard lock(g_mutex);
  return g_current ? g_current->Port() : 0;
}

size_t OpenConnections() {
  std::lock_guard lock(g_mutex);
  size_t open = g_current ? g_current->OpenConnections() : 0;
  for (const auto& r : g_retired) open += r->OpenConnections();
  return open;
}

size_t ConnectionCap() {
  std::lock_guard lock(g_mutex);
  return g_current ? g_current->ConnectionCap() : 0;
}

size_t ConnectionCapFor(uint64_t descriptors) {
  const ServerLimits defaults;
  const size_t own = DescriptorCount::OwnFor(defaults.LoopCount(), defaults.workers, 0);
  return DescriptorCount::PlanFor(descriptors, own, SIZE_MAX).places;
}

uint64_t DescriptorLimitFor(size_t connections) {
  uint64_t limit = 1024;
  while (ConnectionCapFor(limit) < connections) limit += 1024;
  return limit;
}

uint64_t DescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return limit.rlim_cur;
}

uint64_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      // No ceiling of its own: the system's (fs.nr_open) is the most a process may have.
      const auto ceiling = ReadWholeFile("/proc/sys/fs/nr_open", nullptr, 64);
      raised.rlim_cur = ceiling ? std::strtoull(ceiling->c_str(), nullptr, 10) : 0;
      if (raised.rlim_cur > limit.rlim_cur && raised.rlim_cur < limit.rlim_max) ::setrlimit(RLIMIT_NOFILE, &raised);
    }
  }
  return DescriptorLimit();
}

void FinishServers(std::chrono::milliseconds grace) {
  StopServer();
  std::lock_guard lock(g_mutex);
  ReapLocked(grace.count() > 0 ? grace : std::chrono::milliseconds(1));
}

}  // namespace cv
