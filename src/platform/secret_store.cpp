#include "platform/secret_store.h"

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base64.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

std::mutex g_writesMutex;
SecretFileWrites g_fileWrites;

// The secrets file's folder, made when missing, and open to this user alone (mode
// 0700) also when it was there before with wider rights: nobody else may even list
// it. A folder that another user owns is left as it is, and refused.
bool PrivateFolder(const std::string& folder) {
  if (!MakeDirs(folder, 0700)) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 07777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

void CountFileWrite(const std::string& path) {
  std::lock_guard lock(g_writesMutex);
  ++g_fileWrites.count;
  g_fileWrites.path = path;
}

// ---- file backend -------------------------------------------------------------
// One secret a line: Base64 of the name, a blank, Base64 of the secret. Base64 keeps
// any byte of either out of the line structure.
class FileSecretStore : public SecretStore {
 public:
  explicit FileSecretStore(std::string path) : path_(std::move(path)) {}

  bool Store(const std::string& name, const std::string& secret) override {
    // A secret that is already kept as it is costs no write: a save of many
    // subscriptions rewrites the file only for the passwords that changed.
    if (Retrieve(name) == secret) return true;
    const bool kept = Modify([&](Entries& e) {
      for (auto& [n, s] : e)
        if (n == name) {
          s = secret;
          return;
        }
      e.emplace_back(name, secret);
    });
    if (kept && !secret.empty()) CountFileWrite(path_);
    return kept;
  }

  std::vector<bool> Apply(const std::vector<SecretChange>& changes) override {
    // What each name ends as (the last change of a name wins, as one by one), in the
    // order the names first come; changes that change nothing cost no write.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::optional<std::string>> last;
    for (const SecretChange& c : changes)
      if (last.insert_or_assign(c.name, c.secret).second) order.push_back(c.name);
    std::erase_if(order, [&](const std::string& name) { return Retrieve(name) == last[name]; });
    if (order.empty()) return std::vector<bool>(changes.size(), true);
    const bool kept = Modify([&](Entries& e) {
      std::unordered_set<std::string> placed;
      Entries out;
      out.reserve(e.size() + order.size());
      for (auto& entry : e) {
        const auto change = last.find(entry.first);
        if (change == last.end()) {
          out.push_back(std::move(entry));
          continue;
        }
        if (!change->second) continue;  // deleted: every entry of the name goes
        // As Store: the first entry of the name takes the secret, later ones stay.
        if (placed.insert(entry.first).second) entry.second = *change->second;
        out.push_back(std::move(entry));
      }
      for (const std::string& name : order)
        if (last[name] && !placed.count(name)) out.emplace_back(name, *last[name]);
      e = std::move(out);
    });
    if (kept)
      for (const std::string& name : order)
        if (last[name] && !last[name]->empty()) CountFileWrite(path_);
    // A change that needed no write was kept whatever the write of the others did.
    std::unordered_set<std::string> written(order.begin(), order.end());
    std::vector<bool> result;
    result.reserve(changes.size());
    for (const SecretChange& c : changes) result.push_back(kept || !written.count(c.name));
    return result;
  }

  std::optional<std::string> Retrieve(const std::string& name) override {
    std::lock_guard lock(cacheMutex_);
    Refresh();
    const auto found = byName_.find(name);
    if (found == byName_.end()) return std::nullopt;
    return found->second;
  }

  bool Delete(const std::string& name) override {
    if (!Retrieve(name)) return true;
    return Modify([&](Entries& e) { std::erase_if(e, [&](const auto& x) { return x.first == name; }); });
  }

  std::string BackendName() const override { return "file"; }

 private:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  // The file's identity when it was last parsed: a rename by WriteFileAtomic (ours or
  // another program's) gives a new inode, an edit in place a new size or time.
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
      return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
             mtime.tv_nsec == o.mtime.tv_nsec;
    }
  };

  // Parses the file again only when it changed since the last parse, so that looking
  // up one name after another (a load of many subscriptions) reads the file once
  // instead of once a name. Called with cacheMutex_ held.
  void Refresh() {
    Stamp now;
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0) now = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    if (parsed_ && now == stamp_) return;
    byName_.clear();
    // The first entry of a name is the one a lookup finds, as in the file's order.
    for (auto& [n, s] : Read()) byName_.try_emplace(std::move(n), std::move(s));
    stamp_ = now;
    parsed_ = true;
  }

  Entries Read() const {
    Entries entries;
    const auto text = ReadWholeFile(path_);
    if (!text) return entries;
    size_t pos = 0;
    while (pos < text->size()) {
      size_t end = text->find('\n', pos);
      if (end == std::string::npos) end = text->size();
      const std::string line = text->substr(pos, end - pos);
      pos = end + 1;
      if (line.empty() || line[0] == '#') continue;
      const size_t blank = line.find(' ');
      if (blank == std::string::npos) continue;
      entries.emplace_back(Base64Decode(line.substr(0, blank)), Base64Decode(line.substr(blank + 1)));
    }
    return entries;
  }

  template <typename Op>
  bool Modify(Op op) {
    const auto slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0 && !PrivateFolder(path_.substr(0, slash))) return false;
    FileLock lock(path_);
    if (!lock.Held()) return false;
    Entries entries = Read();  // re-read under the lock: another program may have written
    op(entries);
    std::string text = "# Clipvane secrets: base64(name) base64(secret), one a line\n";
    for (const auto& [n, s] : entries) text += Base64Encode(n) + " " + Base64Encode(s) + "\n";
    // The temporary file is created 0600, so the secrets are never readable by others,
    // not even for a moment; the rename also replaces a file that had wider rights.
    return WriteFileAtomic(path_, text, 0600);
  }

  std::string path_;
  std::mutex cacheMutex_;
  bool parsed_ = false;
  Stamp stamp_;
  std::unordered_map<std::string, std::string> byName_;
};

