// The user guide's context numbers and how a number becomes a page of the guide.
//
// Every window that offers help (F1, Shift+F1, the "&Guida" buttons, the help menu)
// names one of the numbers below; the guide's project file ("clipvane.hhp") maps each
// number to a page through its [MAP] section ("#define IDH_NAME number") and its
// [ALIAS] section ("IDH_NAME=page.html"). Most numbers follow the help convention of
// the dialog templates: 0x20000 plus the template number; the rest are the topics the
// windows have always asked for. The windows call ShowHelp(number); the program
// installs the viewer that shows it (SetHelpHandler), so that this module stays free
// of any window code. Without a viewer a request is only logged.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

inline constexpr int kHelpResourceBase = 0x20000;

// The help contexts of the program's windows.
enum HelpContext : int {
  kHelpFind = 18,                           // "Trova nell'archivio"
  kHelpOptions = 23,                        // the options dialog as a whole
  kHelpMainWindow = kHelpResourceBase + 128,  // the main window
  kHelpCategoryEditor = kHelpResourceBase + 165,
  kHelpReviewManager = kHelpResourceBase + 173,
  kHelpFilterManager = kHelpResourceBase + 174,
  kHelpPrintingPage = kHelpResourceBase + 183,  // 131255
  kHelpChooseDate = kHelpResourceBase + 331,
  kHelpMoveArticles = kHelpResourceBase + 343,
  kHelpMailAutomation = kHelpResourceBase + 345,
  kHelpMailPage = kHelpResourceBase + 2022,        // 133094
  kHelpAppearancePage = kHelpResourceBase + 2023,  // 133095
  kHelpAutomationPage = kHelpResourceBase + 2024,  // 133096
  kHelpConnectionPage = kHelpResourceBase + 2025,  // 133097
  kHelpIdentityPage = kHelpResourceBase + 2026,
  kHelpPublishMany = kHelpResourceBase + 2054,
  kHelpModifyArticle = kHelpResourceBase + 2055,
  kHelpArticleEditor = kHelpResourceBase + 334,  // the article editor
  kHelpBackupPage = kHelpResourceBase + 2056,
  kHelpOutputPage = kHelpResourceBase + 2059,
  kHelpHtmlPage = kHelpResourceBase + 2068,
  kHelpClassificationPage = kHelpResourceBase + 2069,
  kHelpClassQueryPage = kHelpResourceBase + 2071,
  kHelpReviewFeeds = kHelpResourceBase + 2075,  // 133147, the review's "Rss" page
  kHelpPublishPage = 133108,
  kHelpFilterSheet = 196776,
  kHelpSubscriptions = 196786,
  kHelpReviewKeywords = 198635,
  kHelpReviewSources = 198638,
  kHelpReviewSections = 198639,
  kHelpReviewAddresses = 198643,
  // The panes and the categories window, for Shift+F1 on the control under focus.
  kHelpTreePane = 0x50000 + 1,
  kHelpListPane = 0x50000 + 2,
  kHelpArticlePane = 0x50000 + 3,
  kHelpCategoryWindow = 0x50000 + 4,
};

struct HelpContextInfo {
  int number;
  const char* name;  // the project file's name for it ("IDH_MAIN")
};
// Every context the program uses, each once.
const std::vector<HelpContextInfo>& ProgramHelpContexts();

// The parts of a help project file that the program reads.
struct HelpProject {
  std::map<std::string, std::string> options;  // [OPTIONS], keys in lower case
  std::vector<std::string> files;              // [FILES]
  std::map<std::string, int> map;              // [MAP]: name -> number
  std::map<std::string, std::string> aliases;  // [ALIAS]: name -> page
  // The page of a context number; none when the project does not map it.
  std::optional<std::string> PageOf(int context) const;
  // The number -> page table of [MAP] joined with [ALIAS].
  std::map<int, std::string> ContextPages() const;
  // "Default topic" of [OPTIONS], else the first file.
  std::string DefaultTopic() const;
};
// Reads a project file's text (sections in any order; ";" starts a comment line;
// unknown sections are ignored; numbers may be decimal or 0x hexadecimal).
HelpProject ParseHelpProject(std::string_view text);

// Where the guide's book is: "clipvane.htb" beside the program, else in the "help"
// folder of the resources (an installed tree), else where the build made it.
std::string HelpBookPath();
// The message shown when the book is missing or cannot be read.
std::string HelpBookUnavailableText(const std::string& path);

// The windows' one way to the guide: shows the page of `context`.
void ShowHelp(int context);
// Installs the viewer (null: requests are only logged).
void SetHelpHandler(std::function<void(int context)> handler);

}  // namespace cv
