#include "sources/fetch.h"

#include <algorithm>
#include <mutex>

#include "net/http_chooser.h"
#include "net/net_settings.h"

namespace cv {
namespace {

std::mutex g_mutex;
FetchFunction g_get;

std::string OverCapMessage(size_t maxBytes) { return "answer larger than " + std::to_string(maxBytes) + " bytes"; }

}  // namespace

FetchResult FetchWithFacade(const std::string& url, size_t maxBytes) {
  CHTTP_Chooser http;
  // The stack stops reading as soon as the answer is known to be over the cap, so a
  // hostile server cannot make us hold more than the cap. A cap of 0 would mean "no
  // cap of our own" to the facade: the smallest real cap is one byte.
  http.SetMaxBodyBytes(std::max<size_t>(maxBytes, 1));
  if (!http.SetUrl(url, GetProxyAddress(true), GetProxyUserName(), GetProxyPassword()))
    return {false, {}, "unusable address or proxy"};
  std::string body;
  const int rc = http.Get(body);
  http.SyncSession(0);
  http.Close();
  http.SyncSession(1);
  if (rc != 0 && http.OverSizeCap()) return {false, {}, OverCapMessage(maxBytes)};
  if (rc != 0) return {false, {}, http.LastError().empty() ? "request failed" : http.LastError()};
  // Second guard, for a cap of 0 (which the facade takes as one byte).
  if (body.size() > maxBytes) return {false, {}, OverCapMessage(maxBytes)};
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

bool FetchUrlPage(const std::string& url, std::string* text) {
  FetchResult got;
  try {
    got = CurrentFetchFunction()(url, kMaxDocumentBytes);
  } catch (...) {
    return false;
  }
  if (got.ok && text) *text = std::move(got.body);
  return got.ok;
}

}  // namespace cv
