// Golden files of the text tests: expected outputs kept under tests/fixtures/reviews.
// With CV_UPDATE_GOLDEN=1 in the environment a mismatch rewrites the file instead of
// failing, so that a deliberate change is reviewed as a diff of the fixture.
#pragma once
#include <string>

namespace cv::test {

std::string FixturePath(const std::string& relative);
std::string ReadFixture(const std::string& relative);
// Compares `actual` with the golden file; reports a readable diff location on failure.
void ExpectGolden(const std::string& relative, const std::string& actual);

}  // namespace cv::test
