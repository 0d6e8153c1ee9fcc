#include "sources/login_directory.h"

#include "sources/subscriptions.h"

namespace cv {

LoginDirectory MakeLoginDirectory(const CPaperData& catalogue, std::string clientAddress) {
  LoginDirectory d;
  for (const CPaperData::CPaper& p : catalogue.Papers()) {
    if (p.loginType == kLoginNone) continue;
    LoginSource s;
    s.id = p.id;
    s.loginType = p.loginType;
    s.loginUrl = p.loginUrl;
    s.referer = p.referer;
    s.user = p.userName;
    s.password = p.password;
    s.logoutUrl = p.logoutUrl;
    d.sources[p.id] = std::move(s);
  }
  d.serviceSupplied = *ServiceSupplied::Current();
  d.clientAddress = std::move(clientAddress);
  return d;
}

}  // namespace cv
