// Fuzz target: an index file of arbitrary bytes is opened, every tag is walked both
// ways, sought, checked, and changed a little. Nothing may crash, read out of bounds or
// run forever; damage must come back as an error code.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/xbase/cdx_file.h"
#include "platform/xbase/cdx_tag.h"

using namespace cv::xbase;

namespace {

std::string ScratchPath() {
  static std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/cdx_fuzz_" + std::to_string(::getpid()) + ".cdx";
  }();
  return path;
}

bool Resolve(const std::string& expr, int length, CdxKeyType* type) {
  // Numbers for 8-byte keys of expressions starting with N, characters otherwise.
  *type = (length == 8 && !expr.empty() && expr[0] == 'N') ? CdxKeyType::kNumeric : CdxKeyType::kCharacter;
  return true;
}

void Exercise(CdxFile& file, bool change) {
  // Far more steps than a file of this size can hold entries: the engine must stop first.
  const size_t limit = file.FileEnd() / 2 + 1000;
  for (size_t t = 0; t < file.TagCount(); ++t) {
    CdxTag& tag = file.TagAt(t);
    size_t steps = 0;
    int rc = tag.Top();
    while (rc == kCdxFound && ++steps < limit) rc = tag.Skip(1);
    if (steps >= limit) __builtin_trap();
    steps = 0;
    rc = tag.Bottom();
    while (rc == kCdxFound && ++steps < limit) rc = tag.Skip(-1);
    if (steps >= limit) __builtin_trap();
    std::string key(tag.KeyLength(), 'K');
    tag.Seek(reinterpret_cast<const uint8_t*>(key.data()), 1);
    tag.SeekNext(reinterpret_cast<const uint8_t*>(key.data()), tag.KeyLength());
    tag.CountKeys();
    if (change) {
      for (uint32_t r = 1; r < 40; ++r) {
        key[r % key.size()] = static_cast<char>('A' + r % 26);
        if (tag.Insert(reinterpret_cast<const uint8_t*>(key.data()), 100000 + r) < 0) break;
      }
      tag.Remove(reinterpret_cast<const uint8_t*>(key.data()), 100039);
    }
  }
  std::string why;
  file.Verify(&why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchPath();
  for (bool change : {false, true}) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    // An empty input may come as a null pointer, which fwrite must never see.
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    int rc = 0;
    auto file = CdxFile::Open(path, !change, Resolve, &rc);
    if (file) {
      file->SetCacheLimit(64);
      Exercise(*file, change);
      file->Close();
    }
  }
  std::remove(path.c_str());
  return 0;
}
