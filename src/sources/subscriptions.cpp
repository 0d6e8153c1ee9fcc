#include "sources/subscriptions.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "store/registry.h"
#include "sources/fetch.h"
#include "sources/paper_data.h"
#include "sources/text_util.h"
#include "store/central_host.h"
#include "store/data_files.h"
#include "store/input_limits.h"

namespace cv {

namespace {

// Key of installations that never set "subscrKey"; files they wrote read with it.
constexpr const char* kDefaultSubscriptionKey = "Kv3@pZ8#rL1!mQ6$wT9x";
constexpr const char* kDefaultRedirectHost = "redirect.clipvane.it";
constexpr size_t kMaxServicePage = 1 << 20;
// A reply announcing more ids than this is not a list the service sends.
constexpr int kMaxServiceIds = 100000;

int HexValue(unsigned char c) { return c < 'a' ? c - '0' : c - 'a' + 10; }

std::string SettingText(const char* name, const char* fallback) {
  const std::string v = ReadRegistryString(RegRoot::CurrentUser, kProductKey, name);
  return v.empty() ? fallback : v;
}

uint32_t SettingNumber(const std::string& name) { return ReadRegistryDword(RegRoot::CurrentUser, kProductKey, name, 0); }

}  // namespace

std::string SubscriptionKey() { return SettingText("subscrKey", kDefaultSubscriptionKey); }

std::string ScrambleCredential(std::string_view text, std::string_view key) {
  if (key.empty()) key = kDefaultSubscriptionKey;
  text = text.substr(0, kMaxCredentialLength);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto x = static_cast<signed char>(static_cast<unsigned char>(text[i]) ^
                                            static_cast<unsigned char>(key[i % key.size()]));
    out += static_cast<char>('0' + (x >> 4));  // "(".."/" for negative values
    out += kHex[x & 0x0F];
  }
  return out;
}

std::string UnscrambleCredential(std::string_view scrambled, std::string_view key) {
  if (key.empty()) key = kDefaultSubscriptionKey;
  std::string out;
  for (size_t i = 0; 2 * i + 1 < scrambled.size(); ++i) {
    const auto c1 = static_cast<unsigned char>(scrambled[2 * i]);
    const auto c2 = static_cast<unsigned char>(scrambled[2 * i + 1]);
    if (c1 == '\0') break;
    const int high = (c1 < 'a' ? c1 * 16 : (c1 - 'a' + 10) * 16) & 0xFF;
    const int low = HexValue(c2);
    out += static_cast<char>(((high | low) ^ static_cast<unsigned char>(key[i % key.size()])) & 0xFF);
  }
  return out;
}

std::string SubscriptionSecretName(int paperId) {
  return std::string(kProductKey) + "\\Subscr\\" + std::to_string(paperId);
}

// ---- "Subscr.cfg" ----

void CPaperData::LoadSubscriptions() { LoadSubscriptionsFrom(DataFolder()); }

void CPaperData::SaveSubscriptions() { SaveSubscriptionsTo(DataFolder()); }

void CPaperData::LoadSubscriptionsFrom(const std::string& folder) {
  // Like the other files of the data folder: not read when it is no regular file, is
  // larger than any list of subscriptions or is no text; then moved aside (the next
  // save cannot lose it) and said. Line ends and byte-order marks of other systems
  // read as the program's own.
  const DataFileRead file = ReadDataTextFile(JoinPath(folder, kSubscriptionsFileName), kMaxSubscriptionsBytes);
  if (file.status == DataFileRead::kRefused) ReportRefusedFile(file.message);
  if (file.status != DataFileRead::kRead) return;
  const std::string* text = &file.bytes;
  const std::string key = SubscriptionKey();
  SecretStore& secrets = SecretStore::Default();
  // The passwords go to and come from the secret store in one batch each after the
  // records are read: one by one, each would read (and a move write) the whole store.
  std::vector<SecretChange> moves;      // passwords still in the file
  std::vector<std::string> storedNames;  // passwords in the store
  // Each record's source and where its password is (moves or storedNames), in file
  // order, so that of two records of one source the later wins, as read one by one.
  struct Pending {
    size_t paper;
    size_t at;
    bool moved;
  };
  std::vector<Pending> pending;
  // The first source of each id, found once instead of by a walk per record.
  std::unordered_map<int, size_t> firstOfId;
  firstOfId.reserve(papers_.size());
  for (size_t i = 0; i < papers_.size(); ++i) firstOfId.try_emplace(papers_[i].id, i);
  std::string_view rest = *text, idLine, user, pass;
  while (sources::NextLine(rest, idLine)) {
    idLine = sources::TrimRight(idLine, " \t");
    if (idLine.empty()) break;  // an empty id line ends the records
    if (!sources::NextLine(rest, user)) user = {};
    if (!sources::NextLine(rest, pass)) pass = {};
    const int id = sources::LeadingInt(idLine);
    const auto first = firstOfId.find(id);
    CPaper* p = first == firstOfId.end() ? nullptr : &papers_[first->second];
    if (!p) continue;  // a source no longer in the catalogue: the next save drops it
    credentialIds_.insert(id);
    p->subscribed = 1;
    p->userName = UnscrambleCredential(sources::TrimRight(user, " \t"), key);
    pass = sources::TrimRight(pass, " \t");
    if (!pass.empty()) {  // written before passwords moved to the secret store
      pending.push_back({first->second, moves.size(), true});
      moves.push_back({SubscriptionSecretName(id), UnscrambleCredential(pass, key)});
    } else {
      pending.push_back({first->second, storedNames.size(), false});
      storedNames.push_back(SubscriptionSecretName(id));
    }
  }
  // The moves first, so that a lookup sees a password moved by an earlier record. The
  // file loses its passwords only once the store has taken some: until then (or when
  // the program stops in between) the next start moves them again.
  bool migrated = false;
  if (!moves.empty())
    for (const bool kept : secrets.Apply(moves)) migrated |= kept;
  std::vector<std::optional<std::string>> found;
  if (!storedNames.empty()) found = secrets.RetrieveAll(storedNames);
  for (const Pending& r : pending) papers_[r.paper].password = r.moved ? *moves[r.at].secret : found[r.at].value_or("");
  if (migrated) SaveSubscriptionsTo(folder);
}

