/*
 * Runs a program in one of two ways. When the settings name a central server, the program replaces
 * this process; otherwise it becomes a child of this process, which hosts the sample server for
 * it. The child learns the server's host and the trust file through two environment variables, so
 * both must be ready before it is spawned. The parent then forwards end signals, waits, stops the
 * server and returns the child's exit code.
 */
#include "sample_server/sample_launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "sample_server/sample_central.h"
#include "store/central_host.h"
#include "store/registry.h"

extern char** environ;

namespace cv {
namespace {

// Shared with the signal handler, hence the type. 0 means no child: kill with 0 would signal this
// process's whole group, so Forward tests for it.
volatile sig_atomic_t g_child = 0;

// The end signals of a terminal or a desktop reach the program, which ends as it
// chooses; this process waits for it.
void Forward(int signal) {
  if (g_child > 0) ::kill(static_cast<pid_t>(g_child), signal);
}

// The pointers lead into the strings of `texts`, which must outlive them and stay unchanged. The
// closing null is how exec and spawn find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

std::string StartDataFolder(const std::vector<std::string>& arguments) {
  std::string commandLine;
  // There is no early exit, so the last folder given that is not empty wins.
  for (const std::string& a : arguments)
    if (const auto folder = DataFolderArgument(a); folder && !folder->empty()) commandLine = *folder;
  const std::string chosen =
      DataFolderOverride(commandLine, ReadRegistryString(RegRoot::CurrentUser, kProductKey, "DataPath"));
  return !chosen.empty() && IsDirectory(chosen) ? chosen : DefaultDataFolder();
}

bool StartNamesCentralServer(const std::vector<std::string>& arguments) {
  return DataFolderNamesCentralServer(StartDataFolder(arguments));
}

std::string SampleSessionTrust(const std::string& sampleCaPem) {
  std::string trust = sampleCaPem;
  const std::string extra = ReadRegistryString(RegRoot::CurrentUser, kProductKey, "ExtraCaFile");
  // The line break keeps the two PEM texts apart when the first does not end with one. A file that
  // cannot be read is left out without an error.
  if (!extra.empty())
    if (const auto pem = ReadWholeFile(extra)) trust += "\n" + *pem;
  return trust;
}

std::string SampleServerNotice(const std::string& host) {
  // In Italian, as every window of the program speaks.
  return "Nessun server centrale configurato: Clipvane usa il server centrale locale di esempio su " + host +
         " finch\u00e9 resta aperto. Per usarne uno reale, indicarlo in Opzioni (pagina della connessione) o come "
         "\"DefaultServerHost\" in " +
         ConfigFolder() + "registry.";
}

int RunWithSampleCentral(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (StartNamesCentralServer(arguments)) {
    std::vector<std::string> env = EnvironmentWithoutSampleCentral();
    std::vector<char*> p = Pointers(argv), e = Pointers(env);
    ::execve(program.c_str(), p.data(), e.data());
    // Reached only on failure, since a successful execve does not return.
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
  }

  const std::string folder = PrivateTempFolder() + "sample-central";
  std::unique_ptr<SampleCentral> server;
  std::string trustFile;
  try {
    if (!MakeDirs(folder, 0700)) throw std::runtime_error("cannot make " + folder);
    SampleCentral::Options options;
    options.folder = folder;
    server = std::make_unique<SampleCentral>(BuiltInSampleCorpus(), options);
    trustFile = folder + "/trust.pem";
    if (!WriteFileAtomic(trustFile, SampleSessionTrust(ReadWholeFile(server->CaFile()).value_or("")), 0600))
      throw std::runtime_error("cannot write " + trustFile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the local sample central server cannot start: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", SampleServerNotice(server->Host()).c_str());
  // Standard output may be a pipe or a file, where the notice would otherwise sit in the buffer
  // while the program runs.
  std::fflush(stdout);

  std::vector<std::string> env = EnvironmentWithoutSampleCentral();
  env.push_back(std::string(kSampleCentralHostVariable) + "=" + server->Host());
  env.push_back(std::string(kSampleCentralCaVariable) + "=" + trustFile);

  struct sigaction forward {};
  forward.sa_handler = Forward;
  sigemptyset(&forward.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &forward, nullptr);

  // Taken only now that both lists are complete: a later push_back could move the strings and
  // leave these pointers dangling.
  std::vector<char*> p = Pointers(argv), e = Pointers(env);
  pid_t pid = 0;
  // posix_spawn returns its error number, so the message uses rc and not errno.
  if (const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, p.data(), e.data()); rc != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(rc));
    return 127;
  }
  g_child = pid;
  int status = 0;
  // A forwarded signal interrupts the wait with EINTR, as the handler is set without SA_RESTART;
  // the loop then goes on waiting for the child's real end.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Once the child has been waited for, its process id may go to another process, which must not
  // receive our signals.
  g_child = 0;
  server.reset();
  // An end by signal is reported as shells do: SIGTERM, 15, gives 143.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

}  // namespace cv
