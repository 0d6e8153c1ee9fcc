// Feeds arbitrary bytes to the answer reader of the own HTTP stack (status line,
// header lines, cookies, body with gzip and size cap) through a socket pair, and to
// the URL, redirect and Digest parsers that take their input from answers.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/auth.h"
#include "net/gunzip.h"
#include "net/http.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 60000) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const int mode = data[0] % 2;  // buffer or string (the file mode writes to disk)
  const std::string answer = input.substr(1);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  int bufSize = 1 << 17;
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufSize, sizeof bufSize);
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &bufSize, sizeof bufSize);
  size_t written = 0;
  while (written < answer.size()) {
    const ssize_t n = ::write(fds[1], answer.data() + written, answer.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(fds[1]);

  cv::CHTTP http;
  http.SetTimeout(2);
  http.Attach(fds[0]);
  std::string body;
  http.PrepareAnswer(mode == 0 ? cv::CHTTP::kToBuffer : cv::CHTTP::kToString, &body,
                     cv::CUrl("http://www.example.com/dir/page.html"), 1 << 16);
  http.ReadAnswer();
  http.Close();

  (void)cv::ParseStatusLine(input);
  std::string out;
  (void)cv::GunzipToString(input.data(), input.size(), out, 1 << 16);
  const std::string redirected = cv::ResolveRedirect(input, "http://www.example.com:80/a/b.html?x=1");
  cv::CUrl url(redirected);
  (void)url.IsSameUrl(input);
  (void)cv::MakeDigestAuthHeader(input, "u", "p", "GET", "/x");
  std::string decoded = input;
  cv::UrlDecode(decoded);
  (void)cv::FormEncode(input);
  (void)cv::EscapeRequestTarget(input);
  return 0;
}
