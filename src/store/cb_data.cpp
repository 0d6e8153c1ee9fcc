/*
 * Binds the table wrappers to one shared engine, turns certain engine errors into the end of the
 * program, and compacts tables when the set is destroyed. The constructor prepares the engine
 * first, so its error routine and index support are in place before a wrapper is set up on it.
 * From then on an engine error passes through EngineError, which either hands the code back or
 * goes on to EngineFatalExit. The destructor runs CompactOnClose for the articles and
 * PackIfModified for the other tables; a failure there is logged and reported, and the remaining
 * tables still get their turn.
 */
#include "store/cb_data.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/log.h"
#include "platform/string_table.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/write_seam.h"
#include "store/archive_access.h"
#include "store/registry_settings.h"

namespace cv {

namespace {

// Guards both callbacks below, which may be set on one thread while another is ending the program.
std::mutex g_fatal_mutex;
std::function<void(const std::string&, const std::string&)> g_notice;
std::function<void(const std::string&)> g_exit;

}  // namespace

void SetFatalNotice(std::function<void(const std::string&, const std::string&)> notice) {
  std::lock_guard<std::mutex> g(g_fatal_mutex);
  g_notice = std::move(notice);
}

void SetFatalExit(std::function<void(const std::string&)> exit_fn) {
  std::lock_guard<std::mutex> g(g_fatal_mutex);
  g_exit = std::move(exit_fn);
}

void EngineFatalExit(xbase::Engine* engine) {
  if (engine != nullptr) engine->CloseAll();
  std::string text = LoadResString(500);
  if (text.size() > 511) text.resize(511);
  std::function<void(const std::string&, const std::string&)> notice;
  std::function<void(const std::string&)> exit_fn;
  {
    // The callbacks are copied under the lock and called after it is released: the mutex is not
    // recursive, so a callback that set a new one would otherwise deadlock.
    std::lock_guard<std::mutex> g(g_fatal_mutex);
    notice = g_notice;
    exit_fn = g_exit;
  }
  if (notice) {
    notice(kProductName, text);
  } else {
    std::fprintf(stderr, "Clipvane: %s\n", text.c_str());
  }
  // With an exit callback this function returns, and EngineError then returns its code to the
  // engine. Without one, _Exit ends the process at once, running no destructors and so no
  // compaction.
  if (exit_fn) {
    exit_fn("EXITING APPLICATION");
    return;
  }
  std::fprintf(stderr, "EXITING APPLICATION\n");
  std::_Exit(EXIT_FAILURE);
}

int EngineError(xbase::Engine* engine, int code, long extra, const std::string& text) {
  (void)text;
  if (engine != nullptr) engine->SetErrorCode(code, extra);
  switch (code) {
    case -910:
    case -920:
    case -940:
    case -950:
    case -970:
      EngineFatalExit(engine);
      break;
    default:
      break;
  }
  return code;
}

void InstallEngineErrorRoutine(xbase::Engine& engine) {
  engine.SetErrorRoutine([](xbase::Engine& e, int code, long extra, const std::string& text) {
    return EngineError(&e, code, extra, text);
  });
}

namespace {

// A compaction that was due and could not be done: the table keeps its records as they
// were (the new files are written beside it), and whoever closes hears why.
void TellCompactionFailed(const CCBFile& table, const CompactionUi& ui, const std::string& why) {
  const std::string line = "the table " + table.TableName() + " was not compacted: " + why;
  LogLine(line);
  if (ui.failed) ui.failed(line);
}

}  // namespace

// Returns 0 when nothing was done or a step failed, 1 after a pack alone, 2 after a pack with memo
// compression. Ctrl is asked first and wins over Shift.
int CompactOnClose(CCBArticle& articles, int32_t& counter, const CompactionUi& ui, const CompactionEnv& env) {
  if (env.ctrlDown && env.ctrlDown()) return 0;
  // With an estimated 3000 records, the 1001st deletion makes a full compaction due. The unsigned
  // cast makes a negative counter count as huge, so it also leads to a full one.
  bool full = (env.shiftDown && env.shiftDown()) || articles.EstimateRecordCount() / 3 < counter ||
              static_cast<uint32_t>(counter) > 11999u;
  bool packOnly = false;
  if (!full && articles.modified()) {
    int r = 0;
    if (env.random) {
      r = env.random();
    } else {
      std::srand(static_cast<unsigned>(std::time(nullptr)));
      r = std::rand() & 0x7FFF;
    }
    // True for r up to 2730 (2730 * 3 = 8190), so with r in 0..32767 about one close in twelve
    // packs a modified table.
    packOnly = r * 3 / 8192 == 0;
  }
  if (!full && !packOnly) return 0;
  if (!articles.Open(0)) {
    const int error = articles.repair_refused() != 0 ? articles.repair_refused() : articles.system_error();
    TellCompactionFailed(articles, ui, error != 0 ? std::strerror(error) : TableErrorText(articles.last_error()));
    return 0;
  }
  if (ui.status) ui.status(LoadResString(7));
  if (ui.showProgress) ui.showProgress();
  xbase::Table& t = *articles.table();
  int rc = t.Pack(ui.progress);
  if (full && rc == 0) {
    if (ui.status) ui.status(LoadResString(6));
    rc = t.CompressMemo(ui.progress);
    // Reset only once both steps succeeded; after a failure the count stays and keeps the
    // compaction due.
    if (rc == 0) counter = 0;
  }
  // Read before CloseTable, since `t` refers to the table being closed.
  int error = t.SystemError();
  // The rebuilt index reaches the disk at the close: a close that fails leaves the
  // compaction unfinished (the next open repairs the index).
  if (!articles.CloseTable() && rc == 0) {
    rc = articles.last_error();
    error = xbase::io::LastSystemError();
  }
  articles.Close();
  if (rc != 0) {
    TellCompactionFailed(articles, ui, error != 0 ? std::strerror(error) : xbase::ErrorText(rc));
    return 0;
  }
  articles.set_modified(false);
  return full ? 2 : 1;
}

void PrepareEngine(xbase::Engine& engine) {
  InstallEngineErrorRoutine(engine);
  xbase::InstallCdxIndex(engine);
  xbase::Settings& s = engine.settings();
  s.memo_block_size = 64;
  s.report_open_errors = false;
}

CCBData::CCBData(const std::string& folder, const std::string& articleFolder, const std::string& articleTable)
    : dataFolder(folder) {
  PrepareEngine(engine_);
  engineReady = true;
  deletionCounter = &g_Settings.deletedArticles;
  articles.SetUpTable(&engine_, articleFolder.empty() ? dataFolder : articleFolder, articleTable);
  CCBFile* rest[] = {&papers, &sections, &queries, &queryStrings, &views, &qviews, &urls, &rss};
  for (CCBFile* w : rest) w->SetUp(&engine_, dataFolder);
}

CCBData::~CCBData() {
  if (startupCheckDone) engine_.CloseAll();
  // Nothing is compacted in an archive this process may only read.
  if (compactOnClose && !ArchiveReadOnly()) {
    // Stands in when no counter is set: at 0 it never makes a full compaction due, leaving that to
    // Shift.
    int32_t none = 0;
    CompactOnClose(articles, deletionCounter ? *deletionCounter : none, closeUi, closeEnv);
    CCBFile* rest[] = {&papers, &queries, &queryStrings, &sections, &views, &qviews, &urls, &rss};
    for (CCBFile* w : rest) {
      if (w->PackIfModified()) continue;
      const int error = w->repair_refused() != 0 ? w->repair_refused() : w->system_error();
      TellCompactionFailed(*w, closeUi, error != 0 ? std::strerror(error) : TableErrorText(w->last_error()));
    }
  }
  if (startupCheckDone) engine_.CloseAll();
  engineReady = false;
}

}  // namespace cv
