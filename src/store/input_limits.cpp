#include "store/input_limits.h"

#include "store/registry.h"

namespace cv {

uint64_t ArchiveMaxInflated() {
  const uint32_t v = ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "archiveMaxInflated", 0);
  return v > 0 ? v : kDefaultArchiveMaxInflated;
}

}  // namespace cv
