#include "store/bz_helpers.h"

#include <bzlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cv {

bool CBZException::GetErrorMessage(char* buffer, size_t size) const {
  if (size == 0) return false;
  std::snprintf(buffer, size, "BZerror %d", code_);
  return true;
}

namespace {

// bzip2's work areas take megabytes; a thread that packs or unpacks one article after
// another keeps the last few instead of handing them back to the
// system each time (which made every article cost page faults and heap trimming).
class WorkAreaCache {
 public:
  ~WorkAreaCache() {
    for (const Block& b : free_) std::free(b.p);
    for (const Block& b : used_) std::free(b.p);
  }
  void* Take(size_t n) {
    for (size_t i = 0; i < free_.size(); ++i) {
      if (free_[i].n != n) continue;
      void* p = free_[i].p;
      free_.erase(free_.begin() + static_cast<long>(i));
      used_.push_back({p, n});
      return p;
    }
    void* p = std::malloc(n);
    if (p != nullptr) used_.push_back({p, n});
    return p;
  }
  void Give(void* p) {
    for (size_t i = 0; i < used_.size(); ++i) {
      if (used_[i].p != p) continue;
      const Block b = used_[i];
      used_.erase(used_.begin() + static_cast<long>(i));
      if (free_.size() < kKept) {
        free_.push_back(b);
      } else {
        std::free(p);
      }
      return;
    }
    std::free(p);
  }

 private:
  struct Block {
    void* p;
    size_t n;
  };
  static constexpr size_t kKept = 6;  // a compressor's four areas and a decompressor's two
  std::vector<Block> free_, used_;
};

void* TakeWorkArea(void* cache, int items, int size) {
  return static_cast<WorkAreaCache*>(cache)->Take(static_cast<size_t>(items) * static_cast<size_t>(size));
}
void GiveWorkArea(void* cache, void* p) { static_cast<WorkAreaCache*>(cache)->Give(p); }

// One cache per thread, shared by compression and decompression.
WorkAreaCache& ThreadWorkAreas() {
  thread_local WorkAreaCache cache;
  return cache;
}

void UseWorkAreas(bz_stream& strm) {
  strm.bzalloc = TakeWorkArea;
  strm.bzfree = GiveWorkArea;
  strm.opaque = &ThreadWorkAreas();
}

}  // namespace

// The library's one-call compression with the thread's work areas (it would allocate
// and fault in about 3.5 MB for every article): the same steps, so the same bytes.
int Bzip2Compress(std::string_view input, size_t capacity, std::string& out) {
  out.assign(capacity, '\0');
  bz_stream strm{};
  UseWorkAreas(strm);
  int rc = BZ2_bzCompressInit(&strm, 4, 0, 0);
  if (rc != BZ_OK) {
    out.clear();
    return rc;
  }
  strm.next_in = const_cast<char*>(input.data());
  strm.avail_in = static_cast<unsigned int>(input.size());
  strm.next_out = out.data();
  strm.avail_out = static_cast<unsigned int>(capacity);
  rc = BZ2_bzCompress(&strm, BZ_FINISH);
  if (rc == BZ_FINISH_OK) rc = BZ_OUTBUFF_FULL;  // the output did not fit `capacity`
  if (rc != BZ_STREAM_END) {
    BZ2_bzCompressEnd(&strm);
    out.clear();
    return rc;
  }
  out.resize(capacity - strm.avail_out);
  BZ2_bzCompressEnd(&strm);
  return BZ_OK;
}

