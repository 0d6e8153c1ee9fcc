// The windowed program met with a damaged article table, as a user meets it: the
// question "L'archivio è corrotto", answered "Procedi", and the repair behind its wait
// window, while the disk refuses one of the repair's steps (the engine's write and sync
// seams, armed in the program: the header the copy is read through, the copy of the
// records, a sync of what the copy wrote). The program itself runs as a process of its
// own (this test program started again as the program, with a driver inside that
// clicks "Procedi", reads each box and answers it with Enter, and closes the main
// window when it comes).
//
// Checked: one box after the question, saying the repair was refused and why and that
// the archive was left as it was; the log's line saying the same once; the table's
// files byte for byte as before; no main window and a failure exit. And on a sound
// disk: no box, the main window, every article there and the text memo still marked
// as a field of bytes.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/run_controller.h"
#include "app/shell_context.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal_watch.h"
#include "app/ui/shell_app.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "platform/settings_store.h"
#include "platform/string_table.h"
#include "repair_refusals.h"
#include "private_home.h"
#include "refused_rename.h"
#include "run_tables.h"
#include "spawn_program.h"
#include "store/cb_data.h"
#include "store/registry.h"
#include "store/table_repair.h"
#include "x_desktop.h"

namespace cv::test {
namespace {

// ---- the driven program (a child process) ----

void Status(const std::string& file, const std::string& line) { std::ofstream(file, std::ios::app) << line << "\n"; }

template <class T>
T* ShownTopLevel() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* t = dynamic_cast<T*>(w); t && t->IsShown()) return t;
  return nullptr;
}

