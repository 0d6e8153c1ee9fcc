#include "platform/secret_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "platform/base64.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "private_bus.h"

namespace cv {
namespace {

class SecretFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = PrivateTempFolder() + "secrets-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    path_ = dir_ + "conf/secrets";  // the folder does not exist yet
    ::unlink(path_.c_str());
  }
  std::string dir_, path_;
};

TEST_F(SecretFileTest, StoresReplacesAndDeletesAnyBytesUnderAnyName) {
  const std::string name = "SOFTWARE\\Clipvane\\Authorization";
  const std::string awkward = std::string("a b\nc:d=\r\x80\xe8", 10) + std::string(1, '\0') + "z";
  {
    auto store = MakeFileSecretStore(path_);
    EXPECT_FALSE(store->Retrieve(name));
    EXPECT_TRUE(store->Delete(name));  // nothing there is not an error
    ASSERT_TRUE(store->Store(name, "first"));
    ASSERT_TRUE(store->Store(name, awkward));
    ASSERT_TRUE(store->Store("other name\n", ""));
  }
  auto again = MakeFileSecretStore(path_);  // a second program reading the same file
  EXPECT_EQ(again->Retrieve(name), awkward);
  EXPECT_EQ(again->Retrieve("other name\n"), "");
  EXPECT_FALSE(again->Retrieve("software\\clipvane\\authorization"));
  EXPECT_TRUE(again->Delete(name));
  EXPECT_FALSE(again->Retrieve(name));
  EXPECT_EQ(again->Retrieve("other name\n"), "");
  // The secret is not kept as plain text in the file.
  ASSERT_TRUE(again->Store(name, "plain-password"));
  EXPECT_EQ(ReadWholeFile(path_)->find("plain-password"), std::string::npos);
}

// One store open for a long time (the running program) while another program changes
// the file: every lookup answers from the file as it is now, and storing a secret that
// is kept unchanged leaves the file alone.
TEST_F(SecretFileTest, LookupsFollowAnotherProgramsChangesAndAnUnchangedSecretIsNotRewritten) {
  auto program = MakeFileSecretStore(path_);
  auto other = MakeFileSecretStore(path_);
  ASSERT_TRUE(program->Store("a", "1"));
  ASSERT_TRUE(program->Store("b", "2"));
  EXPECT_EQ(program->Retrieve("a"), "1");
  ASSERT_TRUE(other->Store("a", "9"));  // same length: only the file's identity tells
  EXPECT_EQ(program->Retrieve("a"), "9");
  ASSERT_TRUE(other->Delete("b"));
  EXPECT_FALSE(program->Retrieve("b"));
  EXPECT_TRUE(program->Delete("b"));
  ASSERT_TRUE(other->Store("c", "3"));
  EXPECT_EQ(program->Retrieve("c"), "3");
  struct stat before, after;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  EXPECT_TRUE(program->Store("a", "9"));
  EXPECT_TRUE(program->Store("c", "3"));
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged secret rewrote the file";
  ASSERT_TRUE(program->Store("c", "4"));
  EXPECT_EQ(other->Retrieve("c"), "4");
}

