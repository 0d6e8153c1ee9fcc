/*
 * Turns a help context number into a page of the guide and passes help requests to whichever
 * viewer is installed. ParseHelpProject reads the project text line by line into a HelpProject,
 * whose methods join the number of a name with the page of the same name. ShowHelp is independent
 * of that: it hands the bare number to the handler stored by SetHelpHandler. That handler is the
 * one piece of changing shared state, and a mutex guards it.
 */
#include "platform/help_contexts.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/text_numbers.h"

namespace cv {
namespace {

std::mutex g_mutex;
std::function<void(int)> g_handler;

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: tolower is undefined for the negative values that a signed
  // char gives for bytes from 0x80 up.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<int> Number(std::string_view text) {
  const std::string s(TrimBlanks(text));
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(s.c_str(), &end, 0);
  // The whole text must be a number that fits a non-negative 32-bit int: "0x20080" gives 131200,
  // while "12abc", "-1" and a bare "0x" give nothing.
  if (end == s.c_str() || *end != '\0' || value < 0 || value > 0x7fffffff) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

const std::vector<HelpContextInfo>& ProgramHelpContexts() {
  static const std::vector<HelpContextInfo> contexts = {
      {kHelpMainWindow, "IDH_MAIN"},
      {kHelpTreePane, "IDH_TREE_PANE"},
      {kHelpListPane, "IDH_LIST_PANE"},
      {kHelpArticlePane, "IDH_ARTICLE_PANE"},
      {kHelpCategoryWindow, "IDH_CATEGORY_WINDOW"},
      {kHelpFind, "IDH_FIND"},
      {kHelpOptions, "IDH_OPTIONS"},
      {kHelpAppearancePage, "IDH_OPT_GENERAL"},
      {kHelpBackupPage, "IDH_OPT_BACKUP"},
      {kHelpIdentityPage, "IDH_OPT_IDENTITY"},
      {kHelpHtmlPage, "IDH_OPT_HTML"},
      {kHelpOutputPage, "IDH_OPT_OUTPUT"},
      {kHelpAutomationPage, "IDH_OPT_AUTOMATION"},
      {kHelpPrintingPage, "IDH_OPT_PRINTING"},
      {kHelpClassificationPage, "IDH_OPT_CLASSIFICATION"},
      {kHelpClassQueryPage, "IDH_OPT_CLASS_REVIEWS"},
      {kHelpConnectionPage, "IDH_OPT_CONNECTION"},
      {kHelpMailPage, "IDH_OPT_MAIL"},
      {kHelpPublishPage, "IDH_OPT_PUBLISH"},
      {kHelpReviewManager, "IDH_REVIEW_MANAGER"},
      {kHelpFilterManager, "IDH_FILTER_MANAGER"},
      {kHelpReviewKeywords, "IDH_REVIEW_KEYWORDS"},
      {kHelpReviewSources, "IDH_REVIEW_SOURCES"},
      {kHelpReviewSections, "IDH_REVIEW_SECTIONS"},
      {kHelpReviewAddresses, "IDH_REVIEW_ADDRESSES"},
      {kHelpReviewFeeds, "IDH_REVIEW_FEEDS"},
      {kHelpFilterSheet, "IDH_FILTER_SHEET"},
      {kHelpModifyArticle, "IDH_MODIFY_ARTICLE"},
      {kHelpArticleEditor, "IDH_ARTICLE_EDITOR"},
      {kHelpCategoryEditor, "IDH_CATEGORY_EDITOR"},
      {kHelpMoveArticles, "IDH_MOVE_ARTICLES"},
      {kHelpSubscriptions, "IDH_SUBSCRIPTIONS"},
      {kHelpMailAutomation, "IDH_MAIL_AUTOMATION"},
      {kHelpChooseDate, "IDH_PUBLISH_DATE"},
      {kHelpPublishMany, "IDH_PUBLISH_MANY"},
  };
  return contexts;
}

HelpProject ParseHelpProject(std::string_view text) {
  HelpProject project;
  // Empty until the first "[...]" line, so lines before any section match no branch and are
  // dropped.
  std::string section;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Lower(line.substr(1, line.size() - 2));
      continue;
    }
    if (section == "files") {
      project.files.emplace_back(line);
    } else if (section == "options" || section == "alias") {
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string key(TrimBlanks(line.substr(0, eq)));
      const std::string value(TrimBlanks(line.substr(eq + 1)));
      // Option keys are lowered because DefaultTopic looks for "default topic"; alias names keep
      // their case and must match the [MAP] names exactly. A repeated key replaces the earlier
      // value.
      if (section == "options") project.options[Lower(key)] = value;
      else project.aliases[key] = value;
    } else if (section == "map") {
      // "#define NAME number"
      if (line.substr(0, 7) != "#define") continue;
      // "#define IDH_MAIN 131200" leaves "IDH_MAIN 131200", which splits at the first blank.
      // Anything after the number makes Number fail, and the line is skipped.
      std::string_view rest = TrimBlanks(line.substr(7));
      const size_t space = rest.find_first_of(" \t");
      if (space == std::string_view::npos) continue;
      if (const auto number = Number(rest.substr(space))) project.map[std::string(rest.substr(0, space))] = *number;
    }
  }
  return project;
}

// Several names may share a number. The map is ordered by name, so the first name in that order
// that has an alias decides; a name without one is passed over.
std::optional<std::string> HelpProject::PageOf(int context) const {
  for (const auto& [name, number] : map) {
    if (number != context) continue;
    if (auto it = aliases.find(name); it != aliases.end()) return it->second;
  }
  return std::nullopt;
}

std::map<int, std::string> HelpProject::ContextPages() const {
  std::map<int, std::string> pages;
  for (const auto& [name, number] : map)
    if (auto it = aliases.find(name); it != aliases.end()) pages.emplace(number, it->second);
  return pages;
}

std::string HelpProject::DefaultTopic() const {
  if (auto it = options.find("default topic"); it != options.end() && !it->second.empty()) return it->second;
  return files.empty() ? std::string() : files.front();
}

std::string HelpBookPath() {
  const std::string besideProgram = ProgramFolder() + "clipvane.htb";
  if (FileExists(besideProgram)) return besideProgram;
  const std::string installed = ResourceFolder() + "help/clipvane.htb";
#ifdef CV_HELP_BOOK
  if (!FileExists(installed) && FileExists(CV_HELP_BOOK)) return CV_HELP_BOOK;
#endif
  // Returned even when no book exists there, so the result is a path to report and no proof that
  // the file can be opened.
  return installed;
}

std::string HelpBookUnavailableText(const std::string& path) {
  // \xE8 is one byte, the e with grave accent in Latin-1, so this text is not UTF-8. The space
  // after it also ends the hex escape.
  return "La guida in linea non \xE8 disponibile: il file \"" + path +
         "\" manca o \xE8 danneggiato.\nReinstallare il programma per ripristinare la guida.";
}

void ShowHelp(int context) {
  std::function<void(int)> handler;
  {
    std::lock_guard lock(g_mutex);
    // The handler is copied and then called without the lock, so a viewer may itself call ShowHelp
    // or SetHelpHandler without blocking on the mutex.
    handler = g_handler;
  }
  if (handler) handler(context);
  else LogLine("help asked for context " + std::to_string(context) + " but no viewer is installed");
}

void SetHelpHandler(std::function<void(int)> handler) {
  std::lock_guard lock(g_mutex);
  g_handler = std::move(handler);
}

}  // namespace cv
