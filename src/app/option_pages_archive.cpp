// The pages "Archiviazione automatica", "Classificazione automatica", "Rassegne"
// (classification per review) and "Connessione".
#include <algorithm>

#include "app/option_pages.h"
#include "classify/bayes.h"
#include "net/net_settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "reviews/query_cache.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"
#include "store/settings_text.h"

namespace cv {
namespace {

// Moves values between four page models and the running state: archiving and connection values go
// to g_Options and g_Settings, the classification switches to the one shared Bayes classifier.
// LoadSettings fills the members, Validate looks at typed numbers, and SaveSettings writes the
// members back, reporting registry and file writes through Kept. The two classification pages are
// linked: the per-review list takes its rows from COptClassification::Reviews, and whether it can
// be used follows the parent page's box once that page has been visited.
constexpr RegRoot kUser = RegRoot::CurrentUser;

}  // namespace

// ---- archiving ----

std::string COptBackup::NormaliseFolder(std::string folder) {
  // Trimming comes first, so a text of blanks counts as empty and gets no slash: "/data/old "
  // becomes "/data/old/", "  " becomes "".
  TrimWhiteSpace(folder);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

void COptBackup::LoadSettings() {
  notify = g_Options.notifyBackup;
  autoOn = g_Options.autoBackup;
  days = std::to_string(g_Options.backupDays);
  months = std::to_string(g_Options.backupMonths);
  folder = NormaliseFolder(g_Options.backupPath);
  mode = g_Options.deleteArticles ? 1 : 0;
}

COptBackup::Enables COptBackup::Rules() const {
  Enables e{};
  e.notifyMonthsModes = autoOn != 0;
  // Mode 1 deletes instead of archiving, so the folder matters in mode 0 alone.
  e.folder = autoOn && mode == 0;
  // Independent of autoOn: archiving by hand is offered even while the automatic one is off.
  e.archiveNow = Host().HasMainWindow() && !Host().ShowsArchive() && Host().CanArchiveNow();
  return e;
}

std::string COptBackup::Validate() const {
  long value = 0;
  // The first bad field wins: months are checked only when days gave no message. SaveSettings
  // repeats both ranges, so change them together.
  std::string message = CheckIntInRange(days, 1, 356, value);
  if (message.empty()) message = CheckIntInRange(months, 1, 24, value);
  return message;
}

void COptBackup::SaveSettings() {
  g_Options.notifyBackup = notify;
  g_Options.autoBackup = autoOn;
  // The returned message is ignored here. value is preloaded with the running setting, so that
  // number goes back whenever the check does not set another.
  long value = g_Options.backupDays;
  CheckIntInRange(days, 1, 356, value);
  g_Options.backupDays = static_cast<int>(value);
  value = g_Options.backupMonths;
  CheckIntInRange(months, 1, 24, value);
  g_Options.backupMonths = static_cast<int>(value);
  // An empty folder is the data folder: the settings then store it empty, never "/".
  const std::string chosen = NormaliseFolder(folder);
  g_Options.backupPath = chosen.empty() ? DataFolder() : chosen;
  g_Options.deleteArticles = mode;
}

void COptBackup::ArchiveNow() {
  // Saving comes first so that the archiving runs with what the page shows now. The values stay in
  // the running settings even when the host cannot archive.
  SaveSettings();
  if (Host().HasMainWindow() && Host().CanArchiveNow()) Host().ArchiveNow();
}

// ---- classification ----

void COptClassification::LoadSettings() {
  CBayesClassifier& bayes = TheBayesClassifier();
  classOn = bayes.IsEnabled() ? 1 : 0;
  learningOn = bayes.IsLearning() ? 1 : 0;
  // The state to compare with: only a box that was off here and is on later leads to reading the
  // model file.
  classOnAtLoad_ = classOn;
  modelLoaded_ = false;
}

void COptClassification::LoadModelIfSwitchedOn() {
  // With classOnAtLoad_ 1 nothing is read here. With classOnAtLoad_ 0 and classOn 1 the first call
  // goes on and the second returns.
  if (!classOn || classOnAtLoad_ || modelLoaded_) return;
  // Switched on: what was learned before comes back from the file (without a file the
  // classes in memory stay). Read once: a later read would undo what was edited since
  // (the priors of a review), and the switches set on the pages are applied after it.
  modelLoaded_ = true;
  // The flag is already set, so a missing file or a failed read also uses up this visit's one
  // attempt.
  const std::string path = DataFolder() + "bayes.cfg";
  if (FileExists(path)) Kept(TheBayesClassifier().Load(path), path);
}

void COptClassification::ClassificationSwitched() { LoadModelIfSwitchedOn(); }

void COptClassification::SaveSettings() {
  CBayesClassifier& bayes = TheBayesClassifier();
  Kept(WriteProductDword("bayesEnabled", classOn ? 1 : 0), std::string(kProductKey) + "\\bayesEnabled");
  // Does nothing when ClassificationSwitched has already read the model during this visit.
  LoadModelIfSwitchedOn();
  bayes.SetEnabled(classOn != 0);
  bayes.SetLearning(learningOn != 0);
}

std::vector<std::pair<int32_t, std::string>> COptClassification::Reviews() {
  std::vector<std::pair<int32_t, std::string>> reviews;
  // Held until the function returns, while the cache is walked. The result has its own copies of
  // the titles, so callers may use it without the lock.
  CQueryLock lock(true);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    const CQuery* q = g_QueryCache.GetAt(i);
    reviews.emplace_back(q->id, q->name);
  }
  return reviews;
}

COptClassification::Reset COptClassification::ResetAll() {
  // -1 stands for all reviews. The reset is handed over as a callback instead of being run here,
  // so a table that cannot be opened is reported as kTableClosed.
  const auto cleared = Host().ClearLearningMarks(-1, [] { BayesResetAll(); });
  if (!cleared) return Reset::kTableClosed;
  m_nRefresh = kRefreshCategories;
  return Reset::kDone;
}

COptClassification::Reset COptClassification::ResetReview(int32_t reviewId) {
  const auto cleared = Host().ClearLearningMarks(reviewId, [reviewId] { TheBayesClassifier().ResetClass(reviewId); });
  if (!cleared) return Reset::kTableClosed;
  // Unlike ResetAll, a refresh is asked for only when at least one article lost its mark.
  if (*cleared > 0) m_nRefresh = kRefreshCategories;
  return Reset::kDone;
}

// ---- classification per review ----

void COptClassQuery::OnShown() {
  rows.clear();
  const CBayesClassifier& bayes = TheBayesClassifier();
  for (const auto& [id, title] : COptClassification::Reviews()) {
    Row row{id, title, bayes.IsClassEnabled(id) ? 1 : 0, bayes.IsClassLearning(id) ? 1 : 0};
    // The classifier does not know the flips until SaveSettings, so they are laid over its values
    // each time the rows are rebuilt.
    for (const auto& [edited, flags] : edits_)
      if (edited == id) std::tie(row.classOn, row.learningOn) = flags;
    rows.push_back(std::move(row));
  }
}

bool COptClassQuery::Toggle(size_t row, int column) {
  if (row >= rows.size() || (column != 1 && column != 2)) return false;
  Row& r = rows[row];
  int& flag = column == 1 ? r.classOn : r.learningOn;
  flag = flag ? 0 : 1;
  auto edit = std::find_if(edits_.begin(), edits_.end(), [&](const auto& e) { return e.first == r.reviewId; });
  if (edit == edits_.end()) edit = edits_.insert(edits_.end(), {r.reviewId, {}});
  // Both flags are stored, not just the flipped one, because OnShown replaces both. Flipping
  // learning on a row with (1, 0) records (1, 1).
  edit->second = {r.classOn, r.learningOn};
  modified_ = true;
  return true;
}

bool COptClassQuery::ListEnabled() const {
  // The parent's box may differ from the classifier until it is saved, so a visited page has the
  // last word.
  if (classification_ && classification_->m_bVisited) return classification_->classOn != 0;
  return TheBayesClassifier().IsEnabled();
}

void COptClassQuery::SaveSettings() {
  // Without a flip neither the classifier nor its file is touched. Flipping a flag back still
  // counts as modified.
  if (!modified_) return;
  CBayesClassifier& bayes = TheBayesClassifier();
  for (const Row& row : rows) {
    bayes.EnableClass(row.reviewId, row.classOn != 0);
    if (row.reviewId != 0 && bayes.HasClass(row.reviewId) && bayes.IsClassLearning(row.reviewId) != (row.learningOn != 0))
      bayes.SetClassLearning(row.reviewId, row.learningOn != 0);
  }
  // One write after the loop covers all rows.
  Kept(bayes.Save(), bayes.Path());
}

// ---- connection ----

void COptConnection::LoadSettings() {
  server = g_Options.serverHost;
  proxyHost = g_Options.proxyHost;
  proxyPort = g_Options.proxyPort;
  // Kept although no entries are offered, so that SaveSettings writes the same dial-up values
  // back.
  dialEntry = g_Options.dialUpEntry;
  useDialUp = g_Options.useDialUp;
  useProxy = g_Options.useProxy;
  proxyPassword = g_Settings.proxyPassword;
  proxyUser = g_Settings.proxyUserName;
  proxyAuth = g_Settings.useProxyAuth;
  proxyPublish = g_Settings.proxyPublish;
  dontUseWinsock = g_bUseOwnSockets ? 0 : 1;
  // There is no remote-access service on this system: no phonebook entries.
  dialEntries.clear();
}

COptConnection::Enables COptConnection::Rules() const {
  Enables e{};
  e.dialUp = !dialEntries.empty();
  // Stays false without entries, even when useDialUp is 1.
  e.dialEntry = e.dialUp && useDialUp;
  e.proxyFields = useProxy != 0;
  e.proxyLogin = useProxy && proxyAuth;
  return e;
}

std::string COptConnection::Validate() const {
  // An empty port is accepted; Probe then takes 80.
  const std::string port = TrimmedText(proxyPort);
  long value = 0;
  return port.empty() ? std::string() : CheckIntInRange(port, 1, 65535, value);
}

bool COptConnection::StripScheme(std::string& address) {
  bool stripped = false;
  // Each pass removes at least the two slashes, so the loop ends: "a//b//c" becomes "b//c", then
  // "c".
  for (size_t at = address.find("//"); at != std::string::npos; at = address.find("//")) {
    address.erase(0, at + 2);
    stripped = true;
  }
  return stripped;
}

ConnectionProbe COptConnection::Probe() const {
  ConnectionProbe probe;
  // The central server is spoken to over HTTPS: the test asks the same way.
  probe.url = "https://" + TrimmedText(server) + "/";
  const std::string host = TrimmedText(proxyHost);
  // A ticked proxy box without a host name leaves the probe without a proxy.
  if (useProxy && !host.empty()) {
    const std::string port = TrimmedText(proxyPort);
    // Host "proxy" with an empty port gives "proxy:80".
    probe.proxy = host + ":" + (port.empty() ? std::string("80") : port);
    const std::string name = TrimmedText(proxyUser);
    if (proxyAuth && !name.empty()) {
      probe.proxyUser = name;
      // A password is passed on only together with a user name, and it is not trimmed, since
      // blanks may belong to it.
      if (!proxyPassword.empty()) probe.proxyPassword = proxyPassword;
    }
  }
  return probe;
}

void COptConnection::SaveSettings() {
  g_Options.serverHost = TrimmedText(server);
  g_Options.useDialUp = useDialUp;
  g_Options.useProxy = useProxy;
  g_Options.proxyHost = TrimmedText(proxyHost);
  g_Options.proxyPort = TrimmedText(proxyPort);
  g_Options.dialUpEntry = dialEntry;
  g_Settings.useProxyAuth = proxyAuth;
  g_Settings.proxyUserName = TrimmedText(proxyUser);
  // The password is saved apart from the other values and reported under its own name.
  Kept(SaveProxyPassword(proxyPassword), kProxyPasswordSecret);
  g_Settings.proxyPublish = proxyPublish;
  g_bUseOwnSockets = dontUseWinsock ? 0 : 1;
  bool kept = WriteProductDword("bProxyPublish", proxyPublish);
  // &= evaluates its right side even when kept is already false, so one failed write does not stop
  // the others. Kept then gets a single result for the whole group.
  kept &= WriteProductDword("bUseProxyAuth", proxyAuth);
  kept &= WriteRegistryString(kUser, kProductKey, "proxyUName", g_Settings.proxyUserName);
  kept &= WriteProductDword("DontUseWinsock", dontUseWinsock);
  Kept(kept, kProductKey);
}

}  // namespace cv
