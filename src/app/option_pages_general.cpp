// The pages "Impostazioni e-mail", "Funzioni generali" and "Automazione", and the
// making of all twelve page models.
#include <algorithm>

#include "app/agent_autostart.h"
#include "app/option_pages.h"
#include "classify/bayes.h"
#include "classify/categories.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"
#include "store/settings_text.h"
#include "store/smtp_settings.h"
#include "store/timer_data.h"

namespace cv {
// Holds the text and registry helpers the page models share, the factory that makes a model from
// its page index, and the models for mail, appearance and automation. A page's LoadSettings copies
// the running settings into its members, UpdateControls or Rules derives from them which controls
// are enabled, and SaveSettings copies them back. WireOptionPages needs a controller whose pages
// already exist, since it links two of them. Several members are the inverse of the setting behind
// them, so loading and saving must be changed as a pair.
std::string TrimmedText(std::string text) {
  TrimWhiteSpace(text);
  return text;
}

// The cast stores a negative value as its 32-bit pattern: -1 is written as 4294967295.
bool WriteProductDword(const char* name, int value) {
  return WriteRegistryDword(RegRoot::CurrentUser, kProductKey, name, static_cast<uint32_t>(value));
}

// The caller owns the new model. An index outside the list gives null, so the result must be
// checked before use.
std::unique_ptr<COptDialog> MakeOptionPage(int index, OptionsHost& host) {
  switch (index) {
    case kPageAppearance: return std::make_unique<COptAppearence>(host);
    case kPageBackup: return std::make_unique<COptBackup>(host);
    case kPageIdentity: return std::make_unique<COptIdentity>(host);
    case kPageHtml: return std::make_unique<COptHtml>(host);
    case kPageOutput: return std::make_unique<COptOutput>(host);
    case kPageAutomation: return std::make_unique<COptAutomation>(host);
    case kPagePrinting: return std::make_unique<COptPrinting>(host);
    case kPageClassification: return std::make_unique<COptClassification>(host);
    case kPageClassQuery: return std::make_unique<COptClassQuery>(host);
    case kPageConnection: return std::make_unique<COptConnection>(host);
    case kPageMail: return std::make_unique<COptAdvMail>(host);
    case kPagePublish: return std::make_unique<COptPublish>(host);
    default: return nullptr;
  }
}

void WireOptionPages(OptionsController& controller) {
  // The casts give null for a page of another type, and then nothing is linked. The list keeps a
  // plain pointer, so the parent page must live as long as the list uses it. Unlinked, the list
  // asks the classifier itself whether it is enabled.
  auto* list = dynamic_cast<COptClassQuery*>(&controller.Page(kPageClassQuery));
  auto* parent = dynamic_cast<COptClassification*>(&controller.Page(kPageClassification));
  if (list && parent) list->SetClassificationPage(parent);
}

// ---- e-mail ----

void COptAdvMail::LoadSettings() {
  mapiPassword = g_Options.mapiPassword;
  mapiProfile = g_Options.mapiProfile;
  // Any stored value but 1 selects the named profile.
  profileIndex = g_Options.useDefaultMapiProfile == 1 ? 0 : 1;
  // Without a mail client on the desktop everything goes through the server.
  noMapi = g_Options.useMapi == 0 || !Host().MailClientAvailable() ? 1 : 0;
  const SmtpSettings s = LoadSmtpSettings();
  smtp = s.useSmtp;
  ssl = s.ssl;
  senderName = s.senderName;
  server = s.server;
  senderEmail = s.senderEmail;
  port = std::to_string(s.port);
  // The login kind selects one of five names, so a stored number outside 0 to 4 is pulled to the
  // nearest end: 7 becomes 4, -1 becomes 0.
  login = std::clamp(s.login, 0, 4);
  user = s.user;
  password = s.password;
}

COptAdvMail::Enables COptAdvMail::UpdateControls() const {
  Enables e{};
  e.noMapi = !smtp;
  // SMTP takes precedence over MAPI, so a profile can be chosen only with SMTP off, MAPI allowed
  // and a mail client present. The profile's own fields need profileIndex 1 as well.
  e.profileChoice = !smtp && !noMapi && Host().MailClientAvailable();
  e.profileFields = e.profileChoice && profileIndex == 1;
  e.smtpFields = smtp != 0;
  // Login kind 0 is "Nessuna", which needs neither user nor password.
  e.smtpLogin = smtp && login > 0;
  return e;
}

std::string COptAdvMail::Validate() const {
  long value = 0;
  // Checked even with SMTP off, because SaveSettings stores the port in both cases.
  return CheckIntInRange(port, 1, 65535, value);
}

void COptAdvMail::SaveSettings() {
  SmtpSettings s;
  s.useSmtp = smtp;
  s.ssl = ssl;
  s.senderName = TrimmedText(senderName);
  s.server = TrimmedText(server);
  s.senderEmail = TrimmedText(senderEmail);
  // The fallback is the default port, not the one stored before, because s starts as a fresh
  // SmtpSettings. The message is ignored here; Validate is the place that reports it.
  long value = kDefaultSmtpPort;
  CheckIntInRange(port, 1, 65535, value);
  s.port = static_cast<int>(value);
  s.login = login;
  // User and password are stored as typed, while names and addresses are trimmed: a blank may be
  // part of a password.
  s.user = user;
  s.password = password;
  Kept(SaveSmtpSettings(s), std::string(kSmtpKey));
  g_Options.mapiPassword = mapiPassword;
  g_Options.mapiProfile = TrimmedText(mapiProfile);
  g_Options.useDefaultMapiProfile = profileIndex == 0 ? 1 : 0;
  g_Options.useMapi = noMapi ? 0 : 1;
}

// ---- appearance ----

const std::vector<std::string>& COptAppearence::FixedFamilies() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // ExtraFamilies leaves these names out of its result.
  static const std::vector<std::string> names = {"Trebuchet MS", "Tahoma", "Verdana", "Arial"};
  return names;
}

