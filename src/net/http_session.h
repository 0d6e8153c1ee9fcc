// The session state that both HTTP stacks keep across the requests of one client
// object and that the facade hands from one object to the next: the Referer, the
// site credentials and the cookie jar.
#pragma once
#include <string>

#include "net/auth.h"
#include "net/cookie_jar.h"

namespace cv {

class CHttpSessionState {
 public:
  const std::string& Referer() const { return referer_; }
  void SetReferer(std::string referer) { referer_ = std::move(referer); }
  const OptText& User() const { return user_; }
  const OptText& Password() const { return password_; }
  void SetCredentials(OptText user, OptText password) {
    user_ = std::move(user);
    password_ = std::move(password);
  }
  CookieJar& Cookies() { return cookies_; }
  const CookieJar& Cookies() const { return cookies_; }

 protected:
  std::string referer_;
  OptText user_, password_;
  CookieJar cookies_;
};

}  // namespace cv
