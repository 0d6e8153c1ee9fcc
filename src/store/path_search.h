// Finding a program on the search path ($PATH), as the shell would.
#pragma once
#include <string>

namespace cv {

// Full path of the first executable file called `name` in the absolute folders of
// $PATH, or an empty text when there is none.
std::string FindFileOnPath(const std::string& name);

}  // namespace cv