const std::vector<std::string>& COptAppearence::Sizes() {
  // Tenths of a point: "85" is 8.5 points. These are suggestions only, as Validate also accepts
  // other numbers from 60 to 720.
  static const std::vector<std::string> sizes = {"85", "90", "100", "110", "120", "130", "140"};
  return sizes;
}

std::vector<std::string> COptAppearence::ExtraFamilies(const std::vector<std::pair<std::string, bool>>& faces) {
  std::vector<std::string> names;
  const auto& fixed = FixedFamilies();
  for (const auto& [name, sansSerif] : faces)
    if (sansSerif && !name.empty() && std::find(fixed.begin(), fixed.end(), name) == fixed.end())
      names.push_back(name);
  // unique drops only neighbouring equals, so the sort has to come first. The faces Zeta, Tahoma,
  // Beta, Zeta, all sans-serif, give Beta, Zeta: Tahoma is one of the fixed four and the second
  // Zeta goes. The order is by bytes, so capitals come before small letters.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void COptAppearence::LoadSettings() {
  hideSave = g_Settings.hideSavePopup;
  hideDelete = g_Settings.hideDeletePopup;
  hideNoNet = g_Settings.hideNoNetPopup;
  hideDeleteDup = g_Settings.hideDeleteDupPopup;
  readDelay = g_Options.readDelay;
  size = std::to_string(g_Settings.pointSize);
  family = g_Settings.fontFamily;
  // The look is asked of the host, and SaveSettings compares with the same source.
  look = Host().CurrentLook();
  autoDeleteDouble = g_Options.autoDeleteDouble;
  // Read straight from the registry, where a missing value counts as 0; SaveSettings writes it
  // back there under the same name.
  duplicateTitle = static_cast<int>(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "bDuplicateTitle", 0));
}

std::string COptAppearence::Validate() const {
  // From 6 to 72 points: the sizes a list can be read in.
  long value = 0;
  return CheckIntInRange(size, 60, 720, value);
}

