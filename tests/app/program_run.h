// The Clipvane program started by a test as a process of its own: a folder with its
// data folder and its configuration (settings store and secrets), so that nothing of
// the user's is read or written, and a run of the program without a display whose
// exit code and standard error the test reads.
#pragma once
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "run_tables.h"
#include "spawn_program.h"
#include "store/cb_data.h"
#include "store/registry.h"

namespace cv::test {

struct ProgramOutcome {
  int code = -1;
  std::string log;
};

struct ProgramFolders {
  explicit ProgramFolders(const std::string& name) {
    root = PrivateTempFolder() + "program/" + name + "/";
    (void)!std::system(("rm -rf '" + root + "'").c_str());
    data = root + "data";
    config = root + "config";
    MakeDirs(data, 0700);
    MakeDirs(config + "/Clipvane", 0700);
  }
  // Writes a value into the program's settings store.
  bool Set(const std::string& name, const RegValue& value) const {
    SettingsStore store(config + "/Clipvane/registry");
    return store.Set(kProductKey, name, value);
  }
  // Points the program at a central server of the test (`host`, its article redirect
  // too, trusting `caFile`) as user 87.
  bool UseCentral(const std::string& host, const std::string& caFile) const {
    return Set("DefaultServerHost", RegValue::Str(host)) && Set("serviceRedirectHost", RegValue::Str(host)) &&
           Set("ExtraCaFile", RegValue::Str(caFile)) && Set("id", RegValue::Str("87"));
  }
  std::string root, data, config;
};

// Runs `program` (the Clipvane program, or a test started as the program) with `args`
// and the environment of this test minus DISPLAY, with the folders' configuration and
// the variables of `extra` (an empty value removes one).
inline ProgramOutcome RunProgramBinary(const std::string& program, const std::vector<std::string>& args,
                                       const ProgramFolders& folders,
                                       const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  const std::string errFile = folders.root + "program-stderr";
  std::vector<std::pair<std::string, std::string>> environment = {{"DISPLAY", ""},
                                                                  {"WAYLAND_DISPLAY", ""},
                                                                  {"CLIPVANE_REGISTRY_FILE", ""},
                                                                  {"XDG_CONFIG_HOME", folders.config}};
  environment.insert(environment.end(), extra.begin(), extra.end());
  ProgramOutcome out;
  const pid_t pid = SpawnProgram(program, args, environment, errFile);
  if (pid > 0) out.code = WaitForExit(pid);
  out.log = ReadWholeFile(errFile).value_or("");
  return out;
}

// The same for the Clipvane program.
inline ProgramOutcome RunProgram(const std::vector<std::string>& args, const ProgramFolders& folders,
                                 const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  return RunProgramBinary(CV_CLIPVANE_BINARY, args, folders, extra);
}

// Waits for `text` to appear in a file (a program's log) as long as `pid` runs.
inline bool LogShows(const std::string& file, const std::string& text, pid_t pid, int seconds = 120) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (ReadWholeFile(file).value_or("").find(text) != std::string::npos) return true;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The tables of a data folder with the reviews given (name, keywords), searching
// `sources`.
inline bool MakeProgramReviews(const std::string& folder,
                               const std::vector<std::pair<std::string, std::string>>& reviews,
                               const std::vector<int32_t>& sources) {
  return testing::MakeRunReviews(folder + "/", reviews, sources);
}

// The addresses of the live articles in ARTICLES of a data folder whose page holds
// `text`, sorted.
inline std::vector<std::string> StoredArticleUrls(const std::string& folder, const std::string& text) {
  std::vector<std::string> urls;
  CCBData db(folder + "/");
  db.compactOnClose = false;
  CCBArticle& a = db.articles;
  if (!a.Open(1)) return urls;
  for (bool row = a.Seek(0, "", "ID"); row; row = a.Next())
    if (a.text.find(text) != std::string::npos) urls.push_back(a.url);
  a.Close();
  std::sort(urls.begin(), urls.end());
  return urls;
}

}  // namespace cv::test
