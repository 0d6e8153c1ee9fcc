/*
 * Holds the page table and runs the models of the options dialog from construction to saving. The
 * constructor fills pages_ in list order, so an index means the same page in the table, in pages_
 * and in the save order. After the pages have been shown and edited, FirstInvalidPage has to find
 * nothing before SaveAll is called, since SaveAll does not validate. The visited pages then write
 * into the shared g_Options, which SaveAll puts on disk before the host is told.
 */
#include "app/options_model.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "app/option_pages.h"
#include "app/options_host.h"
#include "platform/files.h"
#include "platform/help_contexts.h"
#include "platform/log.h"
#include "platform/string_table.h"
#include "store/options_data.h"
#include "store/password_file_notice.h"
#include "store/timer_data.h"

namespace cv {
namespace {

// Titles (string ids), parents and the guide's topics in list order.
constexpr OptionPageInfo kPages[kPageCount] = {
    {293, -1, kHelpAppearancePage},                   // Funzioni generali
    {277, kPageAppearance, kHelpBackupPage},          // Archiviazione automatica
    {294, kPageAppearance, kHelpIdentityPage},        // Dati personali
    {350, kPageAppearance, kHelpHtmlPage},            // Opzioni HTML
    {713, kPageAppearance, kHelpOutputPage},          // Personalizzazione
    {295, -1, kHelpAutomationPage},                   // Automazione
    {181, kPageAutomation, kHelpPrintingPage},        // Stampa
    {355, -1, kHelpClassificationPage},               // Classificazione automatica
    {356, kPageClassification, kHelpClassQueryPage},  // Rassegne
    {178, -1, kHelpConnectionPage},                   // Connessione
    {179, kPageConnection, kHelpMailPage},            // Impostazioni e-mail
    {124, -1, kHelpPublishPage},                      // Pubblicazione
};

// Not owned: InstallOptionsHost only stores the pointer, so the installer must keep the host alive
// and install null before destroying it.
OptionsHost* g_host = nullptr;

// A settings file that was not kept, with the reason the disk gave (none when the file
// was written and something else of it could not be kept).
std::string SaveFailureLine(const std::string& path, int error) {
  return error != 0 ? path + ": " + WriteFailureText(error) : path;
}

}  // namespace

// The index is not checked and must lie between 0 and kPageCount - 1.
const OptionPageInfo& PageInfo(int index) { return kPages[index]; }

int StartPageIndex(int startPage) {
  switch (startPage) {
    case 1:
    case 10:
      return kPageConnection;
    case 2:
      return kPageAutomation;
    case kStartAtPublishing:
      return kPagePublish;
    default:
      return kPageAppearance;
  }
}

// Differs from the list order: HTML is saved before identity, and the two classification pages
// come last, after publishing.
const std::vector<int>& PageSaveOrder() {
  static const std::vector<int> order = {kPageAppearance, kPageHtml,       kPageIdentity,   kPageOutput,
                                         kPageBackup,     kPageAutomation, kPagePrinting,   kPageConnection,
                                         kPageMail,       kPagePublish,    kPageClassification, kPageClassQuery};
  return order;
}

std::string CheckIntInRange(const std::string& text, long low, long high, long& value) {
  const std::string message =
      "Inserire un numero intero compreso tra " + std::to_string(low) + " e " + std::to_string(high) + ".";
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  const std::string digits = text.substr(begin, end - begin);
  if (digits.empty()) return message;
  // strtol sets errno on overflow but never clears it, so an older error would otherwise reject a
  // good number.
  errno = 0;
  char* stop = nullptr;
  const long v = std::strtol(digits.c_str(), &stop, 10);
  // Anything left after the digits is refused: "12a" stops at the a, and "0x10" at the x because
  // the base is 10. Only past this line is value written.
  if (errno != 0 || stop == digits.c_str() || *stop != '\0' || v < low || v > high) return message;
  value = v;
  return {};
}

// The equal sizes make b[i] valid for each i. The casts are needed because tolower is undefined
// for negative char values, which bytes above 127 can be.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

OptionsController::OptionsController(OptionsHost& host, PageFactory factory) : host_(host) {
  if (!factory) factory = MakeOptionPage;
  for (int i = 0; i < kPageCount; ++i) pages_.push_back(factory(i, host));
  // Runs after the loop because wiring needs every page to exist already.
  WireOptionPages(*this);
}

OptionsController::~OptionsController() = default;

std::string OptionsController::PageTitle(int index) const { return LoadResString(kPages[index].titleId); }

std::optional<OptionsController::Invalid> OptionsController::FirstInvalidPage() const {
  for (int i = 0; i < kPageCount; ++i) {
    const COptDialog& page = *pages_[static_cast<size_t>(i)];
    // A page never visited was not loaded, so its members do not reflect the settings and must be
    // neither checked nor saved.
    if (!page.m_bVisited) continue;
    std::string message = page.Validate();
    if (!message.empty()) return Invalid{i, std::move(message)};
  }
  return std::nullopt;
}

int OptionsController::SaveAll(int startPage) {
  saveFailures_.clear();
  PasswordFileNotice notice;
  for (int index : PageSaveOrder()) {
    COptDialog& page = Page(index);
    if (!page.m_bVisited) continue;
    page.SaveSettings();
    int error = 0;
    // The schedule is written only when the automation page was visited, right after that page has
    // saved its values.
    if (index == kPageAutomation && !g_Timer.Save(&error))
      saveFailures_.push_back(SaveFailureLine(CTimerData::FilePath(), error));
  }
  int result = 0;
  for (const auto& page : pages_) result |= page->m_nRefresh;
  int error = 0;
  // Must follow the page loop, which fills g_Options. It runs even when no page was visited.
  if (!g_Options.Save(&error)) saveFailures_.push_back(SaveFailureLine(COptionsData::FilePath(), error));
  for (const auto& page : pages_)
    for (const std::string& failure : page->SaveFailures()) saveFailures_.push_back(failure);
  for (const std::string& failure : saveFailures_) LogLine("a setting could not be kept: " + failure);
  secretFileNotice_ = notice.Take();
  host_.ApplySavedSettings();
  // Comes after the files are written, because the agent reads them again when notified.
  host_.NotifyAgent(g_Options.autoDownload);
  // Replaces the combined refresh bits instead of adding to them: 3 becomes 1.
  if (startPage == 10) result = 1;
  return result;
}

OptionsHost* TheOptionsHost() { return g_host; }
void InstallOptionsHost(OptionsHost* host) { g_host = host; }

}  // namespace cv
