#include "sources/fetch.h"

#include <mutex>

namespace cv {
namespace {

std::mutex g_mutex;
HttpGetFunction g_get;

HttpResult NoClient(const std::string&, size_t) { return {false, {}, "no HTTP client installed"}; }

}  // namespace

void SetHttpGet(HttpGetFunction get) {
  std::lock_guard lock(g_mutex);
  g_get = std::move(get);
}

HttpGetFunction CurrentHttpGet() {
  std::lock_guard lock(g_mutex);
  return g_get ? g_get : HttpGetFunction(NoClient);
}

}  // namespace cv