// Many changes in one batch end as the same changes made one by one, with the same
// answers, from a file where another program left a name twice; a batch that changes
// nothing leaves the file alone.
TEST_F(SecretFileTest, ABatchOfChangesEndsAsTheSameChangesOneByOne) {
  const auto line = [](const std::string& n, const std::string& s) {
    return Base64Encode(n) + " " + Base64Encode(s) + "\n";
  };
  const std::string start = "# secrets\n" + line("kept", "same") + line("replaced", "old") + line("gone", "x") +
                            line("dup", "d1") + line("dup", "d2") + line("back", "b0") + line("dupgone", "y") +
                            line("dupgone", "z");
  const std::vector<SecretChange> changes = {
      {"new", "1"},         {"kept", "same"},  {"replaced", "2"}, {"gone", std::nullopt},
      {"absent", std::nullopt}, {"twice", "a"}, {"twice", "b"},    {"back", std::nullopt},
      {"back", "3"},        {"dup", "4"},      {"empty", ""},      {"dupgone", std::nullopt}};
  const std::string batchPath = dir_ + "conf/batch";
  ASSERT_TRUE(MakeDirs(dir_ + "conf", 0700));
  ASSERT_TRUE(WriteFileAtomic(path_, start, 0600));
  ASSERT_TRUE(WriteFileAtomic(batchPath, start, 0600));
  auto single = MakeFileSecretStore(path_);
  std::vector<bool> one;
  for (const SecretChange& c : changes) one.push_back(c.secret ? single->Store(c.name, *c.secret) : single->Delete(c.name));
  const std::vector<bool> batch = MakeFileSecretStore(batchPath)->Apply(changes);
  EXPECT_EQ(batch, one);
  auto a = MakeFileSecretStore(path_), b = MakeFileSecretStore(batchPath);
  for (const char* name : {"new", "kept", "replaced", "gone", "absent", "twice", "back", "dup", "empty", "dupgone"})
    EXPECT_EQ(b->Retrieve(name), a->Retrieve(name)) << name;

  struct stat before, after;
  ASSERT_EQ(::stat(batchPath.c_str(), &before), 0);
  EXPECT_EQ(b->Apply({{"kept", "same"}, {"absent", std::nullopt}, {"twice", "b"}}), (std::vector<bool>{true, true, true}));
  ASSERT_EQ(::stat(batchPath.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "a batch that changes nothing rewrote the file";
}

TEST_F(SecretFileTest, FileIsOnlyForTheUserEvenWhenItWasWiderBefore) {
  ASSERT_TRUE(MakeDirs(dir_ + "conf"));
  ASSERT_TRUE(WriteFileAtomic(path_, "", 0644));
  ::chmod(path_.c_str(), 0644);
  ASSERT_TRUE(MakeFileSecretStore(path_)->Store("n", "secret"));
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Its folder too is for the user alone, also when it was there before with wider
// rights (made by hand, or by an older version); the file is replaced whole by a new one
// each time, and every new secret it takes is counted with the file's name (what the
// options tell the user).
TEST_F(SecretFileTest, ItsFolderIsOnlyForTheUserAndTheFileIsReplacedWhole) {
  const std::string folder = dir_ + "conf";
  ASSERT_TRUE(MakeDirs(folder, 0755));
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  auto store = MakeFileSecretStore(path_);
  const SecretFileWrites before = SecretsWrittenToFile();
  ASSERT_TRUE(store->Store("n", "one"));
  struct stat dir {}, first {}, second {};
  ASSERT_EQ(::stat(folder.c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(path_.c_str(), &first), 0);
  EXPECT_EQ(first.st_mode & 07777, 0600u);
  ASSERT_TRUE(store->Store("n", "two"));
  ASSERT_EQ(::stat(path_.c_str(), &second), 0);
  EXPECT_NE(second.st_ino, first.st_ino) << "the file was written over in place";
  EXPECT_EQ(second.st_mode & 07777, 0600u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"secrets", "secrets.lock"})) << "a partial file was left";
  ASSERT_TRUE(store->Store("n", "two"));  // kept already
  ASSERT_TRUE(store->Store("m", ""));     // no secret
  const SecretFileWrites after = SecretsWrittenToFile();
  EXPECT_EQ(after.count, before.count + 2);
  EXPECT_EQ(after.path, path_);
}

TEST_F(SecretFileTest, TwoProcessesStoringAtOnceLoseNothing) {
  constexpr int kEach = 25;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  const std::string who = child == 0 ? "child" : "parent";
  {
    auto store = MakeFileSecretStore(path_);
    for (int i = 0; i < kEach; ++i) store->Store(who + std::to_string(i), "pw" + std::to_string(i));
  }
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  auto store = MakeFileSecretStore(path_);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(store->Retrieve("child" + std::to_string(i)), "pw" + std::to_string(i));
    EXPECT_EQ(store->Retrieve("parent" + std::to_string(i)), "pw" + std::to_string(i));
  }
}

// A backend that can be told to refuse stores, standing for an unreachable service.
class MemoryStore : public SecretStore {
 public:
  bool refuse = false;
  std::map<std::string, std::string> items;
  bool Store(const std::string& n, const std::string& s) override {
    if (refuse) return false;
    items[n] = s;
    return true;
  }
  std::optional<std::string> Retrieve(const std::string& n) override {
    auto it = items.find(n);
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  bool Delete(const std::string& n) override {
    items.erase(n);
    return true;
  }
  std::string BackendName() const override { return "memory"; }
};

TEST(SecretFallback, UsesTheFileOnlyWhileTheServiceRefusesAndMovesOldSecretsIn) {
  auto primaryOwned = std::make_unique<MemoryStore>();
  auto secondaryOwned = std::make_unique<MemoryStore>();
  MemoryStore& primary = *primaryOwned;
  MemoryStore& secondary = *secondaryOwned;
  auto store = MakeFallbackSecretStore(std::move(primaryOwned), std::move(secondaryOwned));

  primary.refuse = true;
  ASSERT_TRUE(store->Store("a", "1"));  // the service is down: kept in the file
  EXPECT_EQ(secondary.items.count("a"), 1u);
  EXPECT_EQ(store->Retrieve("a"), "1");

  primary.refuse = false;
  EXPECT_EQ(store->Retrieve("a"), "1");  // read once the service is back: moved into it
  EXPECT_EQ(primary.items["a"], "1");
  EXPECT_EQ(secondary.items.count("a"), 0u);

  secondary.items["a"] = "stale";
  ASSERT_TRUE(store->Store("a", "2"));  // a new value removes an older copy in the file
  EXPECT_EQ(secondary.items.count("a"), 0u);
  EXPECT_TRUE(store->Delete("a"));
  EXPECT_FALSE(store->Retrieve("a"));
}

TEST(SecretFallback, BatchesGoWhereSingleChangesGoAndLookupsMoveOldSecretsIn) {
  auto primaryOwned = std::make_unique<MemoryStore>();
  auto secondaryOwned = std::make_unique<MemoryStore>();
  MemoryStore& primary = *primaryOwned;
  MemoryStore& secondary = *secondaryOwned;
  auto store = MakeFallbackSecretStore(std::move(primaryOwned), std::move(secondaryOwned));

  primary.refuse = true;
  EXPECT_EQ(store->Apply({{"a", "1"}, {"b", "2"}}), (std::vector<bool>{true, true}));
  EXPECT_EQ(secondary.items, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));

  primary.refuse = false;
  EXPECT_EQ(store->RetrieveAll({"a", "b", "c"}),
            (std::vector<std::optional<std::string>>{"1", "2", std::nullopt}));
  EXPECT_EQ(primary.items, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  EXPECT_TRUE(secondary.items.empty());

  secondary.items["a"] = "stale";
  EXPECT_EQ(store->Apply({{"a", "5"}, {"b", std::nullopt}}), (std::vector<bool>{true, true}));
  EXPECT_EQ(primary.items, (std::map<std::string, std::string>{{"a", "5"}}));
  EXPECT_TRUE(secondary.items.empty());
}

TEST(SecretDefault, TheFileBackendCanBeForcedAndFollowsItsPathSetting) {
  const std::string path = PrivateTempFolder() + "forced-secrets";
  ::unlink(path.c_str());
  ::setenv("CLIPVANE_SECRET_BACKEND", "file", 1);
  ::setenv("CLIPVANE_SECRET_FILE", path.c_str(), 1);
  SecretStore::SetDefault(nullptr);
  EXPECT_EQ(SecretStore::Default().BackendName(), "file");
  ASSERT_TRUE(SecretStore::Default().Store("n", "v"));
  EXPECT_EQ(MakeFileSecretStore(path)->Retrieve("n"), "v");
  SecretStore::SetDefault(nullptr);
  ::unsetenv("CLIPVANE_SECRET_FILE");
}

using test::PrivateBus;

TEST(SecretService, NotOfferedWhenTheBusHasNoSecretServiceOrNoBusAnswers) {
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved = old ? old : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + PrivateTempFolder() + "no-such-bus").c_str(), 1);
  EXPECT_EQ(MakeServiceSecretStore(), nullptr);
  {
    PrivateBus bus;
    if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    EXPECT_EQ(MakeServiceSecretStore(), nullptr);

    // Once a program owns the service's name, the service is taken.
    GError* error = nullptr;
    GDBusConnection* owner = g_dbus_connection_new_for_address_sync(
        bus.Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(owner, nullptr) << (error ? error->message : "");
    g_dbus_connection_set_exit_on_close(owner, FALSE);
    GVariant* r = g_dbus_connection_call_sync(
        owner, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    ASSERT_NE(r, nullptr) << (error ? error->message : "");
    g_variant_unref(r);
    auto service = MakeServiceSecretStore();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->BackendName(), "secret-service");
    g_dbus_connection_close_sync(owner, nullptr, nullptr);
    g_object_unref(owner);
  }
  if (old)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Ends the keyring daemon that owns the service's name on a bus: it does not always
// notice that its bus went away.
class KeyringStopper {
 public:
  explicit KeyringStopper(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (!c) return;
    if (GVariant* r = g_dbus_connection_call_sync(
            c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error)) {
      guint32 pid = 0;
      g_variant_get(r, "(u)", &pid);
      pid_ = static_cast<pid_t>(pid);
      g_variant_unref(r);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
  ~KeyringStopper() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }

 private:
  pid_t pid_ = 0;
};

// The real thing: a keyring daemon on a private bus. Skipped where none is installed.
TEST(SecretService, StoresRetrievesAndDeletesThroughAKeyringDaemon) {
  if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) GTEST_SKIP() << "gnome-keyring is not installed";
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved = old ? old : "";
  {
    PrivateBus bus;
    if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    const std::string home = PrivateTempFolder() + "keyring/";
    ASSERT_TRUE(MakeDirs(home + "data") && MakeDirs(home + "run", 0700));
    // The daemon unlocks a new login keyring with the password on its input, then
    // leaves for the background; it ends with the bus.
    const std::string cmd = "printf pw | env HOME=" + home + " XDG_DATA_HOME=" + home + "data XDG_RUNTIME_DIR=" +
                            home + "run DBUS_SESSION_BUS_ADDRESS='" + bus.Address() +
                            "' /usr/bin/gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);

    // The daemon's background half takes the service's name a moment after it starts.
    std::unique_ptr<SecretStore> service;
    for (int tries = 0; tries < 50 && !service; ++tries) {
      service = MakeServiceSecretStore();
      if (!service) ::usleep(100 * 1000);
    }
    const KeyringStopper stopper(bus.Address());
    ASSERT_NE(service, nullptr);
    const std::string name = "SOFTWARE\\Clipvane\\Authorization";
    const std::string secret = "p\xe8ss w\x80rd";  // cp1252: kept as UTF-8 by the service
    EXPECT_FALSE(service->Retrieve(name));
    ASSERT_TRUE(service->Store(name, "first"));
    ASSERT_TRUE(service->Store(name, secret));  // replaces, does not add
    EXPECT_EQ(service->Retrieve(name), secret);
    EXPECT_FALSE(service->Retrieve("SOFTWARE\\Clipvane\\other"));
    EXPECT_TRUE(service->Delete(name));
    EXPECT_FALSE(service->Retrieve(name));
    EXPECT_TRUE(service->Delete(name));
  }
  if (old)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace cv