bool CPaperData::SaveSubscriptionsTo(const std::string& folder, std::vector<int>* notKept) {
  const std::string key = SubscriptionKey();
  SecretStore& secrets = SecretStore::Default();
  std::string out;
  bool allKept = true;
  std::set<int> written;
  std::vector<SecretChange> changes;
  std::vector<int> changedIds;
  if (notKept) notKept->clear();
  for (const auto& p : papers_) {
    if (!p.subscribed && p.userName.empty()) continue;
    written.insert(p.id);
    // Lines end in CR LF, like the other text files of the data folder.
    char id[16];
    std::snprintf(id, sizeof id, "%d\r\n", p.id);
    out += id;
    out += ScrambleCredential(p.userName, key) + "\r\n";
    // The password line stays empty: a password goes into the secret store or nowhere.
    // Scrambled into this file anyone could read it back, so one the store refuses is
    // kept only in memory for this session, and the caller says so.
    out += "\r\n";
    changes.push_back({SubscriptionSecretName(p.id), p.password.empty() ? std::nullopt : std::optional(p.password)});
    changedIds.push_back(p.id);
  }
  // One batch for the store (most of whose secrets are unchanged, which costs nothing).
  const std::vector<bool> kept = secrets.Apply(changes);
  for (size_t i = 0; i < kept.size(); ++i)
    if (!kept[i]) {
      allKept = false;
      if (notKept) notKept->push_back(changedIds[i]);
    }
  if (!WriteFileAtomic(JoinPath(folder, kSubscriptionsFileName), out, 0600)) return false;
  std::vector<SecretChange> dropped;
  for (const int id : credentialIds_)
    if (!written.count(id)) dropped.push_back({SubscriptionSecretName(id), std::nullopt});
  if (!dropped.empty()) secrets.Apply(dropped);
  credentialIds_ = std::move(written);
  return allKept;
}

// ---- the service-supplied set ----

namespace {
std::mutex g_setMutex;
std::shared_ptr<const ServiceSupplied::Set> g_set = std::make_shared<ServiceSupplied::Set>();
}  // namespace

std::shared_ptr<const ServiceSupplied::Set> ServiceSupplied::Current() {
  std::lock_guard lock(g_setMutex);
  return g_set;
}

bool ServiceSupplied::Contains(int paperId) { return Current()->count(paperId) > 0; }

void ServiceSupplied::Install(Set ids) {
  auto next = std::make_shared<const Set>(std::move(ids));
  std::lock_guard lock(g_setMutex);
  g_set = std::move(next);
}

void ServiceSupplied::AddFromSettings() {
  const uint32_t count = SettingNumber("ncp");
  Set ids = *Current();
  for (uint32_t i = 0; i < count && i < kMaxServiceIds; ++i)
    ids.insert(static_cast<int>(SettingNumber("icp" + std::to_string(i))));
  Install(std::move(ids));
}

std::string ManagedSubscriptionsUrl(int userId) {
  // The local sample central server answers for the service too, unless one is named.
  std::string host = SettingText("serviceRedirectHost", "");
  if (host.empty()) {
    const auto sample = SampleCentralInUse();
    host = sample ? sample->host : kDefaultRedirectHost;
  }
  return "https://" + host + "/cv_gp.php?id=" + std::to_string(userId);
}

int LoadManagedSubscriptions(int userId) {
  try {
    const FetchResult reply = CurrentFetchFunction()(ManagedSubscriptionsUrl(userId), kMaxServicePage);
    if (!reply.ok) return -1;
    // First line: the count N; then one source id a line (a missing line gives 0).
    std::string_view rest = reply.body, line;
    if (!sources::NextLine(rest, line)) return -1;
    const int count = sources::LeadingInt(line);
    if (count < 0 || count > kMaxServiceIds) return -1;
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) ids.push_back(sources::NextLine(rest, line) ? sources::LeadingInt(line) : 0);

    const uint32_t oldCount = SettingNumber("ncp");
    for (int i = 0; i < count; ++i)
      WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "icp" + std::to_string(i), static_cast<uint32_t>(ids[i]));
    for (uint32_t i = count; i < oldCount && i < kMaxServiceIds; ++i)
      DeleteRegistryValue(kProductKey, "icp" + std::to_string(i));
    WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "ncp", static_cast<uint32_t>(count));
    ServiceSupplied::Install(ServiceSupplied::Set(ids.begin(), ids.end()));
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace cv
