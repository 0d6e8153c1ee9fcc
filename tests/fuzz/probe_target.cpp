// A fuzz target for the driver's own tests. It passes every input unless the
// environment asks it to fail, in one of the ways a real target fails:
//   CV_PROBE_ABORT_SIZE=N   abort() on an input of N bytes
//   CV_PROBE_TRAP_ON=text   a trap on an input that holds text
//   CV_PROBE_HANG_ON=text   sleep far past the driver's time-out on such an input
//   CV_PROBE_WRITE=1        write the input with fwrite, which a sanitizer rejects
//                           when an empty input comes as a null pointer
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

bool Holds(const uint8_t* data, size_t size, const char* variable) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return false;
  return std::string_view(reinterpret_cast<const char*>(data), size).find(text) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* n = std::getenv("CV_PROBE_ABORT_SIZE"); n && std::strtoul(n, nullptr, 10) == size) std::abort();
  if (Holds(data, size, "CV_PROBE_TRAP_ON")) __builtin_trap();
  if (Holds(data, size, "CV_PROBE_HANG_ON")) ::sleep(60);
  if (std::getenv("CV_PROBE_WRITE")) {
    if (FILE* f = std::fopen("/dev/null", "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
  }
  return 0;
}
