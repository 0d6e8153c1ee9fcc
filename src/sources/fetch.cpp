#include "sources/fetch.h"

#include <mutex>

#include "net/http_chooser.h"
#include "net/net_settings.h"

namespace cv {
namespace {

std::mutex g_mutex;
FetchFunction g_get;

}  // namespace

FetchResult FetchWithFacade(const std::string& url, size_t maxBytes) {
  CHTTP_Chooser http;
  if (!http.SetUrl(url, GetProxyAddress(true), GetProxyUserName(), GetProxyPassword()))
    return {false, {}, "unusable address or proxy"};
  std::string body;
  const int rc = http.Get(body);
  http.SyncSession(0);
  http.Close();
  http.SyncSession(1);
  if (rc != 0) return {false, {}, http.LastError().empty() ? "request failed" : http.LastError()};
  if (body.size() > maxBytes) return {false, {}, "answer larger than " + std::to_string(maxBytes) + " bytes"};
  return {true, std::move(body), {}};
}

void SetFetchFunction(FetchFunction get) {
  std::lock_guard lock(g_mutex);
  g_get = std::move(get);
}

FetchFunction CurrentFetchFunction() {
  std::lock_guard lock(g_mutex);
  return g_get ? g_get : FetchFunction(FetchWithFacade);
}

}  // namespace cv
