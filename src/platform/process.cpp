/*
 * Runs outside programs in an environment rebuilt from this process's own. UseOwnTextsLanguage
 * puts the user's LANGUAGE aside in a second environment variable, which OutsideEnvironment later
 * reads back and hides. SpawnDetached builds such an environment for each start and leaves the
 * child to a detached waiting thread.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace cv {
namespace {

// The user's LANGUAGE kept aside: "=" and the value, or "-" when the user had none.
constexpr char kKeptLanguage[] = "CLIPVANE_USER_LANGUAGE";

// The "=" test keeps a longer name such as LANGUAGE_X from matching LANGUAGE.
bool NamedAs(const char* entry, const char* name) {
  const size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

}  // namespace

void UseOwnTextsLanguage(const std::string& language) {
  // A second call must not store again, since LANGUAGE then holds the program's own value. A
  // user's "de" is kept as "=de", an empty value as "=".
  if (std::getenv(kKeptLanguage) == nullptr) {
    const char* user = std::getenv("LANGUAGE");
    ::setenv(kKeptLanguage, user ? (std::string("=") + user).c_str() : "-", 1);
  }
  ::setenv("LANGUAGE", language.c_str(), 1);
}

OutsideEnvironment::OutsideEnvironment() {
  const char* kept = std::getenv(kKeptLanguage);
  for (char** e = environ; *e != nullptr; ++e) {
    if (NamedAs(*e, kKeptLanguage)) continue;
    // Only a LANGUAGE the suite set is replaced; without a kept one it is the user's.
    if (kept != nullptr && NamedAs(*e, "LANGUAGE")) continue;
    entries_.emplace_back(*e);
  }
  // The kept "=de" already carries its sign, giving "LANGUAGE=de"; "-" adds no entry.
  if (kept != nullptr && kept[0] == '=') entries_.push_back(std::string("LANGUAGE") + kept);
  // Pointers are taken once entries_ is complete, because its growth could move the strings.
  for (std::string& e : entries_) pointers_.push_back(e.data());
  pointers_.push_back(nullptr);
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  OutsideEnvironment environment;
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environment.Get()) != 0) return false;
  // Without a wait the ended child would stay a zombie. Its exit status is dropped, so true means
  // started, not succeeded.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace cv
