// An Italian locale for tests of what follows the user's locale: the system's own, or
// one made with localedef in a private folder where the system has none.
#pragma once
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"

namespace cv::test {

// While it lives, LC_ALL names it_IT.UTF-8 (and LOCPATH the folder it was made in);
// Available() is false when no such locale can be had here.
class ItalianLocale {
 public:
  ItalianLocale() {
    const std::string dir = PrivateTempFolder() + "locales";
    MakeDirs(dir);
    const std::string make = "localedef -i it_IT -f UTF-8 " + dir + "/it_IT.UTF-8 >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    if (const char* all = std::getenv("LC_ALL")) saved_ = all;
    ::setenv("LOCPATH", dir.c_str(), 1);
    ::setenv("LC_ALL", "it_IT.UTF-8", 1);
    available_ = true;
  }
  ~ItalianLocale() { Leave(); }
  ItalianLocale(const ItalianLocale&) = delete;
  ItalianLocale& operator=(const ItalianLocale&) = delete;

  bool Available() const { return available_; }
  // Puts the environment back before the object ends.
  void Leave() {
    if (!available_) return;
    available_ = false;
    ::unsetenv("LOCPATH");
    if (saved_.empty()) ::unsetenv("LC_ALL");
    else ::setenv("LC_ALL", saved_.c_str(), 1);
  }

 private:
  bool available_ = false;
  std::string saved_;
};

}  // namespace cv::test
