// Starting a helper program of the desktop (xdg-open, update-mime-database...) and
// leaving it to run: no shell, the arguments passed as they are, and the child reaped
// on a thread of its own so that a program that keeps running holds nothing of ours.
//
// The program's windows ask the toolkit for Italian texts through LANGUAGE. That
// setting is the program's own: the desktop's programs it starts (the browser, the
// mail client, a sound player, the help compiler) get the user's own LANGUAGE back, or
// none when the user had none. The user's setting travels, kept aside, to the
// programs of the suite it starts (the agent, and the main program the agent starts),
// so that theirs are right too.
#pragma once
#include <string>
#include <vector>

namespace cv {

// `program` is an absolute path, or a name looked up on the PATH; it runs in the
// environment of a desktop program (OutsideEnvironment). False when it could not be
// started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments);

// Sets LANGUAGE of this process to `language`, keeping the user's own setting (or its
// absence) aside for the desktop's programs, unless a program of the suite that
// started this one kept it aside already.
void UseOwnTextsLanguage(const std::string& language);

// This process's environment as a desktop program started by it gets it: LANGUAGE as
// the user had it, and nothing of what the suite kept aside.
class OutsideEnvironment {
 public:
  OutsideEnvironment();
  OutsideEnvironment(const OutsideEnvironment&) = delete;
  OutsideEnvironment& operator=(const OutsideEnvironment&) = delete;
  // The "NAME=value" list, ended by a null, for posix_spawn.
  char** Get() { return pointers_.data(); }
  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace cv