// What the screen shows, saved as "<CV_SCREENSHOT_DIR>/<name>.png".
void PhotographScreen(const std::string& name) {
  MakeDirs(CV_SCREENSHOT_DIR);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!shot) return;
  gdk_pixbuf_save(shot, (std::string(CV_SCREENSHOT_DIR) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
}

// Answers what the program shows, as a user does, and writes down each step.
class RepairDriver {
 public:
  // The screen is photographed as each window is answered, into "repair_<photo>_<n>".
  RepairDriver(std::string status, std::string photo) : status_(std::move(status)), photo_(std::move(photo)) {
    g_timeout_add(100, &RepairDriver::Tick, this);
  }

 private:
  static gboolean Tick(gpointer data) { return static_cast<RepairDriver*>(data)->Step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }

  bool Step() {
    // The boxes and the question; a wait window is left to its work.
    wxDialog* top = ModalDialogs::Top();
    if (top && !dynamic_cast<wxMessageDialogBase*>(top) && !top->FindWindow(wxID_OK)) top = nullptr;
    if (top != shown_) {
      shown_ = top;
      tries_ = 0;
      if (top) {
        auto* box = dynamic_cast<wxMessageDialogBase*>(top);
        std::string text = (box ? box->GetMessage() : top->GetTitle()).utf8_str().data();
        for (char& c : text)
          if (c == '\n') c = ' ';
        Status(status_, std::string(box ? "box: " : "dialog: ") + text);
      }
    }
    if (top) {
      // Once shown, answered: "Procedi" clicked on the question, Enter on a box; again
      // every two seconds until it closes.
      if (tries_++ % 20 != 10) return true;
      if (tries_ == 11) PhotographScreen("repair_" + photo_ + "_" + std::to_string(++photos_));
      wxUIActionSimulator sim;
      if (wxWindow* proceed = dynamic_cast<wxMessageDialogBase*>(top) ? nullptr : top->FindWindow(wxID_OK)) {
        const wxRect r = proceed->GetScreenRect();
        sim.MouseMove(r.GetX() + r.GetWidth() / 2, r.GetY() + r.GetHeight() / 2);
        sim.MouseClick();
      } else {
        sim.Char(WXK_RETURN);
      }
      return true;
    }
    if (auto* frame = ShownTopLevel<CMainFrame>(); frame && !closing_) {
      closing_ = true;
      Status(status_, "main window");
      frame->Close();
    }
    return true;
  }

  std::string status_, photo_;
  wxDialog* shown_ = nullptr;
  int tries_ = 0, photos_ = 0;
  bool closing_ = false;
};

int DriveRepair(int argc, char** argv) {
  const std::string status = argv[2];
  const std::string step = argv[4];
  for (const RepairRefusal& refusal : kRepairRefusals)
    if (step == refusal.name) ArmRepairRefusal(refusal);
  InstallDownloadRunController();
  if (argc >= 6 && std::string(argv[5]) == "-DOGO") {
    // The unattended run: no window, nothing to answer.
    const int code = RunUnattendedProcess(ParseCommandLine({"-DOGO", "-DATA=" + std::string(argv[3])}));
    Status(status, "ended " + std::to_string(code));
    return code;
  }
  std::string photo = step.empty() ? "sound_disk" : step;
  // A start the test names for its photographs.
  if (const char* named = std::getenv("CV_REPAIR_PHOTO"); named != nullptr && *named != '\0') photo = named;
  std::replace(photo.begin(), photo.end(), ' ', '_');
  RepairDriver driver(status, photo);
  char* programArgv[] = {argv[0], nullptr};
  const int code = RunWindowedProcess(ParseCommandLine({"-DATA=" + std::string(argv[3])}), 1, programArgv);
  Status(status, "ended " + std::to_string(code));
  return code;
}

// ---- the test ----

class ProgramRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = PrivateTempFolder() + "program-repair/";
    std::filesystem::remove_all(root_);
    ASSERT_TRUE(MakeDirs(root_ + "run/", 0700));
    ::setenv("XDG_RUNTIME_DIR", (root_ + "run").c_str(), 1);
    ::setenv("CLIPVANE_REGISTRY_FILE", (root_ + "registry").c_str(), 1);
    SettingsStore store(root_ + "registry");
    // No central server is asked for anything: a port where nobody listens, and no
    // notice of it.
    ASSERT_TRUE(store.Set(kProductKey, "DefaultServerHost", RegValue::Str("127.0.0.1:9")));
    ASSERT_TRUE(store.Set(kProductKey, "hideNoNetPopup", RegValue::Dword(1)));
    // A desktop as a user has it: a window manager frames the question and the boxes.
    std::string why;
    managed_ = gtk_init_check(nullptr, nullptr) && EnsureWindowManager(&why);
    if (!managed_) std::fprintf(stderr, "no window manager: %s\n", why.c_str());
    // An agent that is there and answers, so that the program starts none.
    agent_ = ChannelServer::Start(EndpointSocketPath(kAgentEndpoint),
                                  [](const ChannelMessage&, ChannelServer::Reply reply) { reply(0); });
    ASSERT_NE(agent_, nullptr);
  }
  void TearDown() override {
    agent_.reset();
    if (managed_) StopWindowManager();
    ::unsetenv("CLIPVANE_REGISTRY_FILE");
    std::filesystem::remove_all(root_);
  }

  // A data folder whose article table holds the articles and whose data file's header
  // no longer opens.
  std::string DamagedDataFolder(const std::string& name) {
    const std::string data = root_ + name + "/";
    EXPECT_TRUE(MakeDirs(data, 0700));
    EXPECT_TRUE(WriteFileAtomic(data + "Papers.cfg",
                                ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or("")));
    {
      CCBData db(data);
      db.compactOnClose = false;
      EXPECT_EQ(testing::CreateRunTables(db), nullptr);
      EXPECT_TRUE(FillArticlesForRepair(db.articles));
    }
    std::string dbf = ReadWholeFile(data + "ARTICLES.DBF").value_or("");
    EXPECT_GT(dbf.size(), 12u);
    dbf[10] = 2;  // a record length shorter than the fields
    dbf[11] = 0;
    EXPECT_TRUE(WriteFileAtomic(data + "ARTICLES.DBF", dbf));
    return data;
  }

  struct Run {
    int exit = -1;
    std::vector<std::string> status;
    std::string log;
  };

  // This test program started again as the windowed program on `data` (the unattended
  // run with `dogo`), the disk refusing the repair `step` ("" for none) and the renames
  // onto files whose path ends with `refusedRename` ("" for none); ended when it takes
  // more than 180 s.
  Run RunProgram(const std::string& data, const std::string& step, const std::string& refusedRename = "",
                 bool dogo = false, const std::string& photo = "") {
    const std::string status = root_ + "status.txt", errors = root_ + "stderr.txt";
    ::unlink(status.c_str());
    char self[4096] = {};
    Run run;
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return run;
    std::vector<std::string> args = {"--drive-repair", status, data, step};
    if (dogo) args.push_back("-DOGO");
    const pid_t program =
        SpawnProgram(self, args,
                     {{kRefusedRenameVariable, refusedRename.empty() ? std::string()
                                                                     : RefusedRenameSetting({refusedRename}, EIO)},
                      {"CV_REPAIR_PHOTO", photo}},
                     errors);
    if (program <= 0) return run;
    int exitStatus = 0;
    bool ended = false;
    for (int i = 0; i < 1800 && !ended; ++i) {
      ended = ::waitpid(program, &exitStatus, WNOHANG) == program;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
      ::kill(program, SIGKILL);
      ::waitpid(program, nullptr, 0);
    } else if (WIFEXITED(exitStatus)) {
      run.exit = WEXITSTATUS(exitStatus);
    }
    std::istringstream lines(ReadWholeFile(status).value_or(""));
    for (std::string line; std::getline(lines, line);) run.status.push_back(line);
    run.log = ReadWholeFile(errors).value_or("");
    return run;
  }

  std::string root_;
  bool managed_ = false;
  std::unique_ptr<ChannelServer> agent_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += "\n  " + l;
  return all;
}

