// Addresses of the central server.
#include "retrieval/central_server.h"

#include "platform/string_table.h"
#include "store/options_data.h"
#include "store/registry.h"

namespace cv {

std::string FixedFileUrl(std::string_view name) {
  return "https://" + g_Options.serverHost + "/CV/" + LoadResString(517) + LoadResString(516) + "/html/" +
         std::string(name);
}

std::string ServerPageUrl(std::string_view pathWithQuery) {
  return "https://" + g_Options.serverHost + "/" + std::string(pathWithQuery);
}

std::string ReplicaHost() { return ReadRegistryString(RegRoot::CurrentUser, kProductKey, "ReplicaHost"); }

std::string NewsSiteHost() { return ReadRegistryString(RegRoot::CurrentUser, kProductKey, "NewsSiteHost"); }

void ReplaceHostAfterScheme(std::string& url, std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return;
  const std::string needle = "://" + std::string(from);
  const std::string replacement = "://" + std::string(to);
  for (size_t at = url.find(needle); at != std::string::npos; at = url.find(needle, at + replacement.size()))
    url.replace(at, needle.size(), replacement);
}

}  // namespace cv