void COptAppearence::SaveSettings() {
  g_Options.readDelay = readDelay;
  g_Settings.hideNoNetPopup = hideNoNet;
  g_Settings.hideDeletePopup = hideDelete;
  g_Settings.hideDeleteDupPopup = hideDeleteDup;
  g_Settings.hideSavePopup = hideSave;
  // Preloaded with the current size, so if the check sets no number, the size stays and no refresh
  // is asked for on its account.
  long points = g_Settings.pointSize;
  CheckIntInRange(size, 60, 720, points);
  // The comparison has to come before the assignment below, or a changed size would never be
  // noticed. The same holds for the font family.
  if (points != g_Settings.pointSize) m_nRefresh = kRefreshFonts;
  g_Settings.pointSize = static_cast<int>(points);
  const std::string face = TrimmedText(family);
  if (face != g_Settings.fontFamily) m_nRefresh = kRefreshFonts;
  g_Settings.fontFamily = face;
  // Applied only on a real change, so saving the page with the same look does not apply it again.
  if (look != Host().CurrentLook()) {
    m_nRefresh = kRefreshFonts;
    Host().ApplyLook(look);
  }
  g_Options.autoDeleteDouble = autoDeleteDouble;
  bool kept = WriteProductDword("bDuplicateTitle", duplicateTitle);
  // Written from g_Settings, which by now holds the checked number, not from the typed text. Each
  // &= runs its write even after an earlier one failed.
  kept &= WriteProductDword("pointSize", g_Settings.pointSize);
  kept &= WriteRegistryString(RegRoot::CurrentUser, kProductKey, "fontFamily", g_Settings.fontFamily);
  kept &= WriteProductDword("hideNoNetPopup", hideNoNet);
  kept &= WriteProductDword("hideDeleteDupPopup", hideDeleteDup);
  kept &= WriteProductDword("hideDeletePopup", hideDelete);
  kept &= WriteProductDword("hideSavePopup", hideSave);
  Kept(kept, kProductKey);
}

// ---- automation ----

void COptAutomation::LoadSettings() {
  printEntries.clear();
  // The choices stay in a local variable because the loop below works on pointers to entries. What
  // the page needs is copied into printEntries.
  const std::vector<PickerEntry> filters = Host().FilterChoices();
  for (const PickerEntry* entry : FlattenPickerEntries(filters))
    printEntries.push_back({entry->filterId, entry->reviewId, entry->label});
  firstTime = g_Timer.firstTime;
  secondTime = g_Timer.secondTime;
  weekdays = g_Timer.weekdays;
  secondOn = g_Timer.secondTimeOn;
  // The page shows the opposite of the stored flag: scheduleOff 0 means "Alle ore" is ticked.
  // SaveSettings turns it round again, and withErrors is handled the same way with noPublishErr.
  atTimes = g_Timer.scheduleOff ? 0 : 1;
  searchSlot = g_Options.searchSlot;
  printSlot = g_Options.printSlot;
  mailSlot = g_Options.mailSlot;
  publishSlot = g_Options.publishSlot;
  printAfterRun = g_Options.printAfterRun;
  mailAfterRun = g_Options.mailAfterRun;
  publishAfterRun = g_Options.publishOn;
  autoRuns = g_Options.autoDownload;
  withErrors = g_Options.noPublishErr ? 0 : 1;
  noDuplicates = g_Options.noDupPublish;
  noSameTitle = g_Options.noSameTitlePublish;
  flagOn = g_Options.autoFlagOn;
  categories.clear();
  // Started for the options alone, the program has not read its categories yet.
  auto userCategories = [this] {
    for (const auto& c : TheCategories().All())
      if (c.id > 0) categories.emplace_back(c.id, c.name);
  };
  userCategories();
  // The categories are loaded only when the first pass found none with an id above 0, so a list
  // already in memory is not read again.
  if (categories.empty() && LoadCategories()) userCategories();
  // A category that no longer exists selects the first one.
  categoryIndex = categories.empty() ? -1 : 0;
  // With ids 3, 7, 9 a stored 7 gives index 1, while a stored 5 matches nothing and leaves index
  // 0.
  for (size_t i = 0; i < categories.size(); ++i)
    if (g_Options.autoFlagCategory > 0 && categories[i].first == g_Options.autoFlagCategory)
      categoryIndex = static_cast<int>(i);
  soundOn = g_Options.autoSoundOn;
  soundFile = g_Options.autoSoundFile;
  classificationOn = TheBayesClassifier().IsEnabled();
  printFilter = g_Options.printView;
  printReview = g_Options.printQuery;
  // PrintEntryIndex compares with printFilter and printReview, so the stored pair must be in them
  // before this call. The pair is then replaced by the entry found: with entries (4, 0) and (4,
  // 12), a stored (4, 15) becomes (4, 0). Thus the members name an entry the list really has, or
  // are both 0 when the list is empty.
  const int chosen = PrintEntryIndex();
  printFilter = chosen < 0 ? 0 : printEntries[static_cast<size_t>(chosen)].filterId;
  printReview = chosen < 0 ? 0 : printEntries[static_cast<size_t>(chosen)].reviewId;
}

