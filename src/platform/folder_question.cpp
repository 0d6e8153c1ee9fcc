#include "platform/folder_question.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/local_channel.h"

namespace cv {

std::string RealFolderPath(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return {};
  std::error_code error;
  std::filesystem::path real = std::filesystem::weakly_canonical(folder, error);
  // A folder that cannot be looked at (a parent the user may not enter) is kept as
  // written, normalised: it is still that folder, and only that one.
  if (error) real = std::filesystem::path(folder).lexically_normal();
  std::string out = real.string();
  if (out.empty() || out[0] != '/') return {};
  if (out.back() != '/') out += '/';
  return out;
}

bool SameDataFolder(const std::string& a, const std::string& b) {
  const std::string ra = RealFolderPath(a), rb = RealFolderPath(b);
  if (ra.empty() || rb.empty()) return false;
  struct stat sa {}, sb {};
  // Two existing folders are one when they are one file (a bind mount, say).
  if (::stat(ra.c_str(), &sa) == 0 && ::stat(rb.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return ra == rb;
}

FolderAnswer AskDataFolder(const std::string& socketPath, const std::string& dataFolder,
                           std::chrono::milliseconds wait) {
  FolderAnswer out;
  std::string error;
  ChannelMessage question;
  question.kind = ChannelKind::kFolder;
  question.text = RealFolderPath(dataFolder);
  const auto answer = AskChannel(socketPath, question, wait, &error);
  if (!answer) {
    out.why = error;
    // A program that does not know the question closes the channel on it: it runs, and
    // nobody knows on which folder.
    out.check = NobodyListens(error)        ? FolderCheck::kNobody
                : ClosedWithoutAnswer(error) ? FolderCheck::kFolderUnknown
                                             : FolderCheck::kNoAnswer;
    return out;
  }
  if (answer->w == kProgramEnding) {
    out.check = FolderCheck::kEnding;
    return out;
  }
  const std::string inUse = RealFolderPath(answer->text);
  if (inUse.empty()) {
    out.check = FolderCheck::kFolderUnknown;
    out.why = "the running program names no absolute data folder (\"" + answer->text + "\")";
    return out;
  }
  out.folderInUse = inUse;
  out.check = SameDataFolder(inUse, dataFolder) ? FolderCheck::kSameFolder : FolderCheck::kOtherFolder;
  return out;
}

}  // namespace cv