// ---- Secret Service backend ---------------------------------------------------
const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.clipvane.Password";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "name";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// Asks the bus daemon whether anyone owns, or could be started for, the Secret
// Service name; a short timeout keeps start-up quick when the bus is stuck.
bool SecretServiceAnswers() {
  const char* envAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string runtime = XdgFolder("XDG_RUNTIME_DIR");
  struct stat st;
  const bool haveBus = (envAddress && *envAddress) ||
                       (!runtime.empty() && ::stat((runtime + "/bus").c_str(), &st) == 0);
  if (!haveBus) return false;  // never let GIO try to autolaunch a bus
  GError* error = nullptr;
  // A connection of our own for the question, closed afterwards: the shared one would
  // stay behind, and end the process when the bus goes away.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* bus =
      address ? g_dbus_connection_new_for_address_sync(
                    address,
                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &error)
              : nullptr;
  g_free(address);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  constexpr int kTimeoutMs = 2000;
  bool answers = false;
  if (GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error)) {
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    answers = owned;
    g_variant_unref(r);
  }
  g_clear_error(&error);
  if (!answers) {
    if (GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
            kTimeoutMs, nullptr, &error)) {
      GVariantIter* it = nullptr;
      const gchar* name = nullptr;
      g_variant_get(r, "(as)", &it);
      while (g_variant_iter_loop(it, "&s", &name))
        if (g_strcmp0(name, "org.freedesktop.secrets") == 0) answers = true;
      g_variant_iter_free(it);
      g_variant_unref(r);
    }
    g_clear_error(&error);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return answers;
}

std::mutex g_runnerMutex;
SecretCallRunner g_runner;

// A call to the Secret Service, through the runner when one is set.
void RunServiceCall(const std::function<void()>& call) {
  SecretCallRunner runner;
  {
    std::lock_guard lock(g_runnerMutex);
    runner = g_runner;
  }
  if (runner) runner(call);
  else call();
}

