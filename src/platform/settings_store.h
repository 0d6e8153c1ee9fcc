// Typed key/value settings in place of the registry. Keys are backslash paths
// ("SOFTWARE\Clipvane\SMTP"), compared without regard to case, each holding named
// DWORD or string values. One text file per root: the current user's file in the
// config folder, the local machine's (the web service's settings) at a system path
// or the one its command line names. Every write takes an advisory lock, re-reads
// the file and replaces it atomically, so two programs never lose each other's values.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cv {

enum class RegRoot { CurrentUser, LocalMachine };
enum class RegType { Dword, String };

struct RegValue {
  RegType type = RegType::String;
  // Dword: 4 bytes little-endian; String: the text bytes (cp1252) with no NUL.
  std::string bytes;

  static RegValue Dword(uint32_t v);
  static RegValue Str(std::string s);
};

class SettingsStore {
 public:
  explicit SettingsStore(std::string path);

  // The store of a root. Paths: $CLIPVANE_REGISTRY_FILE or ConfigFolder()+"registry";
  // $CLIPVANE_SERVER_SETTINGS or "/etc/clipvane/server-settings".
  static SettingsStore& ForRoot(RegRoot root);
  // Points a root at another file (tests, the service's command line).
  static void SetRootPath(RegRoot root, const std::string& path);

  const std::string& Path() const { return path_; }

  bool KeyExists(const std::string& key);
  std::optional<RegValue> Get(const std::string& key, const std::string& name);
  // Creates the key when missing. False when the file cannot be written.
  bool Set(const std::string& key, const std::string& name, const RegValue& value);
  bool CreateKey(const std::string& key);
  // Removes the value; true when the key exists (whether or not the value did).
  bool Delete(const std::string& key, const std::string& name);
  // Names of the values of a key, in file order.
  std::vector<std::string> ValueNames(const std::string& key);

 private:
  struct Value {
    std::string name;
    RegValue value;
  };
  struct Key {
    std::string path;
    std::vector<Value> values;
  };
  using Tree = std::vector<Key>;

  Tree ReadTree();  // re-reads the file when it changed since the last read
  bool Modify(const std::string& key, bool create, const std::function<bool(Key&)>& op);

  static Tree Parse(const std::string& text);
  static std::string Serialize(const Tree& tree);
  static Key* FindKey(Tree& tree, const std::string& key);

  std::string path_;
  std::mutex mutex_;
  Tree cache_;
  std::string cacheStamp_;
};

}  // namespace cv
