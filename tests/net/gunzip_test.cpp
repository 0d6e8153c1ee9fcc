// Inflation of gzip bodies: the forms a body takes (members, damage, the cap) and how
// much memory an inflation holds, counted through this program's own operator new
// (the test runs no other thread, so every allocation it sees is the inflation's).
#include "net/gunzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};
bool g_counting = false;

void* Allocate(size_t n) {
  // Each block carries its size in front, so that delete can count it off.
  void* p = std::malloc(n + sizeof(std::max_align_t));
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  if (g_counting) {
    const size_t now = g_live += n;
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return static_cast<char*>(p) + sizeof(std::max_align_t);
}

void Release(void* q) {
  if (!q) return;
  void* p = static_cast<char*>(q) - sizeof(std::max_align_t);
  if (g_counting) g_live -= std::min(g_live.load(), *static_cast<size_t*>(p));
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace cv {
namespace {

std::string Gzip(const std::string& text) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, text.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

const char* Name(GunzipResult r) {
  switch (r) {
    case GunzipResult::Ok: return "Ok";
    case GunzipResult::Truncated: return "Truncated";
    case GunzipResult::Corrupt: return "Corrupt";
    case GunzipResult::TooLarge: return "TooLarge";
  }
  return "?";
}

TEST(Gunzip, FormsOfABody) {
  const std::string page = "<html>" + std::string(5000, 'p') + "</html>";
  const std::string z = Gzip(page);
  std::string damaged = z;
  damaged[damaged.size() / 2] ^= 0x55;
  struct Case {
    const char* name;
    std::string input;
    size_t cap;
    GunzipResult result;
    std::string text;
  };
  const Case cases[] = {
      {"empty body", "", 100, GunzipResult::Ok, ""},
      {"one member", z, 1 << 20, GunzipResult::Ok, page},
      {"two members back to back", z + Gzip("tail"), 1 << 20, GunzipResult::Ok, page + "tail"},
      {"bytes after the end", z + "junk", 1 << 20, GunzipResult::Ok, page},
      {"exactly the cap", z, page.size(), GunzipResult::Ok, page},
      {"one byte over the cap", z, page.size() - 1, GunzipResult::TooLarge, ""},
      {"cut short", z.substr(0, z.size() - 9), 1 << 20, GunzipResult::Truncated, ""},
      {"damaged", damaged, 1 << 20, GunzipResult::Corrupt, ""},
      {"not gzip", "plain text, not a stream", 1 << 20, GunzipResult::Corrupt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "earlier";
    EXPECT_STREQ(Name(GunzipToString(c.input.data(), c.input.size(), out, c.cap)), Name(c.result));
    EXPECT_EQ(out, c.text);
  }
}

// A small body that inflates far past the cap is refused without its output being
// held; a body that fits is held once at its size, not in a buffer grown past it.
TEST(Gunzip, MemoryHeldStaysNearTheOutput) {
  const size_t cap = 8u << 20;
  const std::string bomb = Gzip(std::string(64u << 20, '\0'));
  const std::string fits = Gzip(std::string(cap - 1000, 'a'));
  struct Case {
    const char* name;
    const std::string& input;
    GunzipResult result;
    size_t most;  // bytes the inflation may hold at its peak
  };
  const Case cases[] = {
      {"64 MiB of zeros against an 8 MiB cap", bomb, GunzipResult::TooLarge, 1u << 20},
      {"a body just under the cap", fits, GunzipResult::Ok, cap + (1u << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    g_live = 0;
    g_peak = 0;
    g_counting = true;
    const GunzipResult r = GunzipToString(c.input.data(), c.input.size(), out, cap);
    g_counting = false;
    EXPECT_STREQ(Name(r), Name(c.result));
    EXPECT_LE(g_peak.load(), c.most);
  }
}

}  // namespace
}  // namespace cv
