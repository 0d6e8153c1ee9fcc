// Addresses of the central server.
#include "retrieval/central_server.h"

#include <mutex>

#include "net/source_login.h"
#include "platform/string_table.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/central_host.h"

namespace cv {
namespace {

// Held for each read and write of the text below, since a string replaced while another thread
// copies it would be a data race.
std::mutex g_clientAddressLock;
std::string g_clientAddress;

}  // namespace

std::string FixedFileUrl(std::string_view name) {
  return "https://" + CentralServerHost() + "/CV/" + LoadResString(517) + LoadResString(516) + "/html/" +
         std::string(name);
}

std::string ServerPageUrl(std::string_view pathWithQuery) {
  return "https://" + CentralServerHost() + "/" + std::string(pathWithQuery);
}

std::string ArticleRedirectHost() {
  std::string host = ReadRegistryString(RegRoot::CurrentUser, kProductKey, "ArticleRedirectHost");
  return host.empty() ? CentralServerHost() : host;
}

std::string ArticleRedirectUrl(int userId, int sourceId, std::string_view address, std::string_view newsSiteHost,
                               std::string_view replicaHost) {
  std::string request = "https://" + ArticleRedirectHost() + "/cv_article.php?id=" + std::to_string(userId) +
                        "&pid=" + std::to_string(sourceId) + "&url=";
  // Done before the article is appended, so here only the redirect host itself can match.
  ReplaceHostAfterScheme(request, newsSiteHost, replicaHost);
  std::string article(address);
  // Has to come before the encoding, which would escape the "://" that the search looks for.
  ReplaceHostAfterScheme(article, newsSiteHost, replicaHost);
  return request + EncodeLoginValue(article);
}

std::string ReplicaHost() { return ReadRegistryString(RegRoot::CurrentUser, kProductKey, "ReplicaHost"); }

std::string NewsSiteHost() { return ReadRegistryString(RegRoot::CurrentUser, kProductKey, "NewsSiteHost"); }

std::string ClientAddressText() {
  std::lock_guard<std::mutex> hold(g_clientAddressLock);
  // The returned copy is made before the lock is let go, so callers hold their own text.
  return g_clientAddress;
}

void SetClientAddressText(std::string text) {
  std::lock_guard<std::mutex> hold(g_clientAddressLock);
  g_clientAddress = std::move(text);
}

void ReplaceHostAfterScheme(std::string& url, std::string_view from, std::string_view to) {
  // An empty `from` would match every "://", and an empty `to` would cut the host out.
  if (from.empty() || to.empty()) return;
  const std::string needle = "://" + std::string(from);
  const std::string replacement = "://" + std::string(to);
  for (size_t at = url.find(needle); at != std::string::npos; at = url.find(needle, at + replacement.size()))
    url.replace(at, needle.size(), replacement);
}

}  // namespace cv
