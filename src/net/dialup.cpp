#include "net/dialup.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/string_table.h"

namespace cv {

CRas rs;

CRas::CRas() { bound_ = IsRasInstalled() == 1; }

CRas::~CRas() = default;

int CRas::IsRasInstalled() { return 0; }

bool CRas::RasEntryName(int /*index*/, std::string& name) const {
  name.clear();
  return bound_;
}

int CRas::IsRasEntryConnected(int /*index*/) const { return 0; }

const char* LoadStringRotating(int id) {
  static char buffers[5][256];
  static int next = 0;
  static std::mutex mutex;
  const std::string text = LoadResString(id);
  if (text.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  char* buffer = buffers[next];
  next = (next + 1) % 5;
  const size_t n = std::min(text.size(), sizeof buffers[0] - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

}  // namespace cv
