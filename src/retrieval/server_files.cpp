// Downloads of server files and the page package.
#include "retrieval/server_files.h"

#include <cstdio>
#include <exception>

#include "net/http_chooser.h"
#include "net/net_settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "retrieval/central_server.h"
#include "retrieval/package.h"
#include "sources/text_util.h"
#include "store/bz_helpers.h"

namespace cv {
namespace {

// One GET of `url` into the file; true on success. `why` receives the reason of a
// failure (the stack's words: a refused connection, a certificate not trusted...).
bool GetToFile(const std::string& url, const std::string& localPath, size_t maxBytes, std::string* why = nullptr) {
  bool saved = false;
  std::string reason;
  CHTTP_Chooser http;
  try {
    http.SetMaxBodyBytes(maxBytes);
    if (!http.SetUrl(url, GetProxyAddress(true), GetProxyUserName(), GetProxyPassword())) {
      reason = "the address or the proxy setting cannot be used";
    } else {
      saved = http.GetToFile(localPath) == 0;
      if (!saved) reason = http.LastError();
    }
  } catch (const std::exception& e) {
    saved = false;
    reason = e.what();
  }
  if (!saved && why) *why = reason.empty() ? "the request failed" : reason;
  try {
    http.Close();
  } catch (const std::exception&) {
  }
  return saved;
}

}  // namespace

int DownloadServerHtmlFile(const std::string& name, const std::string& localPath, size_t maxBytes) {
  return GetToFile(FixedFileUrl(name), localPath, maxBytes) ? 1 : 0;
}

int DownloadServerFile(const std::string& pathWithQuery, const std::string& localPath, std::string* why) {
  return GetToFile(ServerPageUrl(pathWithQuery), localPath, 0, why) ? 0 : -1;
}

std::string PackageFolder() {
  // The parent of the default data folder, whatever data folder this start uses: a
  // data folder the user named may stand among the user's own files, and nothing is
  // written beside it.
  std::string folder = DefaultDataFolder();
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos) folder.erase(slash + 1);
  return folder;
}

int DownloadHtmlPackage() {
  const std::string folder = PackageFolder();
  MakeDirs(folder, 0700);
  const PackageLimits limits = CurrentPackageLimits();
  const int result = DownloadServerHtmlFile("html.bz2", folder + "html.bz2", limits.maxDownloadBytes);
  // A damaged or oversized stream leaves no "html": the unpacking then finds nothing.
  Bunzip2File(folder + "html.bz2", folder + "html", limits.maxUnpackedBytes);
  ExtractPackageFiles(folder + "html", folder, limits);
  std::remove((folder + "html").c_str());
  return result;
}

std::string ReadResponseLine(std::string& answer) {
  std::string_view rest = answer, line;
  if (!sources::NextLine(rest, line)) return {};
  std::string out(sources::TrimRight(line, " \t\r\n\v\f"));
  answer = std::string(rest);
  return out;
}

}  // namespace cv
