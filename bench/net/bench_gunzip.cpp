// Inflating a gzip bomb (1 GiB of zeros, about 1 MiB compressed) against the default
// 256 MiB body cap, next to a plain streaming inflate of the same bytes that keeps no
// output (the outside reference: zlib alone). Reports the time and the growth of the
// process's peak resident memory of each; prints the ratio at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "net/gunzip.h"
#include "net/net_settings.h"

namespace {

// 1 GiB of zeros deflated chunk by chunk, so that the input is never held whole.
const std::string& Bomb() {
  static const std::string bomb = [] {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::vector<Bytef> zeros(1 << 20, 0), out(1 << 20);
    std::string z;
    for (int i = 0; i < 1024; ++i) {
      zs.next_in = zeros.data();
      zs.avail_in = static_cast<uInt>(zeros.size());
      const int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
      do {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, flush);
        z.append(reinterpret_cast<char*>(out.data()), out.size() - zs.avail_out);
      } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return z;
  }();
  return bomb;
}

long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double g_seconds[2];

void Record(benchmark::State& state, int slot, double seconds, long before) {
  g_seconds[slot] = seconds;
  state.SetIterationTime(seconds);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(PeakRssKiB() - before) / 1024.0;
}

// The reference first, so that the peak-memory growth of each run is its own.
void BM_StreamingInflateReference(benchmark::State& state) {
  const std::string& z = Bomb();
  const long before = PeakRssKiB();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    z_stream zs{};
    inflateInit2(&zs, 15 + 16);
    std::vector<Bytef> out(64 * 1024);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    zs.avail_in = static_cast<uInt>(z.size());
    int rc;
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&zs, Z_NO_FLUSH);
    } while (rc == Z_OK);
    inflateEnd(&zs);
    benchmark::DoNotOptimize(zs.total_out);
    Record(state, 0, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), before);
  }
}

void BM_GunzipBombAgainstDefaultCap(benchmark::State& state) {
  const std::string& z = Bomb();
  const long before = PeakRssKiB();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string out;
    const cv::GunzipResult r = cv::GunzipToString(z.data(), z.size(), out, cv::NetSettings::kDefaultMaxBodyBytes);
    if (r != cv::GunzipResult::TooLarge) state.SkipWithError("the bomb was not refused");
    Record(state, 1, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), before);
  }
}

BENCHMARK(BM_StreamingInflateReference)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GunzipBombAgainstDefaultCap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("gzip bomb: %zu bytes inflating to 1 GiB\n", Bomb().size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_seconds[0] > 0) {
    std::printf("refusing the bomb takes %.2f times a streaming inflate of all of it\n", g_seconds[1] / g_seconds[0]);
  }
  return 0;
}