// The Secret Service keeps UTF-8 text: names and secrets are converted at this border.
// Each call may wait for the service's prompt: it goes through the runner.
class ServiceSecretStore : public SecretStore {
 public:
  bool Store(const std::string& name, const std::string& secret) override {
    const std::string n = Cp1252ToUtf8(name), s = Cp1252ToUtf8(secret);
    const std::string label = "Clipvane: " + n;
    gboolean ok = FALSE;
    RunServiceCall([&] {
      GError* error = nullptr;
      ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(), nullptr, &error,
                                      "name", n.c_str(), nullptr);
      g_clear_error(&error);
    });
    return ok;
  }

  std::optional<std::string> Retrieve(const std::string& name) override {
    const std::string n = Cp1252ToUtf8(name);
    gchar* secret = nullptr;
    RunServiceCall([&] {
      GError* error = nullptr;
      secret = secret_password_lookup_sync(Schema(), nullptr, &error, "name", n.c_str(), nullptr);
      g_clear_error(&error);
    });
    if (!secret) return std::nullopt;
    std::string out = Utf8ToCp1252(secret);
    secret_password_free(secret);
    return out;
  }

  bool Delete(const std::string& name) override {
    const std::string n = Cp1252ToUtf8(name);
    bool ok = false;
    RunServiceCall([&] {
      GError* error = nullptr;
      secret_password_clear_sync(Schema(), nullptr, &error, "name", n.c_str(), nullptr);
      ok = error == nullptr;
      g_clear_error(&error);
    });
    return ok;
  }

  bool CanStoreWithoutAsking() override {
    bool quiet = false;
    RunServiceCall([&] {
      GError* error = nullptr;
      if (SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error)) {
        SecretCollection* keyring =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        quiet = keyring && !secret_collection_get_locked(keyring);
        if (keyring) g_object_unref(keyring);
        g_object_unref(service);
      }
      g_clear_error(&error);
    });
    return quiet;
  }

  std::string BackendName() const override { return "secret-service"; }
};

// ---- fallback pair ---------------------------------------------------------------
class FallbackSecretStore : public SecretStore {
 public:
  FallbackSecretStore(std::unique_ptr<SecretStore> primary, std::unique_ptr<SecretStore> secondary)
      : primary_(std::move(primary)), secondary_(std::move(secondary)) {}

  bool Store(const std::string& name, const std::string& secret) override {
    // A secret kept as it is is not stored again: a store may ask the user, who may
    // have refused the primary store for it already.
    const std::optional<std::string> kept = primary_->Retrieve(name);
    if (kept == secret) return true;
    if (!kept && secondary_->Retrieve(name) == secret) {
      MoveQuietly(name, secret);
      return true;
    }
    if (primary_->Store(name, secret)) {
      secondary_->Delete(name);  // an older copy must not come back later
      return true;
    }
    return secondary_->Store(name, secret);
  }

  std::optional<std::string> Retrieve(const std::string& name) override {
    if (auto s = primary_->Retrieve(name)) return s;
    auto s = secondary_->Retrieve(name);
    if (s) MoveQuietly(name, *s);
    return s;
  }

  bool Delete(const std::string& name) override {
    const bool a = primary_->Delete(name);
    const bool b = secondary_->Delete(name);
    return a && b;
  }

  // As Store and Delete above, each store making one batch of changes; a change that
  // changes nothing is not made.
  std::vector<bool> Apply(const std::vector<SecretChange>& all) override {
    std::vector<std::string> names;
    names.reserve(all.size());
    for (const SecretChange& c : all) names.push_back(c.name);
    const std::vector<std::optional<std::string>> first = primary_->RetrieveAll(names);
    const std::vector<std::optional<std::string>> second = secondary_->RetrieveAll(names);
    std::vector<SecretChange> changes;
    std::vector<size_t> at;
    for (size_t i = 0; i < all.size(); ++i) {
      const bool same = all[i].secret ? (first[i] == all[i].secret || (!first[i] && second[i] == all[i].secret))
                                      : (!first[i] && !second[i]);
      if (same) continue;
      changes.push_back(all[i]);
      at.push_back(i);
    }
    std::vector<bool> done(all.size(), true);
    if (changes.empty()) return done;
    const std::vector<bool> made = ApplyChanges(changes);
    for (size_t k = 0; k < at.size(); ++k) done[at[k]] = made[k];
    return done;
  }

  std::vector<std::optional<std::string>> RetrieveAll(const std::vector<std::string>& names) override {
    std::vector<std::optional<std::string>> found = primary_->RetrieveAll(names);
    std::vector<std::string> missing;
    std::vector<size_t> at;
    for (size_t i = 0; i < names.size(); ++i)
      if (!found[i]) {
        missing.push_back(names[i]);
        at.push_back(i);
      }
    if (missing.empty()) return found;
    const std::vector<std::optional<std::string>> older = secondary_->RetrieveAll(missing);
    std::vector<SecretChange> moves;
    for (size_t k = 0; k < missing.size(); ++k)
      if (older[k]) {
        found[at[k]] = older[k];
        moves.push_back({missing[k], older[k]});
      }
    if (moves.empty() || !primary_->CanStoreWithoutAsking()) return found;
    // What the primary took leaves the secondary.
    const std::vector<bool> moved = primary_->Apply(moves);
    std::vector<SecretChange> drops;
    for (size_t k = 0; k < moves.size(); ++k)
      if (moved[k]) drops.push_back({moves[k].name, std::nullopt});
    if (!drops.empty()) secondary_->Apply(drops);
    return found;
  }