TEST_F(ProgramRepair, ARepairTheDiskStopsSaysSoInOneBoxAndLeavesTheTableAsItWas) {
  const std::string question = "dialog: " + std::string(Cp1252ToUtf8(LoadResString(kCorruptTextTitle)));
  for (const RepairRefusal& step : kRepairRefusals) {
    SCOPED_TRACE(std::string("stopped ") + step.name);
    const std::string data = DamagedDataFolder(std::string("data-") + std::to_string(&step - kRepairRefusals));
    std::map<std::string, std::optional<std::string>> before;
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) before[ext] = ReadWholeFile(data + "ARTICLES" + ext);
    const Run run = RunProgram(data, step.name);
    const std::string seen = Joined(run.status) + "\n--- the program's log ---\n" + run.log;
    ASSERT_FALSE(run.status.empty()) << seen;
    EXPECT_EQ(run.status[0], question) << seen;
    std::vector<std::string> boxes;
    for (const std::string& line : run.status)
      if (line.rfind("box: ", 0) == 0) boxes.push_back(line);
    EXPECT_EQ(boxes.size(), 1u) << "one box after the question" << seen;
    for (const std::string& box : boxes) {
      EXPECT_NE(box.find(step.words), std::string::npos) << seen;
      EXPECT_NE(box.find("rimasto com'era"), std::string::npos) << seen;
      EXPECT_EQ(box.find("corrotto"), std::string::npos) << seen;
    }
    EXPECT_EQ(std::count(run.status.begin(), run.status.end(), "main window"), 0) << seen;
    EXPECT_NE(run.exit, 0) << seen;
    // The reason in the system's words of the program's language, said once.
    int said = 0;
    std::istringstream log(run.log);
    for (std::string line; std::getline(log, line);)
      said += line.rfind("Clipvane: the repair of the table ARTICLES stopped (", 0) == 0 &&
              line.find("): the table was left as it was") != std::string::npos;
    EXPECT_EQ(said, 1) << seen;
    for (const auto& [ext, bytes] : before)
      EXPECT_EQ(ReadWholeFile(data + "ARTICLES" + ext), bytes) << "ARTICLES" << ext << " was changed" << seen;
  }
  // On a sound disk the repair completes without a box and the main window comes.
  const std::string data = DamagedDataFolder("data-sound");
  const Run run = RunProgram(data, "");
  const std::string seen = Joined(run.status) + "\n--- the program's log ---\n" + run.log;
  EXPECT_EQ(run.status, (std::vector<std::string>{question, "main window", "ended 0"})) << seen;
  CCBData db(data);
  db.compactOnClose = false;
  EXPECT_EQ(ArticlesAfterRepair(db.articles), "") << seen;
}

