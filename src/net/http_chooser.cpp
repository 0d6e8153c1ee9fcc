#include "net/http_chooser.h"

#include <exception>

#include "net/net_settings.h"

namespace cv {

CHTTP_Chooser::CHTTP_Chooser() = default;
CHTTP_Chooser::~CHTTP_Chooser() = default;

void CHTTP_Chooser::SyncSession(int direction) {
  // The choice is read at every call; the system-library stack is not built yet, so
  // both choices land on the own stack.
  CHTTP& stack = own_;
  if (direction == 0) {
    if (challenge_.size() > 3) stack.SetChallenge(challenge_, challengeOrigin_);
    stack.SetCredentials(user_, password_);
    stack.Cookies() = cookies_;
    return;
  }
  url_ = stack.Url();
  location_ = stack.Location();
  contentType_ = stack.ContentType();
  challenge_ = stack.Challenge().empty() ? std::string(kNoChallenge) : stack.Challenge();
  challengeOrigin_ = stack.ChallengeOrigin();
  contentLength_ = stack.ContentLength();
  bytesReceived_ = stack.BytesReceived();
  user_ = stack.User();
  password_ = stack.Password();
  proxyHost_ = own_.ProxyHost();
  cookies_ = stack.Cookies();
}

template <typename Op>
int CHTTP_Chooser::Run(Op op) {
  SyncSession(0);
  int rc;
  try {
    rc = op(own_);
    lastError_ = rc == kHttpOk ? std::string() : own_.LastError();
  } catch (const CBlockingSocketException& e) {
    own_.Close();
    rc = kHttpFailed;
    lastError_ = e.GetErrorMessage() + (e.Detail().empty() ? "" : " (" + e.Detail() + ")");
  } catch (const std::exception& e) {
    own_.Close();
    rc = kHttpFailed;
    lastError_ = e.what();
  }
  SyncSession(1);
  return rc;
}

bool CHTTP_Chooser::SetUrl(const std::string& url, const std::string& proxy, const OptText& proxyUser,
                           const OptText& proxyPassword) {
  if (url.empty()) return false;
  SyncSession(0);
  const bool ok = own_.SetUrl(url, proxy, proxyUser, proxyPassword);
  SyncSession(1);
  return ok;
}

int CHTTP_Chooser::Get(std::string& out) {
  return Run([&](CHTTP& s) { return s.Get(out); });
}

int CHTTP_Chooser::GetToFile(const std::string& path) {
  return Run([&](CHTTP& s) { return s.GetToFile(path); });
}

int CHTTP_Chooser::Post(std::string& out, const char* body) {
  return Run([&](CHTTP& s) { return s.Post(out, body); });
}

int CHTTP_Chooser::SetReceiveTimeout(int seconds) { return own_.SetTimeout(seconds); }

void CHTTP_Chooser::SetReferer(const std::string& referer) {
  SyncSession(0);
  own_.SetReferer(referer);
  SyncSession(1);
}

int CHTTP_Chooser::Close() {
  SyncSession(0);
  own_.Close();
  SyncSession(1);
  return 1;
}

}  // namespace cv
