// The database object: the engine context and one wrapper per table, the engine's
// error routine as the program wants it, and the compaction of the tables at close.
//
// The fatal case of the error routine shows text 500 through an injectable notice and
// ends the program through an injectable exit, so that the core needs no GUI and
// tests can watch it without exiting.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/folders.h"
#include "platform/xbase/xbase.h"
#include "store/cb_article.h"
#include "store/cb_tables.h"

namespace cv {

// ---- engine error routine ----
// The notice shows a text to the user (default: standard error); the exit ends the
// process (default: "EXITING APPLICATION" on standard error and an immediate exit).
void SetFatalNotice(std::function<void(const std::string& title, const std::string& text)> notice);
void SetFatalExit(std::function<void(const std::string& reason)> exit_fn);
// Called by the engine for every error it reports: keeps the code in the context and
// takes the fatal exit on the severe codes (-910, -920, -940, -950, -970).
int EngineError(xbase::Engine* engine, int code, long extra, const std::string& text);
void EngineFatalExit(xbase::Engine* engine);
// Installs EngineError as the engine's error routine.
void InstallEngineErrorRoutine(xbase::Engine& engine);

// ---- compaction of the article table at close ----
struct CompactionEnv {
  // Modifier keys held by the user (Ctrl: compact nothing; Shift: full compaction).
  std::function<bool()> ctrlDown = [] { return false; };
  std::function<bool()> shiftDown = [] { return false; };
  // The random source of the occasional pack (0..32767); seeded with the time by default.
  std::function<int()> random;
};
// The UI of the compaction: the status text and the progress bar (both optional), and
// who hears of a compaction that was due and could not be done (the table refused to
// open for writing, a write of the pack or the memo compression failed), with the
// words of the log line that says why.
struct CompactionUi {
  std::function<void(const std::string&)> status;
  std::function<void()> showProgress;
  xbase::ProgressSink* progress = nullptr;
  std::function<void(const std::string&)> failed;
};
// 0 nothing done (also when the compaction failed: the log and ui.failed say why), 1
// pack alone, 2 full compaction (pack and memo compression; the counter goes to 0).
int CompactOnClose(CCBArticle& articles, int32_t& counter, const CompactionUi& ui = {},
                   const CompactionEnv& env = CompactionEnv());

// Sets an engine context up as the program uses it: its error routine, the CDX index
// module, 64-byte memo blocks, open errors not reported.
void PrepareEngine(xbase::Engine& engine);

class CCBData {
 public:
  // Sets the engine up and binds every wrapper to its folder: the article wrapper to
  // `articleTable` (ARTICLES or ARCHIVE) in `articleFolder` (the data folder when
  // empty), the rest to `dataFolder`.
  explicit CCBData(const std::string& dataFolder = DataFolder(), const std::string& articleFolder = "",
                   const std::string& articleTable = kArticlesTable);
  // Compacts (when the switch is set) and closes; a table whose compaction was due and
  // failed is told to closeUi.failed.
  ~CCBData();
  CCBData(const CCBData&) = delete;
  CCBData& operator=(const CCBData&) = delete;

  xbase::Engine& engine() { return engine_; }

 private:
  // First, so that it outlives the wrappers that use it.
  xbase::Engine engine_;

 public:
  bool engineReady = false;
  bool compactOnClose = true;
  // Set by the start-up when its check of the article table succeeded.
  bool startupCheckDone = false;
  // The deletion counter the close compacts with (the registry value "nArticleDeteles").
  int32_t* deletionCounter = nullptr;
  CompactionUi closeUi;
  CompactionEnv closeEnv;

  CCBArticle articles;
  CCBPaper papers;
  CCBSection sections;
  CCBQuery queries;
  CCBQueryString queryStrings;
  CCBView views;
  CCBQViews qviews;
  CCBUrls urls;
  CCBRss rss;
  std::string dataFolder;
};

}  // namespace cv
