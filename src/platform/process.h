// Starting a helper program of the desktop (xdg-open, update-mime-database...) and
// leaving it to run: no shell, the arguments passed as they are, and the child reaped
// on a thread of its own so that a program that keeps running holds nothing of ours.
#pragma once
#include <string>
#include <vector>

namespace cv {

// `program` is an absolute path, or a name looked up on the PATH. False when it could
// not be started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace cv
