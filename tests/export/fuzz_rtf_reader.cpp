// The article editor's RTF reader on any bytes: the HTML converter and the document
// model read it without fault, and the model's own RTF reads back without error into
// a model that writes the same RTF again; the sanitizers catch any access outside the
// text, and the limits keep deep groups and long runs from hanging the reader.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "export/rtf_document.h"
#include "export/rtf_to_html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  int result = -1;
  cv::RtfToHtml(input, &result);
  if (result < 0 || result > 7) std::abort();
  const cv::RtfDocument doc = cv::RtfToDocument(input, &result);
  const std::string rtf = cv::DocumentToRtf(doc);
  const cv::RtfDocument again = cv::RtfToDocument(rtf, &result);
  if (result != cv::kRtfOk) std::abort();
  if (cv::DocumentToRtf(again) != rtf) std::abort();
  cv::RtfToHtml(rtf, &result);
  if (result != cv::kRtfOk) std::abort();
  return 0;
}
