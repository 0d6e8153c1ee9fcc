// A cut in the middle of a program's writes, for crash-safety tests: once armed, the
// N-th write of the process is torn in half and every later one fails, as if the
// machine had stopped at that moment. The C library's pwrite, pwrite64, pwritev,
// ftruncate and rename are wrapped in the test program that links write_cut.cpp; they
// pass straight through while no cut is armed.
//
// The page cache can be modelled too: while a cut is armed every write is remembered
// with the bytes it replaced until fsync or fdatasync of its file succeeds (a sync
// after the cut does nothing, as the machine has stopped). LoseUnsyncedWrites then
// takes back the remembered writes of some files, newest first, as a power loss may
// lose whatever the kernel had not yet written out. Renames and truncations count as
// durable at once.
#pragma once
#include <functional>
#include <string>

namespace cv::test {

struct WriteCut {
  bool armed = false;
  long count = 0;  // writes seen while armed
  long at = 0;     // the write that is torn; later ones fail
};
extern WriteCut g_writeCut;

// Arms a cut at the `at`-th write from now (a very large `at` only counts); the
// writes remembered from an earlier cut are forgotten.
void ArmWriteCut(long at);
// Disarms it; the number of writes seen while it was armed.
inline long DisarmWriteCut() {
  g_writeCut.armed = false;
  return g_writeCut.count;
}

// Takes back the writes not yet synced of the files whose path `lost` accepts (all
// of them when empty), and forgets every remembered write.
void LoseUnsyncedWrites(const std::function<bool(const std::string& path)>& lost = {});

}  // namespace cv::test
