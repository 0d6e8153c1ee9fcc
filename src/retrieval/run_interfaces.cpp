// The run's cancel flag and the small rules shared by the download manager's owners.
#include "retrieval/run_interfaces.h"

namespace cv {

std::atomic<int> g_bCancelRun{0};

size_t RandomInsertPlace(int r, size_t n) {
  if (n == 0 || r <= 0) return 0;
  const size_t place = static_cast<size_t>(static_cast<double>(r) / 32768.0 * static_cast<double>(n));
  return place < n ? place : n - 1;
}

std::pair<std::string, std::string> SplitStatusLine(std::string_view line) {
  const size_t at = line.find(" : ");
  if (at == std::string_view::npos) return {"-", std::string(line)};
  return {std::string(line.substr(0, at)), std::string(line.substr(at + 3))};
}

}  // namespace cv
