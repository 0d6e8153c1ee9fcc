// Files of the data folder that the program reads whole but that may have come from
// elsewhere (a shared or copied data folder, a model taken from another machine):
// "category.cfg", "categ.cfg", "bayes.cfg", "Papers.cfg", "cpapers.txt". Such a file
// is read only when it is a regular file within its size limit (input_limits.h), and
// its open never blocks. Anything else under its name (a FIFO, a device, a socket, a
// folder, a file over the limit, one this user cannot read) is refused with a
// message that names the file and the reason, and is moved aside to
// "<name>.refused": the program's next write of the file (the default categories, a
// new classifier) then cannot destroy what was there, and the message is given once.
#pragma once
#include <cstdint>
#include <string>

namespace cv {

struct DataFileRead {
  enum Status { kRead, kMissing, kRefused };
  Status status = kMissing;
  std::string bytes;    // kRead: the whole file
  std::string message;  // kRefused: for the user (code page 1252)
};

// Reads `path` as described above. A path that names nothing is kMissing.
DataFileRead ReadDataFile(const std::string& path, uint64_t maxBytes);

// A reason given by OpenRegularFile or ReadWholeFile ("is a FIFO", "is too large",
// the system's text) in the words of the program's messages.
std::string FileReasonText(const std::string& why);

// "4 MB", "2048 MB": a size in whole megabytes, rounded up.
std::string MegabytesText(uint64_t bytes);

// Shows the message of a refused file (through the program's prompts, which log it
// when nobody is at the screen). Never call it while holding a lock that the
// user-interface thread may take: the message waits for the user.
void ReportRefusedFile(const std::string& message);

}  // namespace cv