// A repair whose copy the disk would not rename onto one part of the table (the
// index, the memo or the data file): the start says in one box that it completes at
// the next start. The next start, the rename still refused, asks nothing, shows one box
// saying that the repair is still pending and why, opens no main window, fails, and
// leaves the table, its copy and the swap's marker byte for byte as they were; so does
// an unattended run, which says so in its log. The start after them, on a disk that
// renames again, completes the swap without a word and opens the main window over every
// article and its page.
TEST_F(ProgramRepair, ARepairWhoseSwapTheDiskStillRefusesStopsEveryStartUntilOneCanCompleteIt) {
  const std::string question = "dialog: " + std::string(Cp1252ToUtf8(LoadResString(kCorruptTextTitle)));
  auto inOneLine = [](std::string text) {
    for (char& c : text)
      if (c == '\n') c = ' ';
    return text;
  };
  const std::string pendingBox = "box: " + inOneLine(Cp1252ToUtf8(RepairPendingText()));
  const std::string stillPendingBox = "box: " + inOneLine(Cp1252ToUtf8(LoadResStringWith(1188, {WriteFailureText(EIO)})));
  const std::string said = "Clipvane: the table ARTICLES is not used: its repaired copy CBTEMP_ARTICLES could not take "
                           "its place (";
  for (const ArticleTablePart& part : kArticleTableParts) {
    SCOPED_TRACE(std::string("the rename onto ") + part.name + " refused");
    const std::string data = DamagedDataFolder(std::string("pending-") + std::to_string(&part - kArticleTableParts));
    const std::string photo = std::string("swap_refused_") + (part.ending + 10);  // "CDX", "FPT", "DBF"
    const Run repair = RunProgram(data, "", part.ending, false, photo + "_repair");
    std::string seen = Joined(repair.status) + "\n--- the program's log ---\n" + repair.log;
    ASSERT_EQ(repair.status, (std::vector<std::string>{question, pendingBox, "ended 1"})) << seen;
    auto files = [&data] {
      std::map<std::string, std::optional<std::string>> out;
      for (const auto& e : std::filesystem::directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        if ((name.rfind("ARTICLES.", 0) == 0 && name != "ARTICLES.lck") || name.rfind("CBTEMP", 0) == 0)
          out[name] = ReadWholeFile(data + name);
      }
      return out;
    };
    const auto pending = files();
    ASSERT_EQ(pending.count("CBTEMP_ARTICLES.SWP"), 1u) << seen;
    for (const bool dogo : {false, true}) {
      SCOPED_TRACE(dogo ? "the unattended run" : "the windowed start");
      const Run again = RunProgram(data, "", part.ending, dogo, photo + "_again");
      seen = Joined(again.status) + "\n--- the program's log ---\n" + again.log;
      if (dogo) {
        EXPECT_EQ(again.status, (std::vector<std::string>{"ended 1"})) << seen;
      } else {
        EXPECT_EQ(again.status, (std::vector<std::string>{stillPendingBox, "ended 1"})) << seen;
      }
      EXPECT_NE(again.exit, 0) << seen;
      EXPECT_NE(again.log.find(said), std::string::npos) << seen;
      EXPECT_EQ(again.log.find(said), again.log.rfind(said)) << "said twice" << seen;
      EXPECT_EQ(files(), pending) << "the table, its copy or the marker changed" << seen;
    }
    const Run completed = RunProgram(data, "", "", false, photo + "_completed");
    seen = Joined(completed.status) + "\n--- the program's log ---\n" + completed.log;
    EXPECT_EQ(completed.status, (std::vector<std::string>{"main window", "ended 0"})) << seen;
    for (const auto& [name, bytes] : files()) EXPECT_NE(name.rfind("CBTEMP", 0), 0u) << name << " is left" << seen;
    CCBData db(data);
    db.compactOnClose = false;
    EXPECT_EQ(ArticlesAfterRepair(db.articles), "") << seen;
  }
}

}  // namespace
}  // namespace cv::test

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--drive-repair") return cv::test::DriveRepair(argc, argv);
  cv::test::UsePrivateProgramHome("program-repair-home");
  ::setenv("TZ", "Europe/Rome", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
