// The options dialog without its windows: the twelve page models, the page tree they
// form, the page a caller opens first, and what OK does with them.
//
// A page model (COptDialog) holds the values of one page. LoadSettings fills it from
// the running settings the first time its page is shown during a run of the dialog
// (and marks it visited); the window moves values between the model and its controls;
// SaveSettings writes the model back. Only visited pages are saved, so a page the user
// never opened leaves its settings exactly as they were.
//
// OK runs in two steps. First every visited page is checked (Validate); a page that
// fails keeps the dialog open on that page and nothing at all is saved. Then, after
// the dialog has closed, OptionsController::SaveAll writes the pages in the fixed
// order, the schedule after "Automazione", the settings record, and tells the agent.
// Switches that the pages change take effect there and only there: a cancelled
// dialog leaves every setting as it was.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cv {

class OptionsHost;

// What the page changes ask the caller to refresh, ORed into the dialog's result.
inline constexpr int kRefreshFonts = 2;        // fonts, look: the panes are drawn again
inline constexpr int kRefreshCategories = 3;   // learning reset: rows and categories reloaded

class COptDialog {
 public:
  COptDialog(OptionsHost& host, int titleId) : host_(host), titleId_(titleId) {}
  virtual ~COptDialog() = default;
  COptDialog(const COptDialog&) = delete;
  COptDialog& operator=(const COptDialog&) = delete;

  // Members from the running settings.
  virtual void LoadSettings() = 0;
  // Members into the running settings; writes the registry values the page owns.
  virtual void SaveSettings() = 0;
  // The message for the first member out of its range, empty when all are valid.
  virtual std::string Validate() const { return {}; }
  // Runs each time the page is shown (the per-review list refills itself).
  virtual void OnShown() {}

  // Loads the page for its first showing during this run of the dialog.
  void Visit() {
    LoadSettings();
    m_bVisited = 1;
  }

  int TitleId() const { return titleId_; }
  OptionsHost& Host() const { return host_; }
  // What SaveSettings could not keep (a file, a registry value, a password).
  const std::vector<std::string>& SaveFailures() const { return failures_; }

  int m_bVisited = 0;
  int m_nRefresh = 0;

 protected:
  // Records a setting that could not be kept when `kept` is false.
  void Kept(bool kept, const std::string& what) {
    if (!kept) failures_.push_back(what);
  }

 private:
  OptionsHost& host_;
  int titleId_;
  std::vector<std::string> failures_;
};

// The twelve pages in list order, which fixes the tree.
enum OptionPageIndex : int {
  kPageAppearance,      // "Funzioni generali"
  kPageBackup,          // "Archiviazione automatica"
  kPageIdentity,        // "Dati personali"
  kPageHtml,            // "Opzioni HTML"
  kPageOutput,          // "Personalizzazione"
  kPageAutomation,      // "Automazione"
  kPagePrinting,        // "Stampa"
  kPageClassification,  // "Classificazione automatica"
  kPageClassQuery,      // "Rassegne"
  kPageConnection,      // "Connessione"
  kPageMail,            // "Impostazioni e-mail"
  kPagePublish,         // "Pubblicazione"
  kPageCount
};

struct OptionPageInfo {
  int titleId;     // string-table id of the title
  int parent;      // index of the parent page, -1 at the top
  int helpContext; // the guide's topic of the page (F1 and "&Guida")
};
// Title and parent of each page, in list order.
const OptionPageInfo& PageInfo(int index);

// The page a caller's start argument opens: 1 and 10 "Connessione", 2 "Automazione",
// kStartAtPublishing "Pubblicazione", anything else the first page.
inline constexpr int kStartAtPublishing = 11;
int StartPageIndex(int startPage);

// The order in which OK saves the pages.
const std::vector<int>& PageSaveOrder();

// "Inserire un numero intero compreso tra <low> e <high>." when `text` is not a whole
// number in that range; `value` receives the number when it is.
std::string CheckIntInRange(const std::string& text, long low, long high, long& value);

// The models of one run of the dialog, and OK's second step.
class OptionsController {
 public:
  // Builds the twelve page models over `host` (a factory may be given for tests).
  using PageFactory = std::function<std::unique_ptr<COptDialog>(int index, OptionsHost& host)>;
  explicit OptionsController(OptionsHost& host, PageFactory factory = {});
  ~OptionsController();

  COptDialog& Page(int index) { return *pages_.at(static_cast<size_t>(index)); }
  std::string PageTitle(int index) const;

  // The first visited page in list order that fails validation, with its message.
  struct Invalid {
    int page = -1;
    std::string message;
  };
  std::optional<Invalid> FirstInvalidPage() const;

  // After OK: saves the visited pages in the fixed order (the schedule after
  // "Automazione"), the settings record, applies what takes effect at once, tells the
  // agent. The dialog's result: the OR of the pages' refresh bits; 1 when the dialog
  // was opened at start page 10.
  int SaveAll(int startPage);
  // The settings the last SaveAll could not keep; empty when all were written.
  const std::vector<std::string>& SaveFailures() const { return saveFailures_; }
  // After SaveAll: where a password it kept went, when that was the secrets file (no
  // Secret Service, or a locked one) and the user was never told so; empty otherwise.
  // Said once: the setting "secretFileNotice" remembers it.
  const std::string& SecretFileNotice() const { return secretFileNotice_; }

 private:
  OptionsHost& host_;
  std::vector<std::unique_ptr<COptDialog>> pages_;
  std::vector<std::string> saveFailures_;
  std::string secretFileNotice_;
};

// Depth-first search for an item whose text equals `text` without regard to letter
// case: the item, the subtree of its first child, then the subtree of its next
// sibling. `Tree` gives FirstChild(item), NextSibling(item) and Text(item) (cp1252 or
// UTF-8, compared byte-wise after ASCII case folding) and an `Item` that is false
// when there is none.
template <typename Tree, typename Item>
Item FindTreeItemByText(const Tree& tree, Item start, const std::string& text);

bool SameTextIgnoringCase(const std::string& a, const std::string& b);

template <typename Tree, typename Item>
Item FindTreeItemByText(const Tree& tree, Item start, const std::string& text) {
  // An explicit stack instead of recursion: a deep tree cannot exhaust the stack.
  std::vector<Item> pending;
  if (start) pending.push_back(start);
  while (!pending.empty()) {
    Item item = pending.back();
    pending.pop_back();
    if (SameTextIgnoringCase(tree.Text(item), text)) return item;
    // The sibling waits until the whole subtree of the first child is searched.
    if (Item next = tree.NextSibling(item)) pending.push_back(next);
    if (Item child = tree.FirstChild(item)) pending.push_back(child);
  }
  return Item{};
}

}  // namespace cv
