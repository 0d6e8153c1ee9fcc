// What the user is told when a password typed into a window was kept in the secrets
// file rather than by the desktop's Secret Service (none on the session bus, or a
// locked one): the file's name and that only the user can read it. Said once for
// every window where a password is typed; the setting "secretFileNotice" remembers it.
#pragma once
#include <cstdint>
#include <string>

namespace cv {

class PasswordFileNotice {
 public:
  // Counts the secrets written into a secrets file so far: made before a window's
  // passwords are kept.
  PasswordFileNotice();
  // The notice (string 5301, naming the file) when a secret went into the file since
  // and the user was never told; empty otherwise. Once it is returned, the setting
  // keeps it from being said again.
  std::string Take();

 private:
  uint64_t before_ = 0;
};

}  // namespace cv