int COptAutomation::PrintEntryIndex() const {
  // Both ids must match, since a filter and the reviews under it share the filter id. -1 comes
  // back only for an empty list; otherwise an unknown choice falls back to index 0.
  for (size_t i = 0; i < printEntries.size(); ++i)
    if (printEntries[i].filterId == printFilter && printEntries[i].reviewId == printReview) return static_cast<int>(i);
  return printEntries.empty() ? -1 : 0;
}

COptAutomation::Enables COptAutomation::Rules() const {
  Enables e{};
  e.printChoice = printAfterRun != 0;
  // Mail after a run cannot go through the desktop's mail client when there is none.
  e.mail = mailAfterRun && !(g_Options.useMapi && !Host().MailClientAvailable());
  e.publish = publishAfterRun != 0;
  e.firstTime = atTimes != 0;
  // The second time depends on the first: with atTimes 0 it is disabled whatever secondOn says.
  e.secondTime = atTimes && secondOn;
  // Automatic classification marks the articles itself, so the fixed mark is disabled while it is
  // on. flagOn keeps its value meanwhile and is still saved.
  e.flag = !classificationOn;
  e.flagCategory = flagOn && !classificationOn;
  e.sound = soundOn != 0;
  return e;
}

void COptAutomation::SaveSettings() {
  g_Timer.firstTime = firstTime;
  g_Timer.secondTime = secondTime;
  g_Timer.weekdays = weekdays;
  g_Timer.secondTimeOn = secondOn;
  g_Timer.scheduleOff = atTimes ? 0 : 1;
  g_Options.printAfterRun = printAfterRun;
  g_Options.mailAfterRun = mailAfterRun;
  g_Options.printSlot = printSlot;
  g_Options.mailSlot = mailSlot;
  g_Options.publishSlot = publishSlot;
  g_Options.searchSlot = searchSlot;
  // The ids of the chosen entry are stored, not its position, so the choice survives a list in
  // another order.
  g_Options.printView = printFilter;
  g_Options.printQuery = printReview;
  g_Options.autoDownload = autoRuns;
  g_Options.publishOn = publishAfterRun;
  // The agent's start at logon follows the same switch as the automatic runs, so both are set
  // here. A failure is reported under the path of the autostart file.
  Kept(SetAgentAutostart(autoRuns != 0, Host().ProgramFolder()), AutostartFolder() + kAgentAutostartFile);
  g_Options.noPublishErr = withErrors ? 0 : 1;
  g_Options.noDupPublish = noDuplicates;
  g_Options.noSameTitlePublish = noSameTitle;
  g_Options.autoFlagOn = flagOn;
  // With categoryIndex -1 the stored category is left as it is. Otherwise the id is saved, so a
  // stored category that was not found on loading gives way to the first one, unless the user
  // chose another.
  if (categoryIndex >= 0 && categoryIndex < static_cast<int>(categories.size()))
    g_Options.autoFlagCategory = categories[static_cast<size_t>(categoryIndex)].first;
  g_Options.autoSoundOn = soundOn;
  g_Options.autoSoundFile = soundFile;
}

}  // namespace cv