namespace {

// One bzip2 stream into `out`. Passing `cap` fails with -101, unless `keepAtCap`: then
// the first `cap` bytes are kept and the result is a success.
bool Inflate(const void* bytes, size_t length, std::string& out, size_t cap, bool keepAtCap, int* code,
             const std::function<bool()>& stop) {
  out.clear();
  bz_stream strm{};
  UseWorkAreas(strm);
  int rc = BZ2_bzDecompressInit(&strm, 0, 0);
  if (rc != BZ_OK) {
    if (code) *code = rc;
    return false;
  }
  constexpr size_t kSlice = 5120, kChunk = 51200;
  thread_local std::vector<char> chunk(kChunk);
  const char* in = static_cast<const char*>(bytes);
  size_t fed = 0;
  int result = -100;
  constexpr unsigned kStepsBetweenStops = 16;
  for (unsigned step = 1;; ++step) {
    if (stop && step % kStepsBetweenStops == 0 && stop()) {
      result = kBunzipStopped;
      break;
    }
    if (strm.avail_in == 0 && fed < length) {
      const size_t n = length - fed < kSlice ? length - fed : kSlice;
      strm.next_in = const_cast<char*>(in + fed);
      strm.avail_in = static_cast<unsigned int>(n);
      fed += n;
    }
    strm.next_out = chunk.data();
    strm.avail_out = static_cast<unsigned int>(kChunk);
    rc = BZ2_bzDecompress(&strm);
    const size_t produced = kChunk - strm.avail_out;
    if (out.size() + produced > cap) {
      if (keepAtCap) {
        out.append(chunk.data(), cap - out.size());
        result = 0;
      } else {
        result = -101;
      }
      break;
    }
    out.append(chunk.data(), produced);
    if (rc == BZ_STREAM_END) {
      result = 0;
      break;
    }
    if (rc != BZ_OK) {
      result = rc;
      break;
    }
    // No input left and nothing produced: the stream was cut short.
    if (strm.avail_in == 0 && fed >= length && produced == 0) break;
  }
  BZ2_bzDecompressEnd(&strm);
  if (result != 0) {
    out.clear();
    if (code) *code = result;
    return false;
  }
  if (code) *code = 0;
  return true;
}

}  // namespace

bool Bunzip2Buffer(const void* bytes, size_t length, std::string& out, size_t cap, int* code,
                   const std::function<bool()>& stop) {
  return Inflate(bytes, length, out, cap, false, code, stop);
}

bool Bunzip2Prefix(const void* bytes, size_t length, std::string& out, size_t limit) {
  return Inflate(bytes, length, out, limit, true, nullptr, {});
}

bool Bunzip2File(const std::string& source, const std::string& target, uint64_t cap) {
  FILE* out = std::fopen(target.c_str(), "wb");
  if (out == nullptr) return false;
  FILE* in = std::fopen(source.c_str(), "rb");
  if (in == nullptr) {
    std::fclose(out);
    std::remove(target.c_str());
    return false;
  }
  bz_stream strm{};
  bool ended = false, failed = BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK;
  constexpr size_t kBlock = 102400;
  std::vector<char> ibuf(kBlock), obuf(kBlock);
  uint64_t written = 0;
  while (!failed && !ended) {
    const size_t got = std::fread(ibuf.data(), 1, kBlock, in);
    if (got == 0) {
      failed = true;  // the file ended before the stream did, or a read error
      break;
    }
    strm.next_in = ibuf.data();
    strm.avail_in = static_cast<unsigned int>(got);
    while (strm.avail_in > 0 || !ended) {
      strm.next_out = obuf.data();
      strm.avail_out = static_cast<unsigned int>(kBlock);
      const int rc = BZ2_bzDecompress(&strm);
      const size_t produced = kBlock - strm.avail_out;
      written += produced;
      if (written > cap || (produced > 0 && std::fwrite(obuf.data(), 1, produced, out) != produced)) {
        failed = true;
        break;
      }
      if (rc == BZ_STREAM_END) {
        ended = true;
        break;
      }
      if (rc != BZ_OK) {
        failed = true;
        break;
      }
      if (strm.avail_in == 0 && produced < kBlock) break;  // wants more input
    }
  }
  BZ2_bzDecompressEnd(&strm);
  std::fclose(in);
  const bool closed = std::fclose(out) == 0;
  if (ended && !failed && closed) {
    std::remove(source.c_str());
    return true;
  }
  std::remove(target.c_str());
  return false;
}

}  // namespace cv
