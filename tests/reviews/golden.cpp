#include "golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cv::test {

std::string FixturePath(const std::string& relative) {
  return std::string(CV_FIXTURES_DIR) + "/reviews/" + relative;
}

std::string ReadFixture(const std::string& relative) {
  std::ifstream in(FixturePath(relative), std::ios::binary);
  if (!in) ADD_FAILURE() << "missing fixture " << relative;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void ExpectGolden(const std::string& relative, const std::string& actual) {
  const std::string path = FixturePath(relative);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  if (in) s << in.rdbuf();
  const std::string expected = s.str();
  if (expected == actual && in) return;
  const char* update = std::getenv("CV_UPDATE_GOLDEN");
  if (update && *update == '1') {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  ADD_FAILURE() << "golden " << relative << " differs at byte " << at << "\n expected: ..."
                << expected.substr(at > 40 ? at - 40 : 0, 120) << "\n actual:   ..."
                << actual.substr(at > 40 ? at - 40 : 0, 120);
}

}  // namespace cv::test
