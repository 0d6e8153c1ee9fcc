// Every file the program writes for the user, over a disk that is full: the exports
// (article archive, CSV, PDF, MHTML, compiled help), a review's file and the settings
// files. A file that was there keeps its bytes, no new file (partial, empty or
// temporary) is left in the folder, and what the user is told names the full disk
// and the file, once.
// Each case runs on a small file system of its own filled to the last byte, where the
// test may mount one, and through wrapped write calls that refuse every byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "export_cases.h"
#include "full_disk_shim.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "reviews/manager_model.h"
#include "store/options_data.h"
#include "store/timer_data.h"

namespace cv::test {
namespace {

class FullDiskExports : public ExportWorld {
 public:
  // The settings files live in the data folder: the target's folder is made the data
  // folder while they are saved.
  std::string SavedInFolderOf(const std::string& target, const std::function<bool(int*)>& save) {
    SetDataFolder(target.substr(0, target.rfind('/') + 1));
    int error = 0;
    const bool saved = save(&error);
    SetDataFolder(dir_);
    return saved ? "" : FileNotWrittenText(target, error);
  }
};

// The exports, a review's file and the settings files.
std::vector<ExportCase> AllCases(int32_t review, const std::string& compiler) {
  std::vector<ExportCase> cases = UserFileExports(compiler, FullDiskExports::Pages());
  const auto settings = [](const std::function<bool(int*)>& save) {
    return [save](ExportWorld& w, const std::string& target) {
      return static_cast<FullDiskExports&>(w).SavedInFolderOf(target, save);
    };
  };
  cases.push_back({"review file", "Economia.cvq", [review](ExportWorld&, const std::string& target) {
                     int error = 0;
                     return ExportManagedFile(kManageReviews, review, target, &error)
                                ? std::string()
                                : FileNotWrittenText(target, error);
                   }});
  cases.push_back({"settings file Options", "Options", settings([](int* error) { return g_Options.Save(error); })});
  cases.push_back({"settings file Timer", "Timer", settings([](int* error) { return g_Timer.Save(error); })});
  return cases;
}

// The names in the folder, without the filler and the settings' lock files (which are
// made once and hold no data).
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name == FullDiskFolder::kFiller || name.ends_with(".lock")) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FullDiskExports, AFileTheFullDiskRefusesLeavesTheOldOneAsItWasAndNoNewOneAndSaysTheDiskIsFull) {
  const std::string diskFull = LoadResString(kTextWriteDiskFull);
  ASSERT_FALSE(diskFull.empty());
  const std::string oldBytes = "the file as it was before the export\n";
  for (const FullDiskFolder::Kind kind : {FullDiskFolder::kSmallFileSystem, FullDiskFolder::kWrappedCalls}) {
    const std::string kindName = kind == FullDiskFolder::kSmallFileSystem ? "small file system" : "wrapped calls";
    FullDiskFolder disk(PrivateTempFolder() + "full_disk_exports", kind);
    if (!disk.usable()) {
      std::printf("[ note ] the %s variant is left out: %s\n", kindName.c_str(), disk.why().c_str());
      continue;
    }
    for (const ExportCase& c : AllCases(review_, compiler_)) {
      for (const bool existing : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (existing ? ", over a file that is there" : ", a new name") + ", " +
                     kindName);
        const std::string target = disk.path() + "/" + c.file;
        ::unlink(target.c_str());
        if (existing) {
          ASSERT_TRUE(WriteBufferToFile(target, oldBytes));
        }
        disk.Fill();
        const std::string told = c.run(*this, target);
        disk.Free();
        EXPECT_NE(told.find(diskFull), std::string::npos) << "told: " << told;
        // The file is named once, by the message, not again by the reason it gives.
        size_t named = 0;
        for (size_t at = told.find(target); at != std::string::npos; at = told.find(target, at + 1)) ++named;
        EXPECT_EQ(named, 1u) << "told: " << told;
        if (existing) {
          EXPECT_EQ(ReadFileToString(target), oldBytes) << "the old file keeps its bytes";
          EXPECT_EQ(Listing(disk.path()), std::vector<std::string>{c.file}) << "nothing else is left";
        } else {
          EXPECT_EQ(Listing(disk.path()), std::vector<std::string>{}) << "no file, not even an empty one";
        }
        // With room again the same export is written whole in the file's place.
        EXPECT_EQ(c.run(*this, target), "");
        const std::string written = ReadFileToString(target);
        EXPECT_FALSE(written.empty());
        EXPECT_NE(written, oldBytes);
        EXPECT_EQ(Listing(disk.path()), std::vector<std::string>{c.file});
        ::unlink(target.c_str());
      }
    }
  }
}

}  // namespace
}  // namespace cv::test
