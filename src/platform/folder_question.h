// The data folder question on the local channel. A start of the main program and the
// agent hand something (a run, a file, a bring-forward) to the running main program
// only when that program has the asker's own data folder open: they first ask it which
// folder that is (FOLDER), and it answers with the folder's absolute real path.
//
// Folders are answered and compared as absolute real paths: links, ".", ".." and
// doubled slashes resolved, and never read against anybody's working folder, so that
// one folder spelled two ways is one folder and a relative spelling (which names
// another folder from every working folder) is no folder anybody can compare.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace cv {

// The answer's number of a program that is ending: it takes no request any more, and a
// start takes its place once it has gone.
inline constexpr int64_t kProgramEnding = -1;

// The absolute real path of a folder, with a trailing slash: links, "." and ".."
// resolved as far as the folder exists, the rest as written, normalised. Empty for an
// empty or relative folder.
std::string RealFolderPath(const std::string& folder);

// Whether two data folders are one folder (a link to a folder is that folder). False
// when either is empty or relative.
bool SameDataFolder(const std::string& a, const std::string& b);

// What the running main program said to the question.
enum class FolderCheck {
  kNobody,         // no main program listens
  kSameFolder,     // it has the asker's folder open: it may take the asker's request
  kOtherFolder,    // it has another folder open (folderInUse)
  kFolderUnknown,  // it runs, but did not say which folder it has open (an older
                   // program closes the channel on the question; an answer that is
                   // no absolute folder)
  kEnding,         // it is ending
  kNoAnswer,       // it took the question and gave no answer within the wait
};

struct FolderAnswer {
  FolderCheck check = FolderCheck::kNobody;
  // kSameFolder, kOtherFolder: the folder it has open, an absolute real path.
  std::string folderInUse;
  // What happened, for the log (kFolderUnknown, kNoAnswer, kNobody).
  std::string why;
};

// Asks the main program listening on `socketPath` which data folder it has open and
// compares it with `dataFolder`, the asker's. `wait`: how long the answer may take.
FolderAnswer AskDataFolder(const std::string& socketPath, const std::string& dataFolder,
                           std::chrono::milliseconds wait);

}  // namespace cv
