// The error page of an article without text.
#include "retrieval/error_page.h"

#include "platform/string_table.h"
#include "reviews/html_text.h"

namespace cv {

std::string MakeErrorPage(std::string_view address, int messageId) {
  const std::string message = LoadResString(messageId) + ":";
  const std::string url = EscapeHtmlAttribute(address);
  const std::string page = LoadResString(299);
  std::string out;
  // The estimate allows for two addresses and one message; a text with more placeholders only
  // makes the string grow again.
  out.reserve(page.size() + 2 * url.size() + message.size());
  for (size_t i = 0; i < page.size();) {
    // Near the end compare sees fewer than five bytes and reports a difference, so a cut-off
    // placeholder is copied as ordinary text.
    if (page.compare(i, 5, "%%url") == 0) {
      out += url;
      i += 5;
    } else if (page.compare(i, 5, "%%msg") == 0) {
      out += message;
      i += 5;
    } else {
      out += page[i++];
    }
  }
  return out;
}

}  // namespace cv
