// Files of the data folder that the program reads whole but that may have come from
// elsewhere (a shared or copied data folder, a model taken from another machine):
// "category.cfg", "categ.cfg", "bayes.cfg", "Papers.cfg", "cpapers.txt", "Subscr.cfg".
// Such a file is read only when it is a regular file within its size limit
// (input_limits.h), and its open never blocks. Anything else under its name (a FIFO, a
// device, a socket, a folder, a file over the limit, one this user cannot read) is
// refused with a message that names the file and the reason, and is moved aside to
// "<name>.refused": the program's next write of the file (the default categories, a
// new classifier) then cannot destroy what was there, and the message is given once.
//
// The text files among them are read through ReadDataTextFile: every line end and
// byte-order mark reads as the same text (platform/text_file.h), and a file that is
// still no text is refused and moved aside in the same way. So the program never
// writes over a file it failed to read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace cv {

struct DataFileRead {
  enum Status { kRead, kMissing, kRefused };
  Status status = kMissing;
  std::string bytes;    // kRead: the whole file
  std::string message;  // kRefused: for the user (code page 1252)
};

// Reads `path` as described above. A path that names nothing is kMissing.
DataFileRead ReadDataFile(const std::string& path, uint64_t maxBytes);

// The same for a text file: `bytes` holds its text decoded (cp1252, LF line ends).
DataFileRead ReadDataTextFile(const std::string& path, uint64_t maxBytes);

// The text of `bytes`, read from the data file `path`, decoded; when it is no text
// the file is refused as above (moved aside, logged) and `refused` says why.
std::optional<std::string> DecodeDataText(const std::string& path, std::string_view bytes, DataFileRead& refused);

// Refuses the data file `path` that was read but cannot be taken, for `reason` (the
// words of the message, code page 1252; `why` goes to the log): it is moved aside as
// above and the result carries the message.
DataFileRead RefuseDataFile(const std::string& path, const std::string& reason, const std::string& why);

// Keeps a copy of `bytes`, read from `path`, as "<path>.refused" when some of it could
// not be taken although the rest is in use (the file stays where it is, and a later
// save of it would lose what was not taken); the words that say so, or empty when no
// copy could be written.
std::string KeepRefusedCopy(const std::string& path, std::string_view bytes);

// A reason given by OpenRegularFile or ReadWholeFile ("is a FIFO", "is too large",
// the system's text) in the words of the program's messages.
std::string FileReasonText(const std::string& why);

// Why a file is no text (platform/text_file.h), in the words of the program's messages.
std::string TextFaultText(TextFault fault);

// "4 MB", "2048 MB": a size in whole megabytes, rounded up.
std::string MegabytesText(uint64_t bytes);

// Shows the message of a refused file (through the program's prompts, which log it
// when nobody is at the screen). Never call it while holding a lock that the
// user-interface thread may take: the message waits for the user.
void ReportRefusedFile(const std::string& message);

}  // namespace cv