  std::string BackendName() const override {
    return primary_->BackendName() + "+" + secondary_->BackendName();
  }

 private:
  // A secret kept only in the secondary store goes into the primary one when that asks
  // the user nothing; otherwise it stays where it is.
  void MoveQuietly(const std::string& name, const std::string& secret) {
    if (primary_->CanStoreWithoutAsking() && primary_->Store(name, secret)) secondary_->Delete(name);
  }

  std::vector<bool> ApplyChanges(const std::vector<SecretChange>& changes) {
    std::vector<bool> result = primary_->Apply(changes);
    std::vector<SecretChange> second;
    second.reserve(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
      const bool store = changes[i].secret.has_value();
      // Kept by the primary: an older copy in the secondary must not come back later.
      second.push_back(store && result[i] ? SecretChange{changes[i].name, std::nullopt} : changes[i]);
    }
    const std::vector<bool> other = secondary_->Apply(second);
    for (size_t i = 0; i < changes.size(); ++i) {
      if (!changes[i].secret) result[i] = result[i] && other[i];
      else if (!result[i]) result[i] = other[i];
    }
    return result;
  }

  std::unique_ptr<SecretStore> primary_, secondary_;
};

std::mutex g_mutex;
std::unique_ptr<SecretStore> g_default;

std::unique_ptr<SecretStore> ChooseStore() {
  const char* backend = std::getenv("CLIPVANE_SECRET_BACKEND");
  auto file = MakeFileSecretStore(DefaultSecretFilePath());
  if (backend && std::string(backend) == "file") return file;
  if (auto service = MakeServiceSecretStore())
    return MakeFallbackSecretStore(std::move(service), std::move(file));
  return file;
}

}  // namespace

std::vector<bool> SecretStore::Apply(const std::vector<SecretChange>& changes) {
  std::vector<bool> result;
  result.reserve(changes.size());
  for (const SecretChange& c : changes) result.push_back(c.secret ? Store(c.name, *c.secret) : Delete(c.name));
  return result;
}

std::vector<std::optional<std::string>> SecretStore::RetrieveAll(const std::vector<std::string>& names) {
  std::vector<std::optional<std::string>> found;
  found.reserve(names.size());
  for (const std::string& name : names) found.push_back(Retrieve(name));
  return found;
}

void SetSecretCallRunner(SecretCallRunner runner) {
  std::lock_guard lock(g_runnerMutex);
  g_runner = std::move(runner);
}

SecretStore& SecretStore::Default() {
  std::lock_guard lock(g_mutex);
  if (!g_default) g_default = ChooseStore();
  return *g_default;
}

void SecretStore::SetDefault(std::unique_ptr<SecretStore> store) {
  std::lock_guard lock(g_mutex);
  g_default = std::move(store);
}

SecretFileWrites SecretsWrittenToFile() {
  std::lock_guard lock(g_writesMutex);
  return g_fileWrites;
}

std::string DefaultSecretFilePath() {
  if (const char* p = std::getenv("CLIPVANE_SECRET_FILE"); p && *p) return p;
  return ConfigFolder() + "secrets";
}

std::unique_ptr<SecretStore> MakeFileSecretStore(const std::string& path) {
  return std::make_unique<FileSecretStore>(path);
}

std::unique_ptr<SecretStore> MakeServiceSecretStore() {
  if (!SecretServiceAnswers()) return nullptr;
  return std::make_unique<ServiceSecretStore>();
}

std::unique_ptr<SecretStore> MakeFallbackSecretStore(std::unique_ptr<SecretStore> primary,
                                                     std::unique_ptr<SecretStore> secondary) {
  return std::make_unique<FallbackSecretStore>(std::move(primary), std::move(secondary));
}

}  // namespace cv
