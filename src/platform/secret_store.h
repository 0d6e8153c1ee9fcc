// Passwords kept apart from the settings: the desktop's Secret Service (libsecret)
// when the session bus offers one, otherwise a file only this user can read (mode
// 0600, in the config folder made private: mode 0700), replaced whole and atomically
// under a lock. A secret is found by a name such as "SOFTWARE\Clipvane\Authorization";
// names and secrets are core text (cp1252). No password is ever written into the
// settings store or the "Options" file.
//
// The backend is chosen once per process: $CLIPVANE_SECRET_BACKEND = "file" forces the
// file (tests, sessions without a desktop); otherwise the Secret Service is taken when
// it answers on the session bus, with the file as fallback for what the service cannot
// take and as the source of secrets stored before the service was there (they move
// into the service when read, once it takes them without asking the user: a keyring
// that is there and unlocked); without a service the file alone is used.
//
// Storing into the Secret Service may ask the user (a password for a new keyring, an
// unlock), and the service holds the call until the user answers its prompt. So a
// secret already kept as it is (in either store) is never stored again, and the
// windowed program runs the service's calls aside from its windows' thread
// (SetSecretCallRunner), so that its windows keep answering meanwhile.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cv {

// One change of many: the secret to keep under `name`, or none to delete it.
struct SecretChange {
  std::string name;
  std::optional<std::string> secret;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // False when the backend could not keep the secret.
  virtual bool Store(const std::string& name, const std::string& secret) = 0;
  // The secret, or nullopt when there is none or the backend cannot be reached.
  virtual std::optional<std::string> Retrieve(const std::string& name) = 0;
  // True when no secret of that name is left afterwards.
  virtual bool Delete(const std::string& name) = 0;
  virtual std::string BackendName() const = 0;

  // Many changes at once, with the outcome of each as Store and Delete one by one in
  // this order would give it. The file backend reads and replaces its file once for
  // all of them, so that the cost grows with the number of changes, not with its
  // square; the others make them one by one.
  virtual std::vector<bool> Apply(const std::vector<SecretChange>& changes);
  // Many lookups at once, as Retrieve one by one would answer them; the fallback pair
  // moves what it finds only in its secondary store with one change of each store.
  virtual std::vector<std::optional<std::string>> RetrieveAll(const std::vector<std::string>& names);
  // Whether a store now would ask the user nothing (the Secret Service: its default
  // keyring is there and unlocked).
  virtual bool CanStoreWithoutAsking() { return true; }

  // The process-wide store, chosen on first use as described above.
  static SecretStore& Default();
  // Replaces the process-wide store (tests); null returns to the choice on next use.
  static void SetDefault(std::unique_ptr<SecretStore> store);
};

// How the Secret Service's calls run: `runner` gets each call and returns once it has
// run (null: each runs where it is made). The windowed program runs those made on its
// windows' thread aside while the windows keep answering.
using SecretCallRunner = std::function<void(const std::function<void()>& call)>;
void SetSecretCallRunner(SecretCallRunner runner);

// The new or changed secrets this process has written into a secrets file (the file
// backend's, or what the Secret Service could not keep: none there, or a locked one),
// and the file last written. The options say where a password they took went.
struct SecretFileWrites {
  uint64_t count = 0;
  std::string path;
};
SecretFileWrites SecretsWrittenToFile();

// $CLIPVANE_SECRET_FILE or ConfigFolder() + "secrets".
std::string DefaultSecretFilePath();

// The file backend on `path` (created with its folder on the first store).
std::unique_ptr<SecretStore> MakeFileSecretStore(const std::string& path);

// The Secret Service backend, or null when no session bus answers or no service
// owns or can be started for "org.freedesktop.secrets" (asked with a short timeout).
std::unique_ptr<SecretStore> MakeServiceSecretStore();

// `primary` first; what it cannot store goes to `secondary`, and a secret found only
// in `secondary` is moved into `primary` when it is read.
std::unique_ptr<SecretStore> MakeFallbackSecretStore(std::unique_ptr<SecretStore> primary,
                                                     std::unique_ptr<SecretStore> secondary);

}  // namespace cv
