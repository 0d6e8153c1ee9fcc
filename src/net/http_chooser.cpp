#include "net/http_chooser.h"

#include <exception>

#include "net/net_settings.h"

namespace cv {

CHTTP_Chooser::CHTTP_Chooser() = default;
CHTTP_Chooser::~CHTTP_Chooser() = default;

bool CHTTP_Chooser::UseOwnStack() {
  if (g_bUseOwnSockets) return true;
  // The library's session opens with the first request that needs it.
  if (!CWHTTP::SessionOpen()) CWHTTP::OpenSession();
  return false;
}

void CHTTP_Chooser::SyncSession(int direction) {
  const bool own = UseOwnStack();
  if (direction == 0)
    Push(own);
  else
    Pull(own);
}

void CHTTP_Chooser::Push(bool own) {
  if (own) {
    own_.SetMaxBodyBytes(maxBody_);
    if (challenge_.size() > 3) own_.SetChallenge(challenge_, challengeOrigin_);
    own_.SetCredentials(user_, password_);
    own_.Cookies() = cookies_;
    return;
  }
  // The library stack answers challenges inside the request: no challenge to push.
  web_.SetMaxBodyBytes(maxBody_);
  web_.SetCredentials(user_, password_);
  web_.Cookies() = cookies_;
}

void CHTTP_Chooser::Pull(bool own) {
  if (own) {
    url_ = own_.Url();
    location_ = own_.Location();
    contentType_ = own_.ContentType();
    challenge_ = own_.Challenge().empty() ? std::string(kNoChallenge) : own_.Challenge();
    challengeOrigin_ = own_.ChallengeOrigin();
    contentLength_ = own_.ContentLength();
    bytesReceived_ = own_.BytesReceived();
    user_ = own_.User();
    password_ = own_.Password();
    cookies_ = own_.Cookies();
  } else {
    url_ = web_.Url();
    location_ = web_.Location();
    contentType_ = web_.ContentType();
    challenge_ = web_.Challenge();
    challengeOrigin_.clear();
    contentLength_ = web_.ContentLength();
    bytesReceived_ = web_.BytesReceived();
    user_ = web_.User();
    password_ = web_.Password();
    cookies_ = web_.Cookies();
  }
  proxyHost_ = own_.ProxyHost();
}

template <typename OwnOp, typename LibraryOp>
int CHTTP_Chooser::Run(OwnOp ownOp, LibraryOp libraryOp) {
  const bool own = UseOwnStack();
  Push(own);
  int rc;
  overSizeCap_ = false;
  if (!own) {
    rc = libraryOp(web_);
    lastError_ = rc == 0 ? std::string() : web_.LastError();
    // The low 16 bits hold the error number, the rest the status part.
    overSizeCap_ = (rc & 0xFFFF) == kWErrFileTooLarge;
    Pull(own);
    return rc;
  }
  try {
    rc = ownOp(own_);
    lastError_ = rc == kHttpOk ? std::string() : own_.LastError();
    overSizeCap_ = rc == kHttpFailed && own_.OverSizeCap();
  } catch (const CBlockingSocketException& e) {
    own_.Close();
    rc = kHttpFailed;
    lastError_ = SocketLogText(e);
  } catch (const std::exception& e) {
    own_.Close();
    rc = kHttpFailed;
    lastError_ = e.what();
  }
  Pull(own);
  return rc;
}

bool CHTTP_Chooser::SetUrl(const std::string& url, const std::string& proxy, const OptText& proxyUser,
                           const OptText& proxyPassword) {
  if (url.empty()) return false;
  const bool own = UseOwnStack();
  Push(own);
  const bool ok = own ? own_.SetUrl(url, proxy, proxyUser, proxyPassword)
                      : web_.SetUrl(url, proxy, proxyUser, proxyPassword);
  Pull(own);
  return ok;
}

int CHTTP_Chooser::Get(std::string& out) {
  return Run([&](CHTTP& s) { return s.Get(out); }, [&](CWHTTP& s) { return s.Get(out); });
}

int CHTTP_Chooser::GetToFile(const std::string& path) {
  return Run([&](CHTTP& s) { return s.GetToFile(path); }, [&](CWHTTP& s) { return s.GetToFile(path); });
}

int CHTTP_Chooser::Post(std::string& out, const char* body) {
  return Run([&](CHTTP& s) { return s.Post(out, body); }, [&](CWHTTP& s) { return s.Post(out, body); });
}

int CHTTP_Chooser::PostRaw(std::string& out, const char* body, int length) {
  return Run([&](CHTTP& s) { return s.PostRaw(out, body, length); },
             [&](CWHTTP& s) { return s.Post(out, body, length); });
}

int CHTTP_Chooser::SetReceiveTimeout(int seconds) {
  return UseOwnStack() ? own_.SetTimeout(seconds) : CWHTTP::SetReceiveTimeout(seconds);
}

void CHTTP_Chooser::SetReferer(const std::string& referer) {
  const bool own = UseOwnStack();
  Push(own);
  if (own)
    own_.SetReferer(referer);
  else
    web_.SetReferer(referer);
  Pull(own);
}

int CHTTP_Chooser::Close() {
  const bool own = UseOwnStack();
  Push(own);
  if (own) own_.Close();
  Pull(own);
  return 1;
}

}  // namespace cv
