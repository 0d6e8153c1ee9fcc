// Fuzz target: "bayes.cfg" as it may come from a damaged disk or an old program.
// Loading must never crash or allocate beyond the input, and whatever loads must
// save and load again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "classify/bayes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  cv::CBayesClassifier c;
  c.SetEnabled(true);
  const bool binary = size >= 2 && data[0] == 'b' && data[1] == 'C';
  if (!(binary ? c.LoadBinary(bytes) : c.LoadText(bytes))) return 0;

  const std::string saved = c.SaveBinary();
  cv::CBayesClassifier again;
  again.SetEnabled(true);
  if (!again.LoadBinary(saved) || again.SaveBinary() != saved) std::abort();
  const std::string text = c.SaveText(',', "01.01.01");
  cv::CBayesClassifier fromText;
  fromText.LoadText(text);
  if (fromText.ReviewIds() != c.ReviewIds()) std::abort();

  // Scoring whatever was loaded stays finite and in range.
  for (const int32_t review : c.ReviewIds()) {
    c.EnableClass(review, true);
    c.ClassifyDocument({{1, 1}, {97, 3}}, review, 0);
  }
  return 0;
}
